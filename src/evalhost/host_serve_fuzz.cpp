// Fuzz target of the host's reading of the caller's block: any 3200 bytes as a request, served
// in process (the reply event is absent, so each request ends in status 24 after its work).
#include "evalhost/host_main.h"

#include "platform/message_box.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 1; },
                                    nullptr);
        return true;
    }();
    (void)quiet;
    static uint8_t block[HOST_BLOCK_SIZE];
    std::memset(block, 0, sizeof block);
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    HostLink link{};
    link.view = block;
    HostServeRequest(&link);
    // Files the requests made are closed again, so a long run does not gather descriptors.
    for (int32_t fd = 0; fd < 4096; ++fd)
        if (evalhost::is_temp_file(fd))
            CloseHostTempFile(fd);
    return 0;
}
