// Comparison and search of EX_MAZOVIA text, plain Mazovia bytes and ASCII.
//
// Texts that are byte for byte the same are read the same way, so the comparisons skip the
// bytes that are the same one-byte characters (an ASCII letter that differs only in case
// counts as the same for the case-blind ones) in vector blocks, and read characters one by one
// only where the blocks find a difference, a NUL or a lead byte.  The byte search tests sixteen
// text positions at a time for the pattern's first two bytes and for the bytes that end a run of
// one-byte characters.
#include "basekit/chartab.h"

#include "basekit/chartab_internal.h"
#include "basekit/chartype_log.h"
#include "basekit/mazovia.h"

#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using namespace basekit::exmaz;
using basekit::chartab::Char;
using basekit::chartab::read_char;
using basekit::chartab::to_lower;
using basekit::chartab::weight;
using basekit::chartype::log_flags;
namespace ct = basekit::chartype;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

int wdiff(uint32_t a, uint32_t b) { return int(weight(a)) - int(weight(b)); }

// Records of an invalid sequence met by a comparison: its offset in its text, which text (1 or
// 2) and its first byte.
void log_invalid(uint32_t flags, ct::LogSite site, const char* a, const uint8_t* pa, Char ca,
                 const char* b, const uint8_t* pb) {
    if (ca.invalid)
        log_flags(flags, site, "%d %d %.2x", int(pa - bytes(a)), 1, unsigned(*pa));
    else
        log_flags(flags, site, "%d %d %.2x", int(pb - bytes(b)), 2, unsigned(*pb));
}

// ---- Blocks ------------------------------------------------------------------------------------

// A block of `n` bytes read at p stays within p's page, so it never touches unmapped memory,
// though it may read past the terminating NUL, which the address checker would take for an
// overflow.
inline bool block_fits(const uint8_t* p, unsigned n) {
    return (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - n;
}

#if defined(__x86_64__)
[[gnu::no_sanitize_address]] inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bytes that end a run of one-byte characters: NUL and lead bytes.  x is one of them exactly
// when x + 4 wraps below 4 or gives 4.
inline uint32_t special_mask(__m128i v) {
    __m128i t = _mm_add_epi8(v, _mm_set1_epi8(4));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t)));
}

// ASCII upper-case letters lowered, all else as it stands.
inline __m128i fold_ascii(__m128i v) {
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                  _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

// Blocks of two texts compared at once: bit k of `bad` is set unless byte k of both is the same
// one-byte character (with Fold, up to the case of ASCII letters), neither the end of the text
// nor a lead byte.  Bytes equal to a's leave no NUL or lead byte in b where a has none, so only
// a is tested for them.
struct Sse2 {
    static constexpr size_t kWidth = 16;
    template <bool Fold>
    [[gnu::no_sanitize_address]] static uint32_t bad(const uint8_t* a, const uint8_t* b) {
        __m128i va = load16(a), vb = load16(b);
        uint32_t special = special_mask(va);
        if constexpr (Fold) {
            va = fold_ascii(va);
            vb = fold_ascii(vb);
        }
        return (~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb))) & 0xFFFF) | special;
    }
};

struct Avx2 {
    static constexpr size_t kWidth = 32;
    template <bool Fold>
    [[gnu::target("avx2"), gnu::no_sanitize_address]] static uint32_t bad(const uint8_t* a,
                                                                          const uint8_t* b) {
        const __m256i four = _mm256_set1_epi8(4);
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        __m256i t = _mm256_add_epi8(va, four);
        __m256i special = _mm256_cmpeq_epi8(_mm256_min_epu8(t, four), t);
        if constexpr (Fold) {
            // 'A'..'Z' moved to the bottom of the signed range, so one comparison finds them.
            const __m256i shift = _mm256_set1_epi8(char(0x80 - 'A'));
            const __m256i below = _mm256_set1_epi8(char(0x80 + 26));
            const __m256i bit = _mm256_set1_epi8(0x20);
            va = _mm256_or_si256(
                va, _mm256_and_si256(_mm256_cmpgt_epi8(below, _mm256_add_epi8(va, shift)), bit));
            vb = _mm256_or_si256(
                vb, _mm256_and_si256(_mm256_cmpgt_epi8(below, _mm256_add_epi8(vb, shift)), bit));
        }
        __m256i good = _mm256_andnot_si256(special, _mm256_cmpeq_epi8(va, vb));
        return ~uint32_t(_mm256_movemask_epi8(good));
    }
};

