// EX_MAZOVIA primitives: readers, writers, lengths, offsets and the code-value mapping.
//
// The length functions run on every text that crosses a library boundary, so they skip whole
// blocks of bytes that hold neither a NUL nor a lead byte and step byte by byte only around
// such bytes; their results are those of the plain byte-by-byte scan.
#include "basekit/mazovia.h"

#include "basekit/chartype_log.h"
#include "basekit/mazovia_internal.h"

#include <atomic>
#include <climits>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace basekit::chardata {
extern const UnicodeCharName kCharNames[13227];
}

namespace {

using namespace basekit::exmaz;
using basekit::chartype::log;
namespace ct = basekit::chartype;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }

struct Span {
    int32_t bytes;
    int32_t chars;
};

#if defined(__x86_64__)
// Blocks are read only where they cannot cross into the next page: a block may reach past the
// terminating NUL, but never into memory that is not mapped.
constexpr uintptr_t kPage = 4096;
inline bool block_fits_page(const uint8_t* p, uintptr_t width) {
    return (reinterpret_cast<uintptr_t>(p) & (kPage - 1)) <= kPage - width;
}

// Bit i set where byte i of the block is NUL or a lead byte: x + 4 wraps to 0-3 for 0xFC-0xFF
// and gives 4 for 0, so both are "x + 4 <= 4" as unsigned bytes.
inline uint32_t special_mask16(__m128i x) {
    __m128i t = _mm_add_epi8(x, _mm_set1_epi8(4));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t)));
}

[[gnu::target("avx2")]] inline uint32_t special_mask32(__m256i x) {
    __m256i t = _mm256_add_epi8(x, _mm256_set1_epi8(4));
    return uint32_t(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(4)), t)));
}
#endif

// One character step of the scan at s[pos]; false when the scan ends there.
inline bool scan_step(const uint8_t* s, Span& sp, int32_t max_bytes, int32_t max_chars) {
    if (sp.chars >= max_chars)
        return false;
    uint8_t b = s[sp.bytes];
    if (b == 0)
        return false;
    if (!is_lead(b)) {
        if (sp.bytes >= max_bytes)
            return false;
        sp.bytes += 1;
    } else {
        // A character that would cross the byte limit is left out without looking at it.
        if (max_bytes - sp.bytes < 3)
            return false;
        if (s[sp.bytes + 1] < 0x80 || s[sp.bytes + 2] < 0x80)
            return false;
        sp.bytes += 3;
    }
    sp.chars += 1;
    return true;
}

// Scans a NUL-terminated text for at most max_bytes bytes and max_chars characters, stopping
// at the NUL and at the first invalid sequence.  The block loads read bytes past the NUL
// (within the page), which the address checker would take for an overflow.
#if defined(__x86_64__)
[[gnu::no_sanitize_address]] Span scan_sse2(const uint8_t* s, int32_t max_bytes,
                                            int32_t max_chars) {
    Span sp{0, 0};
    for (;;) {
        // Blocks of 64 bytes while all four halves of 16 are plain characters.
        while (max_bytes - sp.bytes >= 64 && max_chars - sp.chars >= 64 &&
               block_fits_page(s + sp.bytes, 64)) {
            const __m128i* p = reinterpret_cast<const __m128i*>(s + sp.bytes);
            uint32_t m0 = special_mask16(_mm_loadu_si128(p));
            uint32_t m1 = special_mask16(_mm_loadu_si128(p + 1));
            uint32_t m2 = special_mask16(_mm_loadu_si128(p + 2));
            uint32_t m3 = special_mask16(_mm_loadu_si128(p + 3));
            if (m0 | m1 | m2 | m3) {
                uint64_t m = uint64_t(m0) | uint64_t(m1) << 16 | uint64_t(m2) << 32 |
                             uint64_t(m3) << 48;
                int k = __builtin_ctzll(m);
                sp.bytes += k;
                sp.chars += k;
                goto step;
            }
            sp.bytes += 64;
            sp.chars += 64;
        }
        if (max_bytes - sp.bytes >= 16 && max_chars - sp.chars >= 16 &&
            block_fits_page(s + sp.bytes, 16)) {
            uint32_t m =
                special_mask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + sp.bytes)));
            int k = m ? __builtin_ctz(m) : 16;
            sp.bytes += k;
            sp.chars += k;
            if (!m)
                continue;
        }
    step:
        if (!scan_step(s, sp, max_bytes, max_chars))
            return sp;
    }
}

