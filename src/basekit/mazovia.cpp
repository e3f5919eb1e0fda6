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

// The exchange of the Mazovia characters above U+00FF with the Latin-1 characters it lacks.
static_assert(to_code(0x105) == 0x86 && to_unicode(0x86) == 0x105); // ą is its Mazovia byte
static_assert(to_unicode(260) == 0x80 && to_code(0x80) == 260); // Ą's code point carries U+0080
static_assert(to_unicode(9632) == 0xFF && to_code(0xE5) == 9577);

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }

struct Span {
    int32_t bytes;
    int32_t chars;
};

// Number of leading plain characters (neither NUL nor a lead byte) among the `room` bytes at p,
// byte by byte.
inline int32_t skip_plain_bytes(const uint8_t* p, int32_t room) {
    int32_t k = 0;
    while (k < room && p[k] != 0 && !is_lead(p[k]))
        ++k;
    return k;
}

#if defined(__x86_64__)
// The block scans read aligned blocks only: an aligned block never crosses into the next page,
// so a block may reach past the terminating NUL (or before the text) but never into memory
// that is not mapped.  The address checker would take those bytes for an overflow.
//
// A byte x is NUL or a lead byte exactly when x + 4 wraps to 0-3 or gives 4, that is when
// min(x + 4, 4) == x + 4 as unsigned bytes.

inline uint32_t special_mask16(__m128i t) {
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t)));
}

// An aligned block, each byte plus 4.
[[gnu::no_sanitize_address]] inline __m128i load16(const uint8_t* q) {
    return _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(q)), _mm_set1_epi8(4));
}

[[gnu::no_sanitize_address]] int32_t skip_plain_sse2(const uint8_t* p, int32_t room) {
    auto load = load16;
    auto done = [&](const uint8_t* q, uint32_t m) {
        int32_t k = int32_t(q - p) + __builtin_ctz(m);
        return k < room ? k : room;
    };
    uintptr_t mis = reinterpret_cast<uintptr_t>(p) & 15;
    const uint8_t* q = p - mis;
    uint32_t m = special_mask16(load(q)) >> mis;
    if (m)
        return done(p, m);
    for (q += 16; reinterpret_cast<uintptr_t>(q) & 63; q += 16) {
        if (q - p >= room)
            return room;
        if ((m = special_mask16(load(q))))
            return done(q, m);
    }
    for (;; q += 64) {
        if (q - p >= room)
            return room;
        __m128i a = load(q), b = load(q + 16), c = load(q + 32), d = load(q + 48);
        __m128i lo = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
        if (!special_mask16(lo))
            continue;
        if ((m = special_mask16(a)))
            return done(q, m);
        if ((m = special_mask16(b)))
            return done(q + 16, m);
        if ((m = special_mask16(c)))
            return done(q + 32, m);
        return done(q + 48, special_mask16(d));
    }
}

[[gnu::target("avx2")]] inline uint32_t special_mask32(__m256i t) {
    return uint32_t(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(4)), t)));
}

[[gnu::target("avx2"), gnu::no_sanitize_address]] inline __m256i load32(const uint8_t* q) {
    return _mm256_add_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(q)),
                           _mm256_set1_epi8(4));
}

[[gnu::target("avx2"), gnu::no_sanitize_address]] int32_t skip_plain_avx2(const uint8_t* p,
                                                                          int32_t room) {
    auto load = load32;
    auto done = [&](const uint8_t* q, uint32_t m) {
        int32_t k = int32_t(q - p) + __builtin_ctz(m);
        return k < room ? k : room;
    };
    uintptr_t mis = reinterpret_cast<uintptr_t>(p) & 31;
    const uint8_t* q = p - mis;
    uint32_t m = special_mask32(load(q)) >> mis;
    if (m)
        return done(p, m);
    q += 32;
    for (; reinterpret_cast<uintptr_t>(q) & 127; q += 32) {
        if (q - p >= room)
            return room;
        if ((m = special_mask32(load(q))))
            return done(q, m);
    }
    for (;; q += 128) {
        if (q - p >= room)
            return room;
        __m256i a = load(q), b = load(q + 32), c = load(q + 64), d = load(q + 96);
        __m256i lo = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
        if (!special_mask32(lo))
            continue;
        if ((m = special_mask32(a)))
            return done(q, m);
        if ((m = special_mask32(b)))
            return done(q + 32, m);
        if ((m = special_mask32(c)))
            return done(q + 64, m);
        return done(q + 96, special_mask32(d));
    }
}
#endif

