// The character tables, the case functions and the installation of a collation order and of
// case pairs.
//
// The byte tables are laid out sixteen entries a row.  Letters are the ASCII letters and the
// nine Polish letter pairs of the Mazovia page: ą Ą 86 8F, ć Ć 8D 95, ę Ę 91 90, ł Ł 92 9C,
// ń Ń A4 A5, ó Ó A2 A3, ś Ś 9E 98, ź Ź A6 A0, ż Ż A7 A1.  The Polish letters of Windows-1250,
// marked in CharOgonekTab, are 8C 8F 9C 9F A3 A5 AF B3 B9 BF C6 CA D1 D3 E6 EA F1 F3.
#include "basekit/chartab.h"

#include "basekit/chartab_install.h"
#include "basekit/chartab_internal.h"
#include "basekit/chartype_log.h"
#include "basekit/heap.h"
#include "basekit/sort.h"

#include <climits>
#include <cstring>

// clang-format off
const uint8_t CharTypeTab[256] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x21, 0x21, 0x21, 0x21, 0x21, 0x20, 0x20, // 00
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, // 10
    0x01, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, // 20
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, // 30
    0x40, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, // 40
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0xC0, // 50
    0x40, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, // 60
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x40, 0x40, 0x40, 0x40, 0x20, // 70
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x04, // 80
    0x04, 0x08, 0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00, // 90
    0x04, 0x04, 0x08, 0x04, 0x08, 0x04, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // A0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // B0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // C0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // D0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // E0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // F0
};

const uint8_t ToUpperTab[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, // 00
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, // 10
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, // 20
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, // 30
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, // 40
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, // 50
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, // 60
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, // 70
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x8F, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x95, 0x8E, 0x8F, // 80
    0x90, 0x90, 0x9C, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x98, 0x9F, // 90
    0xA0, 0xA1, 0xA3, 0xA3, 0xA5, 0xA5, 0xA0, 0xA1, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, // A0
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, // B0
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, // C0
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, // D0
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, // E0
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, // F0
};

const uint8_t ToLowerTab[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, // 00
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, // 10
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, // 20
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, // 30
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, // 40
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, // 50
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, // 60
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, // 70
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x86, // 80
    0x91, 0x91, 0x92, 0x93, 0x94, 0x8D, 0x96, 0x97, 0x9E, 0x99, 0x9A, 0x9B, 0x92, 0x9D, 0x9E, 0x9F, // 90
    0xA6, 0xA7, 0xA2, 0xA2, 0xA4, 0xA4, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, // A0
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, // B0
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, // C0
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, // D0
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, // E0
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, // F0
};

const uint8_t CharOgonekTab[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 70
    0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1, 0, 3, // 80
    1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 0, 1, 2, // 90
    1, 1, 1, 3, 1, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, // A0
    0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, // B0
    0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, // C0
    0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // D0
    0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, // E0
    0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // F0
};

namespace {
// Each Polish letter right after its base letter, every other byte in byte order.
constexpr uint16_t kBuiltinWeights[256] = {
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15, // 00
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31, // 10
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47, // 20
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63, // 30
     64,  65,  67,  68,  70,  71,  73,  74,  75,  76,  77,  78,  79,  81,  82,  84, // 40
     86,  87,  88,  89,  91,  92,  93,  94,  95,  96,  97, 100, 101, 102, 103, 104, // 50
    105, 106, 108, 109, 111, 112, 114, 115, 116, 117, 118, 119, 120, 122, 123, 125, // 60
    127, 128, 129, 130, 132, 133, 134, 135, 136, 137, 138, 141, 142, 143, 144, 145, // 70
    146, 147, 148, 149, 150, 151, 107, 152, 153, 154, 155, 156, 157, 110, 158,  66, // 80
     72, 113, 121, 159, 160,  69, 161, 162,  90, 163, 164, 165,  80, 166, 131, 167, // 90
     98,  99, 126,  85, 124,  83, 139, 140, 168, 169, 170, 171, 172, 173, 174, 175, // A0
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, // B0
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, // C0
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, // D0
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, // E0
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, // F0
};
} // namespace
// clang-format on

const uint16_t* ExCharCmpTab = kBuiltinWeights;
int32_t gExCharCmpTabSize = 256;

basekit::chartab::CaseState basekit::chartab::g_case = {0, 256, {}, {}, nullptr};

namespace {

using namespace basekit::exmaz;
using basekit::chartab::CaseList;
using basekit::chartab::g_case;
using basekit::chartab::read_char;
using basekit::chartab::to_lower;
using basekit::chartab::to_upper;
using basekit::chartype::log;
namespace ct = basekit::chartype;

uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }
const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// ---- Case of a text ----------------------------------------------------------------------------

enum class Change { lower, upper, other };

