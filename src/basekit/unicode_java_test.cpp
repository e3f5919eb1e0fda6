// UTF-8 for XML and the text of the Java native interface.
#include "basekit/unicode.h"

#include "basekit/chartype_log_testing.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

std::string enc(uint32_t v) {
    char b[3];
    return std::string(b, size_t(ExMazEncode(b, v)));
}

// The three bytes of any value up to 65787, also of values ExMazEncode would not write.
std::string raw3(uint32_t v) {
    uint32_t w = v - 252;
    return {char(0xFC + (w >> 14)), char(0x80 | ((w >> 7) & 0x7F)), char(0x80 | (w & 0x7F))};
}

struct HeapText {
    char* p;
    explicit HeapText(char* q) : p(q) {}
    ~HeapText() { Afree(p); }
    std::string str() const { return p ? std::string(p) : "<null>"; }
};

using XmlText = chartypetest::Logged;

TEST_F(XmlText, RefusedCharactersAreCountedAndLeftOutOnRequest) {
    // a, U+0001, NUL, b, U+FFFE, a lone surrogate, tab, c
    std::string s = std::string("a\x01\0b", 4) + raw3(0xFFFE) + raw3(0xD800) + "\tc";
    int32_t len = int32_t(s.size());
    for (int32_t mode : {0, 1, 7}) {
        int32_t refused = -1;
        int32_t n = EX_MAZOVIA_To_XMLUTF8(nullptr, s.data(), len, mode, &refused);
        std::string out(size_t(n), '\0');
        EXPECT_EQ(EX_MAZOVIA_To_XMLUTF8(out.data(), s.data(), len, mode, &refused), n);
        EXPECT_EQ(refused, 4) << mode;
        if (mode == 1)
            EXPECT_EQ(out, "ab\tc");
        else
            EXPECT_EQ(out, std::string("a\x01\0b\xEF\xBF\xBE\xED\xA0\x80\tc", 12)) << mode;
    }
    EXPECT_EQ(EX_MAZOVIA_To_XMLUTF8(nullptr, "x\x86", 2, 1, nullptr), 3); // ą in UTF-8
    // Invalid text ends it and is logged like the plain conversion.
    char d[8];
    EXPECT_EQ(EX_MAZOVIA_To_XMLUTF8(d,
                                    "a\xFC"
                                    "bc",
                                    4, 0, nullptr),
              1);
    EXPECT_EQ(EX_MAZOVIA_To_XMLUTF8(d, "a\xFC\x80", 2, 0, nullptr), 1);
    EXPECT_EQ(chartypetest::texts(log, 1410), V{"1 4 fc"});
    EXPECT_EQ(chartypetest::texts(log, 1416), V{"2 2"});
}

TEST(XmlValidate, CountsOrRemovesInPlace) {
    struct Case {
        std::string text;
        int32_t limit;
        int32_t checked; // mode 0 result
        std::string cleaned;
        int32_t count;
    } cases[] = {
        {"a\x01"
         "b",
         10, 4, "ab", 1},
        {"abc", 10, 4, "abc", 0},
        {"ab\xC4\x85", 3, 2, "ab", 0}, // ą ends beyond the limit
        {"a\x80"
         "b\x01",
         10, 2, "a", 0},                                        // an invalid sequence ends the text
        {"\x01\xC1\x81", 10, 4, "A", 1},                        // moved in the shortest form
        {"\x01\xF0\x9F\x98\x80", 10, 6, "\xF0\x9F\x98\x80", 1}, // above the plane is allowed
        {"x\xF8\x88\x80\x80\x80y", 10, 8, "xy", 1},             // above U+10FFFF is not
        {"\xEF\xBF\xBE"
         "z",
         10, 5, "z", 1}, // U+FFFE
        {"\xC4\x85\x0B\xC4\x85", 10, 6, "\xC4\x85\xC4\x85", 1},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        int32_t count = -1;
        EXPECT_EQ(XMLUTF8_Validate(t.data(), 0, &count, c.limit), c.checked) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(t, c.text);
        int32_t n = XMLUTF8_Validate(t.data(), 1, &count, c.limit);
        EXPECT_EQ(t.substr(0, size_t(n)), c.cleaned) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
    std::string t = "a\x01";
    int32_t count = -1;
    EXPECT_EQ(XMLUTF8_Validate(t.data(), 2, &count, 10), 0);
    EXPECT_EQ(count, 0);
}

using JavaText = chartypetest::Logged;

TEST_F(JavaText, ToJava) {
    std::string s = "a\x86" + enc(0x20AC) + enc(260);
    HeapText j(ZorvaStringToJavaUTF8(s.c_str()));
    EXPECT_EQ(j.str(), "a\xC4\x85\xE2\x82\xAC\xC2\x80");
    HeapText cut(ZorvaStringToJavaUTF8("ab\xFD"
                                       "c"));
    EXPECT_EQ(cut.str(), "ab");
    EXPECT_EQ(chartypetest::texts(log, 1440), V{"2 2 fd"});
    HeapText empty(ZorvaStringToJavaUTF8(""));
    EXPECT_EQ(empty.str(), "");
}

TEST_F(JavaText, ToJavaIntoABuffer) {
    // Texts of one-byte letters, Polish letters (two bytes of UTF-8) and three-byte characters
    // (three), some ending in an invalid sequence, around the sizes where the buffer stops
    // being enough: the same text as the heap copy, in the buffer exactly when it fits.
    const std::string pieces[] = {"a", "\x86", enc(0x20AC)};
    std::mt19937 rng(8);
    std::vector<std::string> heap_lines;
    std::vector<std::string> texts;
    for (int round = 0; round < 400; ++round) {
        std::string t;
        const size_t n = rng() % 40;
        for (size_t k = 0; k < n; ++k)
            t += pieces[rng() % 3];
        if (rng() % 4 == 0)
            t += "\xFC"
                 "b";
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        HeapText want(ZorvaStringToJavaUTF8(t.c_str()));
        for (uint32_t size : {0u, 1u, 8u, 30u, 61u, 121u, 512u}) {
            char buffer[512];
            char* got = ZorvaStringToJavaUTF8Buffer(t.c_str(), buffer, size);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), want.str()) << t.size() << " " << size;
            EXPECT_EQ(got == buffer, std::strlen(want.p) < size) << t.size() << " " << size;
            if (got != buffer)
                Afree(got);
        }
    }
    // Each invalid text logged once per conversion, as by the heap copy.
    const V lines = chartypetest::texts(log, 1440);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.size() % 8, 0u);
    for (size_t k = 0; k < lines.size(); k += 8)
        EXPECT_EQ(V(lines.begin() + long(k) + 1, lines.begin() + long(k) + 8), V(7, lines[k]));
}

