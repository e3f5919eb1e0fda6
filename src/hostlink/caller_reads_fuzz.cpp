// Fuzz target of what the caller side reads from the host's block and texts without an
// exchange: the status words (HostLastStatus), the blob-folder text of status 44 and the
// code-page conversions and name check over any bytes.
#include "hostlink/host_link.h"

#include "platform/message_box.h"
#include "platform/process_handle.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int self = [] {
        zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 1; },
                                    nullptr);
        return static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    }();
    static uint8_t block[HOST_BLOCK_SIZE];
    std::memset(block, 0, sizeof block);
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    HostLink link{};
    link.view = block;
    link.peer_process = reinterpret_cast<void*>(static_cast<intptr_t>(self));
    link.message_level = 0;
    HostLastStatus(&link);
    HostLinkError(HLS_BLOB_FOLDER_UNUSABLE, &link);

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string out(size + 1, '\0');
    Cp1250ToMazovia(out.data(), static_cast<int32_t>(out.size()), text.data(),
                    static_cast<int32_t>(size));
    MazoviaToCp1250(out.data(), static_cast<int32_t>(out.size()), text.data(),
                    static_cast<int32_t>(size));
    CheckFormulaName(text.c_str(), 32);
    return 0;
}