template <Change K> uint32_t change(uint32_t c) {
    if constexpr (K == Change::lower)
        return to_lower(c);
    else if constexpr (K == Change::upper)
        return to_upper(c);
    else {
        uint32_t u = to_upper(c);
        return u != c ? u : to_lower(c);
    }
}

template <Change K> uint8_t change_byte(uint8_t b) {
    if constexpr (K == Change::lower)
        return ToLowerTab[b];
    else if constexpr (K == Change::upper)
        return ToUpperTab[b];
    else
        return (CharTypeTab[b] & 0x08) ? ToUpperTab[b] : ToLowerTab[b];
}

template <Change K> int32_t change_text(uint8_t* d, const uint8_t* s, int32_t len) {
    const bool pairs = g_case.count > 0;
    const int32_t end = len < 0 ? INT32_MAX : len;
    uint8_t scratch[3];
    int32_t i = 0, o = 0;
    while (i < end) {
        uint8_t b = s[i];
        if (b == 0)
            break;
        uint32_t code;
        int size;
        if (!is_lead(b)) {
            if (!pairs) {
                if (d)
                    d[o] = change_byte<K>(b);
                ++o;
                ++i;
                continue;
            }
            code = b;
            size = 1;
        } else {
            if (end - i < 3) {
                log(ct::kSiteCaseOverrun, "%d %d", i + 3 - len, len);
                break;
            }
            if (s[i + 1] < 0x80 || s[i + 2] < 0x80)
                break;
            if (!pairs) {
                if (d)
                    std::memcpy(d + o, s + i, 3);
                o += 3;
                i += 3;
                continue;
            }
            code = decode3(s + i);
            size = 3;
        }
        o += encode(d ? d + o : scratch, change<K>(code));
        i += size;
    }
    return o;
}

template <uint32_t (*Map)(uint32_t)> int32_t unchanged_by(const char* text) {
    const uint8_t* p = bytes(text);
    for (;;) {
        basekit::chartab::Char c = read_char(p);
        if (c.size == 0)
            return 1;
        if (Map(c.code) != c.code)
            return 0;
        p += c.size;
    }
}

template <const uint8_t* Table> char* change_one_byte_chars(char* text) {
    uint8_t* p = bytes(text);
    for (;;) {
        basekit::chartab::Char c = read_char(p);
        if (c.size == 0)
            return text;
        if (c.size == 1)
            *p = Table[*p];
        p += c.size;
    }
}

template <const uint8_t* Table> char* change_ascii(char* text) {
    for (uint8_t* p = bytes(text); *p; ++p)
        if (*p < 0x80)
            *p = Table[*p];
    return text;
}

// ---- Installation ------------------------------------------------------------------------------

// The collation copy installed last; the built-in table is never freed.
uint16_t* g_installed_weights = nullptr;

struct WorkPair {
    uint16_t key;
    uint16_t low;
    uint8_t high;
};

int compare_keys(SortCntx*, const void* a, const void* b) {
    return int(static_cast<const WorkPair*>(a)->key) - int(static_cast<const WorkPair*>(b)->key);
}

// Refusals of a pair set, found by walking both sorted key lists in merge order.
int32_t check_pairs(const WorkPair* up, const WorkPair* low, int32_t n) {
    if (up[0].key < 128 || low[0].key < 128) {
        uint16_t k = up[0].key < low[0].key ? up[0].key : low[0].key;
        log(ct::kSiteCaseBelow128, "%d", int(k));
        return 2;
    }
    int32_t i = 0, j = 0;
    while (i < n || j < n) {
        bool take_up = j >= n || (i < n && up[i].key <= low[j].key);
        if (i < n && j < n && up[i].key == low[j].key) {
            log(ct::kSiteCaseBoth, "%d", int(up[i].key));
            return 3;
        }
        const WorkPair* list = take_up ? up : low;
        int32_t& k = take_up ? i : j;
        if (k + 1 < n && list[k + 1].key == list[k].key) {
            log(ct::kSiteCaseTwice, "%d", int(list[k].key));
            return 4;
        }
        ++k;
    }
    return 0;
}

} // namespace

