// LIKE matcher: the compiled form, malformed forms, and matching of texts fed in pieces of
// every size against a plain recursive matcher.
#include "basekit/like_match.h"

#include "basekit/diag_log_testing.h"
#include "basekit/like_match_internal.h"
#include "basekit/pattern_fold.h"
#include "basekit/pattern_fold_testing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes compile(const std::string& pattern, int flags = 0, const LikeSyntax* syntax = nullptr) {
    int n = StrLikeCompile(nullptr, pattern.data(), int(pattern.size()), flags, syntax);
    Bytes out(size_t(n) + 4, 0xEE);
    EXPECT_EQ(StrLikeCompile(out.data(), pattern.data(), int(pattern.size()), flags, syntax), n);
    for (size_t i = size_t(n); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "written past the measured size";
    out.resize(size_t(n));
    return out;
}

// The characters of a text: a lead byte 0xFC-0xFF with two bytes of bit 7 after it is one
// character, every other byte is one.
std::vector<std::string> characters(const std::string& t) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size();) {
        auto b = [&](size_t k) { return uint8_t(t[k]); };
        size_t n = b(i) >= 0xFC && i + 2 < t.size() && b(i + 1) >= 0x80 && b(i + 2) >= 0x80 ? 3 : 1;
        out.push_back(t.substr(i, n));
        i += n;
    }
    return out;
}

uint32_t code_of(const std::string& ch) {
    auto b = [&](size_t k) { return uint32_t(uint8_t(ch[k])); };
    if (ch.size() == 3)
        return 252 + ((b(0) & 3) << 14) + ((b(1) & 0x7F) << 7) + (b(2) & 0x7F);
    return b(0) >= 0xFC ? 0 : b(0);
}

// The plain matcher: default syntax, characters compared by code (upper-case forms when
// ignoring case).
bool oracle(const std::vector<std::string>& p, size_t i, const std::vector<std::string>& t,
            size_t j, bool no_case) {
    if (i == p.size())
        return j == t.size();
    if (p[i] == "%") {
        for (size_t k = j; k <= t.size(); ++k)
            if (oracle(p, i + 1, t, k, no_case))
                return true;
        return false;
    }
    if (j == t.size())
        return false;
    if (p[i] != "_") {
        uint32_t a = code_of(p[i]), b = code_of(t[j]);
        if (no_case) {
            a = basekit::pattern::fold_upper(a);
            b = basekit::pattern::fold_upper(b);
        }
        if (a != b || b == 0)
            return false;
    }
    return oracle(p, i + 1, t, j + 1, no_case);
}

class Context {
  public:
    Context(const Bytes& form, bool no_case)
        : c_(StrLikeAllocCntx(form.data(), int(form.size()), no_case)) {}
    ~Context() { StrLikeFreeCntx(&c_); }
    StrLikeCntx* get() const { return c_; }

  private:
    StrLikeCntx* c_;
};

// Feeds the text in the pieces that end at `cuts` and takes the result; the window never
// holds more than its capacity.
int feed(StrLikeCntx* c, const std::string& text, const std::vector<size_t>& cuts, bool end_call) {
    size_t at = 0;
    for (size_t cut : cuts) {
        StrLikeMatch(c, text.data() + at, int(cut - at));
        basekit::like::WindowUse use = basekit::like::window_use(c);
        EXPECT_LE(use.held, use.capacity);
        at = cut;
    }
    if (!end_call) {
        StrLikeMatch(c, text.data() + at, int(text.size() - at));
        return StrLikeResult(c);
    }
    int chars = at == 0 ? int(characters(text).size()) : 0;
    return StrLikeMatchEnd(c, text.data() + at, int(text.size() - at), chars);
}

