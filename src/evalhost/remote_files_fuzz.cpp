// The logic's terminal-file operations as outside input: every field read within the message,
// the pending write buffer filled and consumed by pieces of any totals.  Opening and erasing
// by name are left out (the names are the logic's to choose); with no file open, the
// operations on handles fail as they would on a closed one.
#include "evalhost/remote_files.h"

#include "termproto/msg_header.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint16_t kNumbers[] = {3825, 3827, 3828, 3829, 3830, 3831,
                                        3832, 3833, 3834, 3839, 3841, 3842, 3843};
    // The input is a run of messages, each its header's size long.
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    while (size >= sizeof(MsgHeader)) {
        MsgHeader h;
        std::memcpy(&h, data, sizeof h);
        std::size_t n = h.size < sizeof h ? sizeof h : h.size;
        if (n > size)
            n = size;
        std::fill(m.begin(), m.end(), 0);
        std::memcpy(m.data(), data, n < m.size() ? n : m.size());
        h.number = kNumbers[h.number % (sizeof kNumbers / sizeof kNumbers[0])];
        std::memcpy(m.data(), &h, sizeof h);
        RemoteFileRouter(m.data());
        data += n;
        size -= n;
    }
    return 0;
}
