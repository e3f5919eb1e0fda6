// The four operations of the decimal real, negation, sign, validity, comparisons and the
// library-wide rounding mode and error procedure.
//
// Addition works on exact integers.  Multiplication and division run in x87 double-extended
// arithmetic (64-bit significand, round to nearest even), whose rounding of the wide
// intermediate product or quotient is part of the results callers have stored.
#include "decimath/real.h"
#include "decimath/real_convert.h"
#include "decimath/real_core.h"

#include <atomic>

namespace decimath {
namespace {

// Process-wide and unlocked by design: set before other threads use the library.
std::atomic<int> g_rounding_mode{5};
std::atomic<real_err_proc> g_err_proc{nullptr};

constexpr int kCodeDivByZero = 131;
constexpr int kCodeOverflow = 132;

void report(int status) {
    if (status == 0)
        return;
    real_err_proc proc = g_err_proc.load(std::memory_order_relaxed);
    if (proc)
        proc(status == kStatusDivByZero ? kCodeDivByZero : kCodeOverflow);
}

// Stores a result's digits and exponent, or zero / the infinity marker when the exponent
// leaves the range.  Returns the status.
int store_result(real* a, uint64_t packed, bool negative, int e) {
    if (e <= 0) {
        set_zero(a);
        return 0;
    }
    if (e >= kExpSpecial) {
        set_infinity(a, negative);
        return kStatusOverflow;
    }
    if (packed == 0)
        set_zero(a);
    else
        set_value(a, packed, negative, e);
    return 0;
}

// a := a + b, with b's sign inverted when `subtract`.
int add_values(real* a, const real* b_in, bool subtract) {
    real b = *b_in;
    if (subtract)
        real_neg(&b);
    const int ea = exponent_of(a), eb = exponent_of(&b);
    const int diff = ea - eb;
    if (diff >= 16)
        return 0;
    if (diff <= -16) {
        memcpy(a, &b, 10);
        return 0;
    }
    uint64_t pa = packed_of(a), pb = packed_of(&b);
    int e = ea;
    // The smaller operand's digits beyond the larger one's last digit are dropped.
    if (diff >= 0) {
        pb >>= 4 * diff;
    } else {
        pa >>= 4 * -diff;
        e = eb;
    }
    int64_t ma = (int64_t)bcd_to_bin(pa), mb = (int64_t)bcd_to_bin(pb);
    if (sign_bit(a))
        ma = -ma;
    if (sign_bit(&b))
        mb = -mb;
    const int64_t sum = ma + mb;
    const bool negative = sum < 0;
    uint64_t mag = negative ? (uint64_t)-sum : (uint64_t)sum;
    if (mag == 0) {
        set_zero(a);
        return 0;
    }
    if (mag >= kTen16) { // a 17th digit: one place less, ties to even
        uint64_t q = mag / 10, rem = mag % 10;
        if (rem > 5 || (rem == 5 && (q & 1)))
            ++q;
        mag = q;
        ++e;
    }
    uint64_t packed = bin_to_bcd(mag);
    const int count = __builtin_clzll(packed) / 4;
    return store_result(a, packed << (4 * count), negative, e - count);
}

int multiply_values(real* a, const real* b) {
    const bool negative = sign_bit(a) != sign_bit(b);
    long double x = (long double)(int64_t)bcd_to_bin(packed_of(a));
    long double y = (long double)(int64_t)bcd_to_bin(packed_of(b));
    int carry = 0;
    uint64_t q;
    {
        ExtendedScope scope;
        fence(x);
        fence(y);
        const long double p = x * y;
        long double r = round_to_integer(p / 1e15L);
        if (r >= 1e16L) { // 17 digits: take one place less from the same product
            r = round_to_integer(p / 1e16L);
            carry = 1;
        }
        q = r < 9e18L ? (uint64_t)integer_value(r) : 0; // the bound guards non-digit operands
    }
    const int e = exponent_of(a) + exponent_of(b) - kBias + carry;
    return store_result(a, bin_to_bcd(q), negative, e);
}

int divide_values(real* a, const real* b) {
    const bool negative = sign_bit(a) != sign_bit(b);
    const uint64_t mb = bcd_to_bin(packed_of(b));
    if (exponent_of(b) == 0 || mb == 0) {
        set_infinity(a, negative);
        return kStatusDivByZero;
    }
    const uint64_t ma = bcd_to_bin(packed_of(a));
    if (ma == 0) {
        set_zero(a);
        return 0;
    }
    long double x = (long double)(int64_t)ma, y = (long double)(int64_t)mb;
    int carry = 0;
    uint64_t q;
    {
        ExtendedScope scope;
        fence(x);
        fence(y);
        const long double u = x * 1e16L / y;
        long double r = round_to_integer(u);
        if (r >= 1e16L) { // 17 digits: one place less from the unrounded quotient
            r = round_to_integer(u / 10.0L);
            carry = 1;
        }
        q = r < 9e18L ? (uint64_t)integer_value(r) : 0;
    }
    const int e = exponent_of(a) - exponent_of(b) + (kBias - 1) + carry;
    return store_result(a, bin_to_bcd(q), negative, e);
}

// Nibbles above 9: bit 3 set together with bit 2 or bit 1.
bool digits_valid(uint64_t p) {
    const uint64_t bad = (p >> 3) & ((p >> 2) | (p >> 1)) & 0x1111111111111111ull;
    return bad == 0;
}

} // namespace
} // namespace decimath

