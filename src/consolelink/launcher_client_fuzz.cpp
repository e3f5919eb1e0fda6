// Fuzz target: a launcher's reply, as the socket layer hands it over, through the receive
// callback: the reply block it makes holds exactly the payload's bytes.
#include "consolelink/launcher_client.h"

#include "basekit/heap.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The socket layer's buffer is never smaller than the request's header.
    std::vector<uint8_t> msg(std::max(size, consolelink::kWorkHeaderSize), 0);
    if (size)
        std::memcpy(msg.data(), data, size);
    SockRecvInfo info{1, 1, msg.data(), uint32_t(size), 0};
    consolelink::LnReplyReceived(&info);
    consolelink::LauncherWorkHeader h = consolelink::decode_work_header(msg.data());
    if (h.length > 0) {
        if (h.data == nullptr || size < consolelink::kWorkHeaderSize + h.length ||
            h.capacity != h.length ||
            std::memcmp(h.data, data + consolelink::kWorkHeaderSize, h.length) != 0)
            __builtin_trap();
        Afree(h.data);
    } else if (h.data != nullptr) {
        __builtin_trap();
    }
    return 0;
}