uint32_t basekit::chartab::lookup_pair(const CaseList& list, uint32_t c) {
    if (c > 0xFFFF)
        return c;
    int32_t lo = 0, hi = g_case.count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        uint16_t key = list.entries[mid].key;
        if (key == c)
            return list.entries[mid].low | uint32_t(list.high[mid]) << 16;
        if (key < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return c;
}

// ---- Exports -----------------------------------------------------------------------------------

int _ExMazToUpper(int code) noexcept {
    // A negative value is no character; unsigned, it misses the tables and the pairs.
    return int(to_upper(uint32_t(code)));
}

int _ExMazToLower(int code) noexcept { return int(to_lower(uint32_t(code))); }

int32_t ExMazIsUpperCase(const char* text) noexcept { return unchanged_by<to_upper>(text); }
int32_t ExMazIsLowerCase(const char* text) noexcept { return unchanged_by<to_lower>(text); }

char* AsciiStrLwr(char* text) noexcept { return change_ascii<ToLowerTab>(text); }
char* AsciiStrUpr(char* text) noexcept { return change_ascii<ToUpperTab>(text); }
char* MazStrLwr(char* text) noexcept { return change_one_byte_chars<ToLowerTab>(text); }
char* MazStrUpr(char* text) noexcept { return change_one_byte_chars<ToUpperTab>(text); }

int32_t ExMazLowerCase(char* dst, const char* src, int32_t len) noexcept {
    return change_text<Change::lower>(dst ? bytes(dst) : nullptr, bytes(src), len);
}

int32_t ExMazUpperCase(char* dst, const char* src, int32_t len) noexcept {
    return change_text<Change::upper>(dst ? bytes(dst) : nullptr, bytes(src), len);
}

int32_t ExMazOtherCase(char* dst, const char* src, int32_t len) noexcept {
    return change_text<Change::other>(dst ? bytes(dst) : nullptr, bytes(src), len);
}

int32_t SetCollationTable(const uint16_t* weights, int32_t count) {
    if (count < 256) {
        log(ct::kSiteCollationShort, "%d", count);
        return 1;
    }
    // Any count above 65536 repeats a 16-bit weight.
    uint64_t seen[65536 / 64] = {};
    for (int32_t i = 0; i < count; ++i) {
        uint16_t w = weights[i];
        if (seen[w >> 6] >> (w & 63) & 1) {
            log(ct::kSiteCollationDuplicate, "%d %d", i, int(w));
            return 2;
        }
        seen[w >> 6] |= uint64_t(1) << (w & 63);
    }
    auto* copy = static_cast<uint16_t*>(Amalloc(uint64_t(count) * sizeof(uint16_t)));
    if (!copy) {
        log(ct::kSiteCollationMemory, "%d", count);
        return 3;
    }
    std::memcpy(copy, weights, size_t(count) * sizeof(uint16_t));
    // A reader between the two stores sees a size that fits the table it reads.
    if (count >= gExCharCmpTabSize) {
        ExCharCmpTab = copy;
        gExCharCmpTabSize = count;
    } else {
        gExCharCmpTabSize = count;
        ExCharCmpTab = copy;
    }
    Afree(g_installed_weights);
    g_installed_weights = copy;
    return 0;
}

int32_t SetCaseTables(int32_t count, const CaseCharEntry* lowers, const CaseCharEntry* uppers) {
    if (count <= 0) {
        void* old = g_case.block;
        g_case = {0, 256, {}, {}, nullptr};
        Afree(old);
        return 0;
    }
    using Entry = CaseList::Entry;
    const uint64_t n = uint64_t(count);
    // Both lists, then both arrays of high bytes, then the work space of the sort.
    uint64_t lists = 2 * n * sizeof(Entry) + 2 * n;
    uint64_t work_at = (lists + alignof(WorkPair) - 1) / alignof(WorkPair) * alignof(WorkPair);
    auto* block = static_cast<uint8_t*>(Amalloc(work_at + 2 * n * sizeof(WorkPair)));
    if (!block) {
        log(ct::kSiteCaseMemory, "%d", count);
        return 1;
    }
    auto* up = reinterpret_cast<WorkPair*>(block + work_at);
    WorkPair* low = up + n;
    for (int32_t i = 0; i < count; ++i) {
        up[i] = {lowers[i].low, uppers[i].low, uppers[i].high};
        low[i] = {uppers[i].low, lowers[i].low, lowers[i].high};
    }
    SortCntx cntx{compare_keys, sizeof(WorkPair)};
    QSort(&cntx, up, uint32_t(count));
    QSort(&cntx, low, uint32_t(count));
    if (int32_t refused = check_pairs(up, low, count)) {
        Afree(block);
        return refused;
    }
    auto* up_entries = reinterpret_cast<Entry*>(block);
    Entry* low_entries = up_entries + n;
    uint8_t* up_high = reinterpret_cast<uint8_t*>(low_entries + n);
    uint8_t* low_high = up_high + n;
    for (int32_t i = 0; i < count; ++i) {
        up_entries[i] = {up[i].key, up[i].low};
        up_high[i] = up[i].high;
        low_entries[i] = {low[i].key, low[i].low};
        low_high[i] = low[i].high;
    }
    // The work space is not kept.
    if (auto* kept = static_cast<uint8_t*>(Arealloc(block, lists))) {
        block = kept;
        up_entries = reinterpret_cast<Entry*>(block);
        low_entries = up_entries + n;
        up_high = reinterpret_cast<uint8_t*>(low_entries + n);
        low_high = up_high + n;
    }
    void* old = g_case.block;
    g_case = {count, 128, {up_entries, up_high}, {low_entries, low_high}, block};
    Afree(old);
    return 0;
}
