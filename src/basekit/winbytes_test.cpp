// Mazovia and Windows-1250 byte tables and the functions built on them.
#include "basekit/winbytes.h"

#include "basekit/chartype_log_testing.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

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

// The Unicode character of a Windows-1250 byte by the C library's converter, 0 when none.
uint32_t windows_char(uint8_t byte) {
    iconv_t cd = iconv_open("UTF-32LE", "CP1250");
    char in = char(byte);
    uint8_t out[4] = {};
    char *ip = &in, *op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r == size_t(-1) ? 0 : out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24;
}

const char16_t kPolish[] = u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";

// The Mazovia bytes of the 18 Polish letters.
std::vector<uint8_t> polish_mazovia_bytes() {
    std::vector<uint8_t> out;
    for (char16_t c : std::u16string(kPolish)) {
        uint32_t code = Unicode2ExMaz(c);
        EXPECT_LT(code, 0x100u);
        out.push_back(uint8_t(code));
    }
    return out;
}

const uint8_t* const kTables[] = {FromMazowiaToWindows, _FromMazowiaToWindows, FromWindowsToMazowia,
                                  FromMazowiaToWindowsWithFrames, FromWindowsToMazowiaWithFrames};

TEST(ByteTables, PolishLettersMoveToTheirWindowsPlacesAndBack) {
    for (uint8_t m : polish_mazovia_bytes()) {
        uint32_t letter = ExMaz2Unicode(m);
        for (const uint8_t* t :
             {FromMazowiaToWindows, _FromMazowiaToWindows, FromMazowiaToWindowsWithFrames}) {
            EXPECT_EQ(windows_char(t[m]), letter) << std::hex << int(m);
        }
        uint8_t w = FromMazowiaToWindows[m];
        EXPECT_EQ(FromWindowsToMazowia[w], m);
        EXPECT_EQ(FromWindowsToMazowiaWithFrames[w], m);
    }
}

TEST(ByteTables, OnlyNulMapsToNul) {
    // Callers rely on the conversions keeping a text's length.
    for (const uint8_t* t : kTables) {
        EXPECT_EQ(t[0], 0);
        for (int b = 1; b < 256; ++b)
            EXPECT_NE(t[b], 0) << b;
    }
}

TEST(ByteTables, Frames) {
    // As ASCII: lines and double lines keep their direction, everything else is a cross.
    EXPECT_EQ(FromMazowiaToWindows[0xB3], '|');
    EXPECT_EQ(FromMazowiaToWindows[0xBA], '|');
    EXPECT_EQ(FromMazowiaToWindows[0xC4], '-');
    EXPECT_EQ(FromMazowiaToWindows[0xCD], '=');
    EXPECT_EQ(FromMazowiaToWindows[0xC9], '+');
    EXPECT_EQ(FromMazowiaToWindows[0xDA], '+');
    EXPECT_EQ(FromMazowiaToWindows[0xDB], 0xDB);
    EXPECT_EQ(FromMazowiaToWindows[0xB2], 0xB2);
    // With frames: every frame character survives the trip to Windows and back, and the seven
    // that would read as Polish letters there take the private codes 0xF9-0xFF.
    for (int b = 0xB3; b <= 0xDA; ++b) {
        uint8_t w = FromMazowiaToWindowsWithFrames[b];
        EXPECT_EQ(FromWindowsToMazowiaWithFrames[w], b) << std::hex << b;
    }
    EXPECT_EQ(FromMazowiaToWindowsWithFrames[0xC9], 0xC9);
    EXPECT_EQ(FromMazowiaToWindowsWithFrames[0xCA], 0xFD);
    const uint8_t moved[] = {0xB3, 0xB9, 0xBF, 0xC6, 0xCA, 0xD1, 0xD3};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(FromMazowiaToWindowsWithFrames[moved[i]], 0xF9 + i);
    for (int b = 0xF9; b <= 0xFF; ++b)
        EXPECT_EQ(FromMazowiaToWindowsWithFrames[b], '?');
    EXPECT_EQ(FromWindowsToMazowia[0xFD], 0xFD);
    EXPECT_EQ(FromWindowsToMazowiaWithFrames[0xFD], 0xCA);
}

