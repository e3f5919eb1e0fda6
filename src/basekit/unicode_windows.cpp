// Windows-1250, UTF-8 and UTF-16 converted directly into one another, without EX_MAZOVIA, for
// the text that goes to and comes from the Windows-style interfaces.
//
// The NUL-terminated sources are measured first, so that runs of ASCII can go sixteen bytes (or
// eight units) at a time and the terminator is just the end of a counted span.
#include "basekit/unicode.h"

#include "basekit/chartables_gen.h"
#include "basekit/mazovia_internal.h"
#include "basekit/unicode_internal.h"

#include <array>
#include <climits>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using namespace basekit::utf8;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }

// ---- Windows-1250 ------------------------------------------------------------------------------

// The Unicode character of each byte (the five undefined bytes are the C1 controls of the same
// value), from the page's EX_MAZOVIA code values.
constexpr std::array<uint16_t, 256> build_cp1250() {
    std::array<uint16_t, 256> t{};
    for (int b = 0; b < 0x80; ++b)
        t[size_t(b)] = uint16_t(b);
    for (int b = 0; b < 0x80; ++b)
        t[size_t(0x80 + b)] =
            uint16_t(basekit::exmaz::to_unicode(basekit::chardata::kWindows1250Codes[b]));
    return t;
}

constexpr std::array<uint16_t, 256> kCp1250 = build_cp1250();

static_assert(kCp1250[0x80] == 0x20AC && kCp1250[0xB9] == 0x105 && kCp1250[0x81] == 0x81 &&
              kCp1250[0xFF] == 0x2D9);

// Every Windows-1250 character lies in these ranges of Unicode.
struct Range {
    uint16_t first, last;
};
constexpr Range kRanges[] = {
    {0x0000, 0x017F}, {0x02C0, 0x02DF}, {0x2010, 0x203F}, {0x20AC, 0x20AC}, {0x2122, 0x2122},
};

// The inverse table: one slot per code point of the ranges, -1 where no byte has it.
struct Inverse {
    std::array<int16_t, 0x180 + 0x20 + 0x30 + 2> slot{};
};

constexpr int range_slot(uint32_t u) {
    int base = 0;
    for (const Range& r : kRanges) {
        if (u >= r.first && u <= r.last)
            return base + int(u - r.first);
        base += r.last - r.first + 1;
    }
    return -1;
}

constexpr Inverse build_inverse() {
    Inverse inv{};
    for (auto& s : inv.slot)
        s = -1;
    for (int b = 0; b < 256; ++b)
        inv.slot[size_t(range_slot(kCp1250[size_t(b)]))] = int16_t(b);
    return inv;
}

constexpr Inverse kInverse = build_inverse();

// The Windows-1250 byte of a code point, or -1.
inline int cp1250_byte(uint32_t u) {
    if (u < 0x80)
        return int(u);
    int s = range_slot(u);
    return s < 0 ? -1 : kInverse.slot[size_t(s)];
}

inline bool in_ranges(uint32_t u) { return range_slot(u) >= 0; }

struct Utf8Form {
    uint8_t b[3];
    uint8_t len;
};

constexpr std::array<Utf8Form, 256> build_cp1250_utf8() {
    std::array<Utf8Form, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint32_t cp = kCp1250[size_t(b)];
        Utf8Form& f = t[size_t(b)];
        if (cp < 0x80) {
            f = {{uint8_t(cp), 0, 0}, 1};
        } else if (cp < 0x800) {
            f = {{uint8_t(0xC0 | (cp >> 6)), uint8_t(0x80 | (cp & 0x3F)), 0}, 2};
        } else {
            f = {{uint8_t(0xE0 | (cp >> 12)), uint8_t(0x80 | ((cp >> 6) & 0x3F)),
                  uint8_t(0x80 | (cp & 0x3F))},
                 3};
        }
    }
    return t;
}

constexpr std::array<Utf8Form, 256> kCp1250Utf8 = build_cp1250_utf8();

// ---- The Windows-side UTF-8 reader
// ---------------------------------------------------------------

struct WinSeq {
    uint32_t cp;
    int size;    // bytes taken
    bool usable; // a character of two or three bytes other than U+FFFD
};