TEST_F(JavaText, FromJava) {
    const std::string repl = enc(0xFFFD);
    struct Case {
        std::string java, zorva;
    } cases[] = {
        {"a\xC4\x85", "a\x86"},
        {"\xED\xA0\xBD\xED\xB8\x80", repl + repl}, // a surrogate pair
        {"\xF0\x9F\x98\x80", repl},                // a four-byte sequence
        {"x\xE2\x82\xAC", "x" + enc(0x20AC)},
        {"abc\xC0\x80"
         "def",
         "abc"}, // U+0000 in Java's form ends the text
        {"ab\xFF"
         "cd",
         "ab"},
    };
    for (const Case& c : cases) {
        HeapText z(JavaUTF8ToZorvaString(c.java.c_str()));
        EXPECT_EQ(z.str(), c.zorva);
    }
    EXPECT_EQ(chartypetest::texts(log, 1470), (V{"3 c0", "2 ff"}));
}

TEST_F(JavaText, BoundedFromJava) {
    struct Case {
        std::string src;
        uint32_t size, limit, skip; // limit or skip ~0: passed as NULL
        std::string out;
        uint32_t bytes, chars, consumed;
        int32_t result;
    } cases[] = {
        {"abcdef", 4, ~0u, ~0u, "abc", 3, 3, 3, 0},
        {"abcdef", 10, 2, ~0u, "ab", 2, 2, 2, 0},
        {"abcdef", 10, ~0u, 2, "cdef", 4, 4, 6, 0},
        {"ab", 10, ~0u, 10, "", 0, 0, 2, 0},             // not skipped past the NUL
        {"a\xE2\x82\xAC", 4, ~0u, ~0u, "a", 1, 1, 1, 0}, // € and the NUL do not fit
        {"a\xE2\x82\xAC", 5, ~0u, ~0u, "a" + enc(0x20AC), 4, 2, 4, 0},
        {"a\xC4\x85z", 10, ~0u, ~0u, "a\x86z", 3, 3, 4, 0},
        {"a\x80"
         "b",
         10, ~0u, ~0u, "ab", 2, 2, 3, 2}, // skipped, not counted
        {"a\xC0\x80"
         "b",
         10, ~0u, ~0u, "ab", 2, 2, 4, 2},
        {"a\xF0\x9F\x98\x80", 10, ~0u, ~0u, "a" + enc(0xFFFD), 4, 2, 5, 0},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, 'X', sizeof out);
        uint32_t size = c.size, limit = c.limit, skip = c.skip;
        int32_t r = NJavaUTF8ToZorvaString(out, c.src.c_str(), c.limit == ~0u ? nullptr : &limit,
                                           c.skip == ~0u ? nullptr : &skip, &size);
        EXPECT_EQ(r, c.result) << c.src;
        EXPECT_EQ(std::string(out), c.out) << c.src;
        EXPECT_EQ(size, c.bytes) << c.src;
        if (c.limit != ~0u) {
            EXPECT_EQ(limit, c.chars) << c.src;
        }
        if (c.skip != ~0u) {
            EXPECT_EQ(skip, c.consumed) << c.src;
        }
        // Counted and consumed with both pointers given.
        size = c.size;
        limit = c.limit;
        skip = c.skip == ~0u ? 0 : c.skip;
        NJavaUTF8ToZorvaString(out, c.src.c_str(), &limit, &skip, &size);
        EXPECT_EQ(limit, c.chars) << c.src;
        EXPECT_EQ(skip, c.consumed) << c.src;
        EXPECT_LT(std::strlen(out), c.size) << c.src;
    }
    // A destination of no bytes gets nothing, not even a terminator.
    char none = 'X';
    uint32_t size = 0;
    EXPECT_EQ(NJavaUTF8ToZorvaString(&none, "abc", nullptr, nullptr, &size), 0);
    EXPECT_EQ(none, 'X');
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(chartypetest::texts(log, 1490).size(), 4u); // the two invalid cases, twice each
}

