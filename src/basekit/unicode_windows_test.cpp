// Windows-1250, UTF-8 and UTF-16 converted directly.  iconv is the oracle for valid text.
#include "basekit/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

using U16 = std::u16string;

uint16_t* units(U16& s) { return reinterpret_cast<uint16_t*>(s.data()); }

// One conversion by iconv; false when it refuses the input.
bool convert(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    std::string src = in;
    out.assign(src.size() * 4 + 8, '\0');
    char* ip = src.data();
    char* op = out.data();
    size_t il = src.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return r != size_t(-1);
}

// The character of each Windows-1250 byte; iconv leaves five bytes undefined, which stand for
// the C1 controls of the same value.
char16_t cp1250_char(int b) {
    std::string out;
    if (!convert("UTF-16LE", "CP1250", std::string(1, char(b)), out))
        return char16_t(b);
    return char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
}

TEST(Windows1250, EveryByteBothWaysMatchesTheOracle) {
    std::string page;
    U16 want16;
    for (int b = 1; b < 256; ++b) {
        page.push_back(char(b));
        want16.push_back(cp1250_char(b));
    }
    std::string le(reinterpret_cast<const char*>(want16.data()), want16.size() * 2), want8;
    ASSERT_TRUE(convert("UTF-8", "UTF-16LE", le, want8));

    U16 u16(page.size() + 1, u'X');
    EXPECT_EQ(CP1250_To_UTF16(nullptr, page.c_str()), 256);
    EXPECT_EQ(CP1250_To_UTF16(units(u16), page.c_str()), 256);
    EXPECT_EQ(u16, want16 + u'\0');
    std::string u8(want8.size() + 1, 'X');
    EXPECT_EQ(CP1250_To_UTF8(nullptr, page.c_str()), int32_t(want8.size()) + 1);
    EXPECT_EQ(CP1250_To_UTF8(u8.data(), page.c_str()), int32_t(want8.size()) + 1);
    EXPECT_EQ(u8, want8 + '\0');

    std::string back(256, 'X');
    const uint16_t* stop16 = nullptr;
    EXPECT_EQ(UTF16_To_CP1250(back.data(), units(want16), &stop16), 256);
    EXPECT_EQ(back, page + '\0');
    EXPECT_EQ(stop16, units(want16) + 255);
    const char* stop8 = nullptr;
    EXPECT_EQ(UTF8_To_CP1250(back.data(), want8.c_str(), &stop8), 256);
    EXPECT_EQ(back, page + '\0');
    EXPECT_EQ(*stop8, '\0');
}

TEST(Windows1250, EveryOtherCodePointHasNoByte) {
    iconv_t cd = iconv_open("CP1250", "UTF-16LE");
    int converted = 0;
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        U16 s(1, char16_t(u));
        char out[4] = {};
        ASSERT_EQ(UTF16_To_CP1250(out, units(s), nullptr), 2);
        char16_t in = char16_t(u);
        char* ip = reinterpret_cast<char*>(&in);
        char buf[4];
        char* op = buf;
        size_t il = 2, ol = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool known = iconv(cd, &ip, &il, &op, &ol) != size_t(-1);
        bool c1 = u == 0x81 || u == 0x83 || u == 0x88 || u == 0x90 || u == 0x98;
        if (known || c1) {
            ASSERT_EQ(uint8_t(out[0]), c1 ? u : uint8_t(buf[0])) << u;
            ++converted;
        } else {
            ASSERT_EQ(out[0], '?') << u;
        }
    }
    iconv_close(cd);
    EXPECT_EQ(converted, 255);
}

