#include "schemakit/zdb_masks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A masks run: the texts with their NULs and the closing empty text.
std::string run(std::initializer_list<const char*> masks) {
    std::string r;
    for (const char* m : masks)
        r += std::string(m) + '\0';
    return r + '\0';
}

Bytes encode(const std::string& text, const std::string& masks, int* masks_size = nullptr) {
    const int need = AccEncodePthZdbLine(nullptr, 0, nullptr, text.c_str(), masks.c_str());
    Bytes out(static_cast<std::size_t>(need));
    EXPECT_EQ(AccEncodePthZdbLine(out.data(), need, masks_size, text.c_str(), masks.c_str()), need);
    return out;
}

TEST(PathLines, PackedBytesOfTheExample) {
    int masks_size = -1;
    const Bytes line = encode("c:\\data\\", run({"a*.zdb", "b?.txt"}), &masks_size);
    const Bytes want = bytes(std::string("\x08\x0B"
                                         "c:\\data\\"
                                         "\x02"
                                         "a*"
                                         "\x00"
                                         "\x86"
                                         "b?.txt",
                                         21));
    EXPECT_EQ(line, want);
    EXPECT_EQ(masks_size, 13);

    const Bytes all = encode("c:\\data\\", run({"x*", "*", "y*"}), &masks_size);
    EXPECT_EQ(all.size(), 10u);
    EXPECT_EQ(all[1], 0);
    EXPECT_EQ(masks_size, 0);
    EXPECT_EQ(encode("c:\\data\\", run({"*.zdb"})).size(), 10u);

    const Bytes big = encode(std::string(200, 't'), run({"*"}));
    ASSERT_GE(big.size(), 3u);
    EXPECT_EQ(big[0], 0x81);
    EXPECT_EQ(big[1], 0x48);
    EXPECT_EQ(big[2], 0x00);
    const Bytes huge = encode(std::string(20000, 't'), run({"*"}));
    EXPECT_EQ(Bytes(huge.begin(), huge.begin() + 3), (Bytes{0x81, 0x9C, 0x20})); // 20000
}

TEST(PathLines, EncodeLimits) {
    uint8_t small[20];
    std::memset(small, 0xEE, sizeof small);
    // Too small: nothing written, the size needed returned.
    EXPECT_EQ(
        AccEncodePthZdbLine(small, 20, nullptr, "c:\\data\\", run({"a*.zdb", "b?.txt"}).c_str()),
        21);
    EXPECT_EQ(small[0], 0xEE);
    const std::string m127(127, 'm'), m128(128, 'm');
    EXPECT_EQ(AccEncodePthZdbLine(nullptr, 0, nullptr, "d", run({m127.c_str()}).c_str()),
              1 + 2 + 1 + 1 + 127);
    EXPECT_EQ(AccEncodePthZdbLine(nullptr, 0, nullptr, "d", run({m128.c_str()}).c_str()), -1);
    // ".zdb" alone is not stripped: it would leave nothing.
    const Bytes z = encode("d", run({".zdb"}));
    EXPECT_EQ(z, (Bytes{1, 5, 'd', 0x84, '.', 'z', 'd', 'b'}));
}

TEST(PathLines, DecodeReadsNothingBeyondTheData) {
    const Bytes line = encode("c:\\data\\", run({"a*.zdb", "b?.txt"}));
    const char* text = nullptr;
    const uint8_t* masks = nullptr;
    int tlen = -1, mlen = -1;
    EXPECT_EQ(AccDecodePthZdbLine(line.data(), 21, &text, &tlen, &masks, &mlen), 21);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(tlen)), "c:\\data\\");
    EXPECT_EQ(mlen, 11);
    EXPECT_EQ(masks, line.data() + 10);
    EXPECT_EQ(AccDecodePthZdbLine(line.data(), 21, nullptr, nullptr, nullptr, nullptr), 21);
    for (int len = 2; len < 21; ++len) {
        // A copy of exactly `len` bytes, so that a read past it shows.
        Bytes cut(line.begin(), line.begin() + len);
        text = nullptr;
        EXPECT_EQ(AccDecodePthZdbLine(cut.data(), len, &text, &tlen, &masks, &mlen), len - 21);
        EXPECT_EQ(text, nullptr);
    }
    Bytes one{0x08};
    EXPECT_EQ(AccDecodePthZdbLine(one.data(), 1, &text, &tlen, &masks, &mlen), 0);
    Bytes open_number{0x81, 0x81};
    EXPECT_EQ(AccDecodePthZdbLine(open_number.data(), 2, &text, &tlen, &masks, &mlen), 0);
    Bytes four{0x81, 0x81, 0x81, 0x01, 0x00};
    EXPECT_EQ(AccDecodePthZdbLine(four.data(), 5, &text, &tlen, &masks, &mlen), 0);
    EXPECT_EQ(AccDecodePthZdbLine(nullptr, 5, &text, &tlen, &masks, &mlen), 0);
}

