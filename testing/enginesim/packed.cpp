// The packed integer form of row texts, written from its formula: a lead byte L (stored as
// L - 16) that gives the length and the top bits, then 7-bit groups stored plus one, so that no
// byte is 0.  Each longer form starts where the shorter one ends (offsets 0x40, 0x1040, ...).
#include "testing/enginesim/enginesim.h"

namespace enginesim {
namespace {

struct Form {
    uint32_t base;  // first value of this length
    uint32_t limit; // first value beyond it (0: to the end of 32 bits)
    uint8_t lead;   // lead bits of L
    int groups;     // 7-bit groups behind the lead byte
};

constexpr Form kForms[] = {
    {0x0u, 0x40u, 0x80, 0},
    {0x40u, 0x1040u, 0xC0, 1},
    {0x1040u, 0x41040u, 0xE0, 2},
    {0x41040u, 0x1041040u, 0xF0, 3},
    {0x1041040u, 0x41041040u, 0xF8, 4},
    {0x41041040u, 0u, 0xFC, 5},
};

} // namespace

void put_packed(std::string& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (const Form& f : kForms) {
        if (f.limit != 0 && v >= f.limit) {
            continue;
        }
        const uint32_t rest = v - f.base;
        const uint32_t top = f.groups == 5 ? 0 : rest >> (7 * f.groups);
        out.push_back(static_cast<char>(static_cast<uint8_t>((f.lead | top) - 16)));
        for (int g = f.groups - 1; g >= 0; --g) {
            out.push_back(static_cast<char>(((rest >> (7 * g)) & 0x7F) + 1));
        }
        return;
    }
}

std::string packed(int32_t value) {
    std::string s;
    put_packed(s, value);
    return s;
}

bool get_packed(const char*& p, const char* end, int32_t& value) {
    if (p >= end) {
        return false;
    }
    const uint8_t lead = static_cast<uint8_t>(static_cast<uint8_t>(*p) + 16);
    const Form* form = nullptr;
    for (const Form& f : kForms) {
        const uint8_t mask = f.groups == 0   ? 0xC0
                             : f.groups == 5 ? 0xFF
                                             : static_cast<uint8_t>(0xFF << (6 - f.groups));
        if ((lead & mask) == f.lead) {
            form = &f;
            break;
        }
    }
    if (form == nullptr || end - p < 1 + form->groups) {
        return false;
    }
    uint32_t v = form->groups == 5 ? 0 : lead & (0x3Fu >> form->groups);
    for (int g = 1; g <= form->groups; ++g) {
        const uint8_t b = static_cast<uint8_t>(p[g]);
        if (b == 0 || ((b - 1) & 0x80) != 0) {
            return false;
        }
        v = (v << 7) | ((b - 1u) & 0x7Fu);
    }
    value = static_cast<int32_t>(v + form->base);
    p += 1 + form->groups;
    return true;
}

} // namespace enginesim
