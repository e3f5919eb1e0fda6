// The arithmetic of the decimal real: layout, worked cases, the error procedure, operands
// that are also the result, canonical zeros, rounding modes and the x87 control word.
#include "decimath/real.h"
#include "decimath/real_convert.h"
#include "decimath/real_testing.h"
#include "testing/child.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

using dm_test::canonical_zero;
using dm_test::R;
using dm_test::same_value;

namespace {

class RealArith : public dm_test::RealStateTest {};

real num(int n) {
    real r;
    int_to_real(&r, n);
    return r;
}

real parsed(const char* text) {
    real r;
    string_to_real(&r, text);
    return r;
}

TEST_F(RealArith, LayoutOverlaysThePackedDecimalDigits) {
    static_assert(sizeof(real) == 12);
    static_assert(offsetof(real, digits_lo) == 0 && offsetof(real, digits_hi) == 4 &&
                  offsetof(real, sign_exp) == 8 && offsetof(real, reserved) == 10);
    const real r42 = num(42);
    EXPECT_EQ(r42.digits_hi, 0x42000000u);
    EXPECT_EQ(r42.digits_lo, 0u);
    EXPECT_EQ(r42.sign_exp, 0x4000);
    const real r15 = parsed("1.5");
    EXPECT_EQ(r15.digits_hi, 0x15000000u);
    EXPECT_EQ(r15.sign_exp, 16383);
}

TEST_F(RealArith, WorkedCases) {
    const struct {
        real* (*op)(real*, const real*);
        const char *a, *b, *want;
    } cases[] = {
        // digits shifted out of the smaller operand are dropped, not rounded
        {real_add, "1", "1.9e-15", "3fff:1000000000000001"},
        {real_add, "1", "1e-16", "3fff:1000000000000000"},
        {real_add, "9999999999999999", "1", "400f:1000000000000000"},
        // the 17-digit sum 10000000000000005 loses one place, ties to even
        {real_add, "9999999999999995", "10", "400f:1000000000000000"},
        {real_add, "9999999999999996", "10", "400f:1000000000000001"},
        {real_dif, "1", "3", "bfff:2000000000000000"},
        {real_mult, "2", "5", "4000:1000000000000000"},
        {real_mult, "-1.5", "4", "bfff:6000000000000000"},
        {real_div, "1", "3", "3ffe:3333333333333333"},
        {real_div, "2", "3", "3ffe:6666666666666667"},
        {real_div, "-7", "2", "bfff:3500000000000000"},
    };
    for (const auto& c : cases) {
        real a = parsed(c.a);
        const real b = parsed(c.b);
        c.op(&a, &b);
        EXPECT_TRUE(same_value(a, R(c.want))) << c.a << " op " << c.b;
    }
}

std::vector<int> g_codes;
const real* g_watched;
real g_seen;
void collect(int code) {
    g_codes.push_back(code);
    if (g_watched)
        g_seen = *g_watched;
}

TEST_F(RealArith, ErrorProcedureGetsTheCodeAfterTheResultIsStored) {
    real_set_err_proc(collect);
    g_codes.clear();
    const real zero = num(0), seven = num(7);
    real a = num(-3);
    g_watched = &a;
    real_div(&a, &zero); // division by zero: infinity marker, sign of -3 xor +0
    EXPECT_TRUE(same_value(a, R("ffff:1000000000000000")));
    EXPECT_TRUE(same_value(g_seen, a)) << "the procedure ran before the result was stored";
    real b = num(0);
    g_watched = &b;
    real_div(&b, &zero); // 0 / 0 is a division by zero as well
    EXPECT_TRUE(same_value(b, R("7fff:1000000000000000")));
    const real big = R("7ffe:9999999999999999");
    real c = big;
    g_watched = &c;
    real_mult(&c, &big); // exponent overflow
    EXPECT_TRUE(same_value(c, R("7fff:1000000000000000")));
    EXPECT_TRUE(same_value(g_seen, c));
    const real half = R("7ffe:5000000000000000");
    real d = big;
    real_add2(&d, &d, &half); // a 17-digit sum at the top exponent overflows
    EXPECT_TRUE(same_value(d, R("7fff:1000000000000000")));
    real e = big;
    real_neg(&e);
    real_dif(&e, &big);
    EXPECT_TRUE(same_value(e, R("ffff:1000000000000000")));
    g_watched = nullptr;
    EXPECT_EQ(g_codes, (std::vector<int>{131, 131, 132, 132, 132}));

    // Success, underflow and the comparison by subtraction report nothing.
    g_codes.clear();
    real f = seven;
    real_mult(&f, &seven);
    real tiny = R("0001:1000000000000000");
    real_mult(&tiny, &tiny);
    EXPECT_TRUE(canonical_zero(tiny));
    EXPECT_EQ(real_cmp1(&big, &e), 1);
    EXPECT_TRUE(g_codes.empty());

    // Without a procedure the markers are still produced.
    real_set_err_proc(nullptr);
    real g = seven;
    real_div(&g, &zero);
    EXPECT_TRUE(same_value(g, R("7fff:1000000000000000")));
}

TEST_F(RealArith, ResultMayBeAnOperand) {
    const real x = parsed("1.25"), y = parsed("4");
    real a = x;
    real_add(&a, &a);
    EXPECT_TRUE(same_value(a, parsed("2.5")));
    a = x;
    real_mult(&a, &a);
    EXPECT_TRUE(same_value(a, parsed("1.5625")));
    a = x;
    real_div(&a, &a);
    EXPECT_TRUE(same_value(a, num(1)));
    a = x;
    real_dif(&a, &a);
    EXPECT_TRUE(canonical_zero(a));
    // d may be x ...
    real d = x;
    real_mult2(&d, &d, &y);
    EXPECT_TRUE(same_value(d, num(5)));
    // ... while d = y is filled from x first, giving x op x.
    d = y;
    real_add2(&d, &x, &d);
    EXPECT_TRUE(same_value(d, parsed("2.5")));
    d = y;
    real_dif2(&d, &x, &d);
    EXPECT_TRUE(canonical_zero(d));
}

TEST_F(RealArith, ZeroResultsAreCanonical) {
    const real five = parsed("5"), m5 = parsed("-5");
    real a = five;
    real_add(&a, &m5);
    EXPECT_TRUE(canonical_zero(a));
    a = m5;
    const real zero = num(0);
    real_mult(&a, &zero); // no negative zero from a negative operand
    EXPECT_TRUE(canonical_zero(a));
    a = num(0);
    real_div(&a, &m5);
    EXPECT_TRUE(canonical_zero(a));
    a = num(0);
    real_neg(&a);
    EXPECT_TRUE(canonical_zero(a));
    EXPECT_EQ(num(0).reserved[0] | num(0).reserved[1], 0);
}

TEST_F(RealArith, SignValidityAndComparison) {
    const real neg_zero = R("8000:0000000000000000"), zero = num(0);
    EXPECT_EQ(real_chk(&neg_zero), 0);
    EXPECT_EQ(real_cmp2(&neg_zero, &zero), 0);
    const real with_digits = R("8000:1234000000000000");
    EXPECT_EQ(real_chk(&with_digits), 0);
    const real m = parsed("-0.5"), p = parsed("3");
    EXPECT_EQ(real_chk(&m), -1);
    EXPECT_EQ(real_chk(&p), 1);
    // 1.5 against a copy with one leading zero digit and an exponent one higher
    const real r15 = parsed("1.5"), shifted = R("4000:0150000000000000");
    EXPECT_EQ(real_cmp2(&r15, &shifted), 0);
    EXPECT_EQ(real_cmp2(&shifted, &p), -1);

    const struct {
        const char* r;
        int ok;
    } validity[] = {
        {"3fff:1500000000000000", 1}, {"0000:0000000000000000", 1},
        {"7fff:1000000000000000", 1}, {"0000:1200000000000000", 1}, // digits without exponent
        {"4000:0150000000000000", 1},                               // leading zero digit
        {"3fff:15000000000000a0", 0}, {"3fff:f500000000000000", 0},
        {"7fff:0000000000000000", 0}, // not-a-number marker
        {"8000:0000000000000000", 0}, {"3fff:0000000000000000", 0},
    };
    for (const auto& v : validity) {
        real r = R(v.r);
        r.reserved[0] = 0xFF; // never looked at
        EXPECT_EQ(real_is_ok(&r), v.ok) << v.r;
    }
}

// A damaged stored value (leading zero digits, nibbles above 9) is taken as it stands, yet
// the product or quotient is still a value with 16 valid digits.
TEST_F(RealArith, DamagedOperandsStillGiveAValue) {
    const char* damaged[] = {
        "3fff:ffffffffffffffff", "400f:ffffffffffffffff", "3fff:9fafbfcfdfefff9f",
        "3fff:0000000000000001", "3fff:000000000000000f", "3fff:0fffffffffffffff",
        "4000:0150000000000000", "3fff:a000000000000000", "3fff:1500000000000000",
    };
    for (const char* x : damaged) {
        for (const char* y : damaged) {
            for (auto op : {real_mult, real_div}) {
                real a = R(x);
                const real b = R(y);
                op(&a, &b);
                EXPECT_TRUE(real_is_ok(&a)) << x << (op == real_mult ? " * " : " / ") << y
                                            << " = " << dm_test::show(a);
            }
        }
    }
    // A divisor with leading zeros divides as its normalised value: 3 / 1.5.
    real a = parsed("3");
    const real shifted = R("4000:0150000000000000");
    real_div(&a, &shifted);
    EXPECT_TRUE(same_value(a, parsed("2")));
    a = parsed("3");
    const real tiny = R("3fff:0000000000000001"); // 1e-15
    real_div(&a, &tiny);
    EXPECT_TRUE(same_value(a, parsed("3e15")));
    // The product of two all-F operands keeps its leading 16 digits.
    a = R("3fff:ffffffffffffffff");
    const real f = a;
    real_mult(&a, &f);
    EXPECT_TRUE(real_is_ok(&a)) << dm_test::show(a);
    EXPECT_EQ(a.sign_exp, 0x4001) << dm_test::show(a); // 16.67 squared is about 277.8
    EXPECT_EQ(a.digits_hi >> 16, 0x2777u) << dm_test::show(a);

    // Random damage, for the sanitizers.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 20000; ++i) {
        real x{}, y{};
        const uint64_t dx = next() >> (next() & 60), dy = next() >> (next() & 60);
        x.digits_hi = (uint32_t)(dx >> 32);
        x.digits_lo = (uint32_t)dx;
        y.digits_hi = (uint32_t)(dy >> 32);
        y.digits_lo = (uint32_t)dy;
        x.sign_exp = (uint16_t)(0x3FF0 + (next() & 31) + (next() & 0x8000));
        y.sign_exp = (uint16_t)(0x3FF0 + (next() & 31) + (next() & 0x8000));
        real m = x, d = x;
        real_mult(&m, &y);
        real_div(&d, &y);
        ASSERT_TRUE(real_is_ok(&m)) << dm_test::show(x) << " * " << dm_test::show(y);
        ASSERT_TRUE(real_is_ok(&d)) << dm_test::show(x) << " / " << dm_test::show(y);
    }
}

