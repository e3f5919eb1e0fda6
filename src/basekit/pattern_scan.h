// Scanning EX_MAZOVIA text for lead bytes (0xFC-0xFF) eight bytes at a time, for the matchers
// that need to know where three-byte characters may start.
#pragma once

#include "basekit/mazovia_internal.h"

#include <cstring>
#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace basekit::pattern {

// The first lead byte in [p, e), or e.
inline const uint8_t* next_lead(const uint8_t* p, const uint8_t* e) {
    constexpr uint64_t kMask = 0xFCFCFCFCFCFCFCFCull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (e - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        uint64_t t = (x & kMask) ^ kMask; // a zero byte where x holds a lead byte
        uint64_t z = (t - kOnes) & ~t & kHigh;
        if (z)
            return p + (__builtin_ctzll(z) >> 3);
        p += 8;
    }
    while (p < e && !exmaz::is_lead(*p))
        ++p;
    return p;
}

// The first byte in [p, e) that is a or b, or e.
inline const uint8_t* find_either(const uint8_t* p, const uint8_t* e, uint8_t a, uint8_t b) {
#if defined(__SSE2__)
    if (e - p >= 16) {
        const __m128i va = _mm_set1_epi8(char(a)), vb = _mm_set1_epi8(char(b));
        auto hits = [&](const uint8_t* q) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            return unsigned(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb))));
        };
        for (; e - p >= 16; p += 16)
            if (unsigned m = hits(p))
                return p + __builtin_ctz(m);
        if (p == e)
            return e;
        // The last 16 bytes, less those already looked at.
        unsigned m = hits(e - 16) >> (16 - (e - p));
        return m ? p + __builtin_ctz(m) : e;
    }
#endif
    for (; p < e; ++p)
        if (*p == a || *p == b)
            return p;
    return e;
}

} // namespace basekit::pattern
