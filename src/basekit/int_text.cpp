// The integer-in-text form.  Each length class covers the values from its base up to the
// next class's base; the first byte is the class's lead plus the bits of the value above the
// following bytes' 7-bit groups.
#include "basekit/int_text.h"

#include <cstddef>

namespace {

struct LengthClass {
    uint32_t base;
    uint8_t lead; // first byte of the class's smallest value
    int bytes;
};

// Lead bytes: 0x70-0xAF, 0xB0-0xCF, 0xD0-0xDF, 0xE0-0xE7, 0xE8-0xEB, 0xEC.
constexpr LengthClass classes[] = {
    {0, 0x70, 1},      {64, 0xB0, 2},       {4160, 0xD0, 3},
    {266304, 0xE0, 4}, {17043520, 0xE8, 5}, {1090785344, 0xEC, 6},
};
constexpr size_t class_count = sizeof classes / sizeof classes[0];
constexpr uint8_t first_invalid_lead = 0xED;
constexpr uint32_t invalid_value = 0xFFFFFFFF;

// The class of a first byte, or nullptr when the byte starts no number.
const LengthClass* class_of_lead(uint8_t c) {
    if (c < classes[0].lead || c >= first_invalid_lead)
        return nullptr;
    const LengthClass* found = &classes[0];
    for (const auto& k : classes)
        if (c >= k.lead)
            found = &k;
    return found;
}

} // namespace

int EncodeInt32AsMTxt(char* out, uint32_t value) noexcept {
    size_t k = class_count - 1;
    while (value < classes[k].base)
        --k;
    const LengthClass& cls = classes[k];
    const uint64_t w = value - cls.base;
    const int groups = cls.bytes - 1;
    out[0] = static_cast<char>(cls.lead + (w >> (7 * groups)));
    for (int i = 0; i < groups; ++i)
        out[1 + i] = static_cast<char>(((w >> (7 * (groups - 1 - i))) & 0x7F) + 1);
    return cls.bytes;
}

uint32_t DecodeInt32AsMTxt(const char** text) noexcept {
    const auto* p = reinterpret_cast<const uint8_t*>(*text);
    const LengthClass* cls = class_of_lead(p[0]);
    if (!cls) {
        *text += 1;
        return invalid_value;
    }
    uint32_t w = p[0] - cls->lead;
    for (int i = 1; i < cls->bytes; ++i) {
        if (p[i] == 0) {
            *text += i;
            return invalid_value;
        }
        w = (w << 7) + static_cast<uint32_t>(p[i] - 1);
    }
    *text += cls->bytes;
    return w + cls->base;
}

int CheckInt32AsMTxt(const char* text) noexcept {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const LengthClass* cls = class_of_lead(p[0]);
    if (!cls)
        return 0;
    for (int i = 1; i < cls->bytes; ++i)
        if (p[i] < 1 || p[i] > 128)
            return 0;
    return cls->bytes;
}
