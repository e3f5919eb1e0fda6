// Internals shared by the arithmetic, conversion and text modules of the decimal real:
// field access, packed-BCD <-> binary, normalisation, rounding to a place, the x87
// double-extended scope and the power-of-ten step.
#pragma once

#include "decimath/real.h"

#include <stdint.h>
#include <string.h>

namespace decimath {

constexpr int kBias = 0x3FFF;    // exponent of d1.d2...d16 x 10^0
constexpr int kMantBias = 16398; // exponent at which the 16 digits are an integer
constexpr int kExpSpecial = 0x7FFF;
constexpr uint16_t kSignBit = 0x8000;
constexpr uint64_t kFirstDigitOne = 0x1000000000000000ull; // digits 1000000000000000
constexpr uint64_t kTen16 = 10000000000000000ull;

constexpr int kStatusDivByZero = 200;
constexpr int kStatusOverflow = 205;

inline int exponent_of(const real* r) {
    return r->sign_exp & 0x7FFF;
}
inline bool sign_bit(const real* r) {
    return (r->sign_exp & kSignBit) != 0;
}
inline uint64_t packed_of(const real* r) {
    return (uint64_t)r->digits_hi << 32 | r->digits_lo;
}
inline void set_packed(real* r, uint64_t p) {
    r->digits_lo = (uint32_t)p;
    r->digits_hi = (uint32_t)(p >> 32);
}
inline void set_value(real* r, uint64_t packed, bool negative, int exp) {
    set_packed(r, packed);
    r->sign_exp = (uint16_t)((negative ? kSignBit : 0) | (exp & 0x7FFF));
}
// Bytes 0-9 zero; the reserved bytes are left alone.
inline void set_zero(real* r) {
    set_value(r, 0, false, 0);
}
inline void set_infinity(real* r, bool negative) {
    set_value(r, kFirstDigitOne, negative, kExpSpecial);
}
inline uint64_t first_digit(uint64_t packed) {
    return packed >> 60;
}

// 16 packed-BCD digits to their binary value (digits above 9 weigh as written).
inline uint64_t bcd_to_bin(uint64_t x) {
    x = (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10;
    x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull) * 100;
    x = (x & 0x0000FFFF0000FFFFull) + ((x >> 16) & 0x0000FFFF0000FFFFull) * 10000;
    return (x & 0xFFFFFFFFull) + (x >> 32) * 100000000ull;
}

// Packed-BCD bytes of 0..99.
struct BcdPairs {
    uint8_t byte[100];
    constexpr BcdPairs() : byte() {
        for (int i = 0; i < 100; ++i)
            byte[i] = (uint8_t)((i / 10) << 4 | (i % 10));
    }
};
inline constexpr BcdPairs kBcdPairs{};

// n < 10^8 to 8 packed-BCD digits, two digits at a time.
inline uint32_t bin_to_bcd8(uint32_t n) {
    const uint32_t hi = n / 10000, lo = n % 10000;
    return (uint32_t)kBcdPairs.byte[hi / 100] << 24 | (uint32_t)kBcdPairs.byte[hi % 100] << 16 |
           (uint32_t)kBcdPairs.byte[lo / 100] << 8 | kBcdPairs.byte[lo % 100];
}

// v < 10^16 to 16 packed-BCD digits.
inline uint64_t bin_to_bcd(uint64_t v) {
    return (uint64_t)bin_to_bcd8((uint32_t)(v / 100000000u)) << 32 |
           bin_to_bcd8((uint32_t)(v % 100000000u));
}

// a + b on 16 packed-BCD digits; *carry receives the carry out of the first digit.
inline uint64_t bcd_add(uint64_t a, uint64_t b, bool* carry) {
    const uint64_t t1 = a + 0x6666666666666666ull; // every digit biased so that 10 carries
    const uint64_t t2 = t1 + b;
    const bool out = t2 < t1;
    // Digits that did not carry give their bias back (the top one by the carry flag).
    const uint64_t no_carry = ~(t2 ^ t1 ^ b) & 0x1111111111111110ull;
    *carry = out;
    return t2 - ((no_carry >> 2) | (no_carry >> 3)) - (out ? 0 : 0x6000000000000000ull);
}

// a - b on 16 packed-BCD digits, a >= b.
inline uint64_t bcd_sub(uint64_t a, uint64_t b) {
    const uint64_t t = a - b;
    // A digit that borrowed took 16 from the next one where 10 was due: 6 too many.
    const uint64_t borrowed = (t ^ a ^ b) & 0x1111111111111110ull;
    return t - ((borrowed >> 2) | (borrowed >> 3));
}

// Moves the digits up until d1 is not 0 and lowers the exponent to match; a result at or
// below exponent 0 is zero (exponent 0, the sign bit kept).  A zero mantissa counts as a
// shift of 32767, so the not-a-number marker becomes zero too.
inline void normalize(real* r) {
    uint64_t m = packed_of(r);
    int count = 32767;
    if (m != 0) {
        count = __builtin_clzll(m) / 4;
        m <<= 4 * count;
    }
    int e = exponent_of(r) - count;
    set_value(r, m, sign_bit(r), e > 0 ? e : 0);
}

// Rounds v to `places` decimal places (taken as 16 bits) with rounding mode `mode`.
// Returns whether the result is zero.
bool round_in_mode(real* v, int places, int mode);

// Holds the x87 control word at 0x137F (round to nearest even, 64-bit significand, all
// exceptions masked) for its lifetime and restores the caller's word after.
class ExtendedScope {
  public:
    ExtendedScope() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        // Bit 12 (infinity control) has no effect, so a word that differs only there is
        // left in place.
        change_ = (saved_ & 0x0F3F) != (kControl & 0x0F3F);
        if (change_)
            asm volatile("fldcw %0" : : "m"(kControl) : "memory");
    }
    ~ExtendedScope() {
        if (change_)
            asm volatile("fldcw %0" : : "m"(saved_) : "memory");
    }
    ExtendedScope(const ExtendedScope&) = delete;
    ExtendedScope& operator=(const ExtendedScope&) = delete;

  private:
    static constexpr uint16_t kControl = 0x137F;
    uint16_t saved_ = 0;
    bool change_ = false;
};

// Keeps the compiler from moving arithmetic on v across the control-word changes: the
// value passes through memory at this point, in program order with the volatile asms.
template <class T> inline void fence(T& v) {
    asm volatile("" : "+m"(v));
}

// v rounded to an integer by the current rounding mode (nearest even inside ExtendedScope)
// and stored as one, as the x87 integer store does: 2^63 (the invalid-value marker) for a
// magnitude of 2^63 or more.
inline uint64_t rounded_integer(long double v) {
    int64_t out;
    asm volatile("fistpll %0" : "=m"(out) : "t"(v) : "st");
    return (uint64_t)out;
}

// 10^s in double-extended arithmetic: below -4932 zero, above 4932 infinity; else the low
// three bits of abs(s) from a table of exact powers, times 10^8, 10^16, ... 10^4096 for each
// further set bit, and the reciprocal for a negative s.  Call inside ExtendedScope.
long double pow10_extended(int16_t s);

// The double conversion behind to_real and the comparisons with integers.
void double_to_real(real* r, double x);

} // namespace decimath