TEST(ByteTables, ControlTableDiffersOnlyWhereItShould) {
    std::vector<int> diff;
    for (int b = 0; b < 256; ++b)
        if (FromMazowiaToWindows[b] != _FromMazowiaToWindows[b])
            diff.push_back(b);
    EXPECT_EQ(diff, (std::vector<int>{0x0D, 0x18, 0xAE, 0xAF}));
    EXPECT_EQ(_FromMazowiaToWindows[0x0D], ' ');
    EXPECT_EQ(_FromMazowiaToWindows[0x18], '^');
    EXPECT_EQ(_FromMazowiaToWindows[0xAE], 0xBB);
    EXPECT_EQ(_FromMazowiaToWindows[0xAF], 0xAB);
    // Apart from letters and frames the Windows tables leave bytes alone.
    for (int b = 0; b < 256; ++b) {
        bool letter = false;
        for (uint8_t m : polish_mazovia_bytes())
            letter |= m == b;
        if (!letter && (b < 0xB3 || b > 0xDA)) {
            EXPECT_EQ(FromMazowiaToWindows[b], b) << b;
        }
    }
}

using Conv = char* (*)(char*, const char*);
using ConvN = char* (*)(char*, const char*, int32_t);
using Conv1 = char* (*)(char*);

struct Family {
    const uint8_t* table;
    Conv full;
    ConvN bounded;
    Conv1 in_place;
};
const Family kFamilies[] = {
    {_FromMazowiaToWindows, MazowiaToWindowsEx, NMazowiaToWindowsEx, MazowiaToWindows1Ex},
    {FromWindowsToMazowia, WindowsToMazowiaEx, NWindowsToMazowiaEx, WindowsToMazowia1Ex},
    {FromMazowiaToWindowsWithFrames, MazowiaToWindowsWithFramesEx, NMazowiaToWindowsWithFramesEx,
     MazowiaToWindowsWithFrames1Ex},
    {FromWindowsToMazowiaWithFrames, WindowsToMazowiaWithFramesEx, NWindowsToMazowiaWithFramesEx,
     WindowsToMazowiaWithFrames1Ex},
};

TEST(TableFunctions, ConvertThroughTheirTable) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    for (const Family& f : kFamilies) {
        std::string want;
        for (unsigned char c : all)
            want.push_back(char(f.table[c]));
        char out[300];
        EXPECT_EQ(f.full(out, all.c_str()), out);
        EXPECT_EQ(std::string(out), want);
        std::string copy = all;
        EXPECT_EQ(f.in_place(copy.data()), copy.data());
        EXPECT_EQ(copy, want);
        copy = all;
        f.full(copy.data(), copy.c_str()); // same buffer
        EXPECT_EQ(copy, want);

        std::memset(out, 0x55, sizeof out);
        f.bounded(out, all.c_str(), 10);
        EXPECT_EQ(std::string(out), want.substr(0, 10));
        EXPECT_EQ(out[11], 0x55);
        f.bounded(out, "ab", 10);
        EXPECT_STREQ(out, std::string({char(f.table['a']), char(f.table['b'])}).c_str());
        out[0] = 'x';
        f.full(out, nullptr);
        EXPECT_EQ(out[0], 0);
        out[0] = 'x';
        f.bounded(out, nullptr, 5);
        EXPECT_EQ(out[0], 0);
        out[0] = 'x';
        f.bounded(out, "abc", -1);
        EXPECT_EQ(out[0], 0);
    }
    char one[4];
    MazowiaToWindowsEx(one, "a\rb");
    EXPECT_STREQ(one, "a b");
    EXPECT_EQ(GetMazowiaToWindowsChar(0x186), 0xB9); // the low 8 bits count
    EXPECT_EQ(GetMazowiaToWindowsChar(0x0D), 0x0D);
    EXPECT_EQ(GetMazowiaToWindowsWithFramesChar(0xCA), 0xFD);
}

