// UTF-8 and UTF-16 building blocks shared by the Unicode converters: sequence lengths, the
// counted-span reader, the writers and the vector tests for runs of ASCII.
#pragma once

#include <array>
#include <cstring>
#include <stdint.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace basekit::utf8 {

// Length of a UTF-8 sequence by its first byte; 0 for a byte that starts none (0x80-0xBF,
// 0xFE, 0xFF).
constexpr int seq_len(uint8_t b) {
    return b < 0x80   ? 1
           : b < 0xC0 ? 0
           : b < 0xE0 ? 2
           : b < 0xF0 ? 3
           : b < 0xF8 ? 4
           : b < 0xFC ? 5
           : b < 0xFE ? 6
                      : 0;
}

constexpr bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Reading a counted span s[0, len).
enum class St : uint8_t { ok, invalid, overrun };

struct Seq {
    St st;
    uint8_t size; // bytes of the sequence (announced length for Overrun)
    uint32_t cp;
};

// The sequence at s[i], i < len, as Utf8Decode reads it, without reading past the span: a
// sequence longer than what is left is an overrun; one that decodes to 0 from a byte other than
// NUL is invalid.
inline Seq read_seq(const uint8_t* s, int32_t i, int32_t len) {
    uint8_t b = s[i];
    if (b < 0x80)
        return {St::ok, 1, b};
    int n = seq_len(b);
    if (n == 0)
        return {St::invalid, 1, 0};
    if (len - i < n)
        return {St::overrun, uint8_t(n), 0};
    uint32_t cp = b & (0x7Fu >> n);
    for (int k = 1; k < n; ++k) {
        uint8_t c = s[i + k];
        if (!is_cont(c))
            return {St::invalid, 1, 0};
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp == 0)
        return {St::invalid, 1, 0};
    return {St::ok, uint8_t(n), cp};
}

// Bytes of a code point of the basic plane in UTF-8.
constexpr int len3(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

// Writes a code point of at most 0xFFFF (not checked) in 1 to 3 bytes.
inline int put3(uint8_t* d, uint32_t cp) {
    if (cp < 0x80) {
        d[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        d[0] = uint8_t(0xC0 | (cp >> 6));
        d[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    d[0] = uint8_t(0xE0 | (cp >> 12));
    d[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    d[2] = uint8_t(0x80 | (cp & 0x3F));
    return 3;
}

// Bytes of any 31-bit value in the 1-to-6-byte form.
constexpr int len6(uint32_t cp) {
    return cp < 0x80        ? 1
           : cp < 0x800     ? 2
           : cp < 0x10000   ? 3
           : cp < 0x200000  ? 4
           : cp < 0x4000000 ? 5
                            : 6;
}

// Writes a value of up to 31 bits in the shortest 1-to-6-byte form.
inline int put6(uint8_t* d, uint32_t cp) {
    int n = len6(cp);
    if (n == 1) {
        d[0] = uint8_t(cp);
        return 1;
    }
    for (int k = n - 1; k > 0; --k) {
        d[k] = uint8_t(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    d[0] = uint8_t((0xFF00u >> n) | cp);
    return n;
}

// ---- Runs of ASCII -----------------------------------------------------------------------------

// One bit per byte of the 16 at p that has bit 7 set.
inline uint32_t high_mask16(const uint8_t* p) {
#if defined(__x86_64__)
    return uint32_t(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
    uint32_t m = 0;
    for (int k = 0; k < 16; ++k)
        m |= uint32_t(p[k] >> 7) << k;
    return m;
#endif
}

// Widens 16 ASCII bytes to 16 units.
inline void widen16(uint16_t* d, const uint8_t* p) {
#if defined(__x86_64__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i z = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, z));
#else
    for (int k = 0; k < 16; ++k)
        d[k] = p[k];
#endif
}

// Number of leading units below 0x80 among the 8 at p (8 when all are).
inline int ascii_units8(const uint16_t* p) {
#if defined(__x86_64__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hi = _mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF80)));
    uint32_t m = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(hi, _mm_setzero_si128()))) ^ 0xFFFF;
    return m ? __builtin_ctz(m) / 2 : 8;
#else
    int k = 0;
    while (k < 8 && p[k] < 0x80)
        ++k;
    return k;
#endif
}

// Narrows 8 units below 0x80 to 8 bytes.
inline void narrow8(uint8_t* d, const uint16_t* p) {
#if defined(__x86_64__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
#else
    for (int k = 0; k < 8; ++k)
        d[k] = uint8_t(p[k]);
#endif
}

} // namespace basekit::utf8
