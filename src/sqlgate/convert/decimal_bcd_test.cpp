// The pieces the case table does not reach: the power-of-ten factors against the C library,
// the thread's floating-point state around the conversions, and the 64-bit helpers.
#include "sqlgate/convert/decimal_bcd.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

uint16_t control_word() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void set_control_word(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw) : "memory"); }

TEST(DecimalBcdPower, FactorsAreTheNearestExtendedValues) {
    for (int k = 8; k <= 4096; k *= 2) {
        const std::string text = "1e" + std::to_string(k);
        EXPECT_EQ(PowerOfTenExt(k), std::strtold(text.c_str(), nullptr)) << text;
    }
}

TEST(DecimalBcdPower, EveryPowerIsCloseToTheNearestValue) {
    // One rounding per factor: a few units in the last of 64 places at most.
    for (int n = -4931; n <= 4931; ++n) {
        const std::string text = "1e" + std::to_string(n);
        const long double want = std::strtold(text.c_str(), nullptr);
        const long double got = PowerOfTenExt(n);
        ASSERT_LE(std::fabs(got - want) / want, 0x1p-60L) << text;
        if (n >= 0 && n <= 27) { // 10^27 = 5^27 * 2^27 and 5^27 < 2^64: still exact
            ASSERT_EQ(got, want) << text;
        }
    }
}

TEST(DecimalBcdPower, RaisesOnlyPrecisionWithinTheConversionsLimits) {
    // The conversions read the flags once, after the product, on this ground.
    for (int n = -4931; n <= 4931; ++n) {
        std::feclearexcept(FE_ALL_EXCEPT);
        volatile long double v = PowerOfTenExt(n);
        (void)v;
        ASSERT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0) << n;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(DecimalBcdPower, Limits) {
    EXPECT_EQ(PowerOfTenExt(-4933), 0.0L);
    EXPECT_EQ(PowerOfTenExt(-40000), 0.0L);
    EXPECT_TRUE(std::isinf(PowerOfTenExt(4933)));
    EXPECT_TRUE(std::isinf(PowerOfTenExt(40000)));
    EXPECT_EQ(PowerOfTenExt(0), 1.0L);
}

TEST(DecimalBcdFloatingState, UnmaskedExceptionsDoNotTrapAndComeBack) {
    const uint16_t saved = control_word();
    // Overflow and underflow unmasked: the conversions mask them for their duration.  (A flag
    // still raised when its exception is unmasked would trap at once.)
    std::feclearexcept(FE_ALL_EXCEPT);
    set_control_word(static_cast<uint16_t>(saved & ~0x18));
    PackedDecimal d;
    double x = 0;
    ASSERT_EQ(NumTextToBcd("9e4000", &d), 0);
    EXPECT_EQ(BcdToDouble(&d, &x), kBcdOverflow);
    EXPECT_TRUE(std::isinf(x));
    ASSERT_EQ(NumTextToBcd("1e-400", &d), 0);
    EXPECT_EQ(BcdToDouble(&d, &x), kBcdUnderflow);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(control_word(), static_cast<uint16_t>(saved & ~0x18));
    set_control_word(saved);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "the flags are left clear";
}

TEST(DecimalBcdFloatingState, EarlierFlagsOfTheThreadDoNotLeakIn) {
    PackedDecimal d;
    ASSERT_EQ(NumTextToBcd("0.5", &d), 0);
    std::feraiseexcept(FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID);
    double x = 0;
    EXPECT_EQ(BcdToDouble(&d, &x), 0u);
    EXPECT_EQ(x, 0.5);
    std::feraiseexcept(FE_OVERFLOW);
    float f = 0;
    EXPECT_EQ(BcdToFloat(&d, &f), 0u);
    EXPECT_EQ(f, 0.5f);
}

TEST(DecimalBcdFloatingState, RoundedResultsReportNoPrecisionFlag) {
    PackedDecimal d;
    ASSERT_EQ(NumTextToBcd("0.1", &d), 0);
    double x = 0;
    EXPECT_EQ(BcdToDouble(&d, &x), 0u);
    EXPECT_EQ(x, 0.1);
}

TEST(DecimalBcdHelpers, DivU64By32) {
    struct Case {
        uint64_t value;
        uint32_t divisor;
    } cases[] = {{0, 7},
                 {1234567890123456ull, 1000000},
                 {~0ull, 1},
                 {~0ull, 0xFFFFFFFFu},
                 {~0ull, 3},
                 {0x00000005FFFFFFFFull, 6},
                 {0xFFFFFFFF00000000ull, 0x10000}};
    for (const Case& c : cases) {
        uint32_t halves[2] = {static_cast<uint32_t>(c.value), static_cast<uint32_t>(c.value >> 32)};
        const uint32_t rest = DivU64By32(halves, c.divisor);
        EXPECT_EQ(rest, c.value % c.divisor) << c.value << " / " << c.divisor;
        EXPECT_EQ(static_cast<uint64_t>(halves[1]) << 32 | halves[0], c.value / c.divisor)
            << c.value << " / " << c.divisor;
    }
    uint32_t halves[2] = {5, 6};
    EXPECT_EQ(DivU64By32(halves, 0), 0u) << "a zero divisor changes nothing";
    EXPECT_EQ(halves[0], 5u);
    EXPECT_EQ(halves[1], 6u);
}

TEST(DecimalBcdHelpers, NegateI64) {
    for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{0x100000000}, INT64_MAX,
                      INT64_MIN, int64_t{-0x123456789}}) {
        const uint64_t u = static_cast<uint64_t>(v);
        uint32_t halves[2] = {static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)};
        NegateI64(halves);
        EXPECT_EQ(static_cast<uint64_t>(halves[1]) << 32 | halves[0], 0 - u) << v;
    }
}

} // namespace
