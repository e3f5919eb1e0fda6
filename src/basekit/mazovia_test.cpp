// EX_MAZOVIA primitives: layout, mapping, supported set, names, lengths and offsets.
#include "basekit/mazovia.h"

#include "basekit/chartype_log_testing.h"
#include "basekit/mazovia_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <random>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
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

// The Unicode character of an 8-bit code page byte, by the C library's converter; -1 when the
// page has no character there.
long iconv_decode(const char* page, unsigned char byte) {
    iconv_t cd = iconv_open("UTF-32LE", page);
    EXPECT_NE(cd, (iconv_t)-1) << page;
    char in = char(byte);
    unsigned char out[4];
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || ol != 0)
        return -1;
    return long(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
}

TEST(ExMazEncode, ByteLayout) {
    struct Case {
        uint32_t value;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {251, bytes({0xFB})},
        {252, bytes({0xFC, 0x80, 0x80})},
        {255, bytes({0xFC, 0x80, 0x83})},
        {0xFFFD, bytes({0xFF, 0xFE, 0x81})},
        {0x10000, bytes({0xFF, 0xFE, 0x81})}, // above the plane
        {0xD800, bytes({0xFF, 0xFE, 0x81})},  // surrogate
        {0x0300, bytes({0xFF, 0xFE, 0x81})},  // combining mark
        {65787, bytes({0xFF, 0xFE, 0x81})},   // the largest three-byte value, not a character
    };
    for (const Case& c : cases)
        EXPECT_EQ(enc(c.value), c.bytes) << c.value;
}

TEST(ExMazEncode, EverySupportedValueReadsBack) {
    for (uint32_t v = 1; v <= 0xFFFF; ++v) {
        if (!ExMazTestEncode(v))
            continue;
        std::string s = "x" + enc(v) + "y";
        ASSERT_EQ(s.size(), v < 252 ? 3u : 5u) << v;
        ASSERT_EQ(ExMazGetChar(s.c_str(), 1), v);
        ASSERT_EQ(ExMazGetChar(s.c_str(), 2), uint32_t('y'));
        int32_t chars = -1;
        ASSERT_EQ(ExMazStrLen(s.c_str(), &chars), int32_t(s.size()));
        ASSERT_EQ(chars, 3);
    }
}

TEST(CodeMapping, MazoviaPageIsCodePage437WithPolishLetters) {
    const std::pair<int, uint32_t> polish[] = {
        {0x86, 0x105}, {0x8D, 0x107}, {0x8F, 0x104}, {0x90, 0x118}, {0x91, 0x119}, {0x92, 0x142},
        {0x95, 0x106}, {0x98, 0x15A}, {0x9C, 0x141}, {0x9E, 0x15B}, {0xA0, 0x179}, {0xA1, 0x17B},
        {0xA3, 0xD3},  {0xA4, 0x144}, {0xA5, 0x143}, {0xA6, 0x17A}, {0xA7, 0x17C},
    };
    std::set<int> replaced;
    for (auto [b, cp] : polish) {
        EXPECT_EQ(ExMaz2Unicode(uint32_t(b)), cp) << std::hex << b;
        replaced.insert(b);
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (replaced.count(b))
            continue;
        EXPECT_EQ(long(ExMaz2Unicode(uint32_t(b))), iconv_decode("CP437", uint8_t(b)))
            << std::hex << b;
    }
    for (uint32_t v = 0; v < 0x80; ++v)
        EXPECT_EQ(ExMaz2Unicode(v), v);
}

