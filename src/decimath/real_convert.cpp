// Conversions of the decimal real to and from int, unsigned int, int8 and double.
//
// The double conversions run in x87 double-extended arithmetic with a power-of-ten chain,
// so that stored values keep converting to the same digits and back to the same doubles; a
// correctly rounded conversion would differ in the last digit now and then.
#include "decimath/real_convert.h"
#include "decimath/real_core.h"

#include <climits>
#include <cmath>
#include <limits>

namespace decimath {
namespace {

constexpr long double kSmallPowers[8] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L};
// 10^(2^i) for i = 3..12, each rounded to the nearest double-extended value.
constexpr long double kLargePowers[10] = {1e8L,   1e16L,  1e32L,   1e64L,   1e128L,
                                          1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};

constexpr int kMaxAttempts = 16;

// Number of decimal digits of v, 1..20.
int decimal_digits(uint64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// A magnitude below 10^16 with its sign, digits placed from d1 down.
void set_integer(real* r, uint64_t mag, bool negative) {
    memset(r, 0, sizeof(real));
    if (mag == 0)
        return;
    const int nd = decimal_digits(mag);
    set_value(r, bin_to_bcd(mag) << (4 * (16 - nd)), negative, kBias + nd - 1);
}

// The first `count` digits (1..16) of a normalised mantissa as an integer.
uint64_t leading_digits(uint64_t packed, int count) {
    return bcd_to_bin(packed >> (4 * (16 - count)));
}

} // namespace

long double pow10_extended(int16_t s) {
    if (s < -4932)
        return 0.0L;
    if (s > 4932)
        return std::numeric_limits<long double>::infinity();
    if (s == 0)
        return 1.0L;
    const unsigned mag = s < 0 ? -(int)s : s;
    long double v = kSmallPowers[mag & 7];
    fence(v);
    for (int bit = 3; bit <= 12; ++bit)
        if (mag >> bit & 1)
            v *= kLargePowers[bit - 3];
    if (s < 0)
        v = 1.0L / v;
    return v;
}

void double_to_real(real* r, double x) {
    memset(r, 0, sizeof(real));
    long double wide = x; // exact; a subnormal double becomes a normal extended value
    uint16_t se;
    memcpy(&se, reinterpret_cast<const char*>(&wide) + 8, sizeof se);
    const int e = se & 0x7FFF;
    const bool negative = (se & kSignBit) != 0;
    if (e == 0)
        return;
    if (e == kExpSpecial) {
        if (std::isinf(x)) // a NaN keeps digits 0
            set_packed(r, kFirstDigitOne);
        r->sign_exp = (uint16_t)((negative ? kSignBit : 0) | kExpSpecial);
        return;
    }
    // Decimal scale that brings x to about 16 digits: 19728 / 65536 approximates log10(2).
    int s = ((16436 - e) * 19728) >> 16;
    uint64_t digits = 0;
    {
        ExtendedScope scope;
        long double mag = wide < 0 ? -wide : wide;
        fence(mag);
        for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
            const uint64_t p = rounded_integer(pow10_extended((int16_t)s) * mag);
            if (p < kTen16) {
                digits = p;
                break;
            }
            // A 17th or 18th digit: the estimate was one too low.  (Two attempts always
            // suffice for a finite double.)
            --s;
        }
    }
    if (digits == 0)
        return;
    uint64_t packed = bin_to_bcd(digits);
    int exp = kMantBias - s;
    if (first_digit(packed) == 0) { // the estimate was one too high: 15 digits
        packed <<= 4;
        --exp;
    }
    set_value(r, packed, negative, exp);
}

} // namespace decimath

using namespace decimath;

extern "C" {

real* to_real(real* r, double x) noexcept {
    double_to_real(r, x);
    return r;
}

real* int_to_real(real* r, int n) noexcept {
    const bool negative = n < 0;
    set_integer(r, negative ? 0u - (uint64_t)(int64_t)n : (uint64_t)n, negative);
    return r;
}

real* uint_to_real(real* r, unsigned int n) noexcept {
    if (n <= 99999999u)
        return int_to_real(r, (int)n);
    double_to_real(r, (double)n);
    return r;
}

real* t_int8_to_real(real* r, const int8* n) noexcept {
    const int64_t v = *n;
    const bool negative = v < 0;
    if (v == INT64_MIN || (negative ? -v : v) >= (int64_t)kTen16) {
        memset(r, 0, sizeof(real));
        set_value(r, 0x9999999999999999ull, negative, kMantBias);
        return nullptr;
    }
    set_integer(r, (uint64_t)(negative ? -v : v), negative);
    return r;
}

int real_to_int(const real* r) noexcept {
    real c = *r;
    normalize(&c);
    const int e = exponent_of(&c);
    const bool negative = sign_bit(&c);
    const int saturated = negative ? INT_MIN : INT_MAX;
    if (e < kBias)
        return 0;
    if (e > kBias + 9)
        return saturated;
    const int count = e - (kBias - 1);
    const uint64_t p = packed_of(&c);
    int32_t acc = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = (int)(p >> (60 - 4 * i)) & 0xF;
        if (count == 10 && i == 0 && digit > 2)
            return saturated;
        if (acc > (INT32_MAX - digit) / 10)
            return saturated;
        acc = acc * 10 + digit;
    }
    return negative ? -acc : acc;
}

int8* real_to_t_int8(int8* out, const real* r) noexcept {
    real c = *r;
    normalize(&c);
    const int e = exponent_of(&c);
    const bool negative = sign_bit(&c);
    if (e < kBias) {
        *out = 0;
    } else if (e > kMantBias) {
        *out = negative ? INT64_MIN : INT64_MAX;
    } else {
        const int64_t v = (int64_t)leading_digits(packed_of(&c), e - (kBias - 1));
        *out = negative ? -v : v;
    }
    return out;
}

double real_to_double(const real* r) noexcept {
    const int e = exponent_of(r);
    const bool negative = sign_bit(r);
    if (e == 0)
        return 0.0;
    if (e == kExpSpecial) {
        if (r->digits_hi == 0x10000000u)
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
    }
    long double m = (long double)(int64_t)bcd_to_bin(packed_of(r));
    if (negative)
        m = -m; // a zero mantissa with the sign set loads as -0, as the packed-BCD load does
    double d;
    {
        ExtendedScope scope;
        fence(m);
        d = (double)(m * pow10_extended((int16_t)(e - kMantBias)));
        fence(d);
    }
    return d;
}

} // extern "C"