TEST(Windows1250, StopPointersAndBoundedForms) {
    U16 s = u"\u0105\u0416";
    char out[8];
    const uint16_t* stop = nullptr;
    EXPECT_EQ(UTF16_To_CP1250(out, units(s), nullptr), 3);
    EXPECT_EQ(std::string(out), "\xB9?");
    EXPECT_EQ(UTF16_To_CP1250(out, units(s), &stop), 2);
    EXPECT_EQ(std::string(out), "\xB9");
    EXPECT_EQ(stop, units(s) + 1);
    // Measuring with a stop pointer counts as far as the table's ranges reach.
    U16 m = u"a\u0100\u0416b";
    EXPECT_EQ(UTF16_To_CP1250(nullptr, units(m), nullptr), 5);
    EXPECT_EQ(UTF16_To_CP1250(nullptr, units(m), &stop), 3);

    // Bounded: zero-filled, status false for a replaced or refused unit but not for room.
    std::memset(out, 'X', sizeof out);
    EXPECT_FALSE(UTF16_NTo_CP1250(out, units(s), 6, nullptr));
    EXPECT_EQ(std::string(out, 6), std::string("\xB9?\0\0\0\0", 6));
    EXPECT_FALSE(UTF16_NTo_CP1250(out, units(s), 6, &stop));
    EXPECT_EQ(stop, units(s) + 1);
    U16 abc = u"abc";
    EXPECT_TRUE(UTF16_NTo_CP1250(out, units(abc), 2, &stop));
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(stop, units(abc) + 2);

    const char* end = nullptr;
    U16 w(4, u'X');
    EXPECT_TRUE(CP1250_NTo_UTF16(units(w), "\xB9z", 4, &end));
    EXPECT_EQ(w, (U16{u'\u0105', u'z', 0, 0}));
    EXPECT_EQ(*end, '\0');
    EXPECT_TRUE(CP1250_NTo_UTF16(units(w), "abcdef", 4, &end));
    EXPECT_EQ(w, U16(u"abcd"));
    EXPECT_EQ(*end, 'e');

    // € takes three UTF-8 bytes, ą two.
    std::memset(out, 'X', sizeof out);
    EXPECT_TRUE(CP1250_NTo_UTF8(out, "\x80", 2, &end));
    EXPECT_EQ(std::string(out, 2), std::string(2, '\0'));
    EXPECT_EQ(*end, '\x80');
    EXPECT_TRUE(CP1250_NTo_UTF8(out, "\xB9", 2, &end));
    EXPECT_EQ(std::string(out, 2), "\xC4\x85");
    EXPECT_TRUE(CP1250_NTo_UTF8(out, "a\xB9", 2, &end));
    EXPECT_EQ(std::string(out, 2), std::string("a\0", 2));

    EXPECT_EQ(UTF8_To_CP1250(out, "x\xD0\x96y", nullptr), 4);
    EXPECT_EQ(std::string(out), "x?y");
    const char* stop8 = nullptr;
    std::string src = "x\xD0\x96y";
    EXPECT_EQ(UTF8_To_CP1250(out, src.c_str(), &stop8), 2);
    EXPECT_EQ(stop8, src.c_str() + 1);
    EXPECT_EQ(UTF8_To_CP1250(nullptr, src.c_str(), nullptr), 4);
    EXPECT_EQ(UTF8_To_CP1250(nullptr, src.c_str(), &stop8), 2);
    std::memset(out, 'X', sizeof out);
    EXPECT_FALSE(UTF8_NTo_CP1250(out, src.c_str(), 5, nullptr));
    EXPECT_EQ(std::string(out, 5), std::string("x?y\0\0", 5));
    EXPECT_TRUE(UTF8_NTo_CP1250(out, "\xC4\x85\xC5\x82", 5, &stop8));
    EXPECT_EQ(std::string(out, 3), std::string("\xB9\xB3\0", 3));
}