TEST(CodeMapping, NinetyCodePointsCarryTheMissingLatin1Characters) {
    // Ą ą Ć ć Ę carry U+0080-U+0084; ▒ ▓ ■ carry U+00FD-U+00FF.
    const std::pair<uint32_t, uint32_t> pairs[] = {{260, 0x80},  {261, 0x81}, {262, 0x82},
                                                   {263, 0x83},  {280, 0x84}, {9618, 0xFD},
                                                   {9619, 0xFE}, {9632, 0xFF}};
    for (auto [code, cp] : pairs) {
        EXPECT_EQ(ExMaz2Unicode(code), cp) << code;
        EXPECT_EQ(Unicode2ExMaz(cp), code) << cp;
    }
    EXPECT_EQ(Unicode2ExMaz(0x105), 0x86u); // ą is its Mazovia byte
    EXPECT_EQ(Unicode2ExMaz(0xE5), 9577u);  // å, absent from Mazovia, takes ╩'s code point

    // Exactly 90 values of 256 and above are not their own code point, all inside the ranges
    // the exchanged characters occupy.
    const std::pair<uint32_t, uint32_t> ranges[] = {
        {260, 281}, {321, 402}, {915, 966}, {8319, 8319}, {8729, 8805}, {8976, 8993}, {9472, 9632}};
    int moved = 0;
    for (uint32_t v = 256; v <= 0xFFFF; ++v) {
        uint32_t cp = ExMaz2Unicode(v);
        if (cp == v)
            continue;
        ++moved;
        EXPECT_TRUE(cp >= 0x80 && cp <= 0xFF) << v;
        bool inside = false;
        for (auto [lo, hi] : ranges)
            inside |= v >= lo && v <= hi;
        EXPECT_TRUE(inside) << v;
    }
    EXPECT_EQ(moved, 90);
    EXPECT_EQ(ExMaz2Unicode(0x10000), 0x10000u);
    EXPECT_EQ(ExMaz2Unicode(65787), 65787u);
}

TEST(CodeMapping, IsAPermutationInverseOnSupportedValues) {
    std::vector<bool> seen(0x10000);
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        uint32_t cp = ExMaz2Unicode(v);
        ASSERT_LE(cp, 0xFFFFu);
        ASSERT_FALSE(seen[cp]) << v;
        seen[cp] = true;
        // Only supported characters are exchanged, so the set is the same on both sides.
        ASSERT_EQ(ExMazTestEncode(v), UnicodeTestEncode(cp)) << v;
        if (UnicodeTestEncode(cp)) {
            ASSERT_EQ(Unicode2ExMaz(cp), v);
        } else {
            ASSERT_EQ(Unicode2ExMaz(cp), 0xFFFDu);
        }
    }
    EXPECT_EQ(Unicode2ExMaz(0x10000), 0xFFFDu);
}

TEST(SupportedSet, Boundaries) {
    for (uint32_t v = 0; v < 0x140; ++v)
        EXPECT_TRUE(UnicodeTestEncode(v)) << v;
    const std::pair<uint32_t, bool> cases[] = {
        {0x0148, true},   {0x0149, false},     {0x014A, true},  {0x02FF, true},  {0x0300, false},
        {0x036F, false},  {0x0370, true},      {0x0490, true},  {0x05D0, false}, {0x2328, true},
        {0x2329, false},  {0x232A, false},     {0x4DB5, true},  {0x4DB6, false}, {0xD7A3, true},
        {0xD7FB, true},   {0xD7FC, false},     {0xD800, false}, {0xE000, false}, {0xF8FF, false},
        {0xF900, true},   {0xFFFC, true},      {0xFFFD, true},  {0xFFFE, false}, {0xFFFF, false},
        {0x10000, false}, {0xFFFFFFFF, false},
    };
    for (auto [v, ok] : cases) {
        EXPECT_EQ(UnicodeTestEncode(v), int32_t(ok)) << std::hex << v;
        EXPECT_EQ(ExMazTestEncode(v), int32_t(ok)) << std::hex << v;
    }
}