TEST_F(RealArith, InitialRoundingModeIsFive) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    EXPECT_EQ(real_get_rm(), 5);
    real a = parsed("2.5");
    real_round(&a, 0);
    EXPECT_TRUE(same_value(a, num(3)));
}

TEST_F(RealArith, RoundingModesAndPlaces) {
    const struct {
        int mode;
        const char* value;
        int places;
        const char* want; // "0" for the canonical zero
    } cases[] = {
        {5, "2.5", 0, "3"},         {5, "-2.5", 0, "-3"},   {0, "2.5", 0, "2"},
        {0, "-2.5", 0, "-2"},       {0, "3.5", 0, "4"},     {4, "2.5", 0, "2"},
        {4, "-2.5", 0, "-3"},       {6, "2.5", 0, "2"},     {7, "-2.5", 0, "-2"},
        {1, "-0.0001", 2, "-0.01"}, {2, "-0.0001", 2, "0"}, {5, "-0.0001", 2, "0"},
        {5, "1234.5", -2, "1200"},  {5, "9.99", 1, "10"},   {5, "0.5", 0, "1"},
        {0, "0.5", 0, "0"},         {3, "-7.9", 0, "-7"},   {1, "-7.1", 0, "-8"},
        {9, "7.9", 0, "7"},         {37, "2.5", 0, "3"},    {32, "2.5", 0, "2"},
        {5, "12.345", 5, "12.345"},
    };
    for (const auto& c : cases) {
        real_set_rm(c.mode);
        EXPECT_EQ(real_get_rm(), c.mode);
        real a = parsed(c.value);
        EXPECT_EQ(real_round(&a, c.places), &a);
        if (c.want[0] == '0' && c.want[1] == '\0')
            EXPECT_TRUE(canonical_zero(a))
                << c.value << " mode " << c.mode << ": " << dm_test::show(a);
        else
            EXPECT_TRUE(same_value(a, parsed(c.want))) << c.value << " mode " << c.mode;
    }
    real_set_rm(5);
    real a = parsed("-2.7");
    real_round_floor(&a);
    EXPECT_TRUE(same_value(a, num(-3)));
    a = parsed("2.79");
    real_round_chop(&a, 1);
    EXPECT_TRUE(same_value(a, parsed("2.7")));
    EXPECT_EQ(real_get_rm(), 5);
}

