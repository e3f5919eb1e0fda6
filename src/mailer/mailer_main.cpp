// The windowed entry of mailer: it has no window; its command line is rebuilt from the
// arguments so that each value keeps what it was given.
#include "mailer/mailer.h"
#include "mailer/mailer_options.h"
#include "progentry/prog_entry.h"

#include <cstring>
#include <new>

int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        mailer::PrintMailerUsage();
        return 0;
    }
    try {
        return mailer::MailerMain(mailer::MailerCommandLine(argc, argv).c_str());
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
