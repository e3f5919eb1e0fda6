// evalhost: the expression-evaluation host, started by its caller with the host command line.
#include "evalhost/blob_cache.h"
#include "evalhost/commands.h"
#include "evalhost/extlib.h"
#include "evalhost/host_main.h"
#include "evalhost/message_loop.h"
#include "evalhost/printing.h"
#include "evalhost/session.h"
#include "evalhost/work_dir.h"
#include "progentry/prog_entry.h"

int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    // The terminal files' "!Tmp" is the host's own work directory, removed when the host ends.
    static const HostWorkDirProvider work_dir{GetWorkDir, RemoveWorkDir};
    HostSetWorkDirProvider(&work_dir);
    HostSetSessionOps(EvalhostSessionOps());
    HostSetMessageRouter(kRouterRunRequests, RunRequestRouter);
    HostSetMessageRouter(kRouterPrinting, DispatchPrintMessage);
    HostSetMessageRouter(kRouterBlobs, [](uint8_t* m) { return BlobMessageDispatch(m) != 0; });
    HostSetMessageRouter(kRouterLibraries, DllMessageDispatch);
    return HostProgramMain(argc, argv);
}

#ifdef ZORVA_SANITIZED
// A host that ends right after its protocol layer closed (the logic's failed start or exit
// order) may leave the connection record's parts to the layer's network thread, which the
// process end overtakes; only those blocks are let pass.
// Exported: the build hides symbols by default, and the sanitizer runtime looks the hook up by
// name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:CreateNetLayer\nleak:InitProtocolLayer\n";
}
#endif
