// The length rules of text arguments and the one rule of string results.
#include "sqlgate/diag_testing.h"
#include "sqlgate/odbc_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using diag_test::exmaz;

TEST(OdbcText, ArgumentLengths) {
    const char ten[10] = {'a', 'b', 'c', 'd', 0, 'f', 'g', 'h', 'i', 'j'};
    struct Case {
        const char* text;
        int64_t length;
        int32_t plain, utf8;
    } cases[] = {
        {ten, 10, 4, 4},
        {ten, kOdbcNts, 4, 4},
        {ten, 3, 3, 3},
        {ten, 0, 0, 0},
        {ten, -5, -1, -2},
        {nullptr, kOdbcNts, -1, -1},
        {"\xC3\xA9", kOdbcNts, 2, 2},
        {"\xC3", 1, 1, -2},
        {"\xC3\xA9", 2, 2, 2},
        {"\xC3\xA9x", 1, 1, -2}, // the length cuts a character
        {"a\xFF"
         "b",
         kOdbcNts, 3, -2},
        {"a\xFF"
         "b",
         1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OdbcTextLength(c.text, c.length), c.plain) << c.length;
        EXPECT_EQ(OdbcUtf8TextLength(c.text, c.length), c.utf8) << c.length;
    }
    const uint16_t wide[6] = {'a', 0x142, 'c', 0, 'e', 'f'};
    EXPECT_EQ(OdbcWideTextLength(wide, 6), 3);
    EXPECT_EQ(OdbcWideTextLength(wide, kOdbcNts), 3);
    EXPECT_EQ(OdbcWideTextLength(wide, 2), 2);
    EXPECT_EQ(OdbcWideTextLength(wide, -7), -1);
    EXPECT_EQ(OdbcWideTextLength(nullptr, 4), -1);
}

TEST(OdbcText, NarrowResults) {
    const std::string twelve = "abcdefghijkl";
    char buf[16];
    int32_t n = -1;
    memset(buf, '#', sizeof buf);
    EXPECT_TRUE(StringResult(twelve.c_str(), false, buf, 5, &n));
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(StringResult(twelve.c_str(), false, buf, 13, &n));
    EXPECT_STREQ(buf, "abcdefghijkl");
    EXPECT_FALSE(StringResult(twelve.c_str(), false, nullptr, 5, &n))
        << "no buffer: only the length";
    EXPECT_EQ(n, 12);
    memset(buf, '#', sizeof buf);
    EXPECT_TRUE(StringResult(twelve.c_str(), false, buf, 0, &n)) << "no room counts as cut";
    EXPECT_EQ(buf[0], '#');
    EXPECT_FALSE(StringResult("", false, buf, 0, &n));
    EXPECT_EQ(n, 0);
    // Polish letters: two bytes each in UTF-8, never cut inside one.
    const std::string polish = exmaz("ąę");
    EXPECT_TRUE(StringResult(polish.c_str(), true, buf, 4, &n));
    EXPECT_STREQ(buf, "\xC4\x85");
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(StringResult(polish.c_str(), true, buf, 2, &n));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(StringResult(polish.c_str(), false, buf, 3, &n));
    EXPECT_STREQ(buf, "\xB9\xEA");
    EXPECT_EQ(n, 2);
}

TEST(OdbcText, WideResults) {
    uint16_t buf[16];
    int32_t n = -1;
    EXPECT_TRUE(StringResultW("abcdefghijkl", buf, 10, &n));
    EXPECT_EQ(buf[3], 'd');
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(n, 24);
    buf[0] = 0x55;
    EXPECT_TRUE(StringResultW("abc", buf, 1, &n)) << "half a unit holds nothing";
    EXPECT_EQ(buf[0], 0x55);
    EXPECT_EQ(n, 6);
    EXPECT_FALSE(StringResultW(exmaz("łódź").c_str(), buf, 10, &n));
    EXPECT_EQ(buf[0], 0x142);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(n, 8);
}

TEST(OdbcText, AnInvalidSequenceEndsTheText) {
    char bad[8] = {'a', 'b', '\xFC', 0, 0, 0, 0, 0}; // a lead byte without its two bytes
    char buf[8];
    int32_t n = -1;
    EXPECT_FALSE(StringResult(bad, false, buf, sizeof buf, &n));
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(n, 2);
}

} // namespace