struct SearchMasks {
    uint32_t special; // NUL and lead bytes
    uint32_t cand;    // positions holding the pattern's first (two) bytes
};

[[gnu::no_sanitize_address]] inline SearchMasks search_masks(const uint8_t* p, uint8_t p0, int p1) {
    __m128i v = load16(p);
    uint32_t cand = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(p0)))));
    if (p1 >= 0)
        cand &= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p + 1), _mm_set1_epi8(char(p1)))));
    return {special_mask(v), cand};
}
#endif

template <bool Fold> inline bool same_byte(uint8_t x, uint8_t y) {
    if (x == 0 || x >= kLeadMin)
        return false;
    if (x == y)
        return true;
    uint8_t f = x | 0x20;
    return Fold && f == (y | 0x20) && f >= 'a' && f <= 'z';
}

// The number of leading bytes at a and b, up to `max`, that are the same one-byte characters.
// Blocks are read while they stay within both pages; where one page ends, what is left of it
// is compared in a smaller block and byte by byte.
template <bool Fold, class V>
inline size_t same_prefix(const uint8_t* a, const uint8_t* b, size_t max) {
    constexpr size_t W = V::kWidth;
    size_t n = 0;
    while (n < max) {
        size_t room_a = 4096 - (reinterpret_cast<uintptr_t>(a + n) & 4095);
        size_t room_b = 4096 - (reinterpret_cast<uintptr_t>(b + n) & 4095);
        size_t room = room_a < room_b ? room_a : room_b;
        const size_t end = max - n < room ? max : n + room;
        for (; end - n >= 2 * W; n += 2 * W) {
            uint64_t m = V::template bad<Fold>(a + n, b + n) |
                         uint64_t(V::template bad<Fold>(a + n + W, b + n + W)) << W;
            if (m)
                return n + size_t(__builtin_ctzll(m));
        }
        for (; end - n >= W; n += W)
            if (uint32_t m = V::template bad<Fold>(a + n, b + n))
                return n + size_t(__builtin_ctz(m));
#if defined(__x86_64__)
        if (W > 16 && end - n >= 16) {
            if (uint32_t m = Sse2::bad<Fold>(a + n, b + n))
                return n + size_t(__builtin_ctz(m));
            n += 16;
        }
#endif
        for (; n < end; ++n)
            if (!same_byte<Fold>(a[n], b[n]))
                return n;
    }
    return n;
}

// ---- Comparison walks --------------------------------------------------------------------------
// Each walk skips the same bytes with the block comparison V, then compares one character.

template <class V> int cmp_walk(const char* a, const char* b) {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    for (;;) {
        size_t k = same_prefix<false, V>(pa, pb, SIZE_MAX);
        pa += k;
        pb += k;
        Char ca = read_char(pa), cb = read_char(pb);
        if (ca.code != cb.code)
            return wdiff(ca.code, cb.code);
        if (ca.size == 0)
            return 0;
        pa += ca.size;
        pb += cb.size;
    }
}

template <class V> int ncmp_walk(const char* a, const char* b, int32_t n) {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    int32_t left = n;
    for (;;) {
        if (left <= 0)
            return 0;
        size_t k = same_prefix<false, V>(pa, pb, size_t(left));
        pa += k;
        pb += k;
        left -= int32_t(k);
        if (left <= 0)
            return 0;
        Char ca = read_char(pa), cb = read_char(pb);
        if (ca.code != cb.code || ca.size == 0) {
            if (ca.invalid || cb.invalid)
                log_invalid(4, ct::kSiteNCmpInvalid, a, pa, ca, b, pb);
            return wdiff(ca.code, cb.code);
        }
        pa += ca.size;
        pb += cb.size;
        --left;
    }
}