// The result of matching, the same whichever way the text is cut; -1 when the context cannot
// be built.
int like(const std::string& pattern, const std::string& text, int flags = 0, bool no_case = false,
         const LikeSyntax* syntax = nullptr) {
    Context cx(compile(pattern, flags, syntax), no_case);
    StrLikeCntx* c = cx.get();
    if (c == nullptr)
        return -1;
    std::string where = "pattern [" + pattern + "] text [" + text + "]";
    int whole = feed(c, text, {}, true);
    EXPECT_EQ(feed(c, text, {}, false), whole) << where;
    std::vector<size_t> bytewise;
    for (size_t i = 1; i < text.size(); ++i)
        bytewise.push_back(i);
    EXPECT_EQ(feed(c, text, bytewise, false), whole) << where << " byte by byte";
    EXPECT_EQ(feed(c, text, bytewise, true), whole) << where << " byte by byte";
    for (size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(feed(c, text, {cut}, true), whole) << where << " cut at " << cut;
    std::mt19937 rng(uint32_t(text.size() * 31 + pattern.size()));
    for (int round = 0; round < 4; ++round) {
        std::vector<size_t> cuts;
        for (size_t at = 0; at < text.size();) {
            at += 1 + rng() % 5;
            if (at < text.size())
                cuts.push_back(at);
        }
        EXPECT_EQ(feed(c, text, cuts, round & 1), whole) << where << " in pieces";
    }
    return whole;
}

struct LikeCase {
    const char* pattern;
    std::string text;
    int expected;
};

const std::string kBox = "\xFC\xC8\x84"; // a three-byte character (U+2500)

TEST(StrLike, MatchesPatterns) {
    const LikeCase cases[] = {
        {"abc", "abc", 1},
        {"abc", "abcd", 0},
        {"abc", "ab", 0},
        {"abc", "xabc", 0},
        {"a%c", "ac", 1},
        {"a%c", "abc", 1},
        {"a%c", "abbbc", 1},
        {"a%c", "ab", 0},
        {"a%c", "acb", 0},
        {"%b%", "b", 1},
        {"%b%", "abc", 1},
        {"%b%", "ac", 0},
        {"%", "", 1},
        {"%", "anything", 1},
        {"a_c", "abc", 1},
        {"a_c", "ac", 0},
        {"a_c", "abbc", 0},
        {"_", kBox, 1},
        {"_", "ab", 0},
        {"a_", "a" + kBox, 1},
        {"%ab%ab%", "aab", 0},
        {"%ab%ab%", "abab", 1},
        {"%ab%ab%", "aabxaab", 1},
        {"%aab%", "xaaab", 1},   // a restart inside the segment
        {"%abac%", "ababac", 1}, // the restart keeps "ab"
        {"%aaab%", "aaaaab", 1},
        {"%a_b%", "aaxb", 1},
        {"%a_b%", "aab", 1},
        {"%a_b%", "axxb", 0},
        {"%_a%", "a", 0},
        {"%_a%", "ba", 1},
        {"%ab", "xxab", 1},
        {"%ab", "abx", 0},
        {"%a_", "xab", 1},
        {"%a_", "xa", 0},
        {"a%b", "ab", 1},
        {"a%b", "a", 0},  // head and tail do not share a character
        {"a%b", "b", 0},
        {"ab%ba", "aba", 0},
        {"ab%ba", "abba", 1},
        {"%x%y%z", "xyzxyz", 1},
        {"%x%y%z", "xzy", 0},
        {"%\x86%", "a\x86", 1},
        {"%\x86%", kBox, 0}, // 0x86 inside a three-byte character is no character
        {"%\xC8\x84%", kBox, 0},
        {"%\xFC\xC8\x84", "ab" + kBox, 1},
        {"", "", 1},
        {"", "a", 0},
        {"%___", "ab", 0},
        {"%___", "abc", 1},
        {"%___", "ab" + kBox + "cd", 1},
        {"_%_", "a", 0},
        {"_%_", "ab", 1},
        {"%", "\xFC", 1},
        {"_", "\xFC", 1},     // a lone lead byte is a character of its own
        {"__", "\xFC" "a", 1},
        {"_", "\xFC" "a", 0},
        {"a", "\xFC", 0},
    };
    for (const LikeCase& c : cases)
        EXPECT_EQ(like(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
}

TEST(StrLike, CompileFlags) {
    EXPECT_EQ(like("abc", "abcd", STRLIKE_TRAILING_RUN), 1);
    EXPECT_EQ(like("abc", "xabc", STRLIKE_TRAILING_RUN), 0);
    EXPECT_EQ(like("abc", "xabc", STRLIKE_LEADING_RUN), 1);
    EXPECT_EQ(like("abc", "xabcx", STRLIKE_LEADING_RUN | STRLIKE_TRAILING_RUN), 1);
    EXPECT_EQ(like("", "x", STRLIKE_TRAILING_RUN), 1);
}

TEST(StrLike, EscapeCharacter) {
    const LikeSyntax esc = {'\\', '%', '_'};
    EXPECT_EQ(like("50\\%", "50%", 0, false, &esc), 1);
    EXPECT_EQ(like("50\\%", "50x", 0, false, &esc), 0);
    EXPECT_EQ(like("50\\%", "50%x", 0, false, &esc), 0);
    EXPECT_EQ(like("a\\_", "a_", 0, false, &esc), 1);
    EXPECT_EQ(like("a\\_", "ab", 0, false, &esc), 0);
    EXPECT_EQ(like("a\\b", "a\\b", 0, false, &esc), 1); // kept before an ordinary character
    EXPECT_EQ(like("a\\", "a\\", 0, false, &esc), 1);   // kept at the end
    EXPECT_EQ(like("50\\%", "50\\x", 0, false), 1); // no escape by default
    EXPECT_EQ(like("50\\%", "50%", 0, false), 0);
    const LikeSyntax other = {0, '*', '?'};
    EXPECT_EQ(like("a*b?", "axxbc", 0, false, &other), 1);
    EXPECT_EQ(like("a%", "a%", 0, false, &other), 1);
    EXPECT_EQ(like("a%", "ab", 0, false, &other), 0);
}

TEST(StrLike, WithoutRegardToCase) {
    EXPECT_EQ(like("ABC", "abc", 0, true), 1);
    EXPECT_EQ(like("ABC", "aBc", 0, true), 1);
    EXPECT_EQ(like("abc", "ABC", 0, true), 1);
    EXPECT_EQ(like("ABC", "abd", 0, true), 0);
    EXPECT_EQ(like("%Ab%", "xxaBxx", 0, true), 1);
    EXPECT_EQ(like("%AB", "xxab", 0, true), 1);
    EXPECT_EQ(like("ABC", "abc", 0, false), 0);
    EXPECT_EQ(like("%\x86%", "x\x8Fy", 0, true), 1); // ą / Ą
    EXPECT_EQ(like("\x8F_", "\x86\x8F", 0, true), 1);
    EXPECT_EQ(like("\x86", "\x8F", 0, false), 0);
}

// Installed case pairs reach characters beyond the Mazovia page, and a folded character may
// take another number of bytes than the character itself.
TEST(StrLike, CasePairs) {
    const std::string box = "\xFC\xC8\x84", box2 = "\xFC\xC8\x86"; // codes 0x2500, 0x2502
    const std::string wide = "\xFC\xC8\x94";                          // code 0x2510
    EXPECT_EQ(like("%" + box + "%", "x" + box2, 0, true), 0);
    patterntest::CasePairs pairs({{0x2502, 0x2500}, {0x86, 0x2510}});
    EXPECT_EQ(like("%" + box + "%", "x" + box2, 0, true), 1);
    EXPECT_EQ(like("%" + box2, "x" + box, 0, true), 1);
    EXPECT_EQ(like("a\x86%", "A" + wide + "zz", 0, true), 1);
    EXPECT_EQ(like("%\x86\x86_", "x\x86" + wide + "\x86", 0, true), 1);
    EXPECT_EQ(like("%" + wide + "b%", "xx\x86" "B", 0, true), 1);
    EXPECT_EQ(like("%" + wide + "b%", "xx\x86" "B", 0, false), 0);
}

TEST(StrLike, CompiledForm) {
    const LikeSyntax esc = {'\\', '%', '_'};
    struct {
        std::string pattern;
        int flags;
        const LikeSyntax* syntax;
        Bytes form;
    } cases[] = {
        {"", 0, nullptr, {}},
        {"", STRLIKE_TRAILING_RUN, nullptr, {0x80}},
        {"", STRLIKE_LEADING_RUN | STRLIKE_TRAILING_RUN, nullptr, {0x80}},
        {"a%_b", 0, nullptr, {0x82, 'a', 0x80, 0x83, 0x82, 'b'}},
        {"%%a%%", 0, nullptr, {0x80, 0x82, 'a', 0x80}},
        {"___", 0, nullptr, {0x87}},
        {"_%_", 0, nullptr, {0x83, 0x80, 0x83}},
        {"%%a", STRLIKE_LEADING_RUN, nullptr, {0x80, 0x82, 'a'}},
        {"a", STRLIKE_LEADING_RUN, nullptr, {0x80, 0x82, 'a'}},
        {"a%", STRLIKE_TRAILING_RUN, nullptr, {0x82, 'a', 0x80}},
        {"50\\%", 0, &esc, {0x86, '5', '0', '%'}},
        {"a\\b", 0, &esc, {0x86, 'a', '\\', 'b'}},
        {"a\\", 0, &esc, {0x84, 'a', '\\'}},
        {"\\%%", 0, &esc, {0x82, '%', 0x80}},
        {kBox + "_", 0, nullptr, {0x86, 0xFC, 0xC8, 0x84, 0x83}},
        {std::string(64, 'x'), 0, nullptr, {}}, // filled below: a two-byte number
    };
    cases[15].form = {0x00, 0x81};
    cases[15].form.insert(cases[15].form.end(), 64, 'x');
    for (const auto& c : cases)
        EXPECT_EQ(compile(c.pattern, c.flags, c.syntax), c.form) << c.pattern;
}

// Literals and rows of "_" longer than one number holds become several items and still match.
TEST(StrLike, LongRunsAreSplit) {
    const size_t max = 1048575;
    std::string row(max, '_');
    Bytes form = compile(row);
    EXPECT_EQ(form, (Bytes{0x7F, 0x7F, 0xFF}));
    form = compile(row + "_");
    EXPECT_EQ(form, (Bytes{0x7F, 0x7F, 0xFF, 0x83}));

    std::string lit(max + 1, 'x');
    form = compile(lit);
    ASSERT_EQ(form.size(), 3 + max + 2);
    EXPECT_EQ(form[0], 0x7E);
    EXPECT_EQ(form[2], 0xFF);
    EXPECT_EQ(form[3 + max], 0x82);

    Context cx(form, false);
    ASSERT_NE(cx.get(), nullptr);
    EXPECT_EQ(StrLikeMatchEnd(cx.get(), lit.data(), int(lit.size()), int(lit.size())), 1);
    std::string other = lit;
    other[max] = 'y';
    EXPECT_EQ(StrLikeMatchEnd(cx.get(), other.data(), int(other.size()), int(other.size())), 0);
}

// Random patterns and texts over letters, a Mazovia letter, three-byte characters and stray
// lead bytes, each fed in pieces of every size, against the plain matcher.
TEST(StrLike, AgreesWithThePlainMatcher) {
    const char* pattern_alphabet[] = {"a", "b", "A", "\x86", "\xFC\xC8\x84", "\xFC\xC8\x86", "%", "_"};
    const char* text_alphabet[] = {"a", "b", "B", "\x86", "\x8F", "\xFC\xC8\x84", "\xFC\xC8\x86",
                                   "\xFC", "\xFD\xC8"};
    std::mt19937 rng(20240611);
    for (int round = 0; round < 1500; ++round) {
        std::string pattern, text;
        for (int i = int(rng() % 7); i > 0; --i)
            pattern += pattern_alphabet[rng() % 8];
        for (int i = int(rng() % 10); i > 0; --i)
            text += text_alphabet[rng() % 9];
        for (bool no_case : {false, true}) {
            std::vector<std::string> p;
            for (const std::string& ch : characters(pattern))
                p.push_back(ch);
            bool expected = oracle(p, 0, characters(text), 0, no_case);
            ASSERT_EQ(like(pattern, text, 0, no_case), int(expected))
                << "pattern [" << pattern << "] text [" << text << "] no case " << no_case;
        }
    }
}

// A skip-only tail is decided as soon as it is full, and later pieces are ignored.
TEST(StrLike, DecidesEarly) {
    Context cx(compile("%___"), false);
    StrLikeCntx* c = cx.get();
    EXPECT_EQ(StrLikeMatch(c, "a", 1), 1);
    EXPECT_EQ(StrLikeMatch(c, "b", 1), 1);
    EXPECT_EQ(StrLikeMatch(c, "c", 1), 0);
    EXPECT_EQ(StrLikeMatch(c, "d", 1), 0);
    EXPECT_EQ(StrLikeResult(c), 1);

    Context head(compile("ab%"), false);
    EXPECT_EQ(StrLikeMatch(head.get(), "x", 1), 0); // the head already failed
    EXPECT_EQ(StrLikeMatch(head.get(), "ab", 2), 0);
    EXPECT_EQ(StrLikeResult(head.get()), 0);
    EXPECT_EQ(StrLikeMatch(head.get(), "ab", 2), 0); // reset: the head matches and "%" decides
    EXPECT_EQ(StrLikeResult(head.get()), 1);
}

// Without "%", the character count given with the whole text must be the pattern's.
TEST(StrLike, MatchEndCharacterCount) {
    Context cx(compile("a_c"), false);
    EXPECT_EQ(StrLikeMatchEnd(cx.get(), "abc", 3, 3), 1);
    EXPECT_EQ(StrLikeMatchEnd(cx.get(), "abc", 3, 2), 0);
    Context tail(compile("%c"), false);
    EXPECT_EQ(StrLikeMatchEnd(tail.get(), "abc", 3, 99), 1); // the tail counts for itself
}

// The window holds at most its capacity, however long the text.
TEST(StrLike, MemoryStaysWithinTheContext) {
    Context cx(compile("%a_a_b%x__y"), false);
    StrLikeCntx* c = cx.get();
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "aXaYaZa" + kBox;
    text += "aQaRb..x" + kBox + kBox + "y";
    for (size_t at = 0; at < text.size(); at += 7) {
        StrLikeMatch(c, text.data() + at, int(std::min<size_t>(7, text.size() - at)));
        basekit::like::WindowUse use = basekit::like::window_use(c);
        ASSERT_LE(use.held, use.capacity);
        ASSERT_EQ(use.capacity, 3 * 5); // the longest part after a "%": a_a_b
    }
    EXPECT_EQ(StrLikeResult(c), 1);
}

class StrLikeLogged : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};

    // Whether a record since the capture began has a text that starts with `text`.
    bool logged(const std::string& text) const {
        for (const std::string& r : log.records())
            if (logtest::body(r).compare(0, text.size(), text) == 0)
                return true;
        return false;
    }
};

TEST_F(StrLikeLogged, MalformedFormsGiveNoContext) {
    struct {
        Bytes form;
        const char* record;
    } cases[] = {
        {{0x00}, "multigpv(?58)"},             // cut in the middle of a number
        {{0x00, 0x00, 0x00}, "multigpv(?58)"}, // a number of more than three bytes
        {{0x80, 0x84, 'a'}, "strlike(212) 1"}, // a literal past the end
        {{0x82, 0xFC}, "strlike(219) 1"},      // a literal that cuts a character
        {{0x86, 'a', 0xFC, 0x80}, "strlike(219) 2"},
        {{0x82, 0x00}, "strlike(219) 1"},      // a NUL in a literal
        {{0x84, 0xFC, 'a'}, "strlike(219) 1"}, // a lead byte without continuation
        {{0x81}, "strlike(224) 0"},            // a row of no characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrLikeAllocCntx(c.form.data(), int(c.form.size()), 0), nullptr) << c.record;
        EXPECT_TRUE(logged(c.record)) << c.record;
    }
    // A pattern of more characters than a context can hold.
    Bytes huge = {0x80};
    for (int i = 0; i < 300; ++i)
        huge.insert(huge.end(), {0x7F, 0x7F, 0xFF});
    huge.push_back(0x80);
    EXPECT_EQ(StrLikeAllocCntx(huge.data(), int(huge.size()), 0), nullptr);
    EXPECT_TRUE(logged("strlike(231)"));
}

TEST_F(StrLikeLogged, BadPieceIsNoMatch) {
    Context cx(compile("%"), false);
    EXPECT_EQ(StrLikeMatch(cx.get(), "abc", -1), 0);
    EXPECT_TRUE(logged("strlike(402)"));
    EXPECT_EQ(StrLikeResult(cx.get()), 0);
    EXPECT_EQ(StrLikeMatchEnd(cx.get(), nullptr, 4, 4), 0);
    EXPECT_TRUE(logged("strlike(447)"));
    EXPECT_EQ(StrLikeMatchEnd(cx.get(), "abc", 3, 3), 1);
}

TEST(StrLike, FreeSetsNull) {
    Bytes form = compile("a%b");
    StrLikeCntx* c = StrLikeAllocCntx(form.data(), int(form.size()), 0);
    ASSERT_NE(c, nullptr);
    StrLikeFreeCntx(&c);
    EXPECT_EQ(c, nullptr);
    StrLikeFreeCntx(&c);
    StrLikeFreeCntx(nullptr);
}

} // namespace