[[gnu::target("avx2"), gnu::no_sanitize_address]] Span scan_avx2(const uint8_t* s,
                                                                 int32_t max_bytes,
                                                                 int32_t max_chars) {
    Span sp{0, 0};
    for (;;) {
        while (max_bytes - sp.bytes >= 128 && max_chars - sp.chars >= 128 &&
               block_fits_page(s + sp.bytes, 128)) {
            const __m256i* p = reinterpret_cast<const __m256i*>(s + sp.bytes);
            __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
            __m256i c = _mm256_loadu_si256(p + 2), d = _mm256_loadu_si256(p + 3);
            uint32_t m0 = special_mask32(a), m1 = special_mask32(b);
            uint32_t m2 = special_mask32(c), m3 = special_mask32(d);
            if (m0 | m1 | m2 | m3) {
                int k = m0   ? __builtin_ctz(m0)
                        : m1 ? 32 + __builtin_ctz(m1)
                        : m2 ? 64 + __builtin_ctz(m2)
                             : 96 + __builtin_ctz(m3);
                sp.bytes += k;
                sp.chars += k;
                goto step;
            }
            sp.bytes += 128;
            sp.chars += 128;
        }
        if (max_bytes - sp.bytes >= 32 && max_chars - sp.chars >= 32 &&
            block_fits_page(s + sp.bytes, 32)) {
            uint32_t m = special_mask32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + sp.bytes)));
            int k = m ? __builtin_ctz(m) : 32;
            sp.bytes += k;
            sp.chars += k;
            if (!m)
                continue;
        }
        if (max_bytes - sp.bytes >= 16 && max_chars - sp.chars >= 16 &&
            block_fits_page(s + sp.bytes, 16)) {
            uint32_t m =
                special_mask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + sp.bytes)));
            int k = m ? __builtin_ctz(m) : 16;
            sp.bytes += k;
            sp.chars += k;
            if (!m)
                continue;
        }
    step:
        if (!scan_step(s, sp, max_bytes, max_chars))
            return sp;
    }
}

// The scan is chosen on first use; the pointer is constant-initialized, so a call made while
// the library is still starting up finds it set.
using ScanFn = Span (*)(const uint8_t*, int32_t, int32_t);
Span scan_select(const uint8_t* s, int32_t max_bytes, int32_t max_chars);
std::atomic<ScanFn> scan_impl{scan_select};

Span scan_select(const uint8_t* s, int32_t max_bytes, int32_t max_chars) {
    __builtin_cpu_init();
    ScanFn f = __builtin_cpu_supports("avx2") ? scan_avx2 : scan_sse2;
    scan_impl.store(f, std::memory_order_relaxed);
    return f(s, max_bytes, max_chars);
}

inline Span scan(const uint8_t* s, int32_t max_bytes, int32_t max_chars) {
    return scan_impl.load(std::memory_order_relaxed)(s, max_bytes, max_chars);
}
#else
inline Span scan(const uint8_t* s, int32_t max_bytes, int32_t max_chars) {
    Span sp{0, 0};
    while (scan_step(s, sp, max_bytes, max_chars)) {
    }
    return sp;
}
#endif

int32_t finish(Span sp, int32_t* chars) {
    if (chars)
        *chars = sp.chars;
    return sp.bytes;
}

// Re-encodes a counted span character by character through `map`; the shared walk of
// ExMaz2UnicodeStr and Unicode2ExMazStr.
template <class Map>
int32_t recode_span(uint8_t* dst, const uint8_t* src, int32_t len, Map map, ct::LogSite invalid,
                    ct::LogSite overrun) {
    int32_t out = 0;
    uint8_t scratch[3];
    for (int32_t i = 0; i < len;) {
        Read r = read_at(src, i, len);
        if (r.step == Step::Invalid) {
            log(invalid, "%d %d %.2x", i, len, unsigned(src[i]));
            break;
        }
        if (r.step == Step::Overrun) {
            log(overrun, "%d %d", i + 3 - len, len);
            break;
        }
        out += encode(dst ? dst + out : scratch, map(r.code));
        i += r.size;
    }
    return out;
}

} // namespace

int32_t basekit::exmaz::scan_text(const uint8_t* text, int32_t max_bytes, int32_t max_chars,
                                  int32_t* chars) {
    return finish(scan(text, max_bytes, max_chars), chars);
}

int32_t ExMazEncode(char* dst, uint32_t code) { return encode(bytes(dst), code); }