TEST(SupportedNames, CoverExactlyTheSupportedCharacters) {
    int32_t count = 0;
    const UnicodeCharName* t = GetSupportedUnicodeCharsNames(&count);
    ASSERT_EQ(count, 13227);
    ASSERT_EQ(GetSupportedUnicodeCharsNames(nullptr), t);
    EXPECT_EQ(t[0].code, 1u);
    EXPECT_EQ(t[count - 1].code, 0xFFFDu);
    auto omitted = [](uint32_t cp) {
        return cp == 0 || (cp >= 0x3400 && cp <= 0x4DB5) || (cp >= 0x4E00 && cp <= 0x9FCB) ||
               (cp >= 0xAC00 && cp <= 0xD7A3) || cp == 0x1000 || cp == 0x1002 ||
               (cp >= 0x10B0 && cp <= 0x10B2) || cp == 0x10B7 || cp == 0x10B8;
    };
    int32_t k = 0;
    for (uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
        if (!UnicodeTestEncode(cp) || omitted(cp))
            continue;
        ASSERT_LT(k, count);
        ASSERT_EQ(t[k].code, cp);
        ASSERT_NE(t[k].name, nullptr);
        ASSERT_NE(t[k].name[0], 0);
        ++k;
    }
    EXPECT_EQ(k, count);
    auto name_of = [&](uint32_t cp) -> std::string {
        for (int32_t i = 0; i < count; ++i)
            if (t[i].code == cp)
                return t[i].name;
        return "";
    };
    EXPECT_EQ(name_of(0x01), "<control>");
    EXPECT_EQ(name_of(0x9F), "<control>");
    EXPECT_EQ(name_of(0x41), "LATIN CAPITAL LETTER A");
    EXPECT_EQ(name_of(0x105), "LATIN SMALL LETTER A WITH OGONEK");
    EXPECT_EQ(name_of(0x2592), "MEDIUM SHADE");
    EXPECT_EQ(name_of(0xFFFD), "REPLACEMENT CHARACTER");
}

TEST(ExMazStrLen, ThreeByteCharacters) {
    std::string s = bytes({0x41, 0xFC, 0x80, 0x80, 0x42});
    int32_t chars = 0;
    EXPECT_EQ(ExMazStrLen(s.c_str(), &chars), 5);
    EXPECT_EQ(chars, 3);
    EXPECT_EQ(ExMazCharLen(s.c_str()), 3);
    EXPECT_EQ(ExMazStrLen(s.c_str(), nullptr), 5);
    EXPECT_EQ(ExMazGetChar(s.c_str(), 0), 0x41u);
    EXPECT_EQ(ExMazGetChar(s.c_str(), 1), 252u);
    EXPECT_EQ(ExMazGetChar(s.c_str(), 2), 0x42u);
    EXPECT_EQ(ExMazGetChar(s.c_str(), 3), 0u);
    EXPECT_EQ(ExMazGetChar(s.c_str(), 40), 0u);
    EXPECT_EQ(ExMazGetChar(s.c_str(), -1), 0u);
}

TEST(ExMazStrLen, InvalidSequenceEndsTheScanAtTheLeadByte) {
    const std::string cases[] = {
        bytes({0x41, 0xFC}),                         // lead byte, then the NUL
        bytes({0x41, 0xFC, 0x41, 0x42, 0x43}),       // lead byte, then ASCII
        bytes({0x41, 0xFC, 0x80}),                   // second byte is the NUL
        bytes({0x41, 0xFC, 0x80, 0x7F, 0x80, 0x80}), // second continuation without bit 7
    };
    for (const std::string& s : cases) {
        int32_t chars = 0;
        EXPECT_EQ(ExMazStrLen(s.c_str(), &chars), 1) << s.size();
        EXPECT_EQ(chars, 1);
        EXPECT_EQ(ExMazStrLenMaxChars(s.c_str(), 10, &chars), 1);
        EXPECT_EQ(ExMazStrLenMaxBytes(s.c_str(), 10, &chars), 1);
        EXPECT_EQ(ExMazGetChar(s.c_str(), 1), 0u);
    }
    // Nor is anything after it a character when characters are indexed.
    for (int32_t index : {2, 3, 4})
        EXPECT_EQ(ExMazGetChar(cases[1].c_str(), index), 0u) << index;
    EXPECT_EQ(ExMazGetChar(cases[3].c_str(), 2), 0u);
    EXPECT_EQ(ExMazGetChar(cases[1].c_str(), 0), 0x41u);
}