// The sequence at s[i] of a text whose NUL is s[len], i < len.  An unusable sequence takes the
// length its first byte announces, but never the NUL.
inline WinSeq win_read(const uint8_t* s, int32_t i, int32_t len) {
    uint8_t b = s[i];
    if (b < 0x80)
        return {b, 1, true};
    int n = seq_len(b);
    if (n == 0)
        return {0, 1, false};
    int avail = len - i < n ? int(len - i) : n;
    uint32_t cp = b & (0x7Fu >> n);
    bool cont = true;
    for (int k = 1; k < avail; ++k) {
        cont = cont && is_cont(s[i + k]);
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    bool ok = cont && avail == n && n <= 3 && cp != 0xFFFD;
    return {ok ? cp : 0, avail, ok};
}

// Copies a run of ASCII from s[i] into 16-bit units while whole blocks fit.
inline void ascii_to_units(uint16_t* d, int32_t cap, const uint8_t* s, int32_t len, int32_t& i,
                           int32_t& o) {
    while (len - i >= 16 && cap - o >= 16) {
        uint32_t m = high_mask16(s + i);
        if (m) {
            int k = __builtin_ctz(m);
            for (int j = 0; j < k; ++j)
                d[o + j] = s[i + j];
            i += k;
            o += k;
            return;
        }
        widen16(d + o, s + i);
        i += 16;
        o += 16;
    }
}

// ---- Vector blocks -----------------------------------------------------------------------------
// Text of one- and two-byte characters (the Latin, Greek and Cyrillic alphabets) is converted a
// block at a time.  A block writes a whole vector of which only the count it returns is
// output; the callers make sure the rest lands where later output goes, or within the bound.

#if defined(__x86_64__)
// For eight 16-bit lanes holding a character's UTF-8 form (one byte, or two), the byte shuffle
// that packs them: mask bit j set when lane j holds one byte.
struct PackTable {
    uint8_t shuffle[256][16];
    uint8_t len[256];
};

constexpr PackTable build_pack() {
    PackTable t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int j = 0; j < 8; ++j) {
            t.shuffle[m][n++] = uint8_t(2 * j);
            if (!(m >> j & 1))
                t.shuffle[m][n++] = uint8_t(2 * j + 1);
        }
        t.len[m] = uint8_t(n);
        for (int k = n; k < 16; ++k)
            t.shuffle[m][k] = 0x80;
    }
    return t;
}

alignas(16) constexpr PackTable kPack = build_pack();

// For the bytes 0-7 of a block, mask bit k set when byte k starts a character: their places in
// order, the rest of the lanes zero.
struct StartTable {
    uint8_t index[256][16];
    uint8_t count[256];
};

constexpr StartTable build_starts() {
    StartTable t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int k = 0; k < 8; ++k)
            if (m >> k & 1)
                t.index[m][n++] = uint8_t(k);
        t.count[m] = uint8_t(n);
        for (int k = n; k < 16; ++k)
            t.index[m][k] = 0x80;
    }
    return t;
}

alignas(16) constexpr StartTable kStarts = build_starts();

// Eight units below 0x800 to UTF-8: writes 16 bytes at d and returns how many of them are the
// output; -1 (nothing written) when a unit needs three bytes.
[[gnu::target("avx2")]] inline int units_block(const uint16_t* s, uint8_t* d) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i big = _mm_and_si128(v, _mm_set1_epi16(int16_t(0xF800)));
    if (!_mm_testz_si128(big, big))
        return -1;
    __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF80))), _mm_setzero_si128());
    __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    __m128i tail = _mm_slli_epi16(
        _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
    __m128i forms = _mm_blendv_epi8(_mm_or_si128(lead, tail), v, ascii);
    int m = _mm_movemask_epi8(_mm_packs_epi16(ascii, _mm_setzero_si128())) & 0xFF;
    __m128i packed =
        _mm_shuffle_epi8(forms, _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[m])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packed);
    return kPack.len[m];
}

