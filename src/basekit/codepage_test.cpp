// Code-page conversions, checked against the C library's converter for every byte of every
// page and every supported code value.
#include "basekit/codepage.h"

#include "basekit/chartype_log_testing.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/mazovia_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <random>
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

using PlainFn = int32_t (*)(char*, const char*, int32_t);
using BoundedFn = int32_t (*)(char*, int32_t, const char*, int32_t, int32_t*);

struct Page {
    const char* name;
    const char* iconv_name;
    bool c1_fill; // bytes the C library leaves undefined are the C1 controls of that value
    PlainFn to, from;
    BoundedFn ad_to, erch_to, ad_from, erch_from;
    const ConvertTable* (*table)();
};

const Page kPages[] = {
    {"ISO-8859-2", "ISO-8859-2", false, EX_MAZOVIA_To_ISO_8859_2, ISO_8859_2_To_EX_MAZOVIA,
     AD_EX_MAZOVIA_To_ISO_8859_2, ErCh_EX_MAZOVIA_To_ISO_8859_2, AD_ISO_8859_2_To_EX_MAZOVIA,
     ErCh_ISO_8859_2_To_EX_MAZOVIA, GetConvertTable_ISO_8859_2},
    {"CP852", "CP852", false, EX_MAZOVIA_To_CP852, CP852_To_EX_MAZOVIA, AD_EX_MAZOVIA_To_CP852,
     ErCh_EX_MAZOVIA_To_CP852, AD_CP852_To_EX_MAZOVIA, ErCh_CP852_To_EX_MAZOVIA,
     GetConvertTable_CP852},
    {"Windows-1250", "CP1250", true, EX_MAZOVIA_To_Windows_1250, Windows_1250_To_EX_MAZOVIA,
     AD_EX_MAZOVIA_To_Windows_1250, ErCh_EX_MAZOVIA_To_Windows_1250, AD_Windows_1250_To_EX_MAZOVIA,
     ErCh_Windows_1250_To_EX_MAZOVIA, GetConvertTable_Windows_1250},
};

// The C library's view of a page: the character of each byte and the byte of a character.
class Oracle {
  public:
    explicit Oracle(const Page& p) : c1_fill_(p.c1_fill) {
        dec_ = iconv_open("UTF-32LE", p.iconv_name);
        enc_ = iconv_open(p.iconv_name, "UTF-32LE");
        EXPECT_NE(dec_, (iconv_t)-1);
        EXPECT_NE(enc_, (iconv_t)-1);
    }
    ~Oracle() {
        iconv_close(dec_);
        iconv_close(enc_);
    }
    uint32_t char_of(uint8_t b) {
        char in = char(b);
        uint8_t out[4];
        if (run(dec_, &in, 1, reinterpret_cast<char*>(out), 4) == 4)
            return out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24;
        EXPECT_TRUE(c1_fill_ && b >= 0x80 && b <= 0x9F) << "byte " << int(b);
        return b;
    }
    int byte_of(uint32_t cp) {
        if (c1_fill_ && cp >= 0x80 && cp <= 0x9F && char_of(uint8_t(cp)) == cp)
            return int(cp);
        uint8_t in[4] = {uint8_t(cp), uint8_t(cp >> 8), uint8_t(cp >> 16), uint8_t(cp >> 24)};
        char out[8];
        return run(enc_, reinterpret_cast<char*>(in), 4, out, sizeof out) == 1 ? uint8_t(out[0])
                                                                               : -1;
    }

  private:
    static size_t run(iconv_t cd, char* in, size_t il, char* out, size_t ol) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t room = ol;
        if (iconv(cd, &in, &il, &out, &ol) == size_t(-1) || il != 0)
            return 0;
        return room - ol;
    }
    bool c1_fill_;
    iconv_t dec_, enc_;
};

std::string to_page(PlainFn f, const std::string& s) {
    std::string out(size_t(f(nullptr, s.data(), int32_t(s.size()))), '\0');
    EXPECT_EQ(f(out.data(), s.data(), int32_t(s.size())), int32_t(out.size()));
    return out;
}