TEST(Utf8AndUtf16, ValidTextMatchesTheOracle) {
    // Every code point of the plane but the NUL and the surrogates, then back.
    U16 all;
    for (uint32_t u = 1; u <= 0xFFFF; ++u)
        if ((u < 0xD800 || u > 0xDFFF) && u != 0xFFFD)
            all.push_back(char16_t(u));
    std::string le(reinterpret_cast<const char*>(all.data()), all.size() * 2), u8;
    ASSERT_TRUE(convert("UTF-8", "UTF-16LE", le, u8));
    EXPECT_EQ(UTF16_To_UTF8(nullptr, units(all), int32_t(all.size())), int32_t(u8.size()));
    std::string out(u8.size(), '\0');
    EXPECT_EQ(UTF16_To_UTF8(out.data(), units(all), int32_t(all.size())), int32_t(u8.size()));
    EXPECT_EQ(out, u8);
    U16 back(all.size() + 1, u'X');
    EXPECT_EQ(UTF8_To_UTF16(nullptr, u8.c_str(), nullptr), int32_t(all.size()) + 1);
    EXPECT_EQ(UTF8_To_UTF16(units(back), u8.c_str(), nullptr), int32_t(all.size()) + 1);
    EXPECT_EQ(back, all + u'\0');
    EXPECT_EQ(UTF16strlen(units(all)), int32_t(all.size()));
    // A surrogate pair is two characters of three bytes each.
    U16 pair = {char16_t(0xD83D), char16_t(0xDE00)};
    char b[8];
    EXPECT_EQ(UTF16_To_UTF8(b, units(pair), 2), 6);
    EXPECT_EQ(std::string(b, 6), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Utf8AndUtf16, UnusableSequencesBecomeAQuestionMarkOrStop) {
    struct Case {
        std::string src;
        U16 replaced;   // UTF8_To_UTF16 without a stop pointer
        size_t stop_at; // where the stop pointer is left
        int32_t units;  // units returned with it, the terminator included
    } cases[] = {
        {"\xF8\x88\x80\x80\x80", u"?", 0, 1}, // five bytes
        {"a\xF0\x9F\x98\x80z", u"a?z", 1, 2}, // four bytes
        {"a\xE4", u"a?", 1, 2},               // a lead byte before the NUL
        {"\xE4\x41\x42"
         "c",
         u"?c", 0, 1}, // the length its first byte announces
        {"x\x80y", u"x?y", 1, 2},
        {"\xFE\xFF", u"??", 0, 1},
        {"\xEF\xBF\xBD!", u"?!", 0, 1},                  // U+FFFD counts as invalid
        {"\xC4\x85\xED\xA0\x80", u"\u0105\xD800", 5, 3}, // a surrogate is a unit of its own
    };
    for (const Case& c : cases) {
        U16 out(16, u'X');
        int32_t n = UTF8_To_UTF16(units(out), c.src.c_str(), nullptr);
        EXPECT_EQ(out.substr(0, size_t(n)), c.replaced + u'\0') << c.src;
        EXPECT_EQ(UTF8_To_UTF16(nullptr, c.src.c_str(), nullptr), n) << c.src;
        const char* stop = nullptr;
        EXPECT_EQ(UTF8_To_UTF16(units(out), c.src.c_str(), &stop), c.units) << c.src;
        EXPECT_EQ(stop, c.src.c_str() + c.stop_at) << c.src;
        EXPECT_EQ(out[size_t(c.units - 1)], u'\0') << c.src;
        EXPECT_EQ(UTF8_To_UTF16(nullptr, c.src.c_str(), &stop), c.units) << c.src;
    }
    U16 out(4, u'X');
    const char* stop = nullptr;
    EXPECT_FALSE(UTF8_NTo_UTF16(units(out),
                                "a\xF8"
                                "bc",
                                4, &stop));  // "?" written
    EXPECT_EQ(out, (U16{u'a', u'?', 0, 0})); // F8 takes five bytes, stopping at the NUL
    EXPECT_TRUE(UTF8_NTo_UTF16(units(out), "abcdef", 4, &stop));
    EXPECT_EQ(out, U16(u"abcd"));
    EXPECT_EQ(*stop, 'e');

    // UTF-16 to UTF-8, bounded: whole characters only, zero-filled.
    U16 s = u"a\u20ACb";
    char b[6];
    const uint16_t* end = nullptr;
    std::memset(b, 'X', sizeof b);
    EXPECT_TRUE(UTF16_NTo_UTF8(b, units(s), 3, &end));
    EXPECT_EQ(std::string(b, 3), std::string("a\0\0", 3));
    EXPECT_EQ(end, units(s) + 1);
    EXPECT_TRUE(UTF16_NTo_UTF8(b, units(s), 6, &end));
    EXPECT_EQ(std::string(b, 6), std::string("a\xE2\x82\xAC"
                                             "b\0",
                                             6));
    EXPECT_EQ(end, units(s) + 3);
}

} // namespace

