// Character tables, case, comparison, search, and the installation of collation orders and
// case pairs.
#include "basekit/chartab.h"

#include "basekit/chartab_install.h"
#include "basekit/chartype_log_testing.h"
#include "basekit/mazovia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using V = std::vector<std::string>;

std::string enc(uint32_t v) {
    char b[3];
    return std::string(b, size_t(ExMazEncode(b, v)));
}

std::string maz(uint32_t unicode) { return enc(Unicode2ExMaz(unicode)); }

int sign(int v) { return (v > 0) - (v < 0); }

// The Polish letters by their Unicode code points: lower, upper, base letter.
struct Letter {
    uint32_t lower, upper;
    char base;
};
constexpr Letter kPolish[9] = {{0x105, 0x104, 'a'}, {0x107, 0x106, 'c'}, {0x119, 0x118, 'e'},
                               {0x142, 0x141, 'l'}, {0x144, 0x143, 'n'}, {0xF3, 0xD3, 'o'},
                               {0x15B, 0x15A, 's'}, {0x17A, 0x179, 'z'}, {0x17C, 0x17B, 'z'}};

// The Mazovia byte of a Polish letter.
uint8_t byte_of(uint32_t unicode) {
    uint32_t code = Unicode2ExMaz(unicode);
    EXPECT_LT(code, 252u);
    return uint8_t(code);
}

// The Unicode character of a Windows-1250 byte, by iconv.
uint32_t cp1250_char(uint8_t b) {
    iconv_t cd = iconv_open("UTF-32LE", "CP1250");
    char in = char(b);
    uint32_t out = 0;
    char* ip = &in;
    char* op = reinterpret_cast<char*>(&out);
    size_t il = 1, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r == size_t(-1) ? 0 : out;
}

TEST(CharTables, ClassesCaseAndPolishLetters) {
    std::vector<int> polish_type(256, 0), upper(256), lower(256);
    for (int b = 0; b < 256; ++b)
        upper[size_t(b)] = lower[size_t(b)] = b;
    for (int c = 0; c < 128; ++c) {
        upper[size_t(c)] = std::toupper(c);
        lower[size_t(c)] = std::tolower(c);
    }
    for (const Letter& l : kPolish) {
        uint8_t lo = byte_of(l.lower), up = byte_of(l.upper);
        polish_type[lo] = 0x08;
        polish_type[up] = 0x04;
        upper[lo] = up;
        lower[up] = lo;
    }
    for (int b = 0; b < 256; ++b) {
        int want = polish_type[size_t(b)];
        if (b < 128) {
            want = (std::isspace(b) ? 0x01 : 0) | (std::isdigit(b) ? 0x02 : 0) |
                   (std::isupper(b) ? 0x04 : 0) | (std::islower(b) ? 0x08 : 0) |
                   (std::isxdigit(b) && std::isalpha(b) ? 0x10 : 0) | (std::iscntrl(b) ? 0x20 : 0) |
                   (std::ispunct(b) ? 0x40 : 0) | (b == '_' ? 0x80 : 0);
        }
        EXPECT_EQ(CharTypeTab[b], want) << b;
        EXPECT_EQ(ToUpperTab[b], upper[size_t(b)]) << b;
        EXPECT_EQ(ToLowerTab[b], lower[size_t(b)]) << b;
    }
}

TEST(CharTables, OgonekMarksPolishLettersOfBothPages) {
    std::vector<uint32_t> letters;
    for (const Letter& l : kPolish) {
        letters.push_back(l.lower);
        letters.push_back(l.upper);
    }
    auto is_polish = [&](uint32_t cp) {
        return std::find(letters.begin(), letters.end(), cp) != letters.end();
    };
    int both = 0;
    for (int b = 0; b < 256; ++b) {
        int want = (b >= 0x80 && b < 252 && is_polish(ExMaz2Unicode(uint32_t(b))) ? 1 : 0) |
                   (b >= 0x80 && is_polish(cp1250_char(uint8_t(b))) ? 2 : 0);
        EXPECT_EQ(CharOgonekTab[b], want) << b;
        both += want == 3;
    }
    EXPECT_EQ(both, 4); // 8F 9C A3 A5
}