TEST(ExMazStrLen, Limits) {
    std::string s = bytes({0x41, 0xFC, 0x80, 0x80, 0x42});
    int32_t chars = -1;
    EXPECT_EQ(ExMazStrLenMaxBytes(s.c_str(), 3, &chars), 1);
    EXPECT_EQ(chars, 1);
    EXPECT_EQ(ExMazStrLenMaxBytes(s.c_str(), 4, &chars), 4);
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(ExMazStrLenMaxBytes(s.c_str(), 100, &chars), 5);
    EXPECT_EQ(ExMazStrLenMaxBytes(s.c_str(), 0, &chars), 0);
    EXPECT_EQ(chars, 0);
    EXPECT_EQ(ExMazStrLenMaxChars(s.c_str(), 2, &chars), 4);
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(ExMazStrLenMaxChars(s.c_str(), 1, &chars), 1);
    chars = -1;
    EXPECT_EQ(ExMazStrLenMaxChars(s.c_str(), -5, &chars), 0);
    EXPECT_EQ(chars, 0);
}

// The plain byte-by-byte scan the block scans must agree with.
int32_t reference_scan(const uint8_t* s, int32_t max_bytes, int32_t max_chars, int32_t* chars) {
    int32_t i = 0, n = 0;
    while (n < max_chars && s[i]) {
        if (s[i] < 0xFC) {
            if (i + 1 > max_bytes)
                break;
            i += 1;
        } else {
            if (i + 3 > max_bytes || s[i + 1] < 0x80 || s[i + 2] < 0x80)
                break;
            i += 3;
        }
        ++n;
    }
    *chars = n;
    return i;
}

// Texts placed so that their NUL is the last byte before an inaccessible page: a scan that
// reads a block across the page end faults.
class GuardedText {
  public:
    GuardedText() {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        mprotect(base_ + 2 * page_, page_, PROT_NONE);
    }
    ~GuardedText() { munmap(base_, 3 * page_); }
    const char* place(const std::string& s, bool terminated = true) {
        uint8_t* p = base_ + 2 * page_ - s.size() - (terminated ? 1 : 0);
        std::copy(s.begin(), s.end(), p);
        if (terminated)
            p[s.size()] = 0;
        return reinterpret_cast<const char*>(p);
    }

  private:
    size_t page_;
    uint8_t* base_;
};

class BlockScan : public ::testing::TestWithParam<basekit::exmaz::ScanVariant> {
  protected:
    void SetUp() override {
        if (!basekit::exmaz::select_scan(GetParam()))
            GTEST_SKIP() << "the processor lacks this form";
    }
    void TearDown() override { basekit::exmaz::select_scan(basekit::exmaz::ScanVariant::best); }
};

INSTANTIATE_TEST_SUITE_P(EveryForm, BlockScan,
                         ::testing::Values(basekit::exmaz::ScanVariant::best,
                                           basekit::exmaz::ScanVariant::bytes,
                                           basekit::exmaz::ScanVariant::sse2,
                                           basekit::exmaz::ScanVariant::avx2));

