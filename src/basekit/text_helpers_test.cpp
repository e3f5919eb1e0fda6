// The file-name check and temporary passwords.
#include "basekit/text_helpers.h"

#include "basekit/chartype_log_testing.h"
#include "basekit/mazovia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(FileNameCheck, NamesAndPaths) {
    const int P = EXFILENAME_MAY_BE_PATH, W = EXFILENAME_WILDCARDS;
    struct Case {
        std::string name;
        int flags, result, kind;
    } cases[] = {
        {"abc.txt", 0, 0, 0},
        {"a*b", 0, '*', 0},
        {"a*b", W, 0, 2},
        {"a?b", W, 0, 2},
        {"a[1]", 0, 0, 2},
        {"dir\\abc", 0, '\\', 0},
        {"dir\\abc", P, 0, 1},
        {"c:/dir/abc", P, 0, 1},
        {"d*r\\abc", P | W, '*', 0},
        {"d?r\\abc", P | W, '?', 0},
        {"dir\\a*c", P | W, 0, 3},
        {"d[r\\abc", P, 0, 1}, // a "[" before the last part is forgotten
        {"", 0, 32, 0},
        {"abc ", 0, 32, 0},
        {"dir\\", P, 32, 1},
        {"a\"b", P, '"', 0},
        {"a|b", 0, '|', 0},
        {"a<b", P, '<', 0},
        {"a\tb", 0, '\t', 0},
        {"a:b", 0, ':', 0},
        {"a/b", 0, '/', 0},
        {std::string(192, 'n'), 0, 0, 0},
        {std::string(193, 'n'), 0, 256, 0},
        {std::string(193, 'n'), P, 0, 0},
        {"d\\" + std::string(386, 'n'), P, 256, 1},
        {"\x86\x8F" + std::string(1, char(0xA2)), 0, 0, 0}, // Mazovia letters
    };
    for (const Case& c : cases) {
        int kind = -1;
        EXPECT_EQ(CheckExFileNameForPth(c.name.c_str(), c.flags, &kind), c.result) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(CheckExFileNameForPth(c.name.c_str(), c.flags, nullptr), c.result);
    }
}

using FileNameInvalid = chartypetest::Logged;

TEST_F(FileNameInvalid, AnInvalidSequenceGivesItsFirstByte) {
    EXPECT_EQ(CheckExFileNameForPth("ab\xFD"
                                    "c",
                                    0, nullptr),
              0xFD);
    EXPECT_EQ(chartypetest::texts(log, 1720), std::vector<std::string>{"2 4 fd"});
}

using TmpPassword = chartypetest::Logged;

bool all_alphabet(const std::string& s) {
    for (char c : s)
        if (!std::isalnum(uint8_t(c)))
            return false;
    return true;
}

TEST_F(TmpPassword, NumberAndKindComeBack) {
    std::set<std::string> seen;
    for (int32_t number : {0, 1, 61, 62, 3844, 100000, 238327}) {
        for (int32_t kind : {1, 2, 3}) {
            char psw[12];
            std::memset(psw, '#', sizeof psw);
            ASSERT_EQ(GenerateTmpPsw(psw, 11, number, kind), 11);
            std::string s(psw);
            ASSERT_EQ(s.size(), 10u);
            EXPECT_EQ(psw[11], '#');
            EXPECT_TRUE(all_alphabet(s)) << s;
            EXPECT_EQ(s[4], kind == 1 ? 'K' : kind == 2 ? 'A' : 'H');
            int32_t read_kind = 7;
            EXPECT_EQ(ReadUserNoFromTmpPsw(psw, &read_kind), number);
            EXPECT_EQ(read_kind, kind == 3 ? 7 : kind);
            seen.insert(s.substr(5));
        }
    }
    // Random characters: 21 passwords with five random characters each, all different.
    EXPECT_EQ(seen.size(), 21u);
    EXPECT_EQ(ReadUserNoFromTmpPsw("BAAxK", nullptr), 3844);
    EXPECT_EQ(ReadUserNoFromTmpPsw("990", nullptr), 238327 - 61 + 52);

    // The smallest size holds the digits, the kind and one random character.
    char small[6];
    EXPECT_EQ(GenerateTmpPsw(small, 6, 5, 2), 6);
    EXPECT_EQ(std::strlen(small), 5u);
    EXPECT_EQ(small[4], 'A');
    EXPECT_EQ(GenerateTmpPsw(small, 5, 5, 2), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(log.records().size(), 0u);
}

TEST_F(TmpPassword, MalformedOnesAreLoggedWithoutARegisterRecord) {
    int32_t kind = 9;
    EXPECT_EQ(ReadUserNoFromTmpPsw("-AAAA", &kind), -1);
    EXPECT_EQ(ReadUserNoFromTmpPsw("A", &kind), -1); // the NUL ends it
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(chartypetest::texts(log, 1756), (std::vector<std::string>{"0", "1"}));
    // No register record before either: only the two records are in the log.
    EXPECT_EQ(log.records().size(), 2u);

    char psw[10];
    EXPECT_EQ(GenerateTmpPsw(psw, 10, 238328 + 5, 1), 10);
    EXPECT_EQ(ReadUserNoFromTmpPsw(psw, nullptr), 5);
    EXPECT_EQ(GenerateTmpPsw(psw, 10, -1, 1), 10);
    EXPECT_EQ(ReadUserNoFromTmpPsw(psw, nullptr), int32_t(0xFFFFFFFFu % 238328));
    EXPECT_EQ(chartypetest::texts(log, 1750), (std::vector<std::string>{"238333", "-1"}));
    EXPECT_EQ(log.records().size(), 4u);
}

TEST(TmpPasswordCheck, FixedWeightsGiveTheSameStringEverywhere) {
    char a[12], b[12];
    int32_t last = CrcTmpPsw(a, 12, "user@host", 9);
    EXPECT_EQ(CrcTmpPsw(b, 12, "user@host", 9), last);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(std::strlen(a), 11u);
    EXPECT_TRUE(all_alphabet(a));
    // The check string of a longer text, pinned: producers and checkers must agree on it.
    CrcTmpPsw(a, 8, "The quick brown fox jumps over the lazy dog", 43);
    EXPECT_STREQ(a, "jmAAAAA");
    CrcTmpPsw(b, 8, "The quick brown fox jumps over the lazy dof", 43);
    EXPECT_STRNE(a, b);
    // A size of 1 writes the NUL alone; below 1 nothing.
    char one[2] = {'#', '#'};
    int32_t c = CrcTmpPsw(one, 1, "x", 1);
    EXPECT_EQ(one[0], '\0');
    EXPECT_TRUE(std::isalnum(c));
    EXPECT_EQ(CrcTmpPsw(one, 0, "x", 1), 0);
    EXPECT_EQ(one[1], '#');
}

} // namespace
