// The logic's session messages as outside input: every field read within the message.
#include "evalhost/msg_reader.h"
#include "evalhost/session.h"
#include "evalhost/session_info.h"

#include "termproto/msg_header.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(MsgHeader))
        return 0;
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    std::memcpy(m.data(), data, size < m.size() ? size : m.size());
    // Without a protocol layer the answers go nowhere; the readers do their work all the same.
    ServeAdmMessage(m.data());
    ServeLogicFailed(m.data());
    std::memcpy(m.data(), data, size < m.size() ? size : m.size());
    ServeInitEvalhost(m.data());
    const evalhost::MsgReader r(data, 14, size);
    volatile std::size_t n = r.text(12).value_or("").size() + r.sized(8, 10).value_or("").size();
    (void)n;
    return 0;
}
