// evalhost: the expression-evaluation host, started by its caller with the host command line.
#include "evalhost/host_main.h"
#include "progentry/prog_entry.h"

int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    return HostProgramMain(argc, argv);
}
