// The four operations of the decimal real, negation, sign, validity, comparisons and the
// library-wide rounding mode and error procedure.
//
// Addition works exactly on the packed digits.  Multiplication and division run in x87
// double-extended arithmetic (64-bit significand, round to nearest even), whose rounding of
// the wide intermediate product or quotient is part of the results callers have stored.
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

// A damaged stored operand (a nibble above 9, which weighs as written) can give a product
// or quotient of 17 or more digits.  Such a result loses its last places, one at a time,
// rounding half up, so that it still has 16 digits and an exponent to match.  Normal
// operands never come here.
[[gnu::noinline, gnu::cold]] uint64_t fit_damaged(uint64_t q, int* e) {
    while (q >= kTen16) {
        q = q / 10 + (q % 10 >= 5);
        ++*e;
    }
    return q;
}

int store_quotient(real* a, uint64_t q, bool negative, int e) {
    if (__builtin_expect(q >= kTen16, 0))
        q = fit_damaged(q, &e);
    return store_result(a, bin_to_bcd(q), negative, e);
}

// a := a + b, with b's sign inverted when `subtract`; on the packed digits throughout.
int add_values(real* a, const real* b, bool subtract) {
    const int ea = exponent_of(a), eb = exponent_of(b);
    const bool sa = sign_bit(a), sb = sign_bit(b) != (subtract && eb != 0);
    const int diff = ea - eb;
    if (diff >= 16)
        return 0;
    uint64_t pa = packed_of(a), pb = packed_of(b);
    if (diff <= -16) {
        set_value(a, pb, sb, eb);
        return 0;
    }
    // The smaller operand's digits beyond the larger one's last digit are dropped.
    pa >>= 4 * (diff < 0 ? -diff : 0);
    pb >>= 4 * (diff > 0 ? diff : 0);
    int e = diff > 0 ? ea : eb;
    uint64_t digits;
    bool negative;
    if (sa == sb) {
        bool carry;
        const uint64_t sum = bcd_add(pa, pb, &carry);
        // A 17th digit: one place less, ties to even.
        const uint64_t last = sum & 0xF, kept = (sum >> 4) | kFirstDigitOne;
        const bool up = last > 5 || (last == 5 && (kept & 1));
        bool ignored;
        const uint64_t rounded = bcd_add(kept, up, &ignored);
        digits = carry ? rounded : sum;
        e += carry;
        negative = sa;
    } else {
        const bool a_larger = pa >= pb; // packed-BCD order is numeric order
        digits = a_larger ? bcd_sub(pa, pb) : bcd_sub(pb, pa);
        negative = a_larger ? sa : sb;
    }
    if (digits == 0) {
        set_zero(a);
        return 0;
    }
    const int count = __builtin_clzll(digits) / 4;
    return store_result(a, digits << (4 * count), negative, e - count);
}

// Whether the product's quotient by 10^15 rounds to 17 digits is data-dependent, so it is
// not branched on: the exact integer product picks the divisor (10^15 or 10^16).  Only a
// product within 10^15 of 10^31, where the extended rounding could decide either way,
// takes the 10^15 division first and looks.
constexpr long double kDivisors[2] = {1e15L, 1e16L};
constexpr uint64_t kTen15 = 1000000000000000ull;
constexpr unsigned __int128 kTen31 = (unsigned __int128)kTen15 * kTen16;

int multiply_values(real* a, const real* b) {
    const bool negative = sign_bit(a) != sign_bit(b);
    int64_t ma = (int64_t)bcd_to_bin(packed_of(a)), mb = (int64_t)bcd_to_bin(packed_of(b));
    const unsigned __int128 exact = (unsigned __int128)(uint64_t)ma * (uint64_t)mb;
    const bool near_limit = exact - (kTen31 - kTen15) < 2 * (unsigned __int128)kTen15;
    bool carry = exact >= kTen31;
    uint64_t q;
    {
        ExtendedScope scope;
        fence(ma);
        fence(mb);
        const long double p = (long double)ma * (long double)mb;
        if (__builtin_expect(!near_limit, 1)) {
            q = rounded_integer(p / kDivisors[carry]);
        } else {
            q = rounded_integer(p / 1e15L);
            carry = q >= kTen16;
            if (carry) // one place less, from the same product
                q = rounded_integer(p / 1e16L);
        }
    }
    const int e = exponent_of(a) + exponent_of(b) - kBias + carry;
    return store_quotient(a, q, negative, e);
}

int divide_values(real* a, const real* b) {
    const bool negative = sign_bit(a) != sign_bit(b);
    uint64_t pb = packed_of(b);
    int eb = exponent_of(b);
    int64_t mb = (int64_t)bcd_to_bin(pb);
    if (eb == 0 || mb == 0) {
        set_infinity(a, negative);
        return kStatusDivByZero;
    }
    // A divisor with leading zero digits (a damaged stored value) would make a quotient
    // beyond what the integer store holds; its normalised digits are the same value.
    if (__builtin_expect(first_digit(pb) == 0, 0)) {
        const int count = __builtin_clzll(pb) / 4;
        pb <<= 4 * count;
        eb -= count;
        mb = (int64_t)bcd_to_bin(pb);
    }
    int64_t ma = (int64_t)bcd_to_bin(packed_of(a));
    if (ma == 0) {
        set_zero(a);
        return 0;
    }
    // Both roundings are taken and one is picked, for the same reason as above.
    uint64_t q16, q17;
    {
        ExtendedScope scope;
        fence(ma);
        fence(mb);
        const long double u = (long double)ma * 1e16L / (long double)mb;
        q16 = rounded_integer(u);
        q17 = rounded_integer(u / 10.0L); // one place less, from the unrounded quotient
    }
    const bool carry = q16 >= kTen16;
    const int e = exponent_of(a) - eb + (kBias - 1) + carry;
    return store_quotient(a, carry ? q17 : q16, negative, e);
}

