// The pieces of the quick check that the generator writes out for every variant (msg_quick.inc),
// and the one scan for a text's NUL that it shares with the exact walk.
//
// A variant's quick check tests its fixed part in straight-line code (the reply flag, its Bool
// bytes a word at a time, its ruled values against constants) and reads its variable area
// without reporting: a text at offset o ends inside the area exactly when a NUL lies at or
// after o, so every text ends there when the one at the highest offset does, and the highest
// byte the texts use is the NUL ending that one.  It answers true only for a message that
// passes; false means the exact walk must decide and report.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "termproto/msg_header.h"

namespace catalogue::quick {

template <typename T> inline T ld(const unsigned char* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline int u16(const unsigned char* p) noexcept { return ld<uint16_t>(p); }

inline bool is_reply(const unsigned char* m) noexcept {
    return (ld<uint16_t>(m + 4) & FLAG_IS_RET_TYPE) != 0;
}

// The offset of the first NUL at or after o (o < len) in area[0, len), or -1.  Most texts are
// short: up to 128 bytes are looked at 16 at a time, the last block ending at len, never past
// it; memchr takes the rest of a longer text.
inline int find_nul(const unsigned char* area, int o, int len) noexcept {
    for (int blocks = 0; blocks < 8 && len - o >= 16; ++blocks, o += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + o));
        const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128()));
        if (zero != 0)
            return o + __builtin_ctz(static_cast<unsigned>(zero));
    }
    if (len - o < 16) {
        if (len < 16) {
            for (; o < len; ++o)
                if (area[o] == 0)
                    return o;
            return -1;
        }
        // The last 16 bytes of the area, of which those before o are not looked at.
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + len - 16));
        const unsigned zero =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128()))) >>
            (o - (len - 16));
        return zero != 0 ? o + __builtin_ctz(zero) : -1;
    }
    const void* nul = std::memchr(area + o, 0, static_cast<size_t>(len - o));
    return nul == nullptr ? -1 : static_cast<int>(static_cast<const unsigned char*>(nul) - area);
}

namespace detail {
// Unsigned 16-bit maxima with SSE2 only: signed maxima of the values with their top bit
// flipped.  The running maximum starts at 0 (flipped), so a caller with no values says so.
inline __m128i flip16() noexcept { return _mm_set1_epi16(static_cast<short>(0x8000)); }
inline __m128i vmax(__m128i acc, __m128i v) noexcept {
    return _mm_max_epi16(acc, _mm_xor_si128(v, flip16()));
}
inline int hmax(__m128i v) noexcept {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_xor_si128(v, flip16())));
}
inline __m128i ld32(const unsigned char* p) noexcept { return _mm_cvtsi32_si128(ld<int32_t>(p)); }
} // namespace detail

// The highest u16 at rows + i * Stride + Off for i < n, -1 when n is 0.  The rows are loaded
// into vector lanes eight at a time, so the loads do not wait on each other.
template <int Stride, int Off> inline int col_max(const unsigned char* rows, int n) noexcept {
    if (n == 0)
        return -1;
    const unsigned char* p = rows + Off;
    __m128i acc = detail::flip16();
    int i = 0;
    if constexpr (Stride == 2) {
        for (; i + 8 <= n; i += 8, p += 16)
            acc = detail::vmax(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    } else {
        for (; i + 8 <= n; i += 8, p += 8 * Stride) {
            __m128i v = _mm_cvtsi32_si128(u16(p));
            v = _mm_insert_epi16(v, u16(p + Stride), 1);
            v = _mm_insert_epi16(v, u16(p + 2 * Stride), 2);
            v = _mm_insert_epi16(v, u16(p + 3 * Stride), 3);
            v = _mm_insert_epi16(v, u16(p + 4 * Stride), 4);
            v = _mm_insert_epi16(v, u16(p + 5 * Stride), 5);
            v = _mm_insert_epi16(v, u16(p + 6 * Stride), 6);
            v = _mm_insert_epi16(v, u16(p + 7 * Stride), 7);
            acc = detail::vmax(acc, v);
        }
    }
    int m = detail::hmax(acc);
    for (; i < n; ++i, p += Stride)
        m = std::max(m, u16(p));
    return m;
}

// The same over two adjacent u16 columns at Off and Off + 2 (a row's two texts): one 32-bit
// load a row.
template <int Stride, int Off> inline int col_max2(const unsigned char* rows, int n) noexcept {
    if (n == 0)
        return -1;
    const unsigned char* p = rows + Off;
    __m128i acc0 = detail::flip16();
    __m128i acc1 = acc0;
    int i = 0;
    for (; i + 8 <= n; i += 8, p += 8 * Stride) {
        using detail::ld32;
        const __m128i a =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(ld32(p), ld32(p + Stride)),
                               _mm_unpacklo_epi32(ld32(p + 2 * Stride), ld32(p + 3 * Stride)));
        const __m128i b =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(ld32(p + 4 * Stride), ld32(p + 5 * Stride)),
                               _mm_unpacklo_epi32(ld32(p + 6 * Stride), ld32(p + 7 * Stride)));
        acc0 = detail::vmax(acc0, a);
        acc1 = detail::vmax(acc1, b);
    }
    int m = detail::hmax(_mm_max_epi16(acc0, acc1));
    for (; i < n; ++i, p += Stride)
        m = std::max({m, u16(p), u16(p + 2)});
    return m;
}

// The OR of the bytes at rows + i * Stride + Off for i < n (a Bool column passes when it is
// at most 1).
template <int Stride, int Off> inline unsigned col_or(const unsigned char* rows, int n) noexcept {
    unsigned a = 0, b = 0;
    const unsigned char* p = rows + Off;
    int i = 0;
    for (; i + 2 <= n; i += 2, p += 2 * Stride) {
        a |= p[0];
        b |= p[Stride];
    }
    if (i < n)
        a |= p[0];
    return a | b;
}

// An area of the variable part: `size` bytes at offset o.  False when it does not end inside
// the area of len bytes; otherwise the highest byte used rises to its last byte (an empty
// area's offset minus 1).
inline bool area(int o, int size, int32_t len, int& high) noexcept {
    const int end = o + size;
    if (end > len)
        return false;
    high = std::max(high, end - 1);
    return true;
}

// The end of every quick check: the text at the highest offset (-1: none) must end inside the
// area, and the area must end at the highest byte used.
inline bool ends(const unsigned char* var, int32_t len, int text, int high) noexcept {
    if (text >= 0) {
        if (text >= len)
            return false;
        const int nul = find_nul(var, text, len);
        if (nul < 0)
            return false;
        high = std::max(high, nul);
    }
    return len == high + 1;
}

// The quick check of every variant, by index into variants().
using QuickCheck = bool (*)(const unsigned char* msg, int32_t len) noexcept;
extern const QuickCheck kQuickChecks[];

} // namespace catalogue::quick