std::string all_supported_values() {
    std::string all;
    for (uint32_t v = 0; v <= 0xFFFF; ++v)
        if (ExMazTestEncode(v))
            all += enc(v);
    return all;
}

TEST(ConvertTables, BuiltInTablesFollowTheOracle) {
    const int32_t counts[] = {128, 78, 128};
    for (int k = 0; k < 3; ++k) {
        const Page& p = kPages[k];
        Oracle o(p);
        const ConvertTable* t = p.table();
        EXPECT_EQ(t->reverseCount, counts[k]) << p.name;
        std::vector<std::pair<uint16_t, uint8_t>> want;
        for (int i = 0; i < 128; ++i) {
            uint32_t code = Unicode2ExMaz(o.char_of(uint8_t(0x80 + i)));
            EXPECT_EQ(t->byteCodes[i], code) << p.name << " byte " << 0x80 + i;
            if (code != uint32_t(0x80 + i) && code != 0xFFFD)
                want.push_back({uint16_t(code), uint8_t(0x80 + i)});
        }
        std::sort(want.begin(), want.end());
        ASSERT_EQ(int32_t(want.size()), t->reverseCount) << p.name;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(t->reverseCodes[i], want[i].first) << p.name << " " << i;
            EXPECT_EQ(t->reverseBytes[i], want[i].second) << p.name << " " << i;
        }
    }
}

// The conversions of the built-in pages in both forms: byte by byte and in vector blocks.
class CodePages : public chartypetest::Logged,
                  public ::testing::WithParamInterface<basekit::exmaz::ScanVariant> {
  protected:
    void SetUp() override {
        if (!basekit::exmaz::select_translate(GetParam()))
            GTEST_SKIP() << "the processor lacks this form";
    }
    void TearDown() override {
        basekit::exmaz::select_translate(basekit::exmaz::ScanVariant::best);
    }
};

INSTANTIATE_TEST_SUITE_P(EveryForm, CodePages,
                         ::testing::Values(basekit::exmaz::ScanVariant::bytes,
                                           basekit::exmaz::ScanVariant::avx2));

TEST_P(CodePages, EveryByteConvertsAndComesBack) {
    for (const Page& p : kPages) {
        Oracle o(p);
        std::string page, want;
        for (int b = 0; b < 256; ++b) {
            page.push_back(char(b));
            want += enc(Unicode2ExMaz(o.char_of(uint8_t(b))));
        }
        EXPECT_EQ(to_page(p.from, page), want) << p.name;
        EXPECT_EQ(to_page(p.to, want), page) << p.name;
        std::string out(want.size(), '\0');
        int32_t used = -1;
        for (BoundedFn f : {p.ad_from, p.erch_from}) {
            EXPECT_EQ(f(out.data(), int32_t(out.size()), page.data(), 256, &used),
                      int32_t(want.size()));
            EXPECT_EQ(used, 256);
            EXPECT_EQ(out, want) << p.name;
        }
    }
}