namespace {

// The Windows-side reader as plainly as it can be written: each character's unit, or "?" (0
// in `bad`) for an unusable sequence.
std::vector<std::pair<char16_t, bool>> model_utf8(const std::string& s) {
    std::vector<std::pair<char16_t, bool>> out;
    size_t i = 0, len = s.size();
    while (i < len) {
        uint8_t b = uint8_t(s[i]);
        size_t n = b < 0x80   ? 1
                   : b < 0xC0 ? 0
                   : b < 0xE0 ? 2
                   : b < 0xF0 ? 3
                   : b < 0xF8 ? 4
                   : b < 0xFC ? 5
                   : b < 0xFE ? 6
                              : 0;
        if (n == 0) {
            out.push_back({u'?', false});
            ++i;
            continue;
        }
        size_t avail = std::min(n, len - i);
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        bool ok = avail == n && n <= 3;
        for (size_t k = 1; k < avail; ++k) {
            ok = ok && (uint8_t(s[i + k]) & 0xC0) == 0x80;
            cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
        }
        ok = ok && cp != 0xFFFD;
        out.push_back({ok ? char16_t(cp) : u'?', ok});
        i += avail;
    }
    return out;
}

// Long mixed texts: runs of ASCII, two- and three-byte characters, and now and then a broken
// sequence, so that every form of the conversion meets every kind of byte.
std::string mixed_utf8(std::mt19937& rng, size_t n) {
    static const char* const pieces[] = {
        "a",    "Zb ",  "\xC4\x85",         "\xD0\xB6", "\xC2\x80", "\xE2\x82\xAC", "\xEF\xBF\xBD",
        "\x80", "\xC4", "\xF0\x9F\x98\x80", "\xE4\x41", "\xFE",     "\xC1\xBF"};
    std::string s;
    while (s.size() < n) {
        unsigned r = rng() % 40;
        if (r < 20)
            s.append(1 + rng() % 30, char('a' + rng() % 26));
        else if (r < 36)
            s += pieces[rng() % 6];
        else
            s += pieces[6 + rng() % 7];
    }
    return s;
}

TEST(Utf8AndUtf16, LongMixedTextMatchesTheModelInEveryForm) {
    std::mt19937 rng(21);
    for (int round = 0; round < 60; ++round) {
        std::string src = mixed_utf8(rng, 20 + rng() % 400);
        auto model = model_utf8(src);
        U16 want;
        bool clean = true;
        size_t stop_units = model.size();
        for (size_t k = 0; k < model.size(); ++k) {
            want.push_back(model[k].first);
            if (!model[k].second && clean) {
                clean = false;
                stop_units = k;
            }
        }
        // Exactly measured destinations, so that the address checker sees any overrun.
        int32_t n = UTF8_To_UTF16(nullptr, src.c_str(), nullptr);
        ASSERT_EQ(n, int32_t(want.size()) + 1);
        std::vector<uint16_t> out(static_cast<size_t>(n));
        ASSERT_EQ(UTF8_To_UTF16(out.data(), src.c_str(), nullptr), n);
        ASSERT_EQ(U16(out.begin(), out.end() - 1), want) << round;
        const char* stop = nullptr;
        n = UTF8_To_UTF16(nullptr, src.c_str(), &stop);
        ASSERT_EQ(n, int32_t(stop_units) + 1);
        std::vector<uint16_t> cut(static_cast<size_t>(n));
        ASSERT_EQ(UTF8_To_UTF16(cut.data(), src.c_str(), &stop), n);
        ASSERT_EQ(U16(cut.begin(), cut.end() - 1), want.substr(0, stop_units));
        for (int32_t room : {0, 1, 7, 8, 9, 33, int32_t(want.size()), int32_t(want.size()) + 5}) {
            std::vector<uint16_t> bounded(size_t(room) + 1, 0xA5A5);
            bool ok = UTF8_NTo_UTF16(bounded.data(), src.c_str(), room, &stop);
            size_t got = std::min(size_t(room), want.size());
            ASSERT_EQ(U16(bounded.begin(), bounded.begin() + long(got)), want.substr(0, got));
            ASSERT_EQ(U16(bounded.begin() + long(got), bounded.end() - 1),
                      U16(size_t(room) - got, u'\0'));
            ASSERT_EQ(bounded.back(), 0xA5A5);
            ASSERT_EQ(ok, got <= stop_units) << round << " " << room;
        }

        // And back: the units (including lone surrogates and "?") to UTF-8 and its bounded
        // form, against iconv for the valid ones.
        U16 units = want;
        if (round % 3 == 0)
            units.insert(units.begin() + long(rng() % units.size()), char16_t(0xDC00));
        const uint16_t* u = reinterpret_cast<const uint16_t*>(units.c_str());
        std::string expect;
        std::vector<size_t> ends; // where each unit's bytes end
        for (char16_t c : units) {
            if (c < 0x80)
                expect.push_back(char(c));
            else if (c < 0x800)
                expect += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            else
                expect += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                           char(0x80 | (c & 0x3F))};
            ends.push_back(expect.size());
        }
        int32_t bytes = UTF16_To_UTF8(nullptr, u, int32_t(units.size()));
        ASSERT_EQ(bytes, int32_t(expect.size()));
        std::vector<char> u8(expect.size());
        ASSERT_EQ(UTF16_To_UTF8(u8.data(), u, int32_t(units.size())), bytes);
        ASSERT_EQ(std::string(u8.begin(), u8.end()), expect) << round;
        for (int32_t room : {0, 2, 15, 16, 17, 40, bytes, bytes + 3}) {
            std::vector<char> b(size_t(room) + 1, char(0xA5));
            const uint16_t* end = nullptr;
            ASSERT_TRUE(UTF16_NTo_UTF8(b.data(), u, room, &end));
            // Whole units, as many as fit.
            size_t taken = size_t(end - u);
            size_t head = taken ? ends[taken - 1] : 0;
            ASSERT_LE(head, size_t(room));
            if (taken < units.size()) {
                ASSERT_GT(ends[taken], size_t(room));
            }
            ASSERT_EQ(std::string(b.data(), head), expect.substr(0, head));
            ASSERT_EQ(std::string(b.data() + head, size_t(room) - head),
                      std::string(size_t(room) - head, '\0'));
            ASSERT_EQ(b.back(), char(0xA5));
        }
    }
}

} // namespace