// The characters that start in bytes 0-7 of s, all of one or two bytes: writes 8 units at d,
// returns how many of them are the output and stores the bytes taken (8, or 9 when byte 7
// starts a two-byte character); -1 (nothing written) for anything else.  Reads 16 bytes.
[[gnu::target("avx2")]] inline int utf8_block(const uint8_t* s, uint16_t* d, int& taken) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    uint32_t small =
        uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(char(0xDF))), v)));
    uint32_t lead = uint32_t(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xE0))), _mm_set1_epi8(char(0xC0)))));
    uint32_t cont = uint32_t(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)))));
    // Bytes 0-8: below 0xE0, and a continuation byte exactly after each lead byte.
    if ((small & 0x1FF) != 0x1FF || (cont & 0x1FF) != ((lead << 1) & 0x1FF))
        return -1;
    uint32_t starts = ~cont & 0xFF;
    __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(kStarts.index[starts]));
    __m128i first = _mm_cvtepu8_epi16(_mm_shuffle_epi8(v, index));
    __m128i second = _mm_cvtepu8_epi16(_mm_shuffle_epi8(v, _mm_add_epi8(index, _mm_set1_epi8(1))));
    __m128i is_two =
        _mm_cmpeq_epi16(_mm_and_si128(first, _mm_set1_epi16(0xE0)), _mm_set1_epi16(0xC0));
    __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(first, _mm_set1_epi16(0x1F)), 6),
                               _mm_and_si128(second, _mm_set1_epi16(0x3F)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_blendv_epi8(first, two, is_two));
    taken = 8 + int(lead >> 7 & 1);
    return kStarts.count[starts];
}
#endif

// UTF-8 (NUL at s[len]) to UTF-16 units, at most `cap` of them; `stopping`: an unusable
// sequence ends the conversion instead of becoming "?".  Returns the units and stores where
// the source stopped and whether a "?" was written.  Two- and three-byte sequences are decoded
// in line; the reader proper sees only what is unusable.
template <bool Write, bool Vec>
int32_t utf8_to_units_with(uint16_t* d, int32_t cap, const uint8_t* s, int32_t len, bool stopping,
                           int32_t& at, bool& replaced) {
    int32_t i = 0, o = 0;
    replaced = false;
    // A block's extra units land within the bound, or where the next eight units go: 57 bytes
    // give at least nine more units however long the sequences.  A conversion that may stop
    // early has no such units to rely on.
    const bool blocks = Vec && Write && (cap != INT32_MAX || !stopping);
    while (i < len && o < cap) {
        // s[i + 1] is at most the NUL, which is no continuation byte.
        uint32_t b = s[i], c = s[i + 1];
        if (Write && (b | c) < 0x80 && len - i >= 16 && cap - o >= 16) {
            if (!Vec || !blocks) {
                ascii_to_units(d, cap, s, len, i, o);
                continue;
            }
            if (high_mask16(s + i) == 0) {
                do {
                    widen16(d + o, s + i);
                    i += 16;
                    o += 16;
                } while (len - i >= 16 && cap - o >= 16 && high_mask16(s + i) == 0);
                continue;
            }
            // Mixed text goes to the block of one- and two-byte characters.
        }
#if defined(__x86_64__)
        if constexpr (Vec) {
            if (blocks && len - i >= 57 && cap - o >= 8) {
                int taken;
                int n = utf8_block(s + i, d + o, taken);
                if (n >= 0) {
                    i += taken;
                    o += n;
                    continue;
                }
            }
        }
#endif
        // ASCII and two-byte sequences without a branch on which of them it is.
        bool two = (b & 0xE0) == 0xC0 && (c & 0xC0) == 0x80;
        if (b < 0x80 || two) {
            uint32_t unit = two ? (b & 0x1Fu) << 6 | (c & 0x3Fu) : b;
            if (Write)
                d[o] = uint16_t(unit);
            ++o;
            i += 1 + int32_t(two);
            continue;
        }
        uint32_t unit;
        if ((b & 0xF0) == 0xE0 && (c & 0xC0) == 0x80 && is_cont(s[i + 2]) &&
            !(b == 0xEF && c == 0xBF && s[i + 2] == 0xBD)) {
            unit = (b & 0x0Fu) << 12 | (c & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            i += 3;
        } else {
            WinSeq q = win_read(s, i, len);
            if (stopping)
                break;
            unit = '?';
            replaced = true;
            i += q.size;
        }
        if (Write)
            d[o] = uint16_t(unit);
        ++o;
    }
    at = i;
    return o;
}

using Utf8ToUnits = int32_t (*)(uint16_t*, int32_t, const uint8_t*, int32_t, bool, int32_t&, bool&);

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] int32_t utf8_to_units_avx2(uint16_t* d, int32_t cap,
                                                                 const uint8_t* s, int32_t len,
                                                                 bool stopping, int32_t& at,
                                                                 bool& replaced) {
    return utf8_to_units_with<true, true>(d, cap, s, len, stopping, at, replaced);
}
#endif