TEST(Collation, PolishLettersFollowTheirBaseLetter) {
    ASSERT_EQ(gExCharCmpTabSize, 256);
    // Every one-byte character sorted by ExMazStrCmp.
    std::vector<std::string> all;
    for (int b = 1; b < 252; ++b)
        all.push_back(std::string(1, char(b)));
    std::sort(all.begin(), all.end(), [](const std::string& x, const std::string& y) {
        return ExMazStrCmp(x.c_str(), y.c_str()) < 0;
    });
    // Expected: byte order, each Polish letter moved right after its base letter.
    std::vector<std::string> want;
    std::vector<uint8_t> moved;
    for (const Letter& l : kPolish) {
        moved.push_back(byte_of(l.lower));
        moved.push_back(byte_of(l.upper));
    }
    for (int b = 1; b < 252; ++b) {
        if (std::find(moved.begin(), moved.end(), uint8_t(b)) != moved.end())
            continue;
        want.push_back(std::string(1, char(b)));
        for (const Letter& l : kPolish) {
            if (l.base == b)
                want.push_back(maz(l.lower));
            if (l.base - 32 == b)
                want.push_back(maz(l.upper));
        }
    }
    EXPECT_EQ(all, want);

    EXPECT_LT(ExMazStrCmp("A", "\x8F"), 0); // A before Ą
    EXPECT_LT(ExMazStrCmp("\x8F", "B"), 0); // Ą before B
    EXPECT_LT(ExMazStrCmp("Z", "a"), 0);
    EXPECT_LT(ExMazStrCmp("\xA0", "\xA1"), 0);           // Ź before Ż
    EXPECT_LT(ExMazStrCmp("\xFB", enc(252).c_str()), 0); // a three-byte character sorts last
    EXPECT_LT(ExMazStrCmp(maz(0x416).c_str(), maz(0x417).c_str()), 0);
    EXPECT_EQ(ExMazStrCmp("abc", "abc"), 0);
    EXPECT_LT(ExMazStrCmp("ab", "abc"), 0);
}

// Comparison results by sign: a table of pairs, one column per function.
TEST(Comparison, CaseBlindAndCollatedResults) {
    const std::string a_ = "\x86", A_ = "\x8F"; // ą Ą
    struct Case {
        std::string a, b;
        int icmp, iscmp, mazicmp, asciiicmp;
    } cases[] = {
        {"A", "b", -1, -1, -1, -1},
        {"b", "A", 1, 1, 1, 1},
        {a_, A_, 0, 1, 0, -1}, // bytes from 0x80 up are not lowered by the ASCII form
        {"a", "A", 0, 1, 0, 0},
        {"ab", "AC", -1, -1, -1, -1},
        {"abc", "ABC", 0, 1, 0, 0},
        {"ab", "ABC", -1, -1, -1, -1},
        {"Zorva", "zORVA", 0, -1, 0, 0},
        {a_ + "x", "B", 1, -1, 1, 1},             // ą weighs less than b, its code value is higher
        {maz(0x416), maz(0x436), -1, -1, -1, -1}, // Ж ж: no case without case pairs
    };
    for (const Case& c : cases) {
        const char *x = c.a.c_str(), *y = c.b.c_str();
        EXPECT_EQ(sign(ExMazStrICmp(x, y)), c.icmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(ExMazStrNICmp(x, y, 100)), c.icmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(ExMazStrISCmp(x, y)), c.iscmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(MazStrICmp(x, y)), c.mazicmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(AsciiStrICmp(x, y)), c.asciiicmp) << c.a << " " << c.b;
    }
    // The case-blind result is the difference of the lowered code values.
    EXPECT_EQ(ExMazStrICmp("aB", "Ac"), 'b' - 'c');
    EXPECT_EQ(ExMazStrICmp("x", ""), 'x');
    // Limited forms.
    EXPECT_EQ(ExMazStrNCmp("abX", "abY", 2), 0);
    EXPECT_LT(ExMazStrNCmp("abX", "abY", 3), 0);
    EXPECT_EQ(ExMazStrNCmp("a", "b", 0), 0);
    EXPECT_EQ(ExMazStrNICmp("ABx", "aby", 2), 0);
    EXPECT_EQ(MazStrNICmp("\x8F"
                          "Bx",
                          "\x86"
                          "by",
                          2),
              0);
    EXPECT_NE(MazStrNICmp("\x8F"
                          "Bx",
                          "\x86"
                          "by",
                          3),
              0);
    EXPECT_EQ(AsciiStrNICmp("ABx", "aby", 2), 0);
    EXPECT_EQ(AsciiStrNICmp("ab", "ab", 10), 0);
    EXPECT_NE(AsciiStrNICmp("\x8F", "\x86", 1), 0);
}