// Scans a NUL-terminated text for at most max_bytes bytes and max_chars characters, stopping
// at the NUL and at the first invalid sequence: runs of plain characters are skipped a block
// at a time by `skip`, NULs and lead bytes are looked at one by one.
template <int32_t (*skip)(const uint8_t*, int32_t)>
inline Span scan_with(const uint8_t* s, int32_t max_bytes, int32_t max_chars) {
    Span sp{0, 0};
    for (;;) {
        int32_t room = max_bytes - sp.bytes;
        if (max_chars - sp.chars < room)
            room = max_chars - sp.chars;
        if (room <= 0)
            return sp;
        int32_t k = skip(s + sp.bytes, room);
        sp.bytes += k;
        sp.chars += k;
        if (k == room)
            return sp;
        // A NUL or a lead byte.
        const uint8_t* c = s + sp.bytes;
        if (*c == 0 || max_bytes - sp.bytes < 3 || c[1] < 0x80 || c[2] < 0x80)
            return sp;
        sp.bytes += 3;
        sp.chars += 1;
    }
}

// The scans as the exported functions call them: bytes as the result, characters stored.
using ScanFn = int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t*);

template <int32_t (*skip)(const uint8_t*, int32_t)>
[[gnu::noinline]] int32_t scan_general(const uint8_t* s, int32_t max_bytes, int32_t max_chars,
                                       int32_t* chars) {
    Span sp = scan_with<skip>(s, max_bytes, max_chars);
    if (chars)
        *chars = sp.chars;
    return sp.bytes;
}

#if defined(__x86_64__)
// Most texts are short and plain, so their first 64 bytes are tested at once before the
// general scan takes over.  This part saves no registers, so the common case touches the stack
// of no one.
[[gnu::target("avx2"), gnu::no_sanitize_address]] int32_t
scan_avx2(const uint8_t* s, int32_t max_bytes, int32_t max_chars, int32_t* chars) {
    int32_t room = max_bytes < max_chars ? max_bytes : max_chars;
    uintptr_t mis = reinterpret_cast<uintptr_t>(s) & 31;
    const uint8_t* a = s - mis;
    if (room > 0 && (reinterpret_cast<uintptr_t>(a) & 4095) <= 4096 - 64) {
        // Two aligned blocks: at least 33 bytes of the text, no load split across cache lines.
        uint64_t m = (uint64_t(special_mask32(load32(a))) | uint64_t(special_mask32(load32(a + 32)))
                                                                << 32) >>
                     mis;
        int32_t k = m ? __builtin_ctzll(m) : int32_t(64 - mis);
        if (k >= room || (m && s[k] == 0)) {
            k = k < room ? k : room;
            if (chars)
                *chars = k;
            return k;
        }
    }
    return scan_general<skip_plain_avx2>(s, max_bytes, max_chars, chars);
}

constexpr ScanFn scan_sse2 = scan_general<skip_plain_sse2>;

// The scan is chosen on first use; the pointer is constant-initialized, so a call made while
// the library is still starting up finds it set.
int32_t scan_select(const uint8_t* s, int32_t max_bytes, int32_t max_chars, int32_t* chars);
std::atomic<ScanFn> scan_impl{scan_select};

int32_t scan_select(const uint8_t* s, int32_t max_bytes, int32_t max_chars, int32_t* chars) {
    __builtin_cpu_init();
    ScanFn f = __builtin_cpu_supports("avx2") ? scan_avx2 : scan_sse2;
    scan_impl.store(f, std::memory_order_relaxed);
    return f(s, max_bytes, max_chars, chars);
}

inline int32_t scan(const uint8_t* s, int32_t max_bytes, int32_t max_chars, int32_t* chars) {
    return scan_impl.load(std::memory_order_relaxed)(s, max_bytes, max_chars, chars);
}

constexpr ScanFn scan_bytes = scan_general<skip_plain_bytes>;
#else
inline int32_t scan(const uint8_t* s, int32_t max_bytes, int32_t max_chars, int32_t* chars) {
    return scan_general<skip_plain_bytes>(s, max_bytes, max_chars, chars);
}
#endif