template <class V> int icmp_walk(const char* a, const char* b) {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    for (;;) {
        size_t k = same_prefix<true, V>(pa, pb, SIZE_MAX);
        pa += k;
        pb += k;
        Char ca = read_char(pa), cb = read_char(pb);
        uint32_t la = ca.code, lb = cb.code;
        if (la != lb) {
            la = to_lower(la);
            lb = to_lower(lb);
        }
        // Only the end lowers to 0, so equal forms end both texts or neither.
        if (la != lb || ca.size == 0) {
            if (ca.invalid || cb.invalid)
                log_invalid(5, ct::kSiteICmpInvalid, a, pa, ca, b, pb);
            return int(la) - int(lb);
        }
        pa += ca.size;
        pb += cb.size;
    }
}

template <class V> int nicmp_walk(const char* a, const char* b, int32_t n) {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    int32_t left = n;
    for (;;) {
        if (left <= 0)
            return 0;
        size_t k = same_prefix<true, V>(pa, pb, size_t(left));
        pa += k;
        pb += k;
        left -= int32_t(k);
        if (left <= 0)
            return 0;
        Char ca = read_char(pa), cb = read_char(pb);
        uint32_t la = to_lower(ca.code), lb = to_lower(cb.code);
        if (la != lb || ca.size == 0) {
            if (ca.invalid || cb.invalid) {
                log_invalid(4, ct::kSiteNICmpInvalid, a, pa, ca, b, pb);
                return int(ca.code) - int(cb.code);
            }
            return int(la) - int(lb);
        }
        pa += ca.size;
        pb += cb.size;
        --left;
    }
}

// The walks for the processor: chosen on first use.
struct Walks {
    int (*cmp)(const char*, const char*);
    int (*ncmp)(const char*, const char*, int32_t);
    int (*icmp)(const char*, const char*);
    int (*nicmp)(const char*, const char*, int32_t);
};

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] int cmp_avx2(const char* a, const char* b) {
    return cmp_walk<Avx2>(a, b);
}
[[gnu::target("avx2"), gnu::flatten]] int ncmp_avx2(const char* a, const char* b, int32_t n) {
    return ncmp_walk<Avx2>(a, b, n);
}
[[gnu::target("avx2"), gnu::flatten, gnu::noinline]] int icmp_walk_avx2(const char* a,
                                                                        const char* b) {
    return icmp_walk<Avx2>(a, b);
}

// Most texts compared differ, or end, within their first block, and at an ASCII byte on both
// sides, whose lower-case form the byte table gives whatever case pairs are installed.
[[gnu::target("avx2"), gnu::no_sanitize_address]] int icmp_avx2(const char* a, const char* b) {
    const auto *pa = bytes(a), *pb = bytes(b);
    if (block_fits(pa, 32) && block_fits(pb, 32)) {
        if (uint32_t m = Avx2::bad<true>(pa, pb)) {
            // The first byte not the same lies within both texts: up to a's NUL, and where b
            // ends first, its NUL differs from a's byte.
            unsigned k = unsigned(__builtin_ctz(m));
            uint8_t x = pa[k], y = pb[k];
            if ((x | y) < 0x80) {
                int lx = ToLowerTab[x], ly = ToLowerTab[y];
                if (lx != ly || lx == 0)
                    return lx - ly;
            }
        }
    }
    return icmp_walk_avx2(a, b);
}
[[gnu::target("avx2"), gnu::flatten]] int nicmp_avx2(const char* a, const char* b, int32_t n) {
    return nicmp_walk<Avx2>(a, b, n);
}

