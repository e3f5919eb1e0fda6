// The logic's file requests as outside input: the pieces of a server file, the send, listing
// and full-path requests, with every field read within the message.  Requests that write or
// remove workstation files are left out: their paths are the logic's to name.
#include "evalhost/terminal_files.h"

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
    // Without a protocol layer every call to the logic comes back empty and the answers go
    // nowhere; the readers do their work all the same.
    switch (h.number % 4) {
    case 0:
        h.number = 1707;
        break;
    case 1:
        h.number = 1705;
        break;
    case 2:
        h.number = 3816;
        break;
    default:
        h.number = 3845;
        break;
    }
    std::memcpy(m.data(), &h, sizeof h);
    if (h.number == 3845)
        ServeFullPath(m.data());
    else
        TerminalFileRouter(m.data());
    return 0;
}
