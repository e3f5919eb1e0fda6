#include "basekit/int8.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr int8 kMin = INT64_MIN;
constexpr int8 kMax = INT64_MAX;

TEST(Int8, ChangingHelpersWorkInPlaceAndReturnTheirValue) {
    int8 x = 12345;
    EXPECT_EQ(int8CastInt(&x, -1), &x);
    EXPECT_EQ(static_cast<uint64_t>(x), ~uint64_t{0});
    EXPECT_EQ(*int8CastInt(&x, INT_MIN), int8{INT_MIN});

    x = 0;
    EXPECT_EQ(*int8AddInt(&x, -1), -1);
    EXPECT_EQ(*int8Mul(&x, 100000, 100000), 10000000000);
    EXPECT_EQ(*int8Mul(&x, INT_MIN, INT_MIN), int8{1} << 62);
    EXPECT_EQ(*int8Mul(&x, INT_MIN, INT_MAX), -4611686016279904256);

    // Nested calls: ((5 + 3) * -4 - 2) / 3 = -11
    x = 5;
    int8 three = 3, two = 2;
    EXPECT_EQ(*int8DivInt8(int8Sub(int8MulInt4(int8Add(&x, &three), -4), &two), &three), -11);
    EXPECT_EQ(x, -11);
    EXPECT_EQ(*int8Neg(&x), 11);
    int8 big = 3000000000;
    EXPECT_EQ(*int8MulInt8(&x, &big), 33000000000);
    EXPECT_EQ(*int8DivInt4(&x, -7), -4714285714);
}

TEST(Int8, ArithmeticWrapsModulo2To64) {
    int8 x = kMax, one = 1;
    EXPECT_EQ(*int8Add(&x, &one), kMin);
    EXPECT_EQ(*int8Sub(&x, &one), kMax);
    EXPECT_EQ(*int8AddInt(&x, 1), kMin);
    EXPECT_EQ(*int8Neg(&x), kMin);
    x = kMax;
    EXPECT_EQ(*int8MulInt4(&x, 2), -2);
    int8 y = kMin;
    x = -1;
    EXPECT_EQ(*int8MulInt8(&x, &y), kMin);
}

TEST(Int8, DivisionTruncatesAndTheRemainderFollowsTheDividend) {
    int8 x = -7;
    EXPECT_EQ(int8Div(&x, 2), -3);
    EXPECT_EQ(int8Mod(&x, 2), -1);
    x = 7;
    EXPECT_EQ(int8DivAndModInt4(&x, -2), 1);
    EXPECT_EQ(x, -3);
    x = -7;
    EXPECT_EQ(int8DivAndModInt4(&x, 2), -1);
    EXPECT_EQ(x, -3);

    // The divisor is unsigned: 0xFFFFFFFF is 4294967295, not -1.
    x = int8{3} * 4294967295 + 5;
    EXPECT_EQ(int8Div(&x, 0xFFFFFFFFu), 3);
    EXPECT_EQ(int8Mod(&x, 0xFFFFFFFFu), 5);
    x = 4294967294; // remainder above INT_MAX: its low 32 bits
    EXPECT_EQ(int8Mod(&x, 0xFFFFFFFFu), -2);

    x = -100000000007;
    int8 y = 1000;
    EXPECT_EQ(int8DivAndModInt8(&x, &y), &x);
    EXPECT_EQ(x, -100000000);
    EXPECT_EQ(y, -7);
}

TEST(Int8, ShiftIsArithmeticWithTheCountModulo64) {
    int8 x = -8;
    EXPECT_EQ(int8RShift(&x, 1), -4);
    EXPECT_EQ(int8RShift(&x, 65), -4);
    EXPECT_EQ(int8RShift(&x, 64), -8);
    EXPECT_EQ(int8RShift(&x, 63), -1);
    x = kMax;
    EXPECT_EQ(int8RShift(&x, 62), 1);
}

TEST(Int8, ComparisonsAreSigned) {
    int8 m1 = -1, zero = 0, big = int8{1} << 40, low = kMin;
    EXPECT_EQ(int8Cmp(&m1, &zero), -1);
    EXPECT_EQ(int8Cmp(&zero, &m1), 1);
    EXPECT_EQ(int8Cmp(&big, &big), 0);
    EXPECT_EQ(int8Cmp(&low, &big), -1);
    EXPECT_EQ(int8CmpInt(&m1, -1), 0);
    EXPECT_EQ(int8CmpInt(&big, INT_MAX), 1);
    EXPECT_EQ(int8CmpInt(&low, INT_MIN), -1);
    int8 just_above = int8{1} << 32; // low 32 bits zero: must not compare equal to 0
    EXPECT_EQ(int8CmpInt(&just_above, 0), 1);
    EXPECT_EQ(int8CmpZero(&m1), -1);
    EXPECT_EQ(int8CmpZero(&zero), 0);
    EXPECT_EQ(int8CmpZero(&just_above), 1);
}

} // namespace