// A scalar model of the two comparisons the block skipping speeds up.
int model_cmp(const std::string& a, const std::string& b, bool fold) {
    size_t i = 0, j = 0;
    for (;;) {
        auto next = [](const std::string& s, size_t& k, uint32_t& c) {
            uint8_t x = k < s.size() ? uint8_t(s[k]) : 0;
            if (x < 0xFC) {
                c = x;
                k += 1;
                return;
            }
            c = ExMazGetChar(s.c_str() + k, 0);
            k += 3;
        };
        uint32_t x, y;
        next(a, i, x);
        next(b, j, y);
        if (fold) {
            x = uint32_t(_ExMazToLower(int(x)));
            y = uint32_t(_ExMazToLower(int(y)));
            if (x != y || x == 0)
                return int(x) - int(y);
        } else if (x != y || x == 0) {
            auto w = [](uint32_t v) { return v < 256 ? ExCharCmpTab[v] : v; };
            return int(w(x)) - int(w(y));
        }
    }
}

// Texts placed so that they end right before an unmapped page: the block reads must not
// cross into it.
class PageEnd {
  public:
    PageEnd() {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        base_ = static_cast<char*>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + page, page, PROT_NONE);
        end_ = base_ + page;
        page_ = page;
    }
    ~PageEnd() { munmap(base_, 2 * page_); }
    // The text with its NUL as the last bytes of the page, minus `slack` bytes.
    const char* place(const std::string& s, size_t slack, size_t half) {
        char* at = end_ - half * (page_ / 2) - s.size() - 1 - slack;
        std::memcpy(at, s.c_str(), s.size() + 1);
        return at;
    }

  private:
    char* base_;
    char* end_;
    size_t page_;
};

std::string random_text(std::mt19937& rng, size_t n) {
    static const uint32_t letters[] = {'a', 'B', 'z', 0x105, 0x104, 0x17C, 0x416, 0x3B1, 'q'};
    std::string s;
    while (s.size() < n) {
        int kind = int(rng() % 10);
        if (kind < 7)
            s.push_back(char('a' + rng() % 4));
        else
            s += maz(letters[rng() % (sizeof letters / sizeof letters[0])]);
    }
    return s;
}

