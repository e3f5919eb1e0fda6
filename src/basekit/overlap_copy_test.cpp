#include "basekit/overlap_copy.h"

#include "basekit/diag_log_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class OverlapCopy : public zt::TempDirTest {
  protected:
    // The places named by the reports written since the log was set, in order.
    static std::vector<int> places(const logtest::LogCapture& log) {
        std::vector<int> out;
        for (const auto& r : log.records()) {
            std::string b = logtest::body(r);
            int place = logtest::place_number(b, "mstring");
            if (place >= 0) {
                std::string head = "mstring(" + std::to_string(place) + ") \r\n\tstack :";
                EXPECT_EQ(b.substr(0, head.size()), head);
                out.push_back(place);
            }
        }
        return out;
    }
};

TEST_F(OverlapCopy, StrCpyReportsOverlapTwiceAndCopiesAsAMove) {
    struct Case {
        int dest, src; // offsets into one buffer holding "abcdefgh" at 4
        std::vector<int> places;
        const char* want; // the buffer from offset 0 afterwards, up to its first NUL from 4
    };
    const Case cases[] = {
        {4, 4, {29, 150}, "....abcdefgh"},
        {2, 4, {34, 156}, "..abcdefgh"},
        {6, 4, {40, 162}, "....ababcdefgh"},
        {0, 4, {34, 156}, "abcdefgh"},
        {0, 12, {}, ""}, // an empty source far from the destination
    };
    for (const auto& c : cases) {
        logtest::LogCapture log(tmp, "cpy" + std::to_string(&c - cases) + ".log");
        char buf[32];
        std::memset(buf, '.', sizeof buf);
        std::memcpy(buf + 4, "abcdefgh", 9);
        buf[12] = 0;
        EXPECT_EQ(ZorvaStrCpy(buf + c.dest, buf + c.src, 0, nullptr), buf + c.dest);
        EXPECT_EQ(std::string(buf + c.dest), std::string(c.want).substr(c.dest));
        EXPECT_EQ(places(log), c.places) << c.dest << " from " << c.src;
    }
}

TEST_F(OverlapCopy, StrCatOntoACopyOfItselfIsReported) {
    logtest::LogCapture log(tmp);
    char buf[16] = "ab\0ab";
    EXPECT_EQ(ZorvaStrCat(buf, buf + 3, sizeof buf, nullptr), buf);
    EXPECT_STREQ(buf, "abab");
    EXPECT_EQ(places(log), (std::vector<int>{69, 156}));

    logtest::LogCapture self(tmp, "self.log");
    char s[16] = "xy";
    ZorvaStrCat(s, s, sizeof s, nullptr);
    EXPECT_STREQ(s, "xyxy");
    EXPECT_EQ(places(self), (std::vector<int>{75, 162}));

    logtest::LogCapture apart(tmp, "apart.log");
    char d[16] = "12", src[8] = "34";
    ZorvaStrCat(d, src, sizeof d, nullptr);
    EXPECT_STREQ(d, "1234");
    EXPECT_TRUE(places(apart).empty());
}

TEST_F(OverlapCopy, MemCpyChecksBeforeCopying) {
    struct Case {
        int dest, src, len;
        std::vector<int> places;
    };
    const Case cases[] = {
        {4, 4, 0, {}}, {4, 4, 3, {150}}, {2, 4, 3, {156}},
        {2, 4, 2, {}}, {6, 4, 3, {162}}, {6, 4, 2, {}},
    };
    for (const auto& c : cases) {
        logtest::LogCapture log(tmp, "mem" + std::to_string(&c - cases) + ".log");
        char buf[16];
        std::memcpy(buf, "0123456789abcdef", 16);
        char want[16];
        std::memcpy(want, buf, 16);
        std::memmove(want + c.dest, want + c.src, static_cast<std::size_t>(c.len));
        EXPECT_EQ(ZorvaMemCpy(buf + c.dest, buf + c.src, static_cast<uint64_t>(c.len), nullptr),
                  buf + c.dest);
        EXPECT_EQ(std::string(buf, 16), std::string(want, 16));
        EXPECT_EQ(places(log), c.places) << c.dest << " from " << c.src << " len " << c.len;
    }
}

TEST_F(OverlapCopy, StrNCpyPadsWithZerosAndReadsNoFurtherThanItCopies) {
    logtest::LogCapture log(tmp);
    char d[8];
    std::memset(d, '#', sizeof d);
    EXPECT_EQ(ZorvaStrNCpy(d, "ab", 5), d);
    EXPECT_EQ(std::string(d, 8), std::string("ab\0\0\0###", 8));
    std::memset(d, '#', sizeof d);
    ZorvaStrNCpy(d, "abcdef", 2);
    EXPECT_EQ(std::string(d, 8), "ab######");
    // A source without a NUL in the count: only the count is read.
    const char unterminated[3] = {'x', 'y', 'z'};
    ZorvaStrNCpy(d, unterminated, 3);
    EXPECT_EQ(std::string(d, 4), "xyz#");
    EXPECT_TRUE(places(log).empty());

    struct Case {
        int dest, src, count;
        std::vector<int> places;
    };
    const Case cases[] = {
        {4, 4, 6, {113}}, {2, 4, 3, {118}}, // the count reaches into the source
        {2, 4, 2, {}},    {6, 4, 6, {124}}, // the source with its NUL reaches the destination
        {9, 4, 8, {}},                      // "abcd" and its NUL end at 9
        {7, 4, 2, {}},                      // only two bytes are taken from the source
    };
    for (const auto& c : cases) {
        logtest::LogCapture lc(tmp, "n" + std::to_string(&c - cases) + ".log");
        char buf[24];
        std::memset(buf, '.', sizeof buf);
        std::memcpy(buf + 4, "abcd", 5);
        std::string before(buf, sizeof buf);
        ZorvaStrNCpy(buf + c.dest, buf + c.src, static_cast<uint64_t>(c.count));
        std::string want = before;
        std::string taken = before.substr(static_cast<std::size_t>(c.src), 4);
        taken.resize(std::min<std::size_t>(4, static_cast<std::size_t>(c.count)));
        taken.resize(static_cast<std::size_t>(c.count), '\0');
        want.replace(static_cast<std::size_t>(c.dest), taken.size(), taken);
        EXPECT_EQ(std::string(buf, sizeof buf), want) << c.dest << " from " << c.src;
        EXPECT_EQ(places(lc), c.places) << c.dest << " from " << c.src << " count " << c.count;
    }
}

} // namespace
