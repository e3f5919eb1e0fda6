// evalhost: the expression-evaluation host, started by its caller with the host command line.
#include "evalhost/host_main.h"
#include "evalhost/session.h"
#include "evalhost/work_dir.h"
#include "progentry/prog_entry.h"

int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    // The terminal files' "!Tmp" is the host's own work directory, removed when the host ends.
    static const HostWorkDirProvider work_dir{GetWorkDir, RemoveWorkDir};
    HostSetWorkDirProvider(&work_dir);
    HostSetSessionOps(EvalhostSessionOps());
    return HostProgramMain(argc, argv);
}
