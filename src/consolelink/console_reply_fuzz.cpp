// Fuzz target: a reply payload given to the readers of replies 104, 113, 114 and 115 (the
// first byte picks the reader).  Nothing is read outside the payload (the payload is a block
// of its own size), and every accepted reply's texts end inside it.
#include "consolelink/console_requests.h"

#include <cstring>
#include <vector>

namespace {

bool ends_inside(const std::vector<uint8_t>& p, size_t at, size_t end) {
    return at < end && end <= p.size() && std::memchr(p.data() + at, 0, end - at) != nullptr;
}
unsigned u16(const std::vector<uint8_t>& p, size_t at) { return p[at] | p[at + 1] << 8; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace consolelink;
    if (size == 0)
        return 0;
    std::vector<uint8_t> p(data + 1, data + size);
    const uint8_t* at = p.empty() ? nullptr : p.data();
    const uint32_t n = uint32_t(p.size());
    switch (data[0] % 4) {
    case 0:
        if (logic_list_reply_ok(at, n)) {
            uint32_t count = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
            for (uint32_t i = 0; i < count; ++i) {
                size_t r = 8 + size_t(i) * kLogicRecordSize;
                if (!ends_inside(p, r + 33, r + 84) || !ends_inside(p, r + 84, r + 95) ||
                    !ends_inside(p, r + 95, r + 111) || !ends_inside(p, r + 111, r + 144))
                    __builtin_trap();
            }
        }
        break;
    case 1:
        if (app_desc_reply_ok(at, n)) {
            int16_t off = int16_t(u16(p, 56));
            if (!ends_inside(p, 59, n) || off < 0 || !ends_inside(p, 59 + size_t(off), n))
                __builtin_trap();
        }
        break;
    case 2:
        if (group_desc_reply_ok(at, n)) {
            if (!ends_inside(p, 64, n))
                __builtin_trap();
            size_t second = 64 + std::strlen(reinterpret_cast<const char*>(p.data() + 64)) + 1;
            if (!ends_inside(p, second, n))
                __builtin_trap();
        }
        break;
    default:
        if (launcher_config_reply_ok(at, n)) {
            if (!ends_inside(p, 18, n) || !ends_inside(p, 18 + u16(p, 0), n) ||
                !ends_inside(p, 18 + u16(p, 2), n) ||
                (u16(p, 6) != 0 && !ends_inside(p, 18 + u16(p, 4), n)))
                __builtin_trap();
        }
        break;
    }
    return 0;
}
