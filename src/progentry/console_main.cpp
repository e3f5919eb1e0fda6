// The entry of the console programs: ProgramMain(argument count, argument vector).  The
// vector the kernel gives is read only to rebuild the process's command line.
#include "progentry/prog_entry_internal.h"

int main(int argc, char** argv) {
    return progentry::run_program(argc, argv,
                                  [](int count, char** args) { return ProgramMain(count, args); });
}