TEST_P(CodePages, EverySupportedCodeValueFollowsTheOracle) {
    std::string all = all_supported_values();
    for (const Page& p : kPages) {
        Oracle o(p);
        std::string want;
        std::vector<uint32_t> missing;
        for (uint32_t v = 0; v <= 0xFFFF; ++v) {
            if (!ExMazTestEncode(v))
                continue;
            int b = o.byte_of(ExMaz2Unicode(v));
            want.push_back(b < 0 ? '?' : char(b));
            if (b < 0)
                missing.push_back(v);
        }
        std::string got = to_page(p.to, all);
        ASSERT_EQ(got, want) << p.name;
        std::string out(got.size(), '\0');
        int32_t used = -1;
        EXPECT_EQ(p.ad_to(out.data(), int32_t(out.size()), all.data(), int32_t(all.size()), &used),
                  int32_t(got.size()));
        EXPECT_EQ(used, int32_t(all.size()));
        EXPECT_EQ(out, want);
        // The stopping member stops at each character without a byte, and only there.
        for (uint32_t v : missing) {
            std::string s = "A" + enc(v) + "B";
            char d[4];
            ASSERT_EQ(p.erch_to(d, 4, s.data(), int32_t(s.size()), &used), 1) << v;
            ASSERT_EQ(used, 1);
        }
        std::string mapped;
        for (uint32_t v = 0; v <= 0xFFFF; ++v)
            if (ExMazTestEncode(v) && o.byte_of(ExMaz2Unicode(v)) >= 0)
                mapped += enc(v);
        std::string once(mapped.size(), '\0');
        int32_t n = p.erch_to(once.data(), int32_t(once.size()), mapped.data(),
                              int32_t(mapped.size()), &used);
        EXPECT_EQ(used, int32_t(mapped.size())) << p.name;
        // Back to EX_MAZOVIA: every value that has a byte round-trips.
        EXPECT_EQ(to_page(p.from, once.substr(0, size_t(n))), mapped) << p.name;
    }
}