TEST(MaskLists, FormatCheck) {
    struct Case {
        std::string list;
        int groups;
    };
    const Case cases[] = {
        {"", 1},
        {std::string("\x02"
                     "a*",
                     3),
         1},
        {std::string("\x02"
                     "a*\0",
                     4),
         1},
        {std::string("\x02"
                     "a*\0\0\x01"
                     "b",
                     7),
         2},
        {std::string("\0\0", 2), 3},
        {std::string("\x02"
                     "a*"
                     "\x86"
                     "b?.txt",
                     10),
         0}, // no 0 byte between the entries
        {std::string("\x05"
                     "ab",
                     3),
         0}, // runs past the end
        {std::string("\x02"
                     "a*\0\x7F",
                     5),
         0},
    };
    for (const Case& c : cases) {
        Bytes b = bytes(c.list);
        EXPECT_EQ(CheckFormatZdbPthMasks(b.data(), static_cast<int>(b.size())), c.groups)
            << testing::PrintToString(b);
    }
    const Bytes line = encode("c:\\data\\", run({"a*.zdb", "b?.txt"}));
    EXPECT_EQ(CheckFormatZdbPthMasks(line.data() + 10, 11), 1);
}

struct ListSource {
    ZdbMaskSource src;
    const std::vector<const char*>* items;
    std::size_t at;
};
const char* next_item(ZdbMaskSource* s) {
    auto* l = reinterpret_cast<ListSource*>(s);
    return l->at < l->items->size() ? (*l->items)[l->at++] : nullptr;
}

int build(uint8_t* dst, int size, const std::vector<const char*>& items) {
    ListSource l{{next_item}, &items, 0};
    return BuildZdbPthMasks(dst, size, &l.src);
}

TEST(MaskLists, BuildCheckAndMatch) {
    const std::vector<const char*> items = {"x*", "", "a*", "b*"};
    const int size = build(nullptr, 0, items);
    EXPECT_EQ(size, 4 + 1 + 4 + 4);
    Bytes list(static_cast<std::size_t>(size));
    EXPECT_EQ(build(list.data(), size, items), size);
    EXPECT_EQ(list, bytes(std::string("\x02x*\0\0\x02"
                                      "a*\0\x02"
                                      "b*\0",
                                      13)));
    EXPECT_EQ(CheckFormatZdbPthMasks(list.data(), size), 2);
    EXPECT_EQ(MatchZdbPthMasks(list.data(), size, "ABC"), 1);
    EXPECT_EQ(MatchZdbPthMasks(list.data(), size, "xyz"), 0);
    EXPECT_EQ(MatchZdbPthMasks(list.data(), size, "QQQ"), 2);
    // A short destination takes what ends within it; the size is still the whole.
    Bytes part(6, 0xEE);
    EXPECT_EQ(build(part.data(), 6, items), size);
    EXPECT_EQ(part, bytes(std::string("\x02x*\0\0\xEE", 6)));

    Bytes q = bytes(std::string("\x02q*", 3));
    EXPECT_EQ(MatchZdbPthMasks(q.data(), 3, "ABC"), 1);
    EXPECT_EQ(MatchZdbPthMasks(q.data(), 0, "QBC"), 0);
    EXPECT_EQ(MatchZdbPthMasks(q.data(), 3, "QBC"), 0);
}

