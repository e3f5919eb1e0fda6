// Pattern string comparison: wildcard runs and backtracking, sets, invalid patterns, the cache.
#include "basekit/pattern_cmp.h"

#include "basekit/diag_log_testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string pattern;
    std::string text;
    int expected;
};

const std::string kBox = "\xFC\xC8\x84"; // code 0x2500

void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(CompareRString(c.text.c_str(), c.pattern.c_str()), c.expected)
            << "pattern [" << c.pattern << "] text [" << c.text << "]";
        RStringNode* cache = nullptr;
        EXPECT_EQ(CompareRStringEx(c.text.c_str(), c.pattern.c_str(), &cache), c.expected)
            << "pattern [" << c.pattern << "] text [" << c.text << "] with a cache";
        CompareRStringExFree(&cache);
    }
}

TEST(CompareRString, WildcardRuns) {
    expect_cases({
        {"", "", 1},
        {"*", "", 1},
        {"?", "", 0},
        {"", "a", 0},
        {"a*b", "ab", 1},
        {"a*b", "axb", 1},
        {"a*b", "axbxb", 1},
        {"a*b", "axbx", 0},
        {"*x", "axbx", 1}, // past the first x
        {"*x", "axbxy", 0},
        {"a?c", "abc", 1},
        {"a?c", "ac", 0},
        {"a??*c", "abbc", 1},
        {"a??*c", "abbbc", 1},
        {"a??*c", "abc", 0},
        {"a?*?c", "abbc", 1}, // one run, whatever the order
        {"*?x", "axx", 1},
        {"*?x", "x", 0},
        {"??", "a" + kBox, 1},
        {"*ab*ab", "xabyab", 1},
        {"*aab*", "xaaab", 1},
        {"*abac", "ababac", 1},
        {"a*[bc]*d", "axxcyd", 1},
        {"a*[bc]*d", "axxyd", 0},
        {"a*?", "a", 0},
        {"a*?", "ab", 1},
        {"*", "anything", 1},
        {"\\*x", "*x", 1},
        {"\\*x", "ax", 0},
        {"a\\", "a", 1}, // a final backslash is dropped
        // Many runs before a part that is not there: answered without trying every way of
        // placing the runs.
        {"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), 0},
        {"*a*a*a*a*a*a*a*a*a*a*a*a*[bc]", std::string(200, 'a'), 0},
        {"*a*a*a*a*a*a*a*a*a*a*a*a*?b", std::string(200, 'a') + "b", 1},
        {"*a?*a*c", "xaxxaxc", 1},
        {"*ab*?c*d", "abxcab?cd", 1},
    });
}

TEST(CompareRString, Sets) {
    expect_cases({
        {"[a-c]1", "b1", 1},
        {"[a-c]1", "d1", 0},
        {"[abc]", "c", 1},
        {"[a\\-c]", "-", 1},
        {"[\\]]", "]", 1},
        {"[*?]", "?", 1},
        {"a\\]b", "a]b", 1},
        {"[" + kBox + "]", kBox, 1},
        {"[" + kBox + "]", "a", 0},
        {"[A]", "\xC1", 0}, // the Mazovia character of code 193 is not A
        {"[A]", "a", 0},     // exact: no case folding
        {"[a-\xFC\x80\x84]", "z", 1},         // a range reaching code 256
        {"[a-\xFC\x80\x84]", "\xFB", 1},
        {"[a-\xFC\x80\x84]", "\xFC\x80\x84", 1},
        {"[a-\xFC\x80\x84]", "\xFC\x80\x85", 0},
        {"[a-\xFC\x80\x84]", "A", 0},
        {"[\xFF\xFF\xFF]", "\xFB", 0}, // a code above 0xFFFF does not stand for a low one
        {"[\xFC\x80\x80-\xFF\xFF\xFF]", "\xFF\xFE\x81", 1},
        {"[\xFC\x80\x80-\xFF\xFF\xFF]", "\x7F", 0},
    });
}

class CompareRStringLogged : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};

    bool logged(const std::string& text) const {
        for (const std::string& r : log.records())
            if (logtest::body(r).compare(0, text.size(), text) == 0)
                return true;
        return false;
    }
};

TEST_F(CompareRStringLogged, InvalidPatterns) {
    struct {
        const char* pattern;
        const char* record;
    } cases[] = {
        {"[c-a]", "strwrstr(177)"},
        {"[]", "strwrstr(183)"},
        {"a]", "strwrstr(131)"},
        {"[abc", "strwrstr(189)"},
        {"[ab\\", "strwrstr(189)"},
        {"[-a]", "strwrstr(164)"},
        {"[a[]", "strwrstr(164)"},
        {"[a-]", "strwrstr(171)"},
        {"[a--]", "strwrstr(171)"},
        {"[a-[]", "strwrstr(171)"},
        {"a\xFC" "b", "strwrstr(118)"},
        {"[\xFC]", "strwrstr(118)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareRString("a", c.pattern), 0) << c.pattern;
        EXPECT_EQ(CompareRString("", c.pattern), 0) << c.pattern;
        EXPECT_TRUE(logged(c.record)) << c.pattern;
        RStringNode* cache = nullptr;
        EXPECT_EQ(CompareRStringEx("a", c.pattern, &cache), 0) << c.pattern;
        EXPECT_EQ(cache, nullptr) << "an invalid pattern is not cached";
    }
}

TEST_F(CompareRStringLogged, InvalidTextEndsTheLiteralSearch) {
    EXPECT_EQ(CompareRString("ab\xFC" "a", "*b"), 0);
    EXPECT_TRUE(logged("strwrstr(305)"));
    EXPECT_EQ(CompareRString("ab\xFC" "a", "a*"), 1); // nothing steps over it
    EXPECT_EQ(CompareRString("\xFC" "a", "?a"), 0);
}

TEST(CompareRStringEx, KeepsTheFirstPattern) {
    RStringNode* cache = nullptr;
    EXPECT_EQ(CompareRStringEx("abc", "a*", &cache), 1);
    ASSERT_NE(cache, nullptr);
    RStringNode* kept = cache;
    EXPECT_EQ(CompareRStringEx("xyz", "x*", &cache), 0); // still a*
    EXPECT_EQ(CompareRStringEx("axbxb", nullptr, &cache), 1);
    EXPECT_EQ(cache, kept);
    CompareRStringExFree(&cache);
    EXPECT_EQ(cache, nullptr);
    CompareRStringExFree(&cache);
    EXPECT_EQ(CompareRStringEx("xyz", "x*", &cache), 1);
    CompareRStringExFree(&cache);
}

} // namespace
