// Conversions of the decimal real to and from integers and doubles: the worked cases.
#include "decimath/real_convert.h"
#include "decimath/real_testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using dm_test::canonical_zero;
using dm_test::R;
using dm_test::same_value;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RealConvert, FromDouble) {
    const struct {
        double x;
        const char* want;
    } cases[] = {
        {0.1, "3ffe:1000000000000000"},
        {0.3, "3ffe:3000000000000000"},
        // the scale estimate is one too high here: 15 digits, moved up one place
        {0.0009765625, "3ffb:9765625000000000"},
        {-2.5, "bfff:2500000000000000"},
        {1e16, "400f:1000000000000000"},
        {5e-324, "3ebb:4940656458412465"},
        {kInf, "7fff:1000000000000000"},
        {-kInf, "ffff:1000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "7fff:0000000000000000"},
        {-std::numeric_limits<double>::quiet_NaN(), "ffff:0000000000000000"},
    };
    for (const auto& c : cases) {
        real r;
        memset(&r, 0xA5, sizeof r);
        EXPECT_EQ(to_real(&r, c.x), &r);
        EXPECT_TRUE(same_value(r, R(c.want))) << c.x;
        EXPECT_EQ(r.reserved[0] | r.reserved[1], 0);
    }
    real z;
    memset(&z, 0xA5, sizeof z);
    to_real(&z, -0.0);
    EXPECT_TRUE(canonical_zero(z));
}

TEST(RealConvert, ToDoubleAndBack) {
    const struct {
        const char* r;
        double want;
    } cases[] = {
        {"3ffe:1000000000000000", 0.1},
        {"bfff:2500000000000000", -2.5},
        {"0000:0000000000000000", 0.0},
        {"8000:1200000000000000", 0.0}, // exponent 0 is +0 whatever else is set
        {"7fff:1000000000000000", kInf},
        {"ffff:1000000000000000", -kInf},
        {"7ffe:9999999999999999", kInf},
        {"0001:1000000000000000", 0.0},
    };
    for (const auto& c : cases) {
        const real r = R(c.r);
        const double d = real_to_double(&r);
        EXPECT_EQ(d, c.want) << c.r;
        EXPECT_EQ(std::signbit(d), std::signbit(c.want)) << c.r;
    }
    const real nan_marker = R("7fff:0000000000000000"), other = R("7fff:5000000000000000");
    EXPECT_TRUE(std::isnan(real_to_double(&nan_marker)));
    EXPECT_TRUE(std::isnan(real_to_double(&other)));
}

TEST(RealConvert, FromIntegers) {
    real r;
    memset(&r, 0xA5, sizeof r);
    int_to_real(&r, 0);
    EXPECT_EQ(r.digits_lo | r.digits_hi | r.sign_exp | r.reserved[0] | r.reserved[1], 0u);
    int_to_real(&r, INT_MIN);
    EXPECT_TRUE(same_value(r, R("c008:2147483648000000")));
    uint_to_real(&r, 99999999u);
    EXPECT_TRUE(same_value(r, R("4006:9999999900000000")));
    uint_to_real(&r, 4294967295u);
    EXPECT_TRUE(same_value(r, R("4008:4294967295000000")));

    const struct {
        int64_t n;
        const char* want;
        bool exact;
    } wide[] = {
        {9999999999999999, "400e:9999999999999999", true},
        {-9999999999999999, "c00e:9999999999999999", true},
        {10000000000000000, "400e:9999999999999999", false},
        {-10000000000000000, "c00e:9999999999999999", false},
        {INT64_MIN, "c00e:9999999999999999", false},
        {INT64_MAX, "400e:9999999999999999", false},
        {-1, "bfff:1000000000000000", true},
    };
    for (const auto& w : wide) {
        const int8 n = w.n;
        EXPECT_EQ(t_int8_to_real(&r, &n), w.exact ? &r : nullptr) << w.n;
        EXPECT_TRUE(same_value(r, R(w.want))) << w.n;
    }
    const int8 zero = 0;
    t_int8_to_real(&r, &zero);
    EXPECT_TRUE(canonical_zero(r));
}

TEST(RealConvert, ToIntegersTruncateAndSaturate) {
    const struct {
        const char* r;
        int want;
        int64_t want8;
    } cases[] = {
        {"4008:2147483647900000", INT_MAX, 2147483647}, // 2147483647.9
        {"4008:2147483648000000", INT_MAX, 2147483648},
        {"c008:2147483648500000", INT_MIN, -2147483648}, // -2147483648.5
        {"c008:3000000000000000", INT_MIN, -3000000000},
        {"3ffe:9990000000000000", 0, 0}, // 0.999
        {"bfff:1900000000000000", -1, -1},
        {"400e:9999999999999999", INT_MAX, 9999999999999999},
        {"c00f:1000000000000000", INT_MIN, INT64_MIN}, // -10^16 saturates
        {"7fff:1000000000000000", INT_MAX, INT64_MAX},
        {"7fff:0000000000000000", 0, 0}, // not-a-number normalises to 0
        {"4001:0012300000000000", 1, 1}, // leading zeros: 1.23
    };
    for (const auto& c : cases) {
        const real r = R(c.r);
        EXPECT_EQ(real_to_int(&r), c.want) << c.r;
        int8 out = 77;
        EXPECT_EQ(real_to_t_int8(&out, &r), &out);
        EXPECT_EQ(out, c.want8) << c.r;
    }
}

TEST(RealConvert, ComparisonsWithIntegers) {
    const real r = R("4001:1235000000000000"); // 123.5
    EXPECT_EQ(real_cmp_long(&r, 123), 1);
    EXPECT_EQ(real_cmp_long(&r, 124), -1);
    EXPECT_EQ(real_cmp_long(&r, -1000), 1);
    const real big = R("4008:4294967295000000");
    EXPECT_EQ(real_cmp_ulong(&big, 4294967295u), 0);
    EXPECT_EQ(real_cmp_long(&big, -1), 1); // -1 stays signed
    EXPECT_EQ(real_cmp_ulong(&big, 1), 1);
    const real zero = R("8000:0000000000000000");
    EXPECT_EQ(real_cmp_long(&zero, 0), 0);
}

} // namespace