TEST(Comparison, BlockSkippingMatchesTheCharacterWalk) {
    std::mt19937 rng(11);
    PageEnd pages;
    for (int round = 0; round < 400; ++round) {
        std::string a = random_text(rng, rng() % 70);
        std::string b = a;
        // Change the case of some ASCII letters, then maybe one character.
        for (char& c : b)
            if (uint8_t(c) < 0x80 && rng() % 3 == 0)
                c = char(std::toupper(uint8_t(c)));
        if (!b.empty() && rng() % 2) {
            size_t at = rng() % b.size();
            if (uint8_t(b[at]) < 0x80)
                b[at] = char('a' + rng() % 26);
        }
        if (rng() % 4 == 0)
            b.resize(rng() % (b.size() + 1));
        size_t slack_a = rng() % 20, slack_b = rng() % 20;
        const char* pa = pages.place(a, slack_a, 0);
        const char* pb = pages.place(b, slack_b, 1);
        ASSERT_EQ(ExMazStrICmp(pa, pb), model_cmp(a, b, true)) << a << " | " << b;
        ASSERT_EQ(sign(ExMazStrCmp(pa, pb)), sign(model_cmp(a, b, false))) << a << " | " << b;
        ASSERT_EQ(ExMazStrCmp(pa, pb), model_cmp(a, b, false)) << a << " | " << b;
        ASSERT_EQ(ExMazStrNICmp(pa, pb, 1000), model_cmp(a, b, true)) << a << " | " << b;
    }
}

using InvalidText = chartypetest::Logged;

TEST_F(InvalidText, ComparisonsReadItAsTheEndAndLog) {
    const char* bad = "ab\xFC"
                      "A"; // a lead byte followed by a byte below 0x80
    EXPECT_EQ(ExMazStrCmp(bad, "ab"), 0);
    EXPECT_EQ(ExMazStrICmp(bad, "AB"), 0);
    EXPECT_LT(ExMazStrICmp(bad, "abc"), 0);
    EXPECT_EQ(ExMazStrNICmp(bad, "abc", 5), 0 - 'c'); // raw code values
    EXPECT_EQ(ExMazStrNCmp(bad, "ab", 5), 0);
    EXPECT_EQ(ExMazStrISCmp(bad, "ab"), 0);
    EXPECT_EQ(ExMazStrISCmp("ab", "a\xFD"), 0);
    EXPECT_EQ(MazStrICmp(bad, "ab"), -1);
    EXPECT_EQ(MazStrICmp("x", "\xFE\x41"), -1);
    EXPECT_EQ(chartypetest::texts(log, 1570), (V{"2 1 fc", "2 1 fc"}));
    EXPECT_EQ(chartypetest::texts(log, 1580), V{"2 1 fc"});
    EXPECT_EQ(chartypetest::texts(log, 1560), V{"2 1 fc"});
    EXPECT_EQ(chartypetest::texts(log, 1590), (V{"2 1 fc", "1 2 fd"}));
    EXPECT_EQ(chartypetest::texts(log, 1600), (V{"2 1 fc", "0 2 fe"}));
    // ExMazStrCmp writes no record.
    EXPECT_EQ(chartypetest::count(log), 8u);
}

TEST(Case, CharactersAndTexts) {
    EXPECT_EQ(_ExMazToUpper('a'), 'A');
    EXPECT_EQ(_ExMazToUpper(0x86), 0x8F);
    EXPECT_EQ(_ExMazToLower(0x8F), 0x86);
    EXPECT_EQ(_ExMazToUpper(0x436), 0x436); // no pairs: only the Mazovia page has case
    EXPECT_EQ(_ExMazToUpper(-5), -5);
    EXPECT_TRUE(ExMazIsUpperCase("AB\x8F"));
    EXPECT_FALSE(ExMazIsUpperCase("AB\x86"));
    EXPECT_TRUE(ExMazIsLowerCase("ab\x86"
                                 "1"));
    EXPECT_FALSE(ExMazIsLowerCase("aB"));
    EXPECT_TRUE(ExMazIsUpperCase("A\xFC"
                                 "a")); // the scan ends at the invalid sequence

    char t1[] = "aB\x86\x8F";
    EXPECT_EQ(AsciiStrUpr(t1), t1);
    EXPECT_STREQ(t1, "AB\x86\x8F");
    EXPECT_STREQ(AsciiStrLwr(t1), "ab\x86\x8F");
    std::string t2 = "aB\x86" + maz(0x436) + "c";
    EXPECT_EQ(MazStrUpr(t2.data()), "AB\x8F" + maz(0x436) + "C");
    EXPECT_EQ(MazStrLwr(t2.data()), "ab\x86" + maz(0x436) + "c");
    char t3[] = "ab\xFC"
                "Ab";
    EXPECT_STREQ(MazStrUpr(t3), "AB\xFC"
                                "Ab");
}

