// The locale forms' own steps: rounding and grouping of number texts, the refusals, and the
// length rule of the certificate texts.
#include "servicenatives/locale_format.h"

#include "basekit/base64.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

TEST(LocaleNumberText, RoundsAndGroups) {
    struct Case {
        const char* in;
        const char* grouping;
        const char* sep;
        const char* point;
        const char* out;
    } cases[] = {
        {"12.5", "\3", " ", ",", "12,50"},
        {"125", "\3", " ", ",", "125,00"},
        {"-1234.56", "\3", " ", ",", "-1 234,56"},
        {"1234567.891", "\3\3", ".", ",", "1.234.567,89"},
        {"0.005", "\3", ",", ".", "0.01"},   // half away from zero
        {"-0.005", "\3", ",", ".", "-0.01"}, // the same below zero
        {"-0.004", "\3", ",", ".", "0.00"},  // no negative zero
        {"999.995", "\3", ",", ".", "1,000.00"},
        {"12345678", "\3\2", ",", ".", "1,23,45,678.00"},
        {"1234567", "\3\177", ",", ".", "1234,567.00"}, // CHAR_MAX ends the grouping
        {"1234567", "", ",", ".", "1234567.00"},
        {"007", "\3", ",", ".", "7.00"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(locale_format::group_number(c.in, c.grouping, c.sep, c.point, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(LocaleNumberText, RefusesWhatIsNoPlainNumber) {
    for (const char* in : {"", "abc", "-", "1.", ".5", "1e5", "1,5", "+1", " 1", "1.2.3", "--1",
                           "0x10", "1 "}) {
        std::string out = "kept";
        EXPECT_FALSE(locale_format::group_number(in, "\3", ",", ".", out)) << in;
    }
}

TEST(LocaleTimeAndDate, RefusesValuesOutOfRange) {
    std::string out;
    EXPECT_FALSE(locale_format::time_of_day(25, 0, 0, out));
    EXPECT_FALSE(locale_format::time_of_day(24, 0, 0, out));
    EXPECT_FALSE(locale_format::time_of_day(12, 60, 0, out));
    EXPECT_FALSE(locale_format::time_of_day(12, 0, 60, out));
    EXPECT_FALSE(locale_format::time_of_day(-1, 0, 0, out));
    EXPECT_TRUE(locale_format::time_of_day(23, 59, 59, out));
    EXPECT_FALSE(locale_format::date(2023, 2, 29, false, out)); // not a leap year
    EXPECT_FALSE(locale_format::date(2023, 4, 31, true, out));
    EXPECT_FALSE(locale_format::date(2023, 13, 1, false, out));
    EXPECT_FALSE(locale_format::date(2023, 0, 1, false, out));
    EXPECT_TRUE(locale_format::date(2024, 2, 29, false, out));
    EXPECT_TRUE(locale_format::date(2024, 2, 29, true, out));
}

// A certificate's text has 4 * ((n + 2) / 3) characters, "=" filling the last group.
TEST(CertificateText, Base64LengthRule) {
    struct Case {
        std::vector<unsigned char> der;
        const char* text;
    } cases[] = {
        {{0x30}, "MA=="},
        {{0x30, 0x82}, "MII="},
        {{0x30, 0x82, 0x01}, "MIIB"},
        {{0x30, 0x82, 0x01, 0xff}, "MIIB/w=="},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.der.size();
        std::string block(4 * ((n + 2) / 3) + 1, '#');
        base64_encode(c.der.data(), n, block.data(), block.size(), 0);
        EXPECT_EQ(block.size() - 1, std::string(c.text).size());
        EXPECT_STREQ(block.c_str(), c.text);
    }
}

} // namespace
