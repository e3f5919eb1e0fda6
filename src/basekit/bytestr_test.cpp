// Memory block tests and byte strings.
#include "basekit/bytestr.h"

#include "basekit/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

TEST(BufferTests, ZeroDiffAndCommonPrefix) {
    std::vector<uint8_t> a(40, 0), b(40, 0);
    EXPECT_TRUE(CheckZeroBuf(a.data(), 40));
    EXPECT_TRUE(CheckZeroBuf(a.data(), 0));
    EXPECT_FALSE(BufDiff(a.data(), b.data(), 40));
    EXPECT_FALSE(BufDiff(a.data(), b.data(), 0));
    EXPECT_EQ(BufDiffOffset(a.data(), b.data(), 40), 40);
    EXPECT_EQ(BufDiffOffset(a.data(), b.data(), 0), 0);
    for (int at = 0; at < 40; ++at) {
        a[size_t(at)] = 1;
        EXPECT_FALSE(CheckZeroBuf(a.data(), 40)) << at;
        EXPECT_EQ(CheckZeroBuf(a.data(), at), 1) << at;
        EXPECT_TRUE(BufDiff(a.data(), b.data(), 40)) << at;
        EXPECT_FALSE(BufDiff(a.data(), b.data(), at)) << at;
        EXPECT_EQ(BufDiffOffset(a.data(), b.data(), 40), at);
        a[size_t(at)] = 0;
    }
}

TEST(BufferTests, MemMov3CopiesFromTheFront) {
    for (size_t n : {0, 1, 3, 4, 7, 16, 21, 37, 64}) {
        std::vector<uint8_t> src(n), dst(n + 4, 0xEE);
        std::iota(src.begin(), src.end(), uint8_t(1));
        EXPECT_EQ(MemMov3(dst.data(), src.data(), n), dst.data());
        EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin())) << n;
        EXPECT_EQ(dst[n], 0xEE);
        // Overlapping, the destination before the source.
        std::vector<uint8_t> buf(n + 5);
        std::iota(buf.begin(), buf.end(), uint8_t(1));
        std::vector<uint8_t> want(buf.begin() + 5, buf.end());
        MemMov3(buf.data(), buf.data() + 5, n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin())) << n;
    }
}

TEST(ByteStrings, SearchReplaceAndCopy) {
    const char* t = "abcabc";
    EXPECT_EQ(StrStr(t, "ca"), t + 2);
    EXPECT_EQ(StrStr(t, ""), t);
    EXPECT_EQ(StrStr(t, "cb"), nullptr);
    EXPECT_EQ(StrChr(t, 'c'), t + 2);
    EXPECT_EQ(StrChr(t, 0), t + 6);
    EXPECT_EQ(StrChr(t, 0x100 + 'b'), t + 1); // the low 8 bits
    EXPECT_EQ(StrChr(t, 'z'), nullptr);

    struct Case {
        const char *text, *pattern, *repl, *want;
    } cases[] = {
        {"aXbXc", "X", "YY", "aYYbYYc"}, {"aaaa", "aa", "b", "bb"}, {"aaa", "aa", "", "a"},
        {"abc", "", "Z", "abc"},         {"abc", "x", "Z", "abc"},  {"", "a", "b", ""},
        {"XX", "X", "XX", "XXXX"},
    };
    for (const Case& c : cases) {
        char* r = StrRepl(c.text, c.pattern, c.repl);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r, c.want) << c.text;
        Afree(r);
    }
    char d[8] = "xxxxxxx";
    SafeStringCopy(d, "abc");
    EXPECT_EQ(std::string(d, 5), std::string("abc\0x", 5));
    SafeStringCopy(d, nullptr);
    EXPECT_EQ(d[0], '\0');
}

} // namespace