// real_cmp2 for operands with leading zero digits: compared as normalised copies.
[[gnu::noinline, gnu::cold]] int compare_normalized(const real* a, const real* b) {
    const bool neg_a = sign_bit(a) && exponent_of(a) != 0;
    const bool neg_b = sign_bit(b) && exponent_of(b) != 0;
    if (neg_a != neg_b)
        return neg_a ? -1 : 1;
    real ca = *a, cb = *b;
    normalize(&ca);
    normalize(&cb);
    const int ea = exponent_of(&ca), eb = exponent_of(&cb);
    int order;
    if (ea != eb)
        order = ea < eb ? -1 : 1;
    else if (ea == 0)
        return 0;
    else if (ca.digits_hi != cb.digits_hi)
        order = ca.digits_hi < cb.digits_hi ? -1 : 1;
    else if (ca.digits_lo != cb.digits_lo)
        order = ca.digits_lo < cb.digits_lo ? -1 : 1;
    else
        return 0;
    return neg_a ? -order : order;
}

// An unsigned key that orders normal values and zeros: the magnitude (exponent, digits)
// with the top bit set for a value that is not negative, all bits but the top inverted for
// a negative one; every value with exponent 0 is the key of zero.
inline unsigned __int128 order_key(uint64_t sign_exp, uint64_t packed) {
    const uint64_t e = sign_exp & 0x7FFF;
    const uint64_t nonzero = -(uint64_t)(e != 0);
    const uint64_t neg = -((sign_exp >> 15) & (e != 0));
    const uint64_t lo = (packed & nonzero) ^ neg;
    const uint64_t hi = e ^ neg ^ (1ull << 63);
    return (unsigned __int128)hi << 64 | lo;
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

real* real_add(real* a, const real* b) noexcept {
    report(add_values(a, b, false));
    return a;
}

real* real_dif(real* a, const real* b) noexcept {
    report(add_values(a, b, true));
    return a;
}

real* real_mult(real* a, const real* b) noexcept {
    report(multiply_values(a, b));
    return a;
}

real* real_div(real* a, const real* b) noexcept {
    report(divide_values(a, b));
    return a;
}

// The three-operand forms copy x into d first, then run the two-operand form with y.
real* real_add2(real* d, const real* x, const real* y) noexcept {
    memmove(d, x, sizeof(real));
    return real_add(d, y);
}

real* real_dif2(real* d, const real* x, const real* y) noexcept {
    memmove(d, x, sizeof(real));
    return real_dif(d, y);
}

real* real_mult2(real* d, const real* x, const real* y) noexcept {
    memmove(d, x, sizeof(real));
    return real_mult(d, y);
}

real* real_div2(real* d, const real* x, const real* y) noexcept {
    memmove(d, x, sizeof(real));
    return real_div(d, y);
}

real* real_neg(real* a) noexcept {
    if (exponent_of(a) != 0)
        a->sign_exp ^= kSignBit;
    return a;
}

int real_chk(const real* a) noexcept {
    if (exponent_of(a) == 0)
        return 0;
    return sign_bit(a) ? -1 : 1;
}

unsigned char real_is_ok(const real* a) noexcept {
    const uint64_t p = packed_of(a);
    if (!digits_valid(p))
        return 0;
    if (p == 0 && a->sign_exp != 0)
        return 0;
    return 1;
}

int real_cmp2(const real* a, const real* b) noexcept {
    const uint64_t pa = packed_of(a), pb = packed_of(b);
    const uint64_t sa = a->sign_exp, sb = b->sign_exp;
    const uint64_t leading_zero = (((sa & 0x7FFF) != 0) & (pa < kFirstDigitOne)) |
                                  (((sb & 0x7FFF) != 0) & (pb < kFirstDigitOne));
    if (__builtin_expect(leading_zero, 0))
        return compare_normalized(a, b);
    // Without branches: the signs and exponents of mixed data are poorly predicted.
    const unsigned __int128 ka = order_key(sa, pa), kb = order_key(sb, pb);
    return (ka > kb) - (ka < kb);
}

int real_cmp1(const real* a, const real* b) noexcept {
    real d = *a;
    add_values(&d, b, true);
    return real_chk(&d);
}

int real_cmp_long(const real* a, int n) noexcept {
    real r;
    double_to_real(&r, (double)n);
    return real_cmp2(a, &r);
}

int real_cmp_ulong(const real* a, unsigned int n) noexcept {
    real r;
    double_to_real(&r, (double)n);
    return real_cmp2(a, &r);
}

real* real_round(real* a, int places) noexcept {
    round_in_mode(a, places, g_rounding_mode.load(std::memory_order_relaxed));
    return a;
}

real* real_round_chop(real* a, int places) noexcept {
    round_in_mode(a, places, 3);
    return a;
}

real* real_round_floor(real* a) noexcept {
    round_in_mode(a, 0, 1);
    return a;
}

void real_set_rm(int mode) noexcept { g_rounding_mode.store(mode, std::memory_order_relaxed); }

int real_get_rm(void) noexcept { return g_rounding_mode.load(std::memory_order_relaxed); }

void real_set_err_proc(real_err_proc proc) noexcept {
    g_err_proc.store(proc, std::memory_order_relaxed);
}

} // extern "C"