bool has_avx2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

int32_t utf8_to_units(uint16_t* d, int32_t cap, const uint8_t* s, int32_t len, bool stopping,
                      int32_t& at, bool& replaced) {
    if (!d)
        return utf8_to_units_with<false, false>(d, cap, s, len, stopping, at, replaced);
#if defined(__x86_64__)
    static const Utf8ToUnits write =
        has_avx2() ? utf8_to_units_avx2 : utf8_to_units_with<true, false>;
#else
    static const Utf8ToUnits write = utf8_to_units_with<true, false>;
#endif
    return write(d, cap, s, len, stopping, at, replaced);
}

// UTF-8 (NUL at s[len]) to Windows-1250, as utf8_to_units.
int32_t utf8_to_cp1250(uint8_t* d, int32_t cap, const uint8_t* s, int32_t len, bool stopping,
                       int32_t& at, bool& replaced) {
    int32_t i = 0, o = 0;
    replaced = false;
    while (i < len && o < cap) {
        WinSeq q = win_read(s, i, len);
        int b = q.usable ? cp1250_byte(q.cp) : -1;
        if (b < 0) {
            if (stopping)
                break;
            b = '?';
            replaced = true;
        }
        if (d)
            d[o] = uint8_t(b);
        ++o;
        i += q.size;
    }
    at = i;
    return o;
}

// Units (NUL at s[len]) to Windows-1250, as utf8_to_units.
int32_t units_to_cp1250(uint8_t* d, int32_t cap, const uint16_t* s, int32_t len, bool stopping,
                        int32_t& at, bool& replaced) {
    int32_t i = 0, o = 0;
    replaced = false;
    for (; i < len && o < cap; ++i) {
        int b = cp1250_byte(s[i]);
        if (b < 0) {
            if (stopping)
                break;
            b = '?';
            replaced = true;
        }
        if (d)
            d[o] = uint8_t(b);
        ++o;
    }
    at = i;
    return o;
}

int32_t text_len(const char* s) { return int32_t(std::strlen(s)); }

int32_t units_len(const uint16_t* s) {
    int32_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void zero_fill(uint8_t* d, int32_t from, int32_t n) {
    if (from < n)
        std::memset(d + from, 0, size_t(n - from));
}

void zero_fill(uint16_t* d, int32_t from, int32_t n) {
    for (int32_t k = from; k < n; ++k)
        d[k] = 0;
}

// Units to UTF-8, at most `cap` bytes, never a part of a character.
template <bool Write, bool Vec>
int32_t units_to_utf8_with(uint8_t* d, int32_t cap, const uint16_t* s, int32_t n, int32_t& at) {
    int32_t i = 0, o = 0;
    while (i < n) {
        uint32_t u = s[i];
        if (u < 0x80 && n - i >= 8 && cap - o >= 8 && s[i + 1] < 0x80) {
            int k = ascii_units8(s + i);
            if (k == 8) { // a constant step: the next load need not wait for this test
                if (Write)
                    narrow8(d + o, s + i);
                i += 8;
                o += 8;
                continue;
            }
            // With blocks, mixed text goes to the block of one- and two-byte characters.
            if (!Vec || !(n - i >= 24 && cap - o >= 16)) {
                if (Write)
                    for (int j = 0; j < k; ++j)
                        d[o + j] = uint8_t(s[i + j]);
                i += k;
                o += k;
                continue;
            }
        }
#if defined(__x86_64__)
        if constexpr (Vec) {
            // The extra bytes land within the bound, or where the next 16 units' bytes go.
            if (n - i >= 24 && cap - o >= 16) {
                int len = units_block(s + i, d + o);
                if (len >= 0) {
                    i += 8;
                    o += len;
                    continue;
                }
            }
        }
#endif
        if (u < 0x800 && i + 1 < n && cap - o >= 2) {
            // One or two bytes, stored as two without a branch on which: where it is one, the
            // next unit's bytes go over the second.
            uint32_t two = u >= 0x80;
            uint32_t w = two ? (0xC0 | (u >> 6)) | (0x80 | (u & 0x3F)) << 8 : u;
            if (Write) {
                d[o] = uint8_t(w);
                d[o + 1] = uint8_t(w >> 8);
            }
            o += 1 + int32_t(two);
            ++i;
            continue;
        }
        int len = len3(u);
        if (cap - o < len)
            break;
        if (Write)
            put3(d + o, u);
        o += len;
        ++i;
    }
    at = i;
    return o;
}

using UnitsToUtf8 = int32_t (*)(uint8_t*, int32_t, const uint16_t*, int32_t, int32_t&);

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] int32_t
units_to_utf8_avx2(uint8_t* d, int32_t cap, const uint16_t* s, int32_t n, int32_t& at) {
    return units_to_utf8_with<true, true>(d, cap, s, n, at);
}
#endif

