// evalhost: the expression-evaluation host, started by its caller with the host command line.
#include "basekit/exmaz_winapi.h"
#include "basekit/text_output.h"
#include "evalhost/blob_cache.h"
#include "evalhost/commands.h"
#include "evalhost/extlib.h"
#include "evalhost/host_main.h"
#include "evalhost/message_loop.h"
#include "evalhost/printing.h"
#include "evalhost/session.h"
#include "evalhost/work_dir.h"
#include "phrasebook/messages.h"
#include "progentry/prog_entry.h"

#include <cstring>

namespace {

constexpr char kUsageKey[] = "TA_TXT_EVALHOST_USAGE";
constexpr unsigned kMbSetForeground = 0x10000;
constexpr unsigned kIconError = 0x10;

// The host command line's one argument: 40 lower-case hexadecimal digits.
bool host_argument(const char* a) {
    std::size_t n = 0;
    for (; a[n]; ++n)
        if (!((a[n] >= '0' && a[n] <= '9') || (a[n] >= 'a' && a[n] <= 'f')))
            return false;
    return n == 40;
}

} // namespace

int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        winfprintf(stdout, "%s\n", GetZorvaText(kUsageKey));
        return 0;
    }
    // Started by hand: say what the program is, instead of failing on the caller's objects.
    if (argc != 2 || !host_argument(argv[1])) {
        MessageBoxExMaz(nullptr, GetZorvaText(kUsageKey), GetZorvaText("TA_TXT_EVALHOST_ERROR_HDR"),
                        static_cast<int>(kMbSetForeground | kIconError));
        return -1;
    }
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
