// Decimal reals in text: the reader's worked cases and statuses, texts of 255 characters and
// more, and the formatting wrappers.
#include "decimath/real_convert.h"
#include "decimath/real_testing.h"

#include <gtest/gtest.h>

#include <string>

using dm_test::canonical_zero;
using dm_test::R;
using dm_test::same_value;

namespace {

class RealText : public dm_test::RealStateTest {};

TEST_F(RealText, ReadingStopsAndCounts) {
    const struct {
        const char* text;
        const char* want; // nullptr for the canonical zero
        int count;
    } cases[] = {
        {"  -12.50  ", "c000:1250000000000000", 10},
        {"", nullptr, 0},
        {".", nullptr, 1},
        {"12x", "4000:1200000000000000", 2},
        {"1e", nullptr, 1},  // ends after the exponent letter
        {"0e5", nullptr, 1}, // leading zeros take no exponent
        {"1@3", "4002:1000000000000000", 3},
        {"\t+7e-2", "3ffd:7000000000000000", 6},
        {"-1e99999", "fffe:9999999999999999", 7}, // exponent past its limit: largest value
        {"1e-99999", nullptr, 7},
        {"1e16383", "7ffe:1000000000000000", 7},
        {"10e16383", "7ffe:9999999999999999", 7},              // finished above the range
        {"0.001e-16381", nullptr, 11},                         // finished below the range
        {"12345678901234567.89", "400f:1234567890123456", 20}, // 17th digit dropped
        {"-0", nullptr, 2},
    };
    for (const auto& c : cases) {
        real r;
        memset(&r, 0xA5, sizeof r);
        EXPECT_EQ(string_to_real(&r, c.text), c.count) << '"' << c.text << '"';
        if (c.want)
            EXPECT_TRUE(same_value(r, R(c.want))) << '"' << c.text << '"';
        else
            EXPECT_TRUE(canonical_zero(r)) << '"' << c.text << '"' << dm_test::show(r);
    }
}

// A length counted in 8 bits would read only (length + 1) mod 256 characters of these.
TEST_F(RealText, LongTextsAreReadToTheEnd) {
    real r;
    std::string text = std::string(300, ' ') + "-42.5";
    EXPECT_EQ(string_to_real(&r, text.c_str()), (int)text.size());
    EXPECT_TRUE(same_value(r, R("c000:4250000000000000")));

    text = std::string(254, ' ') + "9"; // 255 characters: none would be read
    EXPECT_EQ(string_to_real(&r, text.c_str()), 255);
    EXPECT_TRUE(same_value(r, R("3fff:9000000000000000")));

    text = "1" + std::string(299, '0'); // 10^299
    EXPECT_EQ(string_to_real(&r, text.c_str()), 300);
    EXPECT_TRUE(same_value(r, R("412a:1000000000000000")));

    text = std::string(260, ' ') + "5x"; // an error past the old limit is still found
    EXPECT_EQ(string_to_real(&r, text.c_str()), 261);
    EXPECT_TRUE(same_value(r, R("3fff:5000000000000000")));
}

real parsed(const char* text) {
    real r;
    string_to_real(&r, text);
    return r;
}

TEST_F(RealText, FormattingWorkedCases) {
    const real v = parsed("1234.5");
    EXPECT_STREQ(real_to_string(&v, 10, 2, ',', '.'), "  1,234.50");
    EXPECT_STREQ(real_to_string(&v, -10, 2, ',', '.'), "001,234.50");
    EXPECT_STREQ(real_to_string(&v, 0, 2, ',', '.'), "1,234.50");
    EXPECT_STREQ(real_to_string3(&v, 10, 2, ',', '.'), "1,234.50");
    EXPECT_STREQ(real_to_string(&v, -12, 2, ',', '.'), "0,001,234.50"); // grouping continues
    // only the low bytes of the separator and point count
    EXPECT_STREQ(real_to_string(&v, 10, 1, 0x12C, 0x2E), "   1,234.5");
    const real neg = parsed("-1234.5");
    EXPECT_STREQ(real_to_string(&neg, -12, 2, ',', '.'), "-0001,234.50");
    EXPECT_STREQ(real_to_string(&neg, -13, 2, ',', '.'), "-0,001,234.50");
    const real x = parsed("12345.678");
    EXPECT_STREQ(real_to_string(&x, 5, 2, 0, '.'), "1.23e4");
    const real small = parsed("0.05");
    EXPECT_STREQ(real_to_string(&small, 6, 3, 0, ','), " 0,050");
    const real fifteen = parsed("1.5");
    EXPECT_STREQ(real_to_string(&fifteen, 0, 2, 0, '.'), "1.50");
    EXPECT_STREQ(real_to_string1(&fifteen), "1.5");
    const real m = parsed("-0.004");
    EXPECT_STREQ(real_to_string(&m, 0, 2, 0, '.'), "0.00"); // rounded to zero: no sign
    real_set_rm(1);
    EXPECT_STREQ(real_to_string(&m, 0, 2, 0, '.'), "-0.01");
}

TEST_F(RealText, ShortestAndFullForms) {
    const real r125 = parsed("12.5"), big = parsed("1e20"), zero = parsed("0");
    EXPECT_STREQ(real_to_string1(&r125), "12.5");
    EXPECT_STREQ(real_to_string1(&big), "1e20");
    EXPECT_STREQ(real_to_string2(&r125), "1.25e1");
    EXPECT_STREQ(real_to_string2(&zero), "0e0");
    const real third = parsed("-0.3333333333333333");
    EXPECT_STREQ(real_to_string2(&third), "-3.333333333333333e-1");
    EXPECT_STREQ(real_to_string1(&third), "-0.3333333333333333");
    const real integer = parsed("100");
    EXPECT_STREQ(real_to_string1(&integer), "100");
}

TEST_F(RealText, WidthIsClamped) {
    const real v = parsed("7");
    const std::string wide = real_to_string(&v, 1000, 0, 0, '.');
    EXPECT_EQ(wide, std::string(254, ' ') + "7");
    const std::string wide_neg = real_to_string(&v, INT_MIN, 0, 0, '.');
    EXPECT_EQ(wide_neg, std::string(254, '0') + "7");
    const std::string many_places = real_to_string(&v, 0, 258, 0, '.'); // 258 mod 256 = 2
    EXPECT_EQ(many_places, "7.00");
}

} // namespace