// Java's UTF-8 of UTF-16 units as the Java native interface gives it: each unit on its own,
// U+0000 as C0 80.
std::string java_utf8(const std::vector<uint16_t>& units) {
    std::string out;
    for (uint16_t u : units) {
        if (u != 0 && u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

struct Converted {
    std::string out;
    uint32_t bytes;
    bool whole;
    int32_t result;
    bool operator==(const Converted&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Converted& c) {
    os << c.bytes << (c.whole ? " whole " : " cut ") << c.result << " [";
    for (unsigned char b : c.out)
        os << std::hex << unsigned(b) << std::dec << ' ';
    return os << ']';
}

Converted through_utf8(const std::vector<uint16_t>& units, uint32_t room) {
    const std::string java = java_utf8(units);
    std::string out(room + 1, 'X');
    uint32_t skip = 0, size = room;
    const int32_t r = NJavaUTF8ToZorvaString(out.data(), java.c_str(), nullptr, &skip, &size);
    return {out.substr(0, room ? size + 1 : 0), size, java[skip] == '\0', r};
}

// Pieces of `piece` units, each written after the last, as a caller with a small buffer does.
Converted through_utf16(const std::vector<uint16_t>& units, uint32_t room, uint32_t piece) {
    std::string out(room + 1, 'X');
    uint32_t o = 0, place = 0, from = 0;
    int32_t r = 0;
    bool whole;
    do {
        const uint32_t n = std::min<uint32_t>(piece, uint32_t(units.size()) - from);
        uint32_t size = room - o, taken = 0;
        r |= NJavaUTF16ToZorvaString(out.data() + o, units.data() + from, n, &size, &taken,
                                     &place);
        o += size;
        whole = taken == n;
        from += n;
    } while (whole && from < units.size());
    return {out.substr(0, room ? o + 1 : 0), o, whole, r};
}

TEST_F(JavaText, FromUtf16AsFromJavaUtf8) {
    // Every unit between two letters, in a room that fits it and in one that does not.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        const std::vector<uint16_t> t = {'a', uint16_t(u), 'b'};
        for (uint32_t room : {8u, 2u, 4u}) {
            ASSERT_EQ(through_utf16(t, room, 3), through_utf8(t, room)) << u << " " << room;
        }
    }
    // Random texts with NULs, Polish letters, surrogates and the rest, in rooms that cut them
    // anywhere, converted whole and in pieces; the log names the same places.
    std::mt19937 rng(5);
    const uint16_t common[] = {0, 'x', 0x105, 0x142, 0x20AC, 0xD83D, 0xDE00, 0xFFFD, 0x7FF, 0x800};
    std::vector<std::pair<std::vector<uint16_t>, uint32_t>> texts;
    for (int round = 0; round < 800; ++round) {
        std::vector<uint16_t> t(rng() % 40);
        for (uint16_t& u : t)
            u = rng() % 2 ? common[rng() % std::size(common)] : uint16_t(rng());
        texts.emplace_back(t, rng() % 90);
    }
    std::vector<Converted> want;
    size_t before = chartypetest::texts(log, 1490).size();
    for (const auto& [t, room] : texts)
        want.push_back(through_utf8(t, room));
    V all = chartypetest::texts(log, 1490);
    const V utf8_lines(all.begin() + long(before), all.end());
    ASSERT_GT(utf8_lines.size(), 100u);
    for (uint32_t piece : {1u, 7u, 64u}) {
        before = all.size();
        for (size_t k = 0; k < texts.size(); ++k) {
            ASSERT_EQ(through_utf16(texts[k].first, texts[k].second, piece), want[k])
                << k << " " << piece;
        }
        all = chartypetest::texts(log, 1490);
        EXPECT_EQ(V(all.begin() + long(before), all.end()), utf8_lines) << piece;
    }
}

} // namespace