TEST_P(BlockScan, MatchesByteScan) {
    std::mt19937 rng(12345);
    GuardedText guard;
    // Mostly plain characters, with NULs, lead bytes and continuation bytes sprinkled in at
    // varying rates, so that every block position meets special bytes.
    for (int round = 0; round < 4000; ++round) {
        size_t len = rng() % 300;
        int rate = 1 + int(rng() % 60);
        std::string s;
        for (size_t i = 0; i < len; ++i) {
            int r = int(rng() % 1000);
            if (r < rate)
                s.push_back(char(0xFC + rng() % 4));
            else if (r < 2 * rate)
                s.push_back(char(0x80 + rng() % 124));
            else
                s.push_back(char(0x20 + rng() % 0x5F));
        }
        for (int at = 0; at < 2; ++at) {
            const char* text = at ? guard.place(s) : s.c_str();
            const uint8_t* u = reinterpret_cast<const uint8_t*>(text);
            int32_t want_chars, got_chars;
            int32_t want = reference_scan(u, INT32_MAX, INT32_MAX, &want_chars);
            ASSERT_EQ(ExMazStrLen(text, &got_chars), want) << round;
            ASSERT_EQ(got_chars, want_chars);
            int32_t n = int32_t(rng() % (len + 5));
            want = reference_scan(u, INT32_MAX, n, &want_chars);
            ASSERT_EQ(ExMazStrLenMaxChars(text, n, &got_chars), want) << round << " " << n;
            ASSERT_EQ(got_chars, want_chars);
            want = reference_scan(u, n, INT32_MAX, &want_chars);
            ASSERT_EQ(ExMazStrLenMaxBytes(text, n, &got_chars), want) << round << " " << n;
            ASSERT_EQ(got_chars, want_chars);
        }
    }
}

TEST_P(BlockScan, LimitsKeepTheScanInsideAnUnterminatedBuffer) {
    GuardedText guard;
    for (size_t n = 1; n <= 700; ++n) {
        const char* text = guard.place(std::string(n, 'a'), false);
        int32_t chars = -1;
        ASSERT_EQ(ExMazStrLenMaxBytes(text, int32_t(n), &chars), int32_t(n));
        ASSERT_EQ(chars, int32_t(n));
        ASSERT_EQ(ExMazStrLenMaxChars(text, int32_t(n), &chars), int32_t(n));
    }
}

TEST(ExMazStrNCpy, CopiesMeasuredBytesAndZeroFills) {
    std::string s = bytes({0x41, 0xFC, 0x80, 0x80, 0x42, 0x43});
    char dst[16];
    std::memset(dst, 0x55, sizeof dst);
    int32_t chars = -1;
    EXPECT_EQ(ExMazStrNCpyMaxChars(dst, s.c_str(), 2, &chars), 4);
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(std::string(dst, 4), s.substr(0, 4));
    EXPECT_EQ(std::string(dst + 4, 2), std::string(2, '\0')); // up to 3 x 2 bytes
    EXPECT_EQ(dst[6], 0x55);

    std::memset(dst, 0x55, sizeof dst);
    EXPECT_EQ(ExMazStrNCpyMaxBytes(dst, s.c_str(), 3, &chars), 1);
    EXPECT_EQ(chars, 1);
    EXPECT_EQ(std::string(dst, 3), bytes({0x41, 0, 0}));
    EXPECT_EQ(dst[3], 0x55);

    std::memset(dst, 0x55, sizeof dst);
    EXPECT_EQ(ExMazStrNCpyMaxChars(dst, s.c_str(), 0, &chars), 0);
    EXPECT_EQ(ExMazStrNCpyMaxBytes(dst, s.c_str(), -1, &chars), 0);
    EXPECT_EQ(dst[0], 0x55);
}

using CharOffset = chartypetest::Logged;

TEST_F(CharOffset, GivenCases) {
    std::string s = bytes({0x41, 0xFC, 0x80, 0x80, 0x42});
    const int32_t want[] = {0, 1, 1, 1, 4};
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(ExMazCharOffset(s.c_str(), k), want[k]) << k;
    EXPECT_EQ(ExMazCharOffset(s.c_str(), -3), 0);
    EXPECT_EQ(chartypetest::texts(log, 412), std::vector<std::string>{"-3"});
}