using CaseOfText = chartypetest::Logged;

TEST_F(CaseOfText, LowerUpperAndSwapWithoutPairs) {
    std::string s = "aB\x86\x8F" + maz(0x436) + "1";
    auto run = [&](int32_t (*f)(char*, const char*, int32_t), int32_t len) {
        int32_t n = f(nullptr, s.c_str(), len);
        std::string out(size_t(n), '\0');
        EXPECT_EQ(f(out.data(), s.c_str(), len), n);
        return out;
    };
    EXPECT_EQ(run(ExMazLowerCase, -1), "ab\x86\x86" + maz(0x436) + "1");
    EXPECT_EQ(run(ExMazUpperCase, -1), "AB\x8F\x8F" + maz(0x436) + "1");
    EXPECT_EQ(run(ExMazOtherCase, -1), "Ab\x8F\x86" + maz(0x436) + "1");
    EXPECT_EQ(run(ExMazUpperCase, 3), "AB\x8F");
    // A NUL ends the work even within the length; a cut character is logged.
    std::string with_nul = std::string("ab\0cd", 5);
    EXPECT_EQ(ExMazUpperCase(nullptr, with_nul.data(), 5), 2);
    EXPECT_EQ(run(ExMazUpperCase, 5), "AB\x8F\x8F");
    EXPECT_EQ(chartypetest::texts(log, 1520), (V{"2 5", "2 5"}));
}

// Installs tables and restores the built-in state afterwards.
class Installed : public chartypetest::Logged {
  protected:
    void SetUp() override {
        saved_ = ExCharCmpTab;
        saved_size_ = gExCharCmpTabSize;
    }
    void TearDown() override {
        SetCaseTables(0, nullptr, nullptr);
        ExCharCmpTab = saved_;
        gExCharCmpTabSize = saved_size_;
    }
    static CaseCharEntry entry(uint32_t code) { return {uint16_t(code), uint8_t(code >> 16), 0}; }
    int32_t install(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
        std::vector<CaseCharEntry> lo, up;
        for (auto [l, u] : pairs) {
            lo.push_back(entry(l));
            up.push_back(entry(u));
        }
        return SetCaseTables(int32_t(pairs.size()), lo.data(), up.data());
    }

  private:
    const uint16_t* saved_ = nullptr;
    int32_t saved_size_ = 0;
};

TEST_F(Installed, CasePairsReplaceTheMazoviaCase) {
    // Cyrillic pairs and one Polish pair (ą with its Unicode capital), given unsorted.
    ASSERT_EQ(install({{0x436, 0x416}, {0x86, 0x104}, {0x430, 0x410}, {0x3B1, 0x391}}), 0);
    EXPECT_EQ(_ExMazToUpper(0x436), 0x416);
    EXPECT_EQ(_ExMazToLower(0x410), 0x430);
    EXPECT_EQ(_ExMazToUpper(0x86), 0x104);
    // The Mazovia letters take their case from the pairs only, ASCII still from the tables.
    EXPECT_EQ(_ExMazToUpper(0x8D), 0x8D);
    EXPECT_EQ(_ExMazToLower(0x8F), 0x8F);
    EXPECT_EQ(_ExMazToUpper('q'), 'Q');
    EXPECT_EQ(_ExMazToUpper(0x437), 0x437);
    EXPECT_EQ(ExMazStrICmp(maz(0x436).c_str(), maz(0x416).c_str()), 0);
    EXPECT_TRUE(ExMazIsUpperCase(maz(0x416).c_str()));
    EXPECT_FALSE(ExMazIsUpperCase(maz(0x436).c_str()));
    // A character may change its length: ą is one byte, its capital here three.
    std::string s = "a\x86" + maz(0x430);
    int32_t n = ExMazUpperCase(nullptr, s.c_str(), -1);
    std::string out(size_t(n), '\0');
    ASSERT_EQ(ExMazUpperCase(out.data(), s.c_str(), -1), n);
    EXPECT_EQ(out, "A" + enc(0x104) + maz(0x410));
    EXPECT_EQ(ExMazStrStrIPos(("xy" + maz(0x416) + maz(0x410)).c_str(),
                              (maz(0x436) + maz(0x430)).c_str()),
              2);

    // Values beyond 16 bits keep their high byte.
    ASSERT_EQ(install({{0x1F0, 0x20180}}), 0);
    EXPECT_EQ(_ExMazToUpper(0x1F0), 0x20180);
    EXPECT_EQ(_ExMazToUpper(0x86), 0x86); // the earlier pairs are gone

    // Removing the pairs brings back the byte tables for the whole page.
    ASSERT_EQ(SetCaseTables(0, nullptr, nullptr), 0);
    EXPECT_EQ(_ExMazToUpper(0x86), 0x8F);
    EXPECT_EQ(_ExMazToUpper(0x1F0), 0x1F0);
    EXPECT_EQ(chartypetest::count(log), 0u);
}