// The count of digits to drop reaches 32780 for the smallest exponent and -16383 places;
// counted in 16 bits it would wrap negative and leave the value unrounded.
TEST_F(RealArith, RoundingAtTheExtremeExponentsIsNotSkipped) {
    const real tiny = R("0001:1000000000000000"); // 10^-16382
    real a = tiny;
    real_round(&a, -16383);
    EXPECT_TRUE(canonical_zero(a)) << dm_test::show(a);
    real_set_rm(2);
    a = tiny;
    real_round(&a, -16383); // ceiling: one unit of the 10^16383 place
    EXPECT_TRUE(same_value(a, R("7ffe:1000000000000000")));
    a = R("800d:1200000000000000");
    real_set_rm(1);
    real_round(&a, -16383);
    EXPECT_TRUE(same_value(a, R("fffe:1000000000000000")));
}

// Multiplication, division and the double conversions run under their own x87 control
// word whatever the caller's, and give the caller's word back.
TEST_F(RealArith, CallersControlWordIsReplacedAndRestored) {
    const real a = parsed("1.234567890123457"), b = parsed("7.654321098765431");
    real want_mul = a, want_div = a, want_conv;
    real_mult(&want_mul, &b);
    real_div(&want_div, &b);
    to_real(&want_conv, 0.1);
    const double want_back = real_to_double(&b);
    // round toward zero, 53-bit precision
    const uint16_t callers = 0x0E7F;
    asm volatile("fldcw %0" : : "m"(callers));
    real got_mul = a, got_div = a, got_conv;
    real_mult(&got_mul, &b);
    real_div(&got_div, &b);
    to_real(&got_conv, 0.1);
    const double got_back = real_to_double(&b);
    uint16_t after;
    asm volatile("fnstcw %0" : "=m"(after));
    const uint16_t standard = 0x037F;
    asm volatile("fldcw %0" : : "m"(standard));
    EXPECT_EQ(after, callers);
    EXPECT_TRUE(same_value(got_mul, want_mul));
    EXPECT_TRUE(same_value(got_div, want_div));
    EXPECT_TRUE(same_value(got_conv, want_conv));
    EXPECT_EQ(got_back, want_back);
}

} // namespace