TEST(TableFunctions, CrLfBecomesLf) {
    char out[16];
    std::memset(out, 0x55, sizeof out);
    NWindowsToMazowiaExNl(out, "a\r\nb\rc\n\xB9", 100);
    EXPECT_STREQ(out, "a\nb\rc\n\x86");
    std::memset(out, 0x55, sizeof out);
    NWindowsToMazowiaExNl(out, "a\r\nbcd", 3);
    EXPECT_STREQ(out, "a\nb");
    EXPECT_EQ(out[4], 0x55);
    std::string s = "x\r\n\r\ny";
    NWindowsToMazowiaExNl(s.data(), s.c_str(), 100);
    EXPECT_STREQ(s.c_str(), "x\n\ny");
}

// Conversions that make text longer, checked out of place and in place.
std::string convert(const std::string& in) {
    std::vector<char> out(in.size() * 2 + 1);
    EXPECT_EQ(ConvertMazowiaToWindows(out.data(), in.c_str()), out.data());
    std::vector<char> same(in.size() * 2 + 1);
    std::memcpy(same.data(), in.c_str(), in.size() + 1);
    ConvertMazowiaToWindows(same.data(), same.data());
    EXPECT_STREQ(same.data(), out.data()) << "in place";
    return out.data();
}

std::string multi_line(const std::string& in) {
    std::vector<char> out(in.size() * 2 + 1);
    MazoviaToWindowsMultiLine(in.c_str(), out.data());
    std::vector<char> same(in.size() * 2 + 1);
    std::memcpy(same.data(), in.c_str(), in.size() + 1);
    MazoviaToWindowsMultiLine(same.data(), same.data());
    EXPECT_STREQ(same.data(), out.data()) << "in place";
    return out.data();
}

TEST(LineBreaks, ConvertMazowiaToWindows) {
    EXPECT_EQ(convert("a\nb"), "a\r\nb");
    EXPECT_EQ(convert("a\r\nb"), "a\r\nb");
    EXPECT_EQ(convert("\n\n\x86\r"), "\r\n\r\n\xB9\r");
    EXPECT_EQ(convert("\xC9\xCD"), "+="); // frames as ASCII, through the plain table
    EXPECT_EQ(convert(""), "");
    char out[2] = {'x', 'x'};
    ConvertMazowiaToWindows(out, nullptr);
    EXPECT_EQ(out[0], 0);
}

TEST(LineBreaks, MultiLine) {
    EXPECT_EQ(multi_line("a\nb"), "a b");
    EXPECT_EQ(multi_line("a\n\nb"), "a\r\n\r\nb");
    EXPECT_EQ(multi_line("a\n\n\nb"), "a\r\n\r\n b");
    EXPECT_EQ(multi_line("a\n\n\n\nb"), "a\r\n\r\n\r\n\r\nb");
    EXPECT_EQ(multi_line("a\rb"), "a\r\nb");
    EXPECT_EQ(multi_line("a\r\nb"), "a\r\n b");
    EXPECT_EQ(multi_line("\n\x86\xB3\n"), " \xB9| ");
    EXPECT_EQ(multi_line(""), "");
}

TEST(HeapCopies, ConvertIntoNewBlocks) {
    for (auto f : {ZorvaStringToWindows, ZorvaStringToSystem}) {
        char* w = f("\x86\r\xC9");
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w, "\xB9 +");
        Afree(w);
        char* e = f(nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e, "");
        Afree(e);
    }
    char* m = WindowsToZorvaString("\xB9\xFD");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m, "\x86\xFD");
    Afree(m);
}

using BoundedCopies = chartypetest::Logged;

TEST_F(BoundedCopies, NWindowsToZorvaString) {
    char out[8];
    std::memset(out, 0x55, sizeof out);
    uint32_t size = 8;
    EXPECT_EQ(NWindowsToZorvaString(out,
                                    "\xB9"
                                    "bcdefghijk",
                                    nullptr, &size),
              0);
    EXPECT_STREQ(out, "\x86"
                      "bcdefg");
    EXPECT_EQ(size, 7u);
    uint32_t limit = 2;
    size = 8;
    NWindowsToZorvaString(out,
                          "\xB9"
                          "bcdef",
                          &limit, &size);
    EXPECT_STREQ(out, "\x86"
                      "b");
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(limit, 2u);
    // No room even for the terminator: nothing is written.
    std::memset(out, 0x55, sizeof out);
    size = 0;
    limit = 5;
    NWindowsToZorvaString(out, "abc", &limit, &size);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(limit, 0u);
}