TEST_P(CodePages, MazoviaCodeValuesUpTo255AreTheirOwnByte) {
    std::string all = all_supported_values();
    std::string want;
    for (uint32_t v = 0; v <= 0xFFFF; ++v)
        if (ExMazTestEncode(v))
            want.push_back(v <= 0xFF ? char(v) : '?');
    EXPECT_EQ(to_page(EX_MAZOVIA_To_MAZOVIA, all), want);
    std::string page, back;
    for (int b = 0; b < 256; ++b) {
        page.push_back(char(b));
        back += enc(uint32_t(b));
    }
    EXPECT_EQ(to_page(MAZOVIA_To_EX_MAZOVIA, page), back);
    EXPECT_EQ(to_page(EX_MAZOVIA_To_MAZOVIA, back), page);

    std::string s = "A" + enc(260);
    char d[8];
    int32_t used = -1;
    EXPECT_EQ(ErCh_EX_MAZOVIA_To_MAZOVIA(d, 8, s.data(), 4, &used), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(AD_EX_MAZOVIA_To_MAZOVIA(d, 8, s.data(), 4, &used), 2);
    EXPECT_EQ(std::string(d, 2), "A?");
}

TEST_P(CodePages, GivenCases) {
    auto win = [](const std::string& s) { return to_page(EX_MAZOVIA_To_Windows_1250, s); };
    EXPECT_EQ(win("\x86"), "\xB9");                          // ą
    EXPECT_EQ(win(enc(8745)), "\xA4");                       // the code value of U+00A4
    EXPECT_EQ(win(enc(9472)), "?");                          // U+00AF is not in Windows-1250
    EXPECT_EQ(win(enc(0x416)), "?");                         // Ж
    EXPECT_EQ(to_page(EX_MAZOVIA_To_CP852, "\xB3"), "\xB3"); // │ has the same byte in both
    EXPECT_EQ(to_page(Windows_1250_To_EX_MAZOVIA, "\xE5"), enc(Unicode2ExMaz(0x13A))); // ĺ
    EXPECT_EQ(to_page(Windows_1250_To_EX_MAZOVIA, "\xB9"), "\x86");
    std::string mid = std::string("a") + '\0' + "b";
    for (const Page& p : kPages) {
        EXPECT_EQ(to_page(p.to, mid), mid);
        EXPECT_EQ(to_page(p.from, mid), mid);
    }

    char d[3] = {0x55, 0x55, 0x55};
    int32_t used = -1;
    EXPECT_EQ(AD_MAZOVIA_To_EX_MAZOVIA(d, 3, "AB\xFC", 3, &used), 2);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(std::string(d, 3), "AB\x55");
}

// Every member that reads EX_MAZOVIA, as a bounded call with room enough.
struct ExMazReader {
    const char* name;
    BoundedFn fn;
};
int32_t any_cp852(char* d, int32_t n, const char* s, int32_t l, int32_t* u) {
    return AD_EX_MAZOVIA_To_ANY(d, n, s, l, u, GetConvertTable_CP852());
}
int32_t erch_any_cp852(char* d, int32_t n, const char* s, int32_t l, int32_t* u) {
    return ErCh_EX_MAZOVIA_To_ANY(d, n, s, l, u, GetConvertTable_CP852());
}
const ExMazReader kReaders[] = {
    {"AD MAZOVIA", AD_EX_MAZOVIA_To_MAZOVIA},
    {"ErCh MAZOVIA", ErCh_EX_MAZOVIA_To_MAZOVIA},
    {"AD ISO", AD_EX_MAZOVIA_To_ISO_8859_2},
    {"ErCh ISO", ErCh_EX_MAZOVIA_To_ISO_8859_2},
    {"AD CP852", AD_EX_MAZOVIA_To_CP852},
    {"ErCh CP852", ErCh_EX_MAZOVIA_To_CP852},
    {"AD 1250", AD_EX_MAZOVIA_To_Windows_1250},
    {"ErCh 1250", ErCh_EX_MAZOVIA_To_Windows_1250},
    {"AD ANY", any_cp852},
    {"ErCh ANY", erch_any_cp852},
    {"ErCh EX", ErCh_EX_MAZOVIA_To_EX_MAZOVIA},
};

TEST_P(CodePages, InvalidSequenceOrOverrunEndsTheConversionAtItsLeadByte) {
    const std::string cases[] = {
        bytes({0x41, 0xFC, 0x00, 0x80, 0x80, 0x42}), // lead byte, then NUL
        bytes({0x41, 0xFD, 0x41, 0x42}),             // lead byte, then ASCII
        bytes({0x41, 0xFE, 0x80, 0x7F, 0x42}),       // second continuation without bit 7
        bytes({0x41, 0xFF, 0x80}),                   // the character reaches past srcLen
    };
    for (const std::string& s : cases) {
        for (const ExMazReader& r : kReaders) {
            char d[16];
            int32_t used = -1;
            EXPECT_EQ(r.fn(d, 16, s.data(), int32_t(s.size()), &used), 1) << r.name;
            EXPECT_EQ(used, 1) << r.name;
            EXPECT_EQ(d[0], 'A');
        }
        for (PlainFn f : {EX_MAZOVIA_To_MAZOVIA, EX_MAZOVIA_To_ISO_8859_2, EX_MAZOVIA_To_CP852,
                          EX_MAZOVIA_To_Windows_1250}) {
            EXPECT_EQ(f(nullptr, s.data(), int32_t(s.size())), 1);
        }
        EXPECT_EQ(EX_MAZOVIA_To_ANY(nullptr, s.data(), int32_t(s.size()), GetConvertTable_CP852()),
                  1);
    }
    // Five bounded and five plain members logged each case; the stopping members did not.
    EXPECT_EQ(chartypetest::count(log), 4u * 10u);
}

TEST_P(CodePages, InvalidTextIsLoggedWithItsPlace) {
    using V = std::vector<std::string>;
    char d[16];
    int32_t used;
    std::string bad = bytes({0x41, 0xFC, 0x41, 0x42});
    EXPECT_EQ(AD_EX_MAZOVIA_To_CP852(d, 16, bad.data(), 4, &used), 1);
    EXPECT_EQ(ErCh_EX_MAZOVIA_To_CP852(d, 16, bad.data(), 4, &used), 1);
    EXPECT_EQ(chartypetest::texts(log, 812), V{"1 4 fc"}); // offset, srcLen, first byte
    std::string cut = bytes({0x41, 0xFF, 0x80});
    EXPECT_EQ(EX_MAZOVIA_To_Windows_1250(d, cut.data(), 3), 1);
    EXPECT_EQ(chartypetest::texts(log, 818), V{"1 3"}); // bytes lacking, srcLen

    // Mazovia logs the text from the sequence on, and only as far as the span reaches.
    std::string mazovia = bytes({0x41, 0xFC, 0x41, 0x42}) + "ZZZ";
    EXPECT_EQ(EX_MAZOVIA_To_MAZOVIA(d, mazovia.data(), 4), 1);
    EXPECT_EQ(AD_EX_MAZOVIA_To_MAZOVIA(d, 16, mazovia.data(), 2, &used), 1);
    EXPECT_EQ(chartypetest::texts(log, 764), V{"?AB 1"});
    EXPECT_EQ(chartypetest::texts(log, 770), V{"2 2"});
    std::string in_place = "ab" + bytes({0xFD, 0x41}) + "cd";
    ExMaz2Maz(in_place.data());
    EXPECT_EQ(chartypetest::texts(log, 730), V{"?Acd 2"});
    EXPECT_EQ(ErCh_EX_MAZOVIA_To_EX_MAZOVIA(d, 16, bad.data(), 4, &used), 1);
    EXPECT_EQ(chartypetest::count(log), 5u);
}

// A random mix of ASCII runs, Mazovia bytes and three-byte characters of every kind.
std::string random_text(std::mt19937& rng, size_t chars) {
    std::string s;
    for (size_t i = 0; i < chars; ++i) {
        int kind = int(rng() % 8);
        if (kind < 3)
            s.push_back(char(0x20 + rng() % 0x5F));
        else if (kind == 3)
            s.append(1 + rng() % 40, char(0x20 + rng() % 0x5F)); // an ASCII run
        else if (kind < 6)
            s.push_back(char(0x80 + rng() % 124));
        else if (kind == 6)
            s += enc(Unicode2ExMaz(0x80 + rng() % 0x180));
        else
            s += enc(Unicode2ExMaz(rng() % 0x10000));
    }
    return s;
}

TEST_P(CodePages, BoundedMembersStayWithinTheirBound) {
    std::mt19937 rng(4242);
    std::vector<BoundedFn> from = {AD_MAZOVIA_To_EX_MAZOVIA};
    std::vector<BoundedFn> to;
    for (const Page& p : kPages) {
        from.push_back(p.ad_from);
        from.push_back(p.erch_from);
    }
    for (const ExMazReader& r : kReaders)
        to.push_back(r.fn);
    const uint8_t kGuard = 0xA5;
    for (int round = 0; round < 40; ++round) {
        std::string text = random_text(rng, 1 + rng() % 40);
        std::string page;
        for (size_t i = 0, n = 1 + rng() % 40; i < n; ++i)
            page.push_back(char(rng() % 256));
        page.insert(rng() % page.size(), std::string(rng() % 40, 'x'));
        for (int dir = 0; dir < 2; ++dir) {
            const std::string& src = dir ? page : text;
            for (BoundedFn f : dir ? from : to) {
                std::vector<char> full(src.size() * 3 + 8);
                int32_t used_all = -1;
                int32_t n_all = f(full.data(), int32_t(full.size()), src.data(),
                                  int32_t(src.size()), &used_all);
                for (int32_t cap = 0; cap <= n_all + 1; ++cap) {
                    std::vector<char> buf(size_t(cap) + 16, char(kGuard));
                    int32_t used = -1;
                    int32_t n = f(buf.data(), cap, src.data(), int32_t(src.size()), &used);
                    ASSERT_LE(n, cap);
                    for (size_t g = size_t(cap); g < buf.size(); ++g)
                        ASSERT_EQ(uint8_t(buf[g]), kGuard) << "written past the bound " << cap;
                    ASSERT_EQ(std::string(buf.data(), size_t(n)),
                              std::string(full.data(), size_t(n)));
                    ASSERT_LE(used, used_all);
                    // What was consumed converts to exactly what was written.
                    std::vector<char> again(size_t(used) * 3 + 8);
                    int32_t u2 = -1;
                    ASSERT_EQ(f(again.data(), int32_t(again.size()), src.data(), used, &u2), n);
                    ASSERT_EQ(u2, used);
                }
            }
        }
    }
}

TEST_P(CodePages, UserTablesBuiltFromTheOracleEqualTheBuiltInTables) {
    std::string all = all_supported_values();
    for (const Page& p : kPages) {
        Oracle o(p);
        uint16_t cps[128];
        for (int i = 0; i < 128; ++i)
            cps[i] = uint16_t(o.char_of(uint8_t(0x80 + i)));
        EXPECT_EQ(BuildUserCovertTable(nullptr, cps), 0);
        ConvertTable* t = nullptr;
        ASSERT_EQ(BuildUserCovertTable(&t, cps), 0);
        ASSERT_NE(t, nullptr);
        const ConvertTable* b = p.table();
        ASSERT_EQ(t->reverseCount, b->reverseCount) << p.name;
        EXPECT_EQ(std::memcmp(t->byteCodes, b->byteCodes, sizeof t->byteCodes), 0);
        EXPECT_EQ(std::memcmp(t->reverseCodes, b->reverseCodes, 2 * size_t(t->reverseCount)), 0);
        EXPECT_EQ(std::memcmp(t->reverseBytes, b->reverseBytes, size_t(t->reverseCount)), 0);

        std::string out(all.size(), '\0');
        ASSERT_EQ(EX_MAZOVIA_To_ANY(out.data(), all.data(), int32_t(all.size()), t),
                  int32_t(to_page(p.to, all).size()));
        EXPECT_EQ(out.substr(0, to_page(p.to, all).size()), to_page(p.to, all));
        std::string page;
        for (int c = 0; c < 256; ++c)
            page.push_back(char(c));
        std::string back(page.size() * 3, '\0');
        int32_t n = ANY_To_EX_MAZOVIA(back.data(), page.data(), 256, t);
        EXPECT_EQ(back.substr(0, size_t(n)), to_page(p.from, page));
        EXPECT_EQ(ANY_To_EX_MAZOVIA(nullptr, page.data(), 256, t), n);
        Afree(t);
    }
}

TEST(UserTables, ResultsTellDuplicatesAndUnsupportedCharacters) {
    uint16_t cps[128];
    for (int i = 0; i < 128; ++i)
        cps[i] = uint16_t(0x400 + i); // Cyrillic
    EXPECT_EQ(BuildUserCovertTable(nullptr, cps), 0);

    cps[5] = 0x0300; // combining grave
    cps[9] = 0xD800; // surrogate
    EXPECT_EQ(BuildUserCovertTable(nullptr, cps), -9);

    uint16_t only_first[128];
    std::memcpy(only_first, cps, sizeof cps);
    only_first[5] = 0x405;
    only_first[9] = 0x409;
    only_first[0] = 0x0300; // position 0 gives the success value
    EXPECT_EQ(BuildUserCovertTable(nullptr, only_first), 0);

    cps[20] = cps[30] = 0x105; // ą twice: reported in preference to the unsupported ones
    ConvertTable* t = nullptr;
    int32_t r = BuildUserCovertTable(&t, cps);
    EXPECT_TRUE(r == 20 + 1 || r == 30 + 1) << r;
    ASSERT_NE(t, nullptr);
    char d[4];
    ASSERT_EQ(EX_MAZOVIA_To_ANY(d, "\x86", 1, t), 1);
    EXPECT_TRUE(uint8_t(d[0]) == 0x80 + 20 || uint8_t(d[0]) == 0x80 + 30);

    // An unsupported byte becomes U+FFFD and stops the stopping member.
    std::string src = bytes({0x41, 0x80 + 5, 0x42});
    char out[16];
    int32_t used = -1;
    EXPECT_EQ(AD_ANY_To_EX_MAZOVIA(out, 16, src.data(), 3, &used, t), 5);
    EXPECT_EQ(std::string(out, 5), "A" + enc(0xFFFD) + "B");
    EXPECT_EQ(ErCh_ANY_To_EX_MAZOVIA(out, 16, src.data(), 3, &used, t), 1);
    EXPECT_EQ(used, 1);
    // A hand-made table whose byte carries a code value that is not supported.
    t->byteCodes[6] = 0x0300;
    src[1] = char(0x80 + 6);
    EXPECT_EQ(AD_ANY_To_EX_MAZOVIA(out, 16, src.data(), 3, &used, t), 5);
    EXPECT_EQ(std::string(out, 5), "A" + enc(0xFFFD) + "B");
    EXPECT_EQ(ErCh_ANY_To_EX_MAZOVIA(out, 16, src.data(), 3, &used, t), 1);
    EXPECT_EQ(used, 1);
    // A character of the page that is not its own byte back in Mazovia.
    std::string zhe = enc(0x416);
    EXPECT_EQ(ErCh_EX_MAZOVIA_To_ANY(out, 16, zhe.data(), 3, &used, t), 1);
    EXPECT_EQ(uint8_t(out[0]), 0x80 + 0x16);
    Afree(t);
}

TEST(ExMazToExMaz, ReturnsTheValidPrefix) {
    std::string valid = "ab\x86" + enc(0x416) + enc(0xFFFD);
    std::string cases[] = {
        valid,
        valid + bytes({0xFC, 0x41}) + "tail",       // invalid
        valid + enc(0x300 + 0) + "tail",            // written as U+FFFD: valid
        valid + bytes({0xFC, 0x81, 0x84}) + "tail", // 252 + 128 + 4 = U+0180
        valid + bytes({0xFC, 0x84, 0x84}) + "tail", // U+0300, raw: unsupported
        valid + bytes({0xFF, 0xFF, 0xFF}) + "tail", // 65787: above the plane
    };
    const int32_t want[] = {int32_t(valid.size()),     int32_t(valid.size()),
                            int32_t(valid.size()) + 7, int32_t(valid.size()) + 7,
                            int32_t(valid.size()),     int32_t(valid.size())};
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string& s = cases[k];
        std::vector<char> d(s.size());
        int32_t used = -1;
        EXPECT_EQ(ErCh_EX_MAZOVIA_To_EX_MAZOVIA(d.data(), int32_t(d.size()), s.data(),
                                                int32_t(s.size()), &used),
                  want[k])
            << k;
        EXPECT_EQ(used, want[k]) << k;
        EXPECT_EQ(std::string(d.data(), size_t(want[k])), s.substr(0, size_t(want[k])));
    }
    char small[4];
    int32_t used = -1;
    EXPECT_EQ(ErCh_EX_MAZOVIA_To_EX_MAZOVIA(small, 4, valid.data(), int32_t(valid.size()), &used),
              3);
    EXPECT_EQ(used, 3);
}

using ExMaz2MazInPlace = chartypetest::Logged;

TEST_F(ExMaz2MazInPlace, ConvertsAndEndsAtAnInvalidSequence) {
    std::string s = "a\x86" + enc(252) + enc(0x416) + "z";
    EXPECT_EQ(ExMaz2Maz(s.data()), 1);
    EXPECT_STREQ(s.c_str(), "a\x86\xFC?z");
    std::string plain = "a" + enc(255) + "b";
    EXPECT_EQ(ExMaz2Maz(plain.data()), 0);
    EXPECT_STREQ(plain.c_str(), "a\xFF"
                                "b");
    std::string bad = "ab" + enc(0x416) + bytes({0xFD, 0x41}) + "cd";
    EXPECT_EQ(ExMaz2Maz(bad.data()), 1);
    EXPECT_STREQ(bad.c_str(), "ab?");
    std::string tail = bytes({0x41, 0xFC});
    EXPECT_EQ(ExMaz2Maz(tail.data()), 0);
    EXPECT_STREQ(tail.c_str(), "A");
}

} // namespace
