// The windowed entry of mailer: it has no window; its command line is rebuilt from the
// arguments so that each value keeps what it was given.
#include "mailer/mailer.h"
#include "mailer/mailer_options.h"
#include "progentry/prog_entry.h"

#include <new>

int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    try {
        return mailer::MailerMain(mailer::MailerCommandLine(argc, argv).c_str());
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