TEST(MaskLists, MatchWithAndWithoutTheExtensionAndWithinTheLength) {
    // The packed line's masks: "a*" (without .zdb) and "b?.txt" (whole), the last unterminated.
    const Bytes line = encode("c:\\data\\", run({"a*.zdb", "b?.txt"}));
    const uint8_t* masks = line.data() + 10;
    Bytes exact(masks, masks + 11); // ends exactly after "b?.txt"
    EXPECT_EQ(MatchZdbPthMasks(exact.data(), 11, "Alpha"), 0);
    // "b?.txt" is matched against the name with ".zdb": no database name matches it.
    EXPECT_EQ(MatchZdbPthMasks(exact.data(), 11, "b1.txt"), 1);
    EXPECT_EQ(MatchZdbPthMasks(exact.data(), 11, "b1"), 1);
    const Bytes whole = encode("d", run({"b?"}));
    EXPECT_EQ(MatchZdbPthMasks(whole.data() + 3, 3, "b1"), 1); // "b1.zdb" is not "b?"
    const Bytes star = encode("d", run({"b*"}));
    EXPECT_EQ(MatchZdbPthMasks(star.data() + 3, 3, "b1"), 0); // "b1.zdb" is "b*"
    const Bytes ext = encode("d", run({"b?.zdb"}));
    EXPECT_EQ(MatchZdbPthMasks(ext.data() + 3, 3, "B1"), 0);
    // An entry whose length byte runs past the end: no group.
    Bytes bad = bytes(std::string("\x02x*\0\x7Fzz", 7));
    EXPECT_EQ(MatchZdbPthMasks(bad.data(), 7, "zz"), 1);
    EXPECT_EQ(MatchZdbPthMasks(bad.data(), 7, "xa"), 0);
}

ZdbFileNameNoZero field(const char* bytes8) {
    ZdbFileNameNoZero f;
    std::memcpy(f.b, bytes8, 8);
    return f;
}

TEST(DatabaseNames, MaskTestsAndComparison) {
    EXPECT_TRUE(ZdbTestMask("AB?D", "ABCD"));
    EXPECT_FALSE(ZdbTestMask("AB?", "ABCD"));
    EXPECT_FALSE(ZdbTestMask("AB?D", "ABC"));
    EXPECT_FALSE(ZdbTestMask("ab", "AB"));
    const ZdbFileNameNoZero full = field("ABCDEFGH"), shorter = field("ABC\0\0\0\0\0");
    EXPECT_TRUE(ZdbTestMask2("ABCDEFGH", &full));
    EXPECT_FALSE(ZdbTestMask2("ABCDEFGHI", &full));
    EXPECT_TRUE(ZdbTestMask2("A?C", &shorter));
    EXPECT_FALSE(ZdbTestMask2("A?C?", &shorter)); // "?" needs a character
    EXPECT_FALSE(ZdbTestMask2("AB", &shorter));
    const ZdbFileNameNoZero m1 = field("AB?DEFG?"), m2 = field("A?C\0\0\0\0\0");
    EXPECT_TRUE(ZdbTestMask3(&m1, &full));
    EXPECT_FALSE(ZdbTestMask3(&m1, &shorter));
    EXPECT_TRUE(ZdbTestMask3(&m2, &shorter));
    EXPECT_LT(ZdbFileNameNoZero_Cmp_Str(&full, "ABCDEFGHI"), 0);
    EXPECT_EQ(ZdbFileNameNoZero_Cmp_Str(&full, "ABCDEFGH"), 0);
    EXPECT_EQ(ZdbFileNameNoZero_Cmp_Str(&shorter, "ABC"), 0);
    EXPECT_EQ(ZdbFileNameNoZero_Cmp_Str(&shorter, "ABD"), 'C' - 'D');
    EXPECT_EQ(ZdbFileNameNoZero_Cmp_Str(&shorter, "AB"), 'C');
    EXPECT_EQ(ZdbFileNameNoZero_Self(const_cast<ZdbFileNameNoZero*>(&full)), &full);
    EXPECT_EQ(ZdbFileNameNoZero_ConstSelf(&full), &full);
    EXPECT_EQ(AccRet(-42), -42);
}

} // namespace