TEST_F(CharOffset, FindsTheStartOfEveryCharacterOfValidText) {
    std::mt19937 rng(777);
    for (int round = 0; round < 3000; ++round) {
        // Runs of three-byte characters whose continuation bytes look like lead bytes too.
        std::string s;
        std::vector<int32_t> start;
        size_t chars = 1 + rng() % 12;
        for (size_t c = 0; c < chars; ++c) {
            int32_t at = int32_t(s.size());
            int kind = int(rng() % 4);
            if (kind == 0) {
                s.push_back(char(0x20 + rng() % 0x5F));
            } else if (kind == 1) {
                s.push_back(char(0x80 + rng() % 124));
            } else {
                s.push_back(char(0xFC + rng() % 4));
                s.push_back(char(0x80 + rng() % 128));
                s.push_back(char(0x80 + rng() % 128));
            }
            for (size_t i = size_t(at); i < s.size(); ++i)
                start.push_back(at);
        }
        for (int32_t k = 0; k < int32_t(s.size()); ++k)
            ASSERT_EQ(ExMazCharOffset(s.c_str(), k), start[size_t(k)]) << round << " " << k;
    }
}

using UnicodeLayout = chartypetest::Logged;

TEST_F(UnicodeLayout, ExMaz2UnicodeStr) {
    char out[16];
    std::string a = bytes({0x86}); // ą
    EXPECT_EQ(ExMaz2UnicodeStr(out, a.data(), 1), 3);
    EXPECT_EQ(std::string(out, 3), enc(0x105)); // the layout of U+0105 written as a value
    std::string u80 = enc(260);                 // code value 260 is U+0080
    EXPECT_EQ(ExMaz2UnicodeStr(out, u80.data(), 3), 1);
    EXPECT_EQ(uint8_t(out[0]), 0x80);
    // A NUL is converted like any other character; NULL only counts.
    std::string mid = std::string("a") + '\0' + "\x86";
    EXPECT_EQ(ExMaz2UnicodeStr(nullptr, mid.data(), 3), 5);
    EXPECT_EQ(ExMaz2UnicodeStr(out, mid.data(), 3), 5);
    EXPECT_EQ(std::string(out, 5), std::string("a") + '\0' + enc(0x105));
    // An invalid sequence and a character reaching past the span end the conversion.
    std::string bad = bytes({0x41, 0xFC, 0x41, 0x42});
    EXPECT_EQ(ExMaz2UnicodeStr(out, bad.data(), 4), 1);
    std::string cut = bytes({0x41, 0xFC, 0x80, 0x80});
    EXPECT_EQ(ExMaz2UnicodeStr(out, cut.data(), 3), 1);
    EXPECT_EQ(Unicode2ExMazStr(out, cut.data(), 3), 1);
    // Offset and span length, then the lead byte; for an overrun the bytes it lacks.
    using V = std::vector<std::string>;
    EXPECT_EQ(chartypetest::texts(log, 530), V{"1 4 fc"});
    EXPECT_EQ(chartypetest::texts(log, 536), V{"1 3"});
    EXPECT_EQ(chartypetest::texts(log, 577), V{"1 3"});
    EXPECT_EQ(chartypetest::count(log), 3u);
}

TEST_F(UnicodeLayout, RoundTripOfEverySupportedValue) {
    std::string all;
    for (uint32_t v = 0; v <= 0xFFFF; ++v)
        if (ExMazTestEncode(v))
            all += enc(v);
    int32_t n = ExMaz2UnicodeStr(nullptr, all.data(), int32_t(all.size()));
    std::vector<char> uni(size_t(n) + 1);
    ASSERT_EQ(ExMaz2UnicodeStr(uni.data(), all.data(), int32_t(all.size())), n);
    // Latin-1 characters are single bytes in the Unicode layout.
    int32_t m = Unicode2ExMazStr(nullptr, uni.data(), n);
    ASSERT_EQ(m, int32_t(all.size()));
    std::vector<char> back(static_cast<size_t>(m));
    ASSERT_EQ(Unicode2ExMazStr(back.data(), uni.data(), n), m);
    EXPECT_EQ(std::string(back.data(), size_t(m)), all);
}

} // namespace