using namespace decimath;

extern "C" {

real* real_add(real* a, const real* b) {
    report(add_values(a, b, false));
    return a;
}

real* real_dif(real* a, const real* b) {
    report(add_values(a, b, true));
    return a;
}

real* real_mult(real* a, const real* b) {
    report(multiply_values(a, b));
    return a;
}

real* real_div(real* a, const real* b) {
    report(divide_values(a, b));
    return a;
}

// The three-operand forms copy x into d first, then run the two-operand form with y.
real* real_add2(real* d, const real* x, const real* y) {
    memmove(d, x, sizeof(real));
    return real_add(d, y);
}

real* real_dif2(real* d, const real* x, const real* y) {
    memmove(d, x, sizeof(real));
    return real_dif(d, y);
}

real* real_mult2(real* d, const real* x, const real* y) {
    memmove(d, x, sizeof(real));
    return real_mult(d, y);
}

real* real_div2(real* d, const real* x, const real* y) {
    memmove(d, x, sizeof(real));
    return real_div(d, y);
}

real* real_neg(real* a) {
    if (exponent_of(a) != 0)
        a->sign_exp ^= kSignBit;
    return a;
}

int real_chk(const real* a) {
    if (exponent_of(a) == 0)
        return 0;
    return sign_bit(a) ? -1 : 1;
}

unsigned char real_is_ok(const real* a) {
    const uint64_t p = packed_of(a);
    if (!digits_valid(p))
        return 0;
    if (p == 0 && a->sign_exp != 0)
        return 0;
    return 1;
}

int real_cmp2(const real* a, const real* b) {
    const bool neg_a = sign_bit(a) && exponent_of(a) != 0;
    const bool neg_b = sign_bit(b) && exponent_of(b) != 0;
    if (neg_a != neg_b)
        return neg_a ? -1 : 1;
    real ca, cb;
    if (first_digit(packed_of(a)) == 0) {
        ca = *a;
        normalize(&ca);
        a = &ca;
    }
    if (first_digit(packed_of(b)) == 0) {
        cb = *b;
        normalize(&cb);
        b = &cb;
    }
    const int ea = exponent_of(a), eb = exponent_of(b);
    int order;
    if (ea != eb)
        order = ea < eb ? -1 : 1;
    else if (ea == 0)
        return 0;
    else if (a->digits_hi != b->digits_hi)
        order = a->digits_hi < b->digits_hi ? -1 : 1;
    else if (a->digits_lo != b->digits_lo)
        order = a->digits_lo < b->digits_lo ? -1 : 1;
    else
        return 0;
    return neg_a ? -order : order;
}

int real_cmp1(const real* a, const real* b) {
    real d = *a;
    add_values(&d, b, true);
    return real_chk(&d);
}

int real_cmp_long(const real* a, int n) {
    real r;
    double_to_real(&r, (double)n);
    return real_cmp2(a, &r);
}

int real_cmp_ulong(const real* a, unsigned int n) {
    real r;
    double_to_real(&r, (double)n);
    return real_cmp2(a, &r);
}

real* real_round(real* a, int places) {
    round_in_mode(a, places, g_rounding_mode.load(std::memory_order_relaxed));
    return a;
}

real* real_round_chop(real* a, int places) {
    round_in_mode(a, places, 3);
    return a;
}

real* real_round_floor(real* a) {
    round_in_mode(a, 0, 1);
    return a;
}

void real_set_rm(int mode) { g_rounding_mode.store(mode, std::memory_order_relaxed); }

int real_get_rm(void) { return g_rounding_mode.load(std::memory_order_relaxed); }

void real_set_err_proc(real_err_proc proc) { g_err_proc.store(proc, std::memory_order_relaxed); }

} // extern "C"