TEST_F(Installed, RefusedCasePairsKeepThePreviousOnes) {
    ASSERT_EQ(install({{0x436, 0x416}}), 0);
    EXPECT_EQ(install({{0x436, 0x416}, {'a', 0x100}}), 2);   // below 128
    EXPECT_EQ(install({{0x430, 0x410}, {0x410, 0x411}}), 3); // both lower and upper
    EXPECT_EQ(install({{0x430, 0x410}, {0x430, 0x411}}), 4); // twice a lower form
    EXPECT_EQ(install({{0x430, 0x410}, {0x431, 0x410}}), 4); // twice an upper form
    EXPECT_EQ(_ExMazToUpper(0x436), 0x416);
    EXPECT_EQ(_ExMazToUpper(0x430), 0x430);
    EXPECT_EQ(chartypetest::texts(log, 1684), V{"97"});
    EXPECT_EQ(chartypetest::texts(log, 1688), V{"1040"});
    EXPECT_EQ(chartypetest::texts(log, 1692), (V{"1072", "1040"}));
}

TEST_F(Installed, CollationTableReplacesTheOrder) {
    // Reverse order of the first 300 code values.
    std::vector<uint16_t> w(300);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = uint16_t(299 - i);
    ASSERT_EQ(SetCollationTable(w.data(), 300), 0);
    EXPECT_EQ(gExCharCmpTabSize, 300);
    EXPECT_NE(ExCharCmpTab, w.data()); // a copy
    EXPECT_GT(ExMazStrCmp("a", "b"), 0);
    EXPECT_GT(ExMazStrCmp("a", enc(299).c_str()), 0);
    EXPECT_LT(ExMazStrCmp(enc(299).c_str(), enc(300).c_str()), 0); // 300 weighs itself
    // A second table replaces (and frees) the first.
    w[0] = 1000;
    ASSERT_EQ(SetCollationTable(w.data(), 256), 0);
    EXPECT_EQ(gExCharCmpTabSize, 256);

    EXPECT_NE(SetCollationTable(w.data(), 255), 0);
    w[1] = w[2];
    EXPECT_NE(SetCollationTable(w.data(), 256), 0);
    EXPECT_EQ(gExCharCmpTabSize, 256);
    EXPECT_EQ(ExCharCmpTab[0], 1000);
    EXPECT_EQ(chartypetest::texts(log, 1660), V{"255"});
    EXPECT_EQ(chartypetest::texts(log, 1664), V{"2 297"});
}

