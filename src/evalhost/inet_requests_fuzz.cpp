// The logic's HTTP and FTP settings as outside input: text pieces of any totals for every
// setting, header lines, upload pieces outside a read, with every field read within the
// message.  The operations themselves are left out (they would reach the network).
#include "evalhost/inet_requests.h"

#include "termproto/msg_header.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is a run of messages, each its header's size long; the number picks one of
    // 3910 to 3921 or 3927.
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    while (size >= sizeof(MsgHeader)) {
        MsgHeader h;
        std::memcpy(&h, data, sizeof h);
        std::size_t n = h.size < sizeof h ? sizeof h : h.size;
        if (n > size)
            n = size;
        std::fill(m.begin(), m.end(), 0);
        std::memcpy(m.data(), data, n < m.size() ? n : m.size());
        const unsigned pick = h.number % 13;
        h.number = static_cast<uint16_t>(pick == 12 ? 3927 : 3910 + pick);
        std::memcpy(m.data(), &h, sizeof h);
        ServeInetMessage(m.data());
        data += n;
        size -= n;
    }
    return 0;
}
