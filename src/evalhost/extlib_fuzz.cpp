// The logic's library messages as outside input: every field read within the message, the
// parameter block kept within its bound.  Loads are left out (they open what the message
// names); the registry is made once by a load of a library that does not exist, so no
// procedure is ever resolved or called and no placeholder exists to be renamed.
#include "evalhost/extlib.h"

#include "termproto/msg_header.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void make_registry() {
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    const char name[] = "libno-such-library-here.so";
    const MsgHeader h{3600, uint16_t(21 + sizeof name), 0, 0};
    std::memcpy(m.data(), &h, sizeof h);
    m[20] = 1; // by name, not from the cache
    std::memcpy(m.data() + 21, name, sizeof name);
    DllMessageDispatch(m.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = (make_registry(), true);
    (void)made;
    if (size < sizeof(MsgHeader))
        return 0;
    static const uint16_t numbers[] = {3601, 3602, 3603, 3604, 3605, 3606, 3607, 3608};
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    std::memcpy(m.data(), data, size < m.size() ? size : m.size());
    MsgHeader h;
    std::memcpy(&h, m.data(), sizeof h);
    h.number = numbers[h.number % 8];
    std::memcpy(m.data(), &h, sizeof h);
    DllMessageDispatch(m.data());
    return 0;
}