TEST(Search, BytePositionsAndCounts) {
    struct Case {
        std::string text, pattern;
        int32_t pos, chars;
    } cases[] = {
        {"hello world", "o w", 4, 4},
        {"hello", "", 0, 0},
        {"hello", "xyz", 5, 5},
        {"", "a", 0, 0},
        {"aaab", "aab", 1, 1},
        {enc(0x416) + "ab" + enc(0x416) + "cd", enc(0x416) + "c", 5, 3},
        // The pattern's bytes inside a three-byte character are not an occurrence.
        {"x" + enc(0x141) + "A", std::string(1, enc(0x141)[1]), 5, 3},
        {std::string(40, 'z') + "needle", "needle", 40, 40},
        {std::string(40, 'n') + "needle", "needle", 40, 40},
    };
    for (const Case& c : cases) {
        int32_t chars = -1;
        EXPECT_EQ(ExMazStrStrPos(c.text.c_str(), c.pattern.c_str(), &chars), c.pos) << c.text;
        EXPECT_EQ(chars, c.chars) << c.text;
        char* p = ExMazStrStr(c.text.c_str(), c.pattern.c_str());
        if (c.pattern.empty())
            EXPECT_EQ(p, c.text.c_str());
        else if (c.pos == int32_t(c.text.size()))
            EXPECT_EQ(p, nullptr);
        else
            EXPECT_EQ(p, c.text.c_str() + c.pos);
    }
}

TEST(Search, ByteSearchMatchesAModelNearPageEnds) {
    std::mt19937 rng(5);
    PageEnd pages;
    for (int round = 0; round < 600; ++round) {
        std::string text = random_text(rng, rng() % 60);
        std::string pattern;
        if (!text.empty() && rng() % 2) {
            // A piece of the text, taken at a character start.
            size_t at = 0, n = rng() % text.size();
            for (size_t k = 0; k < n;)
                k += uint8_t(text[k]) >= 0xFC ? 3 : 1, at = k;
            if (at < text.size()) {
                size_t len = 1 + rng() % 4;
                size_t end = at;
                for (size_t k = 0; k < len && end < text.size(); ++k)
                    end += uint8_t(text[end]) >= 0xFC ? 3 : 1;
                pattern = text.substr(at, end - at);
            }
        } else {
            pattern = random_text(rng, 1 + rng() % 3);
        }
        // Model: the first character start where the bytes match.
        int32_t want = int32_t(text.size()), want_chars = 0, chars = 0;
        for (size_t k = 0; k < text.size(); ++chars) {
            if (!pattern.empty() && text.compare(k, pattern.size(), pattern) == 0) {
                want = int32_t(k);
                break;
            }
            k += uint8_t(text[k]) >= 0xFC ? 3 : 1;
        }
        want_chars = chars;
        if (pattern.empty())
            want = want_chars = 0;
        const char* t = pages.place(text, rng() % 20, 0);
        int32_t got_chars = -1;
        ASSERT_EQ(ExMazStrStrPos(t, pattern.c_str(), &got_chars), want) << text << " / " << pattern;
        ASSERT_EQ(got_chars, want_chars) << text << " / " << pattern;
    }
}

TEST(Search, CaseBlindCharacterAndSet) {
    EXPECT_EQ(ExMazStrStrIPos("xAbc", "ab"), 1);
    EXPECT_EQ(ExMazStrStrIPos("abc", "d"), 3);
    EXPECT_EQ(ExMazStrStrIPos("abc", ""), 0);
    EXPECT_EQ(ExMazStrStrIPos("za\x8F"
                              "CDEFG",
                              "A\x86"
                              "cdefg"),
              1);
    EXPECT_EQ(ExMazStrStrIPos(("q" + maz(0x416) + "Ab").c_str(), "aB"), 4);
    const char* t = "xxABC";
    EXPECT_EQ(ExMazStrStrI(t, "abc"), t + 2);
    EXPECT_EQ(ExMazStrStrI(t, "abd"), nullptr);
    EXPECT_EQ(ExMazStrStrI(t, ""), t);

    std::string s = "ab" + enc(0x416) + "c";
    EXPECT_EQ(ExMazStrChr(s.c_str(), 0x416), s.c_str() + 2);
    EXPECT_EQ(ExMazStrChr(s.c_str(), 'c'), s.c_str() + 5);
    EXPECT_EQ(ExMazStrChr(s.c_str(), 0), nullptr);
    EXPECT_EQ(ExMazStrChr(s.c_str(), 'z'), nullptr);
    // A byte inside a three-byte character is no character of its own.
    EXPECT_EQ(ExMazStrChr(s.c_str(), uint8_t(enc(0x416)[2])), nullptr);
    const int set[] = {'z', 0x416, 0};
    EXPECT_EQ(ExMazStrPBrk(s.c_str(), set), s.c_str() + 2);
    const int none[] = {'z', 0};
    EXPECT_EQ(ExMazStrPBrk(s.c_str(), none), nullptr);
}

