// EX_MAZOVIA to and from UTF-8 and UTF-16, and the UTF-8 readers.  The C library's iconv is
// the oracle for valid text.
#include "basekit/unicode.h"

#include "basekit/chartype_log_testing.h"
#include "basekit/mazovia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;
using U16 = std::u16string;

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b)
        s.push_back(char(x));
    return s;
}

std::string enc(uint32_t v) {
    char b[3];
    return std::string(b, size_t(ExMazEncode(b, v)));
}

const uint16_t* units(const U16& s) { return reinterpret_cast<const uint16_t*>(s.data()); }

// Code points to UTF-8 or UTF-16LE by iconv.
std::string iconv_from_utf32(const std::vector<uint32_t>& cps, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-32LE");
    EXPECT_NE(cd, (iconv_t)-1);
    std::string in(reinterpret_cast<const char*>(cps.data()), cps.size() * 4);
    std::string out(in.size() * 2 + 16, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

U16 as_u16(const std::string& le) {
    U16 u(le.size() / 2, u'\0');
    std::memcpy(u.data(), le.data(), le.size());
    return u;
}

std::string to_utf8(const std::string& maz) {
    int32_t n = EX_MAZOVIA_To_UTF8(nullptr, maz.data(), int32_t(maz.size()));
    std::string out(size_t(n), '\0');
    EXPECT_EQ(EX_MAZOVIA_To_UTF8(out.data(), maz.data(), int32_t(maz.size())), n);
    return out;
}

std::string from_utf8(const std::string& u8) {
    int32_t n = UTF8_To_EX_MAZOVIA(nullptr, u8.data(), int32_t(u8.size()));
    std::string out(size_t(n), '\0');
    EXPECT_EQ(UTF8_To_EX_MAZOVIA(out.data(), u8.data(), int32_t(u8.size())), n);
    return out;
}

U16 to_utf16(const std::string& maz) {
    int32_t n = EX_MAZOVIA_To_UTF16(nullptr, maz.data(), int32_t(maz.size()));
    U16 out(size_t(n), u'\0');
    int32_t w = EX_MAZOVIA_To_UTF16(reinterpret_cast<uint16_t*>(out.data()), maz.data(),
                                    int32_t(maz.size()));
    out.resize(size_t(w));
    return out;
}

std::string from_utf16(const U16& u) {
    int32_t n = UTF16_To_EX_MAZOVIA(nullptr, units(u), int32_t(u.size()));
    std::string out(size_t(n), '\0');
    EXPECT_EQ(UTF16_To_EX_MAZOVIA(out.data(), units(u), int32_t(u.size())), n);
    return out;
}

// Every supported code value in ascending order, its EX_MAZOVIA text and its code points.
struct AllValues {
    std::string maz;
    std::vector<uint32_t> cps;
    AllValues() {
        for (uint32_t v = 0; v <= 0xFFFF; ++v) {
            if (!ExMazTestEncode(v))
                continue;
            maz += enc(v);
            cps.push_back(ExMaz2Unicode(v));
        }
    }
};

const AllValues& all_values() {
    static const AllValues a;
    return a;
}

using UnicodeConversions = chartypetest::Logged;

TEST_F(UnicodeConversions, EverySupportedValueMatchesTheOracleBothWays) {
    const AllValues& a = all_values();
    std::string u8 = iconv_from_utf32(a.cps, "UTF-8");
    U16 u16 = as_u16(iconv_from_utf32(a.cps, "UTF-16LE"));
    EXPECT_EQ(to_utf8(a.maz), u8);
    EXPECT_EQ(from_utf8(u8), a.maz);
    EXPECT_EQ(to_utf16(a.maz), u16);
    EXPECT_EQ(from_utf16(u16), a.maz);

    // The bounded and stopping members with room enough do the same and take everything.
    std::string out(u8.size(), '\0');
    int32_t used = -1;
    int32_t len = int32_t(a.maz.size());
    EXPECT_EQ(AD_EX_MAZOVIA_To_UTF8(out.data(), int32_t(out.size()), a.maz.data(), len, &used),
              int32_t(u8.size()));
    EXPECT_EQ(used, len);
    EXPECT_EQ(out, u8);
    EXPECT_EQ(ErCh_EX_MAZOVIA_To_UTF8(out.data(), int32_t(out.size()), a.maz.data(), len, &used),
              int32_t(u8.size()));
    EXPECT_EQ(used, len);
    std::string back(a.maz.size(), '\0');
    for (auto f : {AD_UTF8_To_EX_MAZOVIA, ErCh_UTF8_To_EX_MAZOVIA}) {
        EXPECT_EQ(f(back.data(), len, u8.data(), int32_t(u8.size()), &used), len);
        EXPECT_EQ(used, int32_t(u8.size()));
        EXPECT_EQ(back, a.maz);
    }
    U16 w(u16.size(), u'\0');
    EXPECT_EQ(AD_EX_MAZOVIA_To_UTF16(reinterpret_cast<uint16_t*>(w.data()), int32_t(w.size()),
                                     a.maz.data(), len, &used),
              int32_t(u16.size()));
    EXPECT_EQ(used, len);
    EXPECT_EQ(w, u16);
    EXPECT_EQ(AD_UTF16_To_EX_MAZOVIA(back.data(), len, units(u16), int32_t(u16.size()), &used),
              len);
    EXPECT_EQ(used, int32_t(u16.size()));
    EXPECT_EQ(back, a.maz);
    EXPECT_EQ(chartypetest::count(log), 0u);
}

TEST_F(UnicodeConversions, KnownCharacters) {
    EXPECT_EQ(to_utf8(bytes({0x86})), "\xC4\x85");     // ą
    EXPECT_EQ(to_utf8(enc(260)), "\xC2\x80");          // code value 260 stands for U+0080
    EXPECT_EQ(from_utf8("\xE2\x82\xAC"), enc(0x20AC)); // €
    EXPECT_EQ(from_utf8("\xC4\x85"), bytes({0x86}));
    EXPECT_EQ(from_utf8(std::string("a\0b", 3)), std::string("a\0b", 3)); // a NUL converts
    EXPECT_EQ(to_utf16(bytes({0x8F})), U16(u"\u0104"));
    EXPECT_EQ(from_utf16(u"\u00E5"), enc(9577)); // å
}

TEST_F(UnicodeConversions, UnsupportedAndOutOfPlaneCharactersBecomeReplacement) {
    const std::string repl = enc(0xFFFD);
    EXPECT_EQ(from_utf8("\xF0\x9F\x98\x80"), repl); // above the plane
    EXPECT_EQ(from_utf8("\xCC\x80"), repl);         // U+0300, a combining mark
    EXPECT_EQ(from_utf16(U16{char16_t(0xD83D), char16_t(0xDE00)}), repl + repl);
    // The three-byte form can carry values above 0xFFFF; they are no character.
    EXPECT_EQ(to_utf8(bytes({0xFF, 0xFF, 0xFF})), "\xEF\xBF\xBD");
    EXPECT_EQ(to_utf16(bytes({0xFF, 0xFF, 0xFF})), U16(u"\uFFFD"));
    // The stopping member refuses what is not supported.
    char d[8];
    int32_t used = -1;
    std::string s = "a\xCC\x80";
    EXPECT_EQ(ErCh_UTF8_To_EX_MAZOVIA(d, 8, s.data(), 3, &used), 1);
    EXPECT_EQ(used, 1);
}

// Utf8Decode on each form, and UTF8_To_EX_MAZOVIA on "<" form ">": what it writes and logs.
TEST_F(UnicodeConversions, InvalidAndUnusualUtf8) {
    struct Case {
        std::string form;
        uint32_t cp;      // Utf8Decode's result
        int advance;      // how far it moves the cursor
        std::string maz;  // UTF8_To_EX_MAZOVIA of "<" form ">"
        std::string note; // the record, empty for none
    } cases[] = {
        {"\xC1\x81", 0x41, 2, "<A>", ""}, // overlong forms are taken
        {"\xE0\x81\x81", 0x41, 3, "<A>", ""},
        {"\xF8\x80\x80\x81\x81", 0x41, 5, "<A>", ""},     // 5 bytes
        {"\xFC\x80\x80\x80\x81\x81", 0x41, 6, "<A>", ""}, // 6 bytes
        {"\xF8\x88\x80\x80\x80", 0x200000, 5, "<" + enc(0xFFFD) + ">", ""},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF, 6, "<" + enc(0xFFFD) + ">", ""},
        {"\xED\xA0\x80", 0xD800, 3, "<" + enc(0xFFFD) + ">", ""}, // a lone surrogate
        {"\xC0\x80", 0, 2, "<", "1 4 c0"},                        // the Java form of U+0000
        {"\xE0\x80\x80", 0, 3, "<", "1 5 e0"},                    // any other zero
        {"\x80", 0, 1, "<", "1 3 80"},                            // a continuation byte alone
        {"\xFE", 0, 1, "<", "1 3 fe"},
        {"\xFF", 0, 1, "<", "1 3 ff"},
        {"\xE4\x41\x42", 0, 1, "<", "1 5 e4"}, // a continuation byte missing
        {"\xC4", 0, 1, "<", "1 3 c4"},         // a lead byte before the NUL (and ">")
    };
    for (const Case& c : cases) {
        std::string text = c.form; // NUL-terminated by the string
        const char* p = text.c_str();
        EXPECT_EQ(Utf8Decode(&p), c.cp) << testing::PrintToString(c.form);
        EXPECT_EQ(p - text.c_str(), c.advance) << testing::PrintToString(c.form);

        std::string span = "<" + c.form + ">";
        size_t seen = chartypetest::texts(log, 1380).size();
        EXPECT_EQ(from_utf8(span), c.maz) << testing::PrintToString(c.form);
        V records = chartypetest::texts(log, 1380);
        V want = c.note.empty() ? V{} : V{c.note, c.note}; // measured, then written
        EXPECT_EQ(V(records.begin() + long(seen), records.end()), want)
            << testing::PrintToString(c.form);
    }
    // A NUL is 0 too, and the cursor moves past it.
    const char* nul = "";
    EXPECT_EQ(Utf8Decode(&nul), 0u);
    EXPECT_EQ(*(nul - 1), '\0');
}

TEST_F(UnicodeConversions, InvalidAndCutEXMazoviaText) {
    // An invalid sequence ends UTF-8 text and is the unit 0 in UTF-16, where the walk goes on.
    std::string bad = bytes({0x41, 0xFC, 0x41, 0x42, 0x43});
    EXPECT_EQ(to_utf8(bad), "A");
    EXPECT_EQ(to_utf16(bad), (U16{u'A', 0, u'C'}));
    // A three-byte character cut by the end of the span.
    std::string cut = bytes({0x41, 0xFF, 0x80});
    EXPECT_EQ(to_utf8(cut), "A");
    EXPECT_EQ(EX_MAZOVIA_To_UTF16(nullptr, cut.data(), 3), 2); // counted by first bytes
    EXPECT_EQ(to_utf16(cut), U16(u"A"));
    // A UTF-8 sequence cut by the end of the span.
    EXPECT_EQ(from_utf8("a\xE2\x82"), "a");
    EXPECT_EQ(chartypetest::texts(log, 1350), (V{"1 5 fc", "1 5 fc"}));
    EXPECT_EQ(chartypetest::texts(log, 1356), (V{"1 3", "1 3"}));
    EXPECT_EQ(chartypetest::texts(log, 1336), V{"1 3"});
    EXPECT_EQ(chartypetest::texts(log, 1386), (V{"1 3", "1 3"}));

    // The stopping member stops silently at both; the bounded one logs.
    char d[8];
    int32_t used = -1;
    EXPECT_EQ(ErCh_EX_MAZOVIA_To_UTF8(d, 8, bad.data(), 5, &used), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(ErCh_UTF8_To_EX_MAZOVIA(d, 8, "a\xE2\x82", 3, &used), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(ErCh_UTF8_To_EX_MAZOVIA(d, 8, "a\xC0\x80", 3, &used), 1);
    EXPECT_EQ(used, 1);
    size_t before = chartypetest::count(log);
    EXPECT_EQ(AD_EX_MAZOVIA_To_UTF8(d, 8, bad.data(), 5, &used), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(chartypetest::count(log), before + 1);
}

// A random mix of ASCII runs, Mazovia bytes and three-byte characters.
std::string random_text(std::mt19937& rng, size_t chars) {
    std::string s;
    for (size_t i = 0; i < chars; ++i) {
        int kind = int(rng() % 6);
        if (kind < 2)
            s.append(1 + rng() % 24, char(0x20 + rng() % 0x5F));
        else if (kind < 4)
            s.push_back(char(0x80 + rng() % 124));
        else if (kind == 4)
            s += enc(Unicode2ExMaz(0x80 + rng() % 0x780));
        else
            s += enc(Unicode2ExMaz(rng() % 0x10000));
    }
    return s;
}

// Every destination size: the bounded members write a prefix of the whole result, never a
// part of a character, never beyond their bound, and report what they took.
TEST_F(UnicodeConversions, BoundedMembersWriteWholeCharactersWithinTheirBound) {
    std::mt19937 rng(77);
    const char kGuard = char(0xA5);
    for (int round = 0; round < 30; ++round) {
        std::string maz = random_text(rng, 1 + rng() % 30);
        std::string u8 = to_utf8(maz);
        U16 u16 = to_utf16(maz);
        for (int32_t cap = 0; cap <= int32_t(u8.size()); ++cap) {
            std::string out(size_t(cap) + 4, kGuard);
            int32_t used = -1;
            int32_t n =
                AD_EX_MAZOVIA_To_UTF8(out.data(), cap, maz.data(), int32_t(maz.size()), &used);
            ASSERT_LE(n, cap);
            ASSERT_EQ(out.substr(size_t(n)), std::string(size_t(cap - n) + 4, kGuard));
            ASSERT_EQ(out.substr(0, size_t(n)), to_utf8(maz.substr(0, size_t(used))));
            // Stopping short means the next character did not fit.
            if (used < int32_t(maz.size())) {
                size_t next = uint8_t(maz[size_t(used)]) >= 0xFC ? 3 : 1;
                ASSERT_GT(to_utf8(maz.substr(0, size_t(used) + next)).size(), size_t(cap));
            }
            std::string back(size_t(cap) + 4, kGuard);
            n = AD_UTF8_To_EX_MAZOVIA(back.data(), cap, u8.data(), int32_t(u8.size()), &used);
            ASSERT_LE(n, cap);
            ASSERT_EQ(back.substr(size_t(n)), std::string(size_t(cap - n) + 4, kGuard));
            ASSERT_EQ(back.substr(0, size_t(n)), from_utf8(u8.substr(0, size_t(used))));
            ASSERT_EQ(maz.compare(0, size_t(n), back, 0, size_t(n)), 0);
        }
        for (int32_t cap = 0; cap <= int32_t(u16.size()); ++cap) {
            U16 out(size_t(cap) + 2, u'\xA5');
            int32_t used = -1;
            int32_t n = AD_EX_MAZOVIA_To_UTF16(reinterpret_cast<uint16_t*>(out.data()), cap,
                                               maz.data(), int32_t(maz.size()), &used);
            ASSERT_EQ(n, cap);
            ASSERT_EQ(out.substr(size_t(cap)), U16(2, u'\xA5'));
            ASSERT_EQ(out.substr(0, size_t(n)), u16.substr(0, size_t(n)));
            ASSERT_EQ(to_utf16(maz.substr(0, size_t(used))), u16.substr(0, size_t(n)));
        }
        for (int32_t cap = 0; cap <= int32_t(maz.size()); ++cap) {
            std::string out(size_t(cap) + 4, kGuard);
            int32_t used = -1;
            int32_t n =
                AD_UTF16_To_EX_MAZOVIA(out.data(), cap, units(u16), int32_t(u16.size()), &used);
            ASSERT_LE(n, cap);
            ASSERT_EQ(out.substr(size_t(n)), std::string(size_t(cap - n) + 4, kGuard));
            ASSERT_EQ(out.substr(0, size_t(n)), from_utf16(u16.substr(0, size_t(used))));
            ASSERT_EQ(maz.compare(0, size_t(n), out, 0, size_t(n)), 0);
        }
    }
    EXPECT_EQ(chartypetest::count(log), 0u);
}

TEST(Utf8Lengths, StopAtTheEndTheInvalidAndTheLimits) {
    std::string s = "a\xC4\x85\xE2\x82\xAC"
                    "b"; // a ą € b: 1 + 2 + 3 + 1 bytes
    int32_t chars = -1;
    EXPECT_EQ(Utf8StrLen(s.c_str(), &chars), 7);
    EXPECT_EQ(chars, 4);
    EXPECT_EQ(Utf8StrLen("ab\xC0\x80"
                         "cd",
                         &chars),
              2); // C0 80 is invalid here
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(Utf8StrLen("ab\xE2\x82", nullptr), 2);
    EXPECT_EQ(Utf8StrLenMaxChars(s.c_str(), 2, &chars), 3);
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(Utf8StrLenMaxChars(s.c_str(), 0, &chars), 0);
    EXPECT_EQ(chars, 0);
    EXPECT_EQ(Utf8StrLenMaxChars(s.c_str(), 99, &chars), 7);
    // The € does not fit in 5 bytes, and is not read.
    EXPECT_EQ(Utf8StrLenMaxBytes(s.c_str(), 5, &chars), 3);
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(Utf8StrLenMaxBytes(s.c_str(), 6, &chars), 6);
    EXPECT_EQ(chars, 3);
    EXPECT_EQ(Utf8StrLenMaxBytes(s.c_str(), -1, &chars), 0);
    // A counted text without a terminator: nothing past its last byte is read.
    const std::vector<char> counted = {'a', '\xC3', '\xA9'};
    std::vector<char> exact(counted); // its own block, so a read past it is caught
    EXPECT_EQ(Utf8StrLenMaxBytes(exact.data(), 3, &chars), 3);
    EXPECT_EQ(chars, 2);
}

} // namespace