const Walks& walks() {
    static const Walks w = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return Walks{cmp_avx2, ncmp_avx2, icmp_avx2, nicmp_avx2};
        return Walks{cmp_walk<Sse2>, ncmp_walk<Sse2>, icmp_walk<Sse2>, nicmp_walk<Sse2>};
    }();
    return w;
}
#else
// Without vector blocks every byte is compared alone.
struct Bytes {
    static constexpr size_t kWidth = 1;
    template <bool Fold> static uint32_t bad(const uint8_t* a, const uint8_t* b) {
        return !same_byte<Fold>(*a, *b);
    }
};

const Walks& walks() {
    static const Walks w{cmp_walk<Bytes>, ncmp_walk<Bytes>, icmp_walk<Bytes>, nicmp_walk<Bytes>};
    return w;
}
#endif

// ---- The byte search ---------------------------------------------------------------------------

// The pattern's bytes after the first at t; a NUL of t differs from every pattern byte.
inline bool rest_matches(const uint8_t* t, const uint8_t* p, size_t plen) {
    for (size_t m = 1; m < plen; ++m)
        if (t[m] != p[m])
            return false;
    return true;
}

struct Found {
    int32_t offset;
    int32_t chars;
    bool invalid; // the walk met an invalid sequence at `offset`
};

// Finds the pattern at a character start of the text, or the end.
Found find_bytes(const uint8_t* t, const uint8_t* p) {
    size_t plen = std::strlen(reinterpret_cast<const char*>(p));
    int p1 = plen > 1 ? p[1] : -1;
    int32_t i = 0, n = 0;
    for (;;) {
#if defined(__x86_64__)
        if (block_fits(t + i, 17)) {
            SearchMasks m = search_masks(t + i, p[0], p1);
            int stop = m.special ? __builtin_ctz(m.special) : 16;
            // Every byte before `stop` is a one-byte character, so a character start.
            for (uint32_t c = m.cand & ((1u << stop) - 1); c; c &= c - 1) {
                int j = __builtin_ctz(c);
                if (rest_matches(t + i + j, p, plen))
                    return {i + j, n + j, false};
            }
            i += stop;
            n += stop;
            if (stop == 16)
                continue;
        }
#endif
        uint8_t b = t[i];
        if (b == 0)
            return {i, n, false};
        int size = 1;
        if (is_lead(b)) {
            if (t[i + 1] < 0x80 || t[i + 2] < 0x80)
                return {i, n, true};
            size = 3;
        }
        if (b == p[0] && rest_matches(t + i, p, plen))
            return {i, n, false};
        i += size;
        ++n;
    }
}

int32_t text_end(const char* text) { return int32_t(std::strlen(text)); }

// ---- The case-blind search ---------------------------------------------------------------------

struct CaseBlindPattern {
    const uint8_t* p;
    uint32_t lower[4], upper[4]; // of the first four characters
    int first;                   // how many of them there are
};

bool matches_at(const uint8_t* t, const CaseBlindPattern& pat) {
    const uint8_t* pp = pat.p;
    for (int j = 0;; ++j) {
        Char pc = read_char(pp);
        if (pc.size == 0)
            return true;
        Char tc = read_char(t);
        if (tc.size == 0)
            return false;
        bool same = j < 4 ? tc.code == pat.lower[j] || tc.code == pat.upper[j]
                          : tc.code == pc.code || to_lower(tc.code) == pc.code ||
                                to_lower(tc.code) == to_lower(pc.code);
        if (!same)
            return false;
        pp += pc.size;
        t += tc.size;
    }
}

} // namespace

// ---- Comparison --------------------------------------------------------------------------------

int ExMazStrCmp(const char* a, const char* b) noexcept { return walks().cmp(a, b); }

int ExMazStrNCmp(const char* a, const char* b, int32_t n) noexcept { return walks().ncmp(a, b, n); }

int ExMazStrICmp(const char* a, const char* b) noexcept { return walks().icmp(a, b); }