uint32_t ExMazGetChar(const char* text, int32_t index) {
    if (index < 0)
        return 0;
    const uint8_t* s = bytes(text);
    // Characters are stepped by their first byte; an invalid sequence is stepped over like a
    // character, but never past the terminating NUL.
    for (int32_t k = 0; k < index; ++k) {
        if (*s == 0)
            return 0;
        if (!is_lead(*s)) {
            s += 1;
        } else {
            if (s[1] == 0 || s[2] == 0)
                return 0;
            s += 3;
        }
    }
    if (!is_lead(*s))
        return *s;
    if (s[1] < 0x80 || s[2] < 0x80)
        return 0;
    return decode3(s);
}

int32_t ExMazStrLen(const char* text, int32_t* chars) {
    return finish(scan(bytes(text), INT32_MAX, INT32_MAX), chars);
}

int32_t ExMazCharLen(const char* text) {
    int32_t chars;
    ExMazStrLen(text, &chars);
    return chars;
}

int32_t ExMazStrLenMaxChars(const char* text, int32_t n, int32_t* chars) {
    return finish(n > 0 ? scan(bytes(text), INT32_MAX, n) : Span{0, 0}, chars);
}

int32_t ExMazStrLenMaxBytes(const char* text, int32_t n, int32_t* chars) {
    return finish(n > 0 ? scan(bytes(text), n, INT32_MAX) : Span{0, 0}, chars);
}

int32_t ExMazStrNCpyMaxChars(char* dst, const char* src, int32_t n, int32_t* chars) {
    int32_t len = ExMazStrLenMaxChars(src, n, chars);
    if (n <= 0)
        return 0;
    std::memcpy(dst, src, size_t(len));
    std::memset(dst + len, 0, size_t(3) * size_t(n) - size_t(len));
    return len;
}

int32_t ExMazStrNCpyMaxBytes(char* dst, const char* src, int32_t n, int32_t* chars) {
    int32_t len = ExMazStrLenMaxBytes(src, n, chars);
    if (n <= 0)
        return 0;
    std::memcpy(dst, src, size_t(len));
    std::memset(dst + len, 0, size_t(n) - size_t(len));
    return len;
}

int32_t ExMazCharOffset(const char* text, int32_t offset) {
    const uint8_t* b = bytes(text);
    int32_t k = offset;
    if (k < 0) {
        log(ct::kSiteNegativeOffset, "%d", k);
        return 0;
    }
    if (k == 0)
        return 0;
    // A byte below 0x80 is never inside a three-byte character.
    if (b[k] < 0x80)
        return k;
    if (k == 1)
        return is_lead(b[0]) ? 0 : 1;
    if (k == 2) {
        if (is_lead(b[0]))
            return 0;
        return is_lead(b[1]) ? 1 : 2;
    }
    // With no lead byte among the two bytes before it, a lead byte starts a character; the
    // same two-byte window, moved back, places the continuation bytes.
    if (is_lead(b[k]) && !is_lead(b[k - 1]) && !is_lead(b[k - 2]))
        return k;
    if (k > 3 && !is_lead(b[k]) && is_lead(b[k - 1]) && !is_lead(b[k - 2]) && !is_lead(b[k - 3]))
        return k - 1;
    if (k >= 5 && !is_lead(b[k]) && !is_lead(b[k - 1]) && is_lead(b[k - 2]) &&
        !is_lead(b[k - 3]) && !is_lead(b[k - 4]))
        return k - 2;
    return ExMazStrLenMaxBytes(text, k, nullptr);
}

uint32_t ExMaz2Unicode(uint32_t code) { return to_unicode(code); }

uint32_t Unicode2ExMaz(uint32_t codePoint) { return to_code(codePoint); }

int32_t ExMazTestEncode(uint32_t code) { return supported(code); }

int32_t UnicodeTestEncode(uint32_t codePoint) { return supported(codePoint); }

int32_t ExMaz2UnicodeStr(char* dst, const char* src, int32_t srcLen) {
    return recode_span(
        dst ? bytes(dst) : nullptr, bytes(src), srcLen, [](uint32_t c) { return to_unicode(c); },
        ct::kSiteToUnicodeInvalid, ct::kSiteToUnicodeOverrun);
}

int32_t Unicode2ExMazStr(char* dst, const char* src, int32_t srcLen) {
    return recode_span(
        dst ? bytes(dst) : nullptr, bytes(src), srcLen, [](uint32_t c) { return to_code(c); },
        ct::kSiteFromUnicodeInvalid, ct::kSiteFromUnicodeOverrun);
}

const UnicodeCharName* GetSupportedUnicodeCharsNames(int32_t* count) {
    constexpr int32_t n = int32_t(sizeof basekit::chardata::kCharNames /
                                  sizeof basekit::chardata::kCharNames[0]);
    if (count)
        *count = n;
    return basekit::chardata::kCharNames;
}