int32_t units_to_utf8(uint8_t* d, int32_t cap, const uint16_t* s, int32_t n, int32_t& at) {
    if (!d)
        return units_to_utf8_with<false, false>(d, cap, s, n, at);
#if defined(__x86_64__)
    static const UnitsToUtf8 write =
        has_avx2() ? units_to_utf8_avx2 : units_to_utf8_with<true, false>;
#else
    static const UnitsToUtf8 write = units_to_utf8_with<true, false>;
#endif
    return write(d, cap, s, n, at);
}

} // namespace

int32_t CP1250_To_UTF16(uint16_t* dst, const char* src) noexcept {
    const uint8_t* s = bytes(src);
    int32_t len = text_len(src);
    if (dst) {
        for (int32_t i = 0; i < len; ++i)
            dst[i] = kCp1250[s[i]];
        dst[len] = 0;
    }
    return len + 1;
}

int32_t CP1250_NTo_UTF16(uint16_t* dst, const char* src, int32_t n, const char** srcEnd) noexcept {
    const uint8_t* s = bytes(src);
    int32_t i = 0;
    for (; i < n && s[i]; ++i)
        dst[i] = kCp1250[s[i]];
    zero_fill(dst, i, n);
    if (srcEnd)
        *srcEnd = src + i;
    return 1;
}

int32_t UTF16_To_CP1250(char* dst, const uint16_t* src, const uint16_t** stop) noexcept {
    int32_t len = units_len(src);
    if (!dst) {
        int32_t k = 0;
        if (stop)
            while (k < len && in_ranges(src[k]))
                ++k;
        else
            k = len;
        if (stop)
            *stop = src + k;
        return k + 1;
    }
    int32_t at;
    bool replaced;
    int32_t o = units_to_cp1250(bytes(dst), INT32_MAX, src, len, stop != nullptr, at, replaced);
    dst[o] = 0;
    if (stop)
        *stop = src + at;
    return o + 1;
}

int32_t UTF16_NTo_CP1250(char* dst, const uint16_t* src, int32_t n,
                         const uint16_t** stop) noexcept {
    int32_t len = units_len(src);
    int32_t at;
    bool replaced;
    int32_t o = units_to_cp1250(bytes(dst), n, src, len, stop != nullptr, at, replaced);
    zero_fill(bytes(dst), o, n);
    if (stop)
        *stop = src + at;
    return !replaced && (at == len || o == n);
}

int32_t CP1250_To_UTF8(char* dst, const char* src) noexcept {
    const uint8_t* s = bytes(src);
    uint8_t* d = bytes(dst);
    int32_t o = 0;
    for (; *s; ++s) {
        const Utf8Form& f = kCp1250Utf8[*s];
        if (d)
            std::memcpy(d + o, f.b, f.len);
        o += f.len;
    }
    if (d)
        d[o] = 0;
    return o + 1;
}

int32_t CP1250_NTo_UTF8(char* dst, const char* src, int32_t n, const char** srcEnd) noexcept {
    const uint8_t* s = bytes(src);
    uint8_t* d = bytes(dst);
    int32_t o = 0;
    for (; *s; ++s) {
        const Utf8Form& f = kCp1250Utf8[*s];
        if (n - o < f.len)
            break;
        std::memcpy(d + o, f.b, f.len);
        o += f.len;
    }
    zero_fill(d, o, n);
    if (srcEnd)
        *srcEnd = reinterpret_cast<const char*>(s);
    return 1;
}