int ExMazStrNICmp(const char* a, const char* b, int32_t n) noexcept {
    return walks().nicmp(a, b, n);
}

int ExMazStrISCmp(const char* a, const char* b) noexcept {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    int tie = 0;
    for (;;) {
        Char ca = read_char(pa), cb = read_char(pb);
        if (ca.invalid || cb.invalid) {
            log_invalid(5, ct::kSiteISCmpInvalid, a, pa, ca, b, pb);
            return 0;
        }
        if (ca.size == 0 && cb.size == 0)
            return tie;
        if (int d = wdiff(to_lower(ca.code), to_lower(cb.code)))
            return d;
        if (ca.size == 0 || cb.size == 0) // an installed order may weigh two values alike
            return ca.size == 0 ? -1 : 1;
        if (!tie)
            tie = wdiff(ca.code, cb.code);
        pa += ca.size;
        pb += cb.size;
    }
}

int MazStrICmp(const char* a, const char* b) noexcept {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    for (;;) {
        Char ca = read_char(pa), cb = read_char(pb);
        if (ca.invalid || cb.invalid) {
            log_invalid(4, ct::kSiteMazICmpInvalid, a, pa, ca, b, pb);
            return -1;
        }
        uint32_t la = ca.code <= 0xFF ? ToLowerTab[ca.code] : ca.code;
        uint32_t lb = cb.code <= 0xFF ? ToLowerTab[cb.code] : cb.code;
        if (la != lb || ca.size == 0)
            return int(la) - int(lb);
        pa += ca.size;
        pb += cb.size;
    }
}

int MazStrNICmp(const char* a, const char* b, int32_t n) noexcept {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    for (int32_t k = 0; k < n; ++k) {
        int la = ToLowerTab[pa[k]], lb = ToLowerTab[pb[k]];
        if (la != lb || la == 0)
            return la - lb;
    }
    return 0;
}

namespace {
inline int ascii_lower(uint8_t c) { return c < 0x80 ? ToLowerTab[c] : c; }
} // namespace

int AsciiStrICmp(const char* a, const char* b) noexcept {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    for (;; ++pa, ++pb) {
        int la = ascii_lower(*pa), lb = ascii_lower(*pb);
        if (la != lb || la == 0)
            return la - lb;
    }
}

int AsciiStrNICmp(const char* a, const char* b, int32_t n) noexcept {
    const uint8_t *pa = bytes(a), *pb = bytes(b);
    for (int32_t k = 0; k < n; ++k) {
        int la = ascii_lower(pa[k]), lb = ascii_lower(pb[k]);
        if (la != lb || la == 0)
            return la - lb;
    }
    return 0;
}

int ExMazStrAtOffsetCharCmp(const char* s, int32_t offset, const char* t) noexcept {
    if (offset < 0)
        return ExMazCharOffset(s, offset); // logs the offset and gives 0
    const uint8_t* sp = bytes(s);
    const uint8_t* tp = bytes(t);
    const int32_t k = offset;
    uint8_t bk = sp[k];
    if (bk < 0x80)
        return wdiff(bk, read_char(tp).code);
    if (tp[0] < 0x80) {
        uint32_t here = is_lead(bk) ? read_char(sp + k).code : bk;
        return wdiff(here, tp[0]);
    }
    int32_t start = ExMazCharOffset(s, k);
    uint32_t old_char = read_char(sp + start).code;
    uint32_t new_char = 0;
    switch (k - start) {
    case 0:
        new_char = read_char(tp).code;
        break;
    case 1: { // the lead byte of s with t's first two bytes
        const uint8_t c[3] = {sp[start], tp[0], tp[1]};
        new_char = c[2] >= 0x80 ? decode3(c) : 0;
        break;
    }
    case 2: { // the lead and second byte of s with t's first byte
        const uint8_t c[3] = {sp[start], sp[start + 1], tp[0]};
        new_char = c[1] >= 0x80 ? decode3(c) : 0;
        break;
    }
    default:
        log_flags(5, ct::kSiteAtOffsetDistance, "%d %d", k, start);
        break;
    }
    return wdiff(old_char, new_char);
}