// Re-encodes a counted span character by character through `map`; the shared walk of
// ExMaz2UnicodeStr and Unicode2ExMazStr.
template <class Map>
int32_t recode_span(uint8_t* dst, const uint8_t* src, int32_t len, Map map, ct::LogSite invalid,
                    ct::LogSite overrun) {
    int32_t out = 0;
    uint8_t scratch[3];
    for (int32_t i = 0; i < len;) {
        Read r = read_at(src, i, len);
        if (r.step == Step::invalid) {
            log(invalid, "%d %d %.2x", i, len, unsigned(src[i]));
            break;
        }
        if (r.step == Step::overrun) {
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
    return scan(text, max_bytes, max_chars, chars);
}

bool basekit::exmaz::select_scan(ScanVariant v) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    switch (v) {
    case ScanVariant::bytes:
        scan_impl.store(scan_bytes);
        return true;
    case ScanVariant::sse2:
        scan_impl.store(scan_sse2);
        return true;
    case ScanVariant::avx2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        scan_impl.store(scan_avx2);
        return true;
    case ScanVariant::best:
        scan_impl.store(scan_select);
        return true;
    }
    return false;
#else
    return v == ScanVariant::bytes || v == ScanVariant::best;
#endif
}

int32_t ExMazEncode(char* dst, uint32_t code) noexcept { return encode(bytes(dst), code); }

uint32_t ExMazGetChar(const char* text, int32_t index) noexcept {
    if (index < 0)
        return 0;
    const uint8_t* s = bytes(text);
    // Characters are stepped by their first byte; an invalid sequence ends the string here as
    // in every other scan, so the characters after it are beyond the end.  The byte after a
    // continuation without bit 7 is not read: it may be the terminating NUL.
    for (int32_t k = 0;; ++k) {
        if (!is_lead(*s)) {
            if (k == index)
                return *s;
            if (*s == 0)
                return 0;
            s += 1;
            continue;
        }
        if (s[1] < 0x80 || s[2] < 0x80)
            return 0;
        if (k == index)
            return decode3(s);
        s += 3;
    }
}

int32_t ExMazStrLen(const char* text, int32_t* chars) noexcept {
    return scan(bytes(text), INT32_MAX, INT32_MAX, chars);
}

int32_t ExMazCharLen(const char* text) noexcept {
    int32_t chars;
    ExMazStrLen(text, &chars);
    return chars;
}

int32_t ExMazStrLenMaxChars(const char* text, int32_t n, int32_t* chars) noexcept {
    return scan(bytes(text), INT32_MAX, n > 0 ? n : 0, chars);
}

int32_t ExMazStrLenMaxBytes(const char* text, int32_t n, int32_t* chars) noexcept {
    return scan(bytes(text), n > 0 ? n : 0, INT32_MAX, chars);
}

int32_t ExMazStrNCpyMaxChars(char* dst, const char* src, int32_t n, int32_t* chars) noexcept {
    int32_t len = ExMazStrLenMaxChars(src, n, chars);
    if (n <= 0)
        return 0;
    std::memmove(dst, src, size_t(len));
    std::memset(dst + len, 0, size_t(3) * size_t(n) - size_t(len));
    return len;
}

int32_t ExMazStrNCpyMaxBytes(char* dst, const char* src, int32_t n, int32_t* chars) noexcept {
    int32_t len = ExMazStrLenMaxBytes(src, n, chars);
    if (n <= 0)
        return 0;
    std::memmove(dst, src, size_t(len));
    std::memset(dst + len, 0, size_t(n) - size_t(len));
    return len;
}

int32_t ExMazCharOffset(const char* text, int32_t offset) noexcept {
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
    if (k >= 5 && !is_lead(b[k]) && !is_lead(b[k - 1]) && is_lead(b[k - 2]) && !is_lead(b[k - 3]) &&
        !is_lead(b[k - 4]))
        return k - 2;
    return ExMazStrLenMaxBytes(text, k, nullptr);
}

uint32_t ExMaz2Unicode(uint32_t code) noexcept { return to_unicode(code); }

uint32_t Unicode2ExMaz(uint32_t codePoint) noexcept { return to_code(codePoint); }

int32_t ExMazTestEncode(uint32_t code) noexcept { return supported(code); }

int32_t UnicodeTestEncode(uint32_t codePoint) noexcept { return supported(codePoint); }

int32_t ExMaz2UnicodeStr(char* dst, const char* src, int32_t srcLen) noexcept {
    return recode_span(
        dst ? bytes(dst) : nullptr, bytes(src), srcLen, [](uint32_t c) { return to_unicode(c); },
        ct::kSiteToUnicodeInvalid, ct::kSiteToUnicodeOverrun);
}

int32_t Unicode2ExMazStr(char* dst, const char* src, int32_t srcLen) noexcept {
    return recode_span(
        dst ? bytes(dst) : nullptr, bytes(src), srcLen, [](uint32_t c) { return to_code(c); },
        ct::kSiteFromUnicodeInvalid, ct::kSiteFromUnicodeOverrun);
}

const UnicodeCharName* GetSupportedUnicodeCharsNames(int32_t* count) noexcept {
    constexpr int32_t n =
        int32_t(sizeof basekit::chardata::kCharNames / sizeof basekit::chardata::kCharNames[0]);
    if (count)
        *count = n;
    return basekit::chardata::kCharNames;
}
