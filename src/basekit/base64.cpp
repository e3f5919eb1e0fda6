// Base64 coding.  The encoder writes two characters per table look-up of 12 bits; the decoder
// takes four characters at a time through tables that carry each character's bits already in
// place, with one bit that marks every character that is not a plain alphabet character.
#include "basekit/base64.h"

#include <array>
#include <cstring>

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "groups are stored as 32-bit words");

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Two characters for each 12-bit value, the first in the low byte.
constexpr std::array<uint16_t, 4096> build_pairs() {
    std::array<uint16_t, 4096> t{};
    for (int v = 0; v < 4096; ++v)
        t[size_t(v)] = uint16_t(uint8_t(kAlphabet[v >> 6]) | uint8_t(kAlphabet[v & 63]) << 8);
    return t;
}

constexpr std::array<uint16_t, 4096> kPairs = build_pairs();

// The four output characters of three bytes, in memory order.
inline uint32_t quad(const uint8_t* s) {
    uint32_t v = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    return kPairs[v >> 12] | uint32_t(kPairs[v & 0xFFF]) << 16;
}

// The characters of the last group, padded.
inline uint32_t last_quad(const uint8_t* s, uint64_t rest) {
    uint8_t b[3] = {s[0], rest > 1 ? s[1] : uint8_t(0), 0};
    uint32_t q = quad(b);
    return rest == 1 ? (q & 0xFFFF) | uint32_t(kPad) << 16 | uint32_t(kPad) << 24
                     : (q & 0xFFFFFF) | uint32_t(kPad) << 24;
}

// Writes the characters one at a time within the room, with the line breaks.
struct Writer {
    char* d;
    uint64_t room, o = 0;
    int line, col = 0;
    bool put(char c) {
        if (o >= room)
            return false;
        d[o++] = c;
        return true;
    }
    bool chars(uint32_t q) {
        for (int k = 0; k < 4; ++k, q >>= 8) {
            if (!put(char(q)))
                return false;
            if (line > 0 && ++col == line) {
                col = 0;
                if (!put('\r') || !put('\n'))
                    return false;
            }
        }
        return true;
    }
};

// Decoding: a character's six bits placed for each of the four positions of a group; every
// other character has bit 24 set in all four tables.
constexpr uint32_t kNotAlphabet = 1u << 24;

constexpr std::array<std::array<uint32_t, 256>, 4> build_decode() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (auto& row : t)
        for (auto& e : row)
            e = kNotAlphabet;
    for (int i = 0; i < 64; ++i)
        for (int pos = 0; pos < 4; ++pos)
            t[size_t(pos)][uint8_t(kAlphabet[i])] = uint32_t(i) << (18 - 6 * pos);
    return t;
}

constexpr auto kDecode = build_decode();

} // namespace

void base64_encode(const void* src, uint64_t len, char* dst, uint64_t dstSize,
                   int lineLen) noexcept {
    const auto* s = static_cast<const uint8_t*>(src);
    uint64_t groups = len / 3, rest = len % 3;
    uint64_t chars = 4 * (groups + (rest ? 1 : 0));
    uint64_t breaks = lineLen > 0 ? chars / uint64_t(lineLen) : 0;
    uint64_t need = chars + 2 * breaks + 1;
    if (dstSize >= need && lineLen <= 0) {
        char* d = dst;
        for (uint64_t g = 0; g < groups; ++g, s += 3, d += 4) {
            uint32_t q = quad(s);
            std::memcpy(d, &q, 4);
        }
        if (rest) {
            uint32_t q = last_quad(s, rest);
            std::memcpy(d, &q, 4);
            d += 4;
        }
        *d = 0;
        return;
    }
    Writer w{dst, dstSize, 0, lineLen};
    for (uint64_t g = 0; g < groups; ++g, s += 3)
        if (!w.chars(quad(s)))
            return;
    if (rest && !w.chars(last_quad(s, rest)))
        return;
    w.put(0);
}

int base64_decode_ex(const char* src, uint64_t len, void* dst, uint64_t* size, int skip) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    const uint64_t room = *size;
    uint64_t o = 0, i = 0;
    uint32_t bits = 0;
    int counted = 0;     // characters of the current group
    int group_bytes = 3; // lowered by each "="
    bool padded = false; // an "=" was seen: no alphabet character may follow, in any group
    // Runs of plain groups, four at a time; each group is stored as a 32-bit word whose fourth
    // byte the next group overwrites, so the room must reach one byte further.
    if (d) {
        while (len - i >= 16 && room - o >= 13) {
            uint32_t v[4];
            uint32_t any = 0;
            for (int g = 0; g < 4; ++g) {
                const uint8_t* q = s + i + 4 * g;
                v[g] = kDecode[0][q[0]] | kDecode[1][q[1]] | kDecode[2][q[2]] | kDecode[3][q[3]];
                any |= v[g];
            }
            if (any & kNotAlphabet)
                break;
            for (int g = 0; g < 4; ++g) {
                uint32_t w = __builtin_bswap32(v[g] << 8);
                std::memcpy(d + o + 3 * g, &w, 4);
            }
            i += 16;
            o += 12;
        }
    }
    while (i < len) {
        // Whole groups of four alphabet characters at once.
        if (counted == 0 && !padded && len - i >= 4) {
            uint32_t v = kDecode[0][s[i]] | kDecode[1][s[i + 1]] | kDecode[2][s[i + 2]] |
                         kDecode[3][s[i + 3]];
            if (!(v & kNotAlphabet)) {
                if (room - o < 3)
                    return -1;
                if (d) {
                    d[o] = uint8_t(v >> 16);
                    d[o + 1] = uint8_t(v >> 8);
                    d[o + 2] = uint8_t(v);
                }
                o += 3;
                i += 4;
                continue;
            }
        }
        uint8_t c = s[i++];
        uint32_t v = kDecode[size_t(counted)][c];
        if (c == kPad) {
            if (--group_bytes < 0)
                return -1;
            padded = true;
            v = 0;
        } else if (v & kNotAlphabet) {
            if (!skip)
                return -1;
            continue;
        } else if (padded) {
            return -1; // an alphabet character after "="
        }
        bits |= v;
        if (++counted < 4)
            continue;
        // A group with three "=" still gives one byte.
        uint64_t n = group_bytes > 0 ? uint64_t(group_bytes) : 1;
        if (room - o < n)
            return -1;
        if (d) {
            d[o] = uint8_t(bits >> 16);
            if (n > 1)
                d[o + 1] = uint8_t(bits >> 8);
            if (n > 2)
                d[o + 2] = uint8_t(bits);
        }
        o += n;
        bits = 0;
        counted = 0;
        group_bytes = 3;
    }
    if (counted != 0)
        return -1;
    *size = o;
    return 0;
}
