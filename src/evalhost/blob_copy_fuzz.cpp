// The logic's blob stream messages as outside input: every field read within the message, and
// no stream ever written outside a fetch.  The named-file request is left out: it creates the
// file the message names.
#include "evalhost/blob_cache.h"

#include "termproto/msg_header.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(MsgHeader))
        return 0;
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    std::memcpy(m.data(), data, size < m.size() ? size : m.size());
    MsgHeader h;
    std::memcpy(&h, m.data(), sizeof h);
    h.number = static_cast<uint16_t>(6006 + h.number % 7);
    std::memcpy(m.data(), &h, sizeof h);
    // Without a protocol layer the replies go nowhere; the readers do their work all the same.
    BlobMessageDispatch(m.data());
    return 0;
}