TEST_F(InvalidText, SearchesStopAtItAndLog) {
    std::string t = "abc\xFD"
                    "Axyz";
    int32_t chars = -1;
    EXPECT_EQ(ExMazStrStrPos(t.c_str(), "xyz", &chars), 8); // the offset of the NUL
    EXPECT_EQ(chars, 3);
    EXPECT_EQ(ExMazStrStrPos(t.c_str(), "bc", &chars), 1); // found before it
    EXPECT_EQ(ExMazStrStrPos("abc",
                             "\xFC"
                             "a",
                             &chars),
              3);
    EXPECT_EQ(chars, 3);
    EXPECT_EQ(ExMazStrStrIPos(t.c_str(), "XYZ"), 8);
    EXPECT_EQ(ExMazStrStrIPos("abc", "b\xFC"), 3);
    EXPECT_EQ(ExMazStrStr(t.c_str(), "xyz"), nullptr);
    EXPECT_EQ(ExMazStrChr(t.c_str(), 'x'), nullptr);
    EXPECT_EQ(chartypetest::texts(log, 1630), (V{"3 1 fd", "0 2 fc", "3 1 fd"}));
    EXPECT_EQ(chartypetest::texts(log, 1640), (V{"3 1 fd", "1 2 fc"}));
}

TEST_F(InvalidText, CharacterAtAnOffset) {
    std::string s = "a" + enc(0x416) + "b"; // Ж at bytes 1-3
    const std::string zh = enc(0x416), ze = enc(0x417);
    auto w = [](uint32_t v) { return v < 256 ? int(ExCharCmpTab[v]) : int(v); };
    // An ASCII byte at the offset against t's first character.
    EXPECT_EQ(ExMazStrAtOffsetCharCmp(s.c_str(), 0, "b"), w('a') - w('b'));
    EXPECT_EQ(ExMazStrAtOffsetCharCmp(s.c_str(), 4, zh.c_str()), w('b') - w(0x416));
    // A three-byte character at the offset against an ASCII t.
    EXPECT_EQ(ExMazStrAtOffsetCharCmp(s.c_str(), 1, "a"), w(0x416) - w('a'));
    // t written over the character from its start, its second and its third byte on.
    EXPECT_EQ(ExMazStrAtOffsetCharCmp(s.c_str(), 1, ze.c_str()), 0x416 - 0x417);
    std::string tail = ze.substr(1);
    EXPECT_EQ(ExMazStrAtOffsetCharCmp(s.c_str(), 2, tail.c_str()), 0x416 - 0x417);
    tail = ze.substr(2);
    EXPECT_EQ(ExMazStrAtOffsetCharCmp(s.c_str(), 3, tail.c_str()), 0x416 - 0x417);
    EXPECT_EQ(ExMazStrAtOffsetCharCmp(s.c_str(), 3, zh.substr(2).c_str()), 0);
    // A one-byte Mazovia character at the offset.
    EXPECT_EQ(ExMazStrAtOffsetCharCmp("x\x86", 1, "\x8F"), w(0x86) - w(0x8F));
    EXPECT_EQ(chartypetest::count(log), 0u);
}

} // namespace