// ---- Search ------------------------------------------------------------------------------------

int32_t ExMazStrStrPos(const char* text, const char* pattern, int32_t* chars) noexcept {
    const uint8_t* p = bytes(pattern);
    if (p[0] == 0) {
        if (chars)
            *chars = 0;
        return 0;
    }
    if (read_char(p).invalid) {
        log_flags(5, ct::kSiteStrStrInvalid, "%d %d %.2x", 0, 2, unsigned(p[0]));
        int32_t n = 0;
        ExMazStrLen(text, &n);
        if (chars)
            *chars = n;
        return text_end(text);
    }
    Found f = find_bytes(bytes(text), p);
    if (chars)
        *chars = f.chars;
    if (f.invalid) {
        log_flags(5, ct::kSiteStrStrInvalid, "%d %d %.2x", f.offset, 1,
                  unsigned(uint8_t(text[f.offset])));
        return f.offset + text_end(text + f.offset);
    }
    return f.offset;
}

char* ExMazStrStr(const char* text, const char* pattern) noexcept {
    if (pattern[0] == 0)
        return const_cast<char*>(text);
    int32_t at = ExMazStrStrPos(text, pattern, nullptr);
    return text[at] ? const_cast<char*>(text + at) : nullptr;
}

int32_t ExMazStrStrIPos(const char* text, const char* pattern) noexcept {
    const uint8_t* p = bytes(pattern);
    if (p[0] == 0)
        return 0;
    int32_t valid = ExMazStrLen(pattern, nullptr);
    if (p[valid] != 0) {
        log_flags(5, ct::kSiteStrStrIInvalid, "%d %d %.2x", valid, 2, unsigned(p[valid]));
        return text_end(text);
    }
    CaseBlindPattern pat{p, {}, {}, 0};
    for (const uint8_t* q = p; pat.first < 4; ++pat.first) {
        Char c = read_char(q);
        if (c.size == 0)
            break;
        pat.lower[pat.first] = to_lower(c.code);
        pat.upper[pat.first] = basekit::chartab::to_upper(c.code);
        q += c.size;
    }
    const uint8_t* t = bytes(text);
    for (int32_t i = 0;;) {
        Char c = read_char(t + i);
        if (c.invalid) {
            log_flags(5, ct::kSiteStrStrIInvalid, "%d %d %.2x", i, 1, unsigned(t[i]));
            return i + text_end(text + i);
        }
        if (c.size == 0)
            return i;
        if ((c.code == pat.lower[0] || c.code == pat.upper[0]) && matches_at(t + i, pat))
            return i;
        i += c.size;
    }
}

char* ExMazStrStrI(const char* text, const char* pattern) noexcept {
    if (pattern[0] == 0)
        return const_cast<char*>(text);
    int32_t at = ExMazStrStrIPos(text, pattern);
    return text[at] ? const_cast<char*>(text + at) : nullptr;
}

char* ExMazStrChr(const char* text, int code) noexcept {
    const uint8_t* t = bytes(text);
    if (code == 0)
        return nullptr;
    for (;;) {
        Char c = read_char(t);
        if (c.size == 0)
            return nullptr;
        if (c.code == uint32_t(code))
            return const_cast<char*>(reinterpret_cast<const char*>(t));
        t += c.size;
    }
}

char* ExMazStrPBrk(const char* text, const int* codes) noexcept {
    const uint8_t* t = bytes(text);
    for (;;) {
        Char c = read_char(t);
        if (c.size == 0)
            return nullptr;
        for (const int* k = codes; *k; ++k)
            if (uint32_t(*k) == c.code)
                return const_cast<char*>(reinterpret_cast<const char*>(t));
        t += c.size;
    }
}