TEST_F(BoundedCopies, ZorvaStringNCopyKeepsWholeCharacters) {
    struct Case {
        std::string src;
        uint32_t size;
        bool limited;
        uint32_t limit;
        std::string want;
        uint32_t chars;
    } cases[] = {
        {"abcdef", 4, false, 0, "abc", 3},
        {bytes({0x41, 0xFC, 0x80, 0x80}), 4, false, 0, "A", 1},
        {bytes({0x41, 0xFC, 0x80, 0x80}), 5, false, 0, bytes({0x41, 0xFC, 0x80, 0x80}), 2},
        {"a" + enc(0x416) + "bc", 10, true, 2, "a" + enc(0x416), 2},
        {"ab" + bytes({0xFD, 0x41}) + "cd", 10, false, 0, "ab", 2}, // invalid: logged, ends
        {"abc", 1, false, 0, "", 0},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, 0x55, sizeof out);
        uint32_t size = c.size, limit = c.limit;
        EXPECT_EQ(ZorvaStringNCopy(out, c.src.c_str(), c.limited ? &limit : nullptr, &size), 0);
        EXPECT_EQ(std::string(out), c.want);
        EXPECT_EQ(size, c.want.size());
        if (c.limited) {
            EXPECT_EQ(limit, c.chars);
        }
        EXPECT_EQ(out[c.size], 0x55) << "written past the size";
    }
    char out[4] = {0x55, 0x55, 0x55, 0x55};
    uint32_t size = 0, limit = 9;
    ZorvaStringNCopy(out, "abc", &limit, &size);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(limit, 0u);
    // Only the invalid sequence was logged, with its first byte.
    EXPECT_EQ(chartypetest::texts(log, 1210), std::vector<std::string>{"0xfd"});
    EXPECT_EQ(chartypetest::count(log), 1u);
}

using CleanMembers = chartypetest::Logged;

TEST_F(CleanMembers, SwapLettersAndKeepThreeByteCharacters) {
    std::string zhe = enc(0x416);
    std::string src = "a\x86" + zhe + enc(252) + std::string(1, '\0') + "\xB3";
    struct Case {
        int32_t (*fn)(char*, const char*, int32_t);
        std::string in, want;
    } cases[] = {
        {CleanExMazowiaToWindows, src, "a\xB9" + zhe + enc(252) + std::string(1, '\0') + "\xB3"},
        {CleanExWindowsToMazowia, "a\xB9" + zhe + "\xB3", "a\x86" + zhe + "\x92"},
        {CleanWindowsToExMazowia, "a\xB9\xFC\xFF", "a\x86" + enc(252) + enc(255)},
        {CleanExMazowiaToWindowsWithSubstituteChar, src,
         "a\xB9?\xFC" + std::string(1, '\0') + "\xB3"},
        {CleanWindowsToMazowiaWithSubstituteChar, "a\xB9\xFC\xFF\xB3", "a\x86??\x92"},
    };
    for (const Case& c : cases) {
        int32_t n = c.fn(nullptr, c.in.data(), int32_t(c.in.size()));
        EXPECT_EQ(n, int32_t(c.want.size()));
        std::vector<char> out(size_t(n) + 1, 0x55);
        EXPECT_EQ(c.fn(out.data(), c.in.data(), int32_t(c.in.size())), n);
        EXPECT_EQ(std::string(out.data(), size_t(n)), c.want);
        EXPECT_EQ(out[size_t(n)], 0x55);
    }
    // An invalid sequence or a character reaching past the span ends the EX_MAZOVIA readers.
    for (auto fn : {CleanExMazowiaToWindows, CleanExWindowsToMazowia,
                    CleanExMazowiaToWindowsWithSubstituteChar}) {
        EXPECT_EQ(fn(nullptr, "ab\xFC\x41z", 5), 2);
        EXPECT_EQ(fn(nullptr, "ab\xFC\x80", 4), 2);
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(chartypetest::texts(log, 1262), V(3, "2 5 fc"));
    EXPECT_EQ(chartypetest::texts(log, 1268), V(3, "1 4"));
    EXPECT_EQ(chartypetest::count(log), 6u);
}

} // namespace