int32_t UTF8_To_CP1250(char* dst, const char* src, const char** stop) noexcept {
    int32_t len = text_len(src);
    int32_t at;
    bool replaced;
    uint8_t* d = bytes(dst);
    int32_t o;
    if (!d && stop) {
        // Counted as far as the characters lie in the ranges of the page.
        int32_t i = 0;
        o = 0;
        while (i < len) {
            WinSeq q = win_read(bytes(src), i, len);
            if (!q.usable || !in_ranges(q.cp))
                break;
            i += q.size;
            ++o;
        }
        at = i;
    } else {
        o = utf8_to_cp1250(d, INT32_MAX, bytes(src), len, stop != nullptr, at, replaced);
        if (d)
            d[o] = 0;
    }
    if (stop)
        *stop = src + at;
    return o + 1;
}

int32_t UTF8_NTo_CP1250(char* dst, const char* src, int32_t n, const char** stop) noexcept {
    int32_t len = text_len(src);
    int32_t at;
    bool replaced;
    int32_t o = utf8_to_cp1250(bytes(dst), n, bytes(src), len, stop != nullptr, at, replaced);
    zero_fill(bytes(dst), o, n);
    if (stop)
        *stop = src + at;
    return !replaced && (at == len || o == n);
}

int32_t UTF8_To_UTF16(uint16_t* dst, const char* src, const char** stop) noexcept {
    int32_t len = text_len(src);
    int32_t at;
    bool replaced;
    int32_t o = utf8_to_units(dst, INT32_MAX, bytes(src), len, stop != nullptr, at, replaced);
    if (dst)
        dst[o] = 0;
    if (stop)
        *stop = src + at;
    return o + 1;
}

int32_t UTF8_NTo_UTF16(uint16_t* dst, const char* src, int32_t n, const char** stop) noexcept {
    int32_t len = text_len(src);
    int32_t at;
    bool replaced;
    int32_t o = utf8_to_units(dst, n, bytes(src), len, false, at, replaced);
    zero_fill(dst, o, n);
    if (stop)
        *stop = src + at;
    return !replaced;
}

int32_t UTF16_To_UTF8(char* dst, const uint16_t* src, int32_t srcUnits) noexcept {
    int32_t at;
    return units_to_utf8(dst ? bytes(dst) : nullptr, INT32_MAX, src, srcUnits, at);
}

int32_t UTF16_NTo_UTF8(char* dst, const uint16_t* src, int32_t n,
                       const uint16_t** srcEnd) noexcept {
    int32_t at;
    int32_t o = units_to_utf8(bytes(dst), n, src, units_len(src), at);
    zero_fill(bytes(dst), o, n);
    if (srcEnd)
        *srcEnd = src + at;
    return 1;
}

int32_t UTF16strlen(const uint16_t* src) noexcept { return units_len(src); }

int32_t Utf16ToUtf8Bounded(char* dst, int32_t dstSize, const uint16_t* src, int32_t srcLen,
                           int32_t* consumed) noexcept {
    auto high = [](uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto low = [](uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    uint8_t* d = dst ? bytes(dst) : nullptr;
    int32_t i = 0, o = 0;
    if (!src || srcLen < 0 || dstSize < 0)
        srcLen = 0;
    while (i < srcLen) {
        // The units up to the next surrogate pair go through the shared conversion.
        int32_t j = i;
        while (j < srcLen && !(high(src[j]) && j + 1 < srcLen && low(src[j + 1])))
            ++j;
        if (j > i) {
            int32_t at = 0;
            o += units_to_utf8(d ? d + o : nullptr, dstSize - o, src + i, j - i, at);
            i += at;
            if (i < j)
                break; // the next character does not fit
        }
        if (j == srcLen)
            break;
        if (dstSize - o < 4)
            break;
        const uint32_t cp = 0x10000 + ((uint32_t(src[j]) - 0xD800) << 10) + (src[j + 1] - 0xDC00);
        if (d) {
            d[o] = uint8_t(0xF0 | (cp >> 18));
            d[o + 1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
            d[o + 2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            d[o + 3] = uint8_t(0x80 | (cp & 0x3F));
        }
        o += 4;
        i = j + 2;
    }
    if (consumed)
        *consumed = i;
    return o;
}
