// The logic's locale questions as outside input: every field read within the message, any
// number text refused or formatted, never read past.
#include "evalhost/locale_formats.h"

#include "termproto/msg_header.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(MsgHeader))
        return 0;
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    std::memcpy(m.data(), data, size < m.size() ? size : m.size());
    MsgHeader h;
    std::memcpy(&h, m.data(), sizeof h);
    h.number = static_cast<uint16_t>(5000 + h.number % 3);
    std::memcpy(m.data(), &h, sizeof h);
    // Without a protocol layer the answers go nowhere; the readers do their work all the same.
    ServeLocaleRequest(m.data());
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    evalhost::locale_number(std::string(reinterpret_cast<const char*>(data), size), size % 2, c);
    return 0;
}
