// Wildcard masks: the mask language, set quirks, the nesting limit, the mask comparison.
#include "basekit/wildmask.h"

#include "basekit/pattern_fold.h"
#include "basekit/pattern_fold_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct MaskCase {
    const char* mask;
    const char* name;
    int with_case;
    int without_case;
};

void expect_cases(const MaskCase* begin, const MaskCase* end) {
    for (const MaskCase* c = begin; c != end; ++c) {
        EXPECT_EQ(TstMskCase(c->mask, c->name), c->with_case)
            << "mask [" << c->mask << "] name [" << c->name << "]";
        EXPECT_EQ(TstMskNoCase(c->mask, c->name), c->without_case)
            << "mask [" << c->mask << "] name [" << c->name << "]";
    }
}

TEST(TstMsk, MaskLanguage) {
    const MaskCase cases[] = {
        {"*", "", 1, 1},
        {"*", "anything", 1, 1},
        {"", "", 1, 1},
        {"", "a", 0, 0},
        {"a*", "a", 1, 1},
        {"a**", "a", 1, 1},
        {"a*", "abc", 1, 1},
        {"a**", "abc", 1, 1},
        {"*.txt", "x.txt", 1, 1},
        {"*.txt", ".txt", 1, 1},
        {"*.txt", "x.txt1", 0, 0},
        {"*.txt", "a.txt.txt", 1, 1},
        {"a?c", "abc", 1, 1},
        {"a?c", "ac", 0, 0},
        {"a?c", "abbc", 0, 0},
        {"a*b*c", "aXbYbZc", 1, 1},
        {"a*b*c", "aXbYbZ", 0, 0},
        {"\\*", "*", 1, 1},
        {"\\*", "x", 0, 0},
        {"\\?", "x", 0, 0},
        {"\\\\", "\\", 1, 1},
        {"\\a", "a", 1, 1},
        {"a\\", "a", 0, 0}, // nothing after the backslash: it matches no character
        {"a\\", "ab", 0, 0},
        {"ABC", "abc", 0, 1},
        {"abc", "ABC", 0, 1},
        {"[A-C]", "b", 0, 1},
        {"[a-c]", "B", 0, 1},
        {"*B", "xb", 0, 1},
        {"x*", "X", 0, 1},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(TstMsk, SetQuirks) {
    const MaskCase cases[] = {
        {"[a-c]x", "bx", 1, 1},
        {"[a-c]x", "dx", 0, 0},
        {"[-a]", "-", 1, 1}, // "-" first is a member
        {"[-a]", "a", 1, 1},
        {"[a-]", "-", 1, 1}, // "-" before "]" is a member
        {"[a-]", "a", 1, 1},
        {"[a-]", "b", 0, 0},
        {"[]", "]", 0, 0}, // an empty set matches nothing
        {"[]", "", 0, 0},
        {"[]]", "]", 0, 0}, // the empty set, then a plain "]"
        {"[\\]]", "]", 1, 1},
        {"[\\-]", "-", 1, 1},
        {"[\\\\]", "\\", 1, 1},
        {"[!a]", "!", 1, 1}, // no negation
        {"[!a]", "b", 0, 0},
        {"[^a]", "^", 1, 1},
        {"[c-a]", "b", 0, 0}, // a range that runs downwards holds nothing
        {"[a-c-e]", "d", 1, 1}, // the second range starts at the first one's bound
        {"[ab-d]", "c", 1, 1},
        {"[a-\\]x", "\\x", 0, 1}, // "\" after "-" is the bound itself: a-\ is empty, A-\ not
        {"[A-\\]x", "Bx", 1, 1},  // A-\ holds B; the set closes at the first "]"
        {"[A-\\]x", "Ax", 1, 1},  // the same set whichever member matches
        {"[\\!-#]", "\"", 1, 1},  // an escaped member as the lower bound of a range
        {"[abc", "a", 1, 1},      // unclosed: a member matched before the end
        {"[abc", "d", 0, 0},
        {"[a-", "-", 1, 1},
        {"[a-", "b", 0, 0},
        {"[*]", "*", 1, 1},
        {"[*]", "x", 0, 0},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(TstMsk, ThreeByteCharacters) {
    // Code 0x2500 (box drawing): 0x2500 - 252 = 9220 = 0 << 14 | 72 << 7 | 4; 0x2502 beside it.
    const std::string box = "\xFC\xC8\x84", box2 = "\xFC\xC8\x86";
    struct {
        std::string mask, name;
        int expected;
    } cases[] = {
        {"?", box, 1},
        {"a?b", "a" + box + "b", 1},
        {"??", box, 0},
        {"[\xFC\xC8\x80-\xFC\xC8\x90]", box, 1},
        {"[\xFC\xC8\x80-\xFC\xC8\x90]", "a", 0},
        {"[a-\xFC\xC8\x85]", box2, 0},
        {"*" + box2, "xy" + box + box2, 1},
        {box, box2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TstMskCase(c.mask.c_str(), c.name.c_str()), c.expected) << c.mask;
        EXPECT_EQ(TstMskNoCase(c.mask.c_str(), c.name.c_str()), c.expected) << c.mask;
    }
}

// Polish letters of the Mazovia page fold by the byte table; installed case pairs reach
// characters beyond it, whatever their length in bytes.
TEST(TstMsk, CaseOfLettersBeyondAscii) {
    const MaskCase letters[] = {
        {"\x86", "\x8F", 0, 1},          // ą / Ą
        {"\x8F*", "\x86" "bc", 0, 1},
        {"[\x86]", "\x8F", 0, 1},
        {"[\x8F-\x90]", "\x91", 0, 1}, // Ą-Ę holds ę folded
        {"\x86", "a", 0, 0},
        {"\x81", "\x9A", 0, 0}, // ü and Ü of the page are no letters here
    };
    expect_cases(std::begin(letters), std::end(letters));

    const std::string box = "\xFC\xC8\x84", box2 = "\xFC\xC8\x86"; // codes 0x2500, 0x2502
    EXPECT_EQ(TstMskNoCase(box.c_str(), box2.c_str()), 0);
    {
        // 0x2502 lower case of 0x2500; ą (one byte) lower case of code 0x2510 (three bytes).
        patterntest::CasePairs pairs({{0x2502, 0x2500}, {0x86, 0x2510}});
        EXPECT_EQ(TstMskNoCase(box.c_str(), box2.c_str()), 1);
        EXPECT_EQ(TstMskNoCase(("a" + box2 + "*").c_str(), ("A" + box + "x").c_str()), 1);
        EXPECT_EQ(TstMskNoCase("\x86", "\xFC\xC8\x94"), 1);
        EXPECT_EQ(TstMskNoCase("\x86", "\x8F"), 0); // with pairs, the pairs alone count
        EXPECT_EQ(TstMskMskNoCase(box.c_str(), box2.c_str()), 1);
        EXPECT_EQ(TstMskCase(box.c_str(), box2.c_str()), 0);
    }
    EXPECT_EQ(TstMskNoCase(box.c_str(), box2.c_str()), 0);
}

// A mask element of the random test and what it takes: a run, or one character within [lo, hi].
struct Element {
    const char* text;
    bool run;
    uint32_t lo, hi;
};

uint32_t code_of(const std::string& ch) {
    auto b = [&](size_t k) { return uint32_t(uint8_t(ch[k])); };
    return ch.size() == 3 ? 252 + ((b(0) & 3) << 14) + ((b(1) & 0x7F) << 7) + (b(2) & 0x7F) : b(0);
}

bool reference(const std::vector<Element>& m, size_t i, const std::vector<uint32_t>& n, size_t j,
               bool fold) {
    if (i == m.size())
        return j == n.size();
    if (m[i].run) {
        for (size_t k = j; k <= n.size(); ++k)
            if (reference(m, i + 1, n, k, fold))
                return true;
        return false;
    }
    if (j == n.size())
        return false;
    auto f = [&](uint32_t c) { return fold ? basekit::pattern::fold_upper(c) : c; };
    bool hit = (m[i].lo <= n[j] && n[j] <= m[i].hi) ||
               (f(m[i].lo) <= f(n[j]) && f(n[j]) <= f(m[i].hi));
    return hit && reference(m, i + 1, n, j + 1, fold);
}

// Random masks and valid names against a plain recursive matcher.
TEST(TstMsk, AgreesWithThePlainMatcher) {
    const uint32_t kAll = 0xFFFF;
    const Element elements[] = {
        {"a", false, 'a', 'a'},      {"b", false, 'b', 'b'},    {"A", false, 'A', 'A'},
        {"?", false, 0, kAll},       {"*", true, 0, 0},         {"**", true, 0, 0},
        {"[ab]", false, 'a', 'b'}, // adjacent codes: the members as one range
        {"[a-c]", false, 'a', 'c'},
        {"\\*", false, '*', '*'},
        {"\x86", false, 0x86, 0x86}, {"\xFC\xC8\x84", false, 0x2500, 0x2500},
    };
    const char* chars[] = {"a", "b", "B", "c", "*", "\x86", "\x8F", "\xFC\xC8\x84"};
    std::mt19937 rng(99);
    for (int round = 0; round < 4000; ++round) {
        std::string mask, name;
        std::vector<Element> m;
        std::vector<uint32_t> n;
        for (int k = int(rng() % 7); k > 0; --k) {
            const Element& e = elements[rng() % std::size(elements)];
            mask += e.text;
            m.push_back(e);
        }
        for (int k = int(rng() % 9); k > 0; --k) {
            std::string ch = chars[rng() % std::size(chars)];
            name += ch;
            n.push_back(code_of(ch));
        }
        // Rows of runs act as one.
        std::vector<Element> merged;
        for (const Element& e : m)
            if (!(e.run && !merged.empty() && merged.back().run))
                merged.push_back(e);
        for (bool fold : {false, true}) {
            int got = fold ? TstMskNoCase(mask.c_str(), name.c_str())
                           : TstMskCase(mask.c_str(), name.c_str());
            ASSERT_EQ(got, int(reference(merged, 0, n, 0, fold)))
                << "mask [" << mask << "] name [" << name << "] fold " << fold;
        }
    }
}

// A mask of n groups "*a" on a name of n letters a needs n nested levels.
TEST(TstMsk, NestingLimit) {
    struct {
        int groups;
        const char* tail; // after the groups
        int letters;
        int expected;
    } cases[] = {
        {63, "", 63, 1},
        {64, "", 64, 0}, // the last group would need a 65th level
        {70, "", 70, 0},
        {63, "*", 70, 1}, // a final star needs no level of its own
        {64, "", 70, 0},
        {10, "", 70, 1},
    };
    for (const auto& c : cases) {
        std::string mask, name(size_t(c.letters), 'a');
        for (int i = 0; i < c.groups; ++i)
            mask += "*a";
        mask += c.tail;
        EXPECT_EQ(TstMskCase(mask.c_str(), name.c_str()), c.expected) << c.groups;
        EXPECT_EQ(TstMskNoCase(mask.c_str(), name.c_str()), c.expected) << c.groups;
    }
}

// Many star runs before a rest that fails short of the name's end (a set that holds nothing,
// an invalid character, a letter the name lacks) are not placed in every possible way: each
// answer comes at once instead of after an exponential search.
TEST(TstMsk, StarRunsBeforeAFailingRestAreNotRetried) {
    std::string stars;
    for (int i = 0; i < 40; ++i)
        stars += "*?";
    const std::string name(60, 'a');
    for (const char* rest : {"[]", "\xFC", "b*"}) {
        const std::string mask = stars + rest;
        EXPECT_EQ(TstMskCase(mask.c_str(), name.c_str()), 0) << rest;
        EXPECT_EQ(TstMskNoCase(mask.c_str(), name.c_str()), 0) << rest;
    }
    EXPECT_EQ(TstMskCase((stars + "a").c_str(), name.c_str()), 1);
    EXPECT_EQ(TstMskNoCase((stars + "A*").c_str(), (name + "\xFC").c_str()), 0);
    EXPECT_EQ(TstMskNoCase((stars + "A?").c_str(), (name + "\xFC").c_str()), 1);

    // Long names with an invalid character, where no star run can be given up early: within
    // the remembered bytes, and beyond them, where the count of attempts ends the search.
    for (std::size_t length : {1400, 6000}) {
        const std::string long_name = std::string(length, 'a') + "\xFC";
        EXPECT_EQ(TstMskCase("*?**?*\\b\xFF[", long_name.c_str()), 0) << length;
        EXPECT_EQ(TstMskNoCase("*?*a*?*b", long_name.c_str()), 0) << length;
        EXPECT_EQ(TstMskNoCase("*?*a*?*?", long_name.c_str()), 1) << length;
    }
    // An invalid character inside the name makes a star run end there and the mask go on in
    // the same place: the same rest is then reached at several nesting levels.
    const std::string split = std::string(80, 'a') + "\xFC" + std::string(80, 'b');
    for (int k = 0; k < 2; ++k) {
        const std::string runs = k ? "*??*?*?**?*??*?*?**?*" : "*?*?*?*?*?*?*?*?*?*?*?*?";
        EXPECT_EQ(TstMskCase((runs + "\xFF\xFF\xFF\\").c_str(), split.c_str()), 0) << k;
        EXPECT_EQ(TstMskCase((runs + "c").c_str(), split.c_str()), 0) << k;
        EXPECT_EQ(TstMskCase((runs + "b").c_str(), split.c_str()), 1) << k; // a "?" takes it
    }
}

// A lead byte without its continuation bytes counts as one character but never carries a
// step past the terminating NUL (the address checker sees any read beyond it).
TEST(TstMsk, InvalidCharactersEndAtTheTerminator) {
    struct {
        std::string mask, name;
        int expected;
        int as_masks; // TstMskMskCase of the two
    } cases[] = {
        {"a?", "a\xFC", 1, 1},
        {"a?", "a\xFC\x80", 1, 1},
        {"a??", "a\xFC\x80", 0, 0},
        {"a*", "a\xFC", 0, 1}, // a star stops at an invalid character
        {"a\xFC", "a\xFC", 1, 1},
        {"[\xFC]", "\xFC", 0, 0}, // an invalid member never matches
        {"[a\xFC", "a", 1, 1},
        {"[\xFC", "x", 0, 0},
        {"\\\xFC", "\xFC", 1, 0},
    };
    for (const auto& c : cases) {
        // Exact-size copies, so a read past the NUL leaves the block.
        std::unique_ptr<char[]> mask(new char[c.mask.size() + 1]);
        std::unique_ptr<char[]> name(new char[c.name.size() + 1]);
        std::memcpy(mask.get(), c.mask.c_str(), c.mask.size() + 1);
        std::memcpy(name.get(), c.name.c_str(), c.name.size() + 1);
        EXPECT_EQ(TstMskCase(mask.get(), name.get()), c.expected) << c.mask;
        EXPECT_EQ(TstMskNoCase(mask.get(), name.get()), c.expected) << c.mask;
        EXPECT_EQ(TstMskMskCase(mask.get(), name.get()), c.as_masks) << c.mask;
    }
}

TEST(TstMskMsk, Compatibility) {
    struct {
        const char* a;
        const char* b;
        int with_case;
        int without_case;
    } cases[] = {
        {"a?c", "abc", 1, 1},
        {"abc", "abd", 0, 0},
        {"abc", "abc", 1, 1},
        {"abc", "ab", 0, 0},
        {"[a-c]x", "[b-d]x", 1, 1},
        {"[a-b]x", "[c-d]x", 0, 0},
        {"[a-c]x", "bx", 1, 1},
        {"[a-c]x", "dx", 0, 0},
        {"dx", "[a-c]x", 0, 0},
        {"ab*", "ab", 1, 1},
        {"ab", "ab*", 1, 1},
        {"*x", "abx", 1, 1},
        {"abx", "*x", 1, 1},
        {"*x", "aby", 0, 0},
        {"a*", "b*", 0, 0},
        {"a*z", "a*y*z", 1, 1},
        {"?", "[a]", 1, 1},
        {"[]", "a", 0, 0},
        {"ABC", "abc", 0, 1},
        {"[A-C]", "b", 0, 1},
        {"[a-b]", "[B-C]", 0, 1},
        {"[A-\\]]", "]", 1, 1}, // in the comparison a "\" after "-" escapes the bound
        {"[A-\\]]", "^", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TstMskMskCase(c.a, c.b), c.with_case) << c.a << " / " << c.b;
        EXPECT_EQ(TstMskMskNoCase(c.a, c.b), c.without_case) << c.a << " / " << c.b;
    }
}

} // namespace
