#include "schemakit/acronyms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

TabAcr tab(const char* bytes8) {
    TabAcr a;
    std::memcpy(a.b, bytes8, 8);
    return a;
}

TEST(Acronyms, CharacterRule) {
    struct Case {
        const char* bytes; // eight bytes of the field
        int valid;
    };
    const Case cases[] = {
        {"KONTR\0\0\0", 1},
        {"_X1\0\0\0\0\0", 1},
        {"\0\0\0\0\0\0\0\0", 0},
        {"kontr\0\0\0", 0},
        {"9ABC\0\0\0\0", 0},
        {"AB-C\0\0\0\0", 0},
        {"AB C\0\0\0\0", 0},
        {"ABCDEFGH", 1},
        {"A\0zz-\0\0\0", 1}, // nothing after the NUL
        {"\x8F\x9C"
         "A9_\0\0\0",
         1}, // upper-case national letters
        {"\x86"
         "A\0\0\0\0\0\0",
         0}, // a lower-case one
        {"_\0\0\0\0\0\0\0", 1},
    };
    for (const Case& c : cases) {
        TabAcr t = tab(c.bytes);
        FldAcr f;
        std::memcpy(f.b, c.bytes, 8);
        EXPECT_EQ(TabAcr_Check(&t), c.valid) << c.bytes;
        EXPECT_EQ(FldAcr_Check(&f), c.valid) << c.bytes;
    }
}

TEST(Acronyms, TextAcronymCheckLooksAtTheNinthByte) {
    EXPECT_EQ(MAcr_Check("ABCDEFGH"), 1);
    EXPECT_EQ(MAcr_Check("ABCDEFGHI"), 0);
    EXPECT_EQ(MAcr_Check(""), 0);
    EXPECT_EQ(MAcr_Check("A1"), 1);
    EXPECT_EQ(MAcr_Check("1A"), 0);
}

TEST(Acronyms, SetGetAndLength) {
    TabAcr a;
    std::memset(a.b, 'x', 8);
    TabAcr_Set(&a, "ABCDEFGHIJ");
    EXPECT_EQ(std::memcmp(a.b, "ABCDEFGH", 8), 0);
    char text[10];
    std::memset(text, 'y', sizeof text);
    EXPECT_EQ(TabAcr_Get(text, &a), text);
    EXPECT_STREQ(text, "ABCDEFGH");
    EXPECT_EQ(TabAcr_ByteLen(&a), 8);
    TabAcr_Set(&a, "AB");
    EXPECT_EQ(std::memcmp(a.b, "AB\0\0\0\0\0\0", 8), 0);
    EXPECT_EQ(TabAcr_ByteLen(&a), 2);
    TabAcr_Set(&a, "");
    uint64_t word;
    std::memcpy(&word, TabAcr_ConstSelf(&a), 8);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(TabAcr_Self(&a), &a);
    FldAcr f;
    FldAcr_Set(&f, "FIELD");
    EXPECT_STREQ(FldAcr_Get(text, &f), "FIELD");
    EXPECT_EQ(FldAcr_ByteLen(&f), 5);
    EXPECT_EQ(FldAcr_ConstSelf(&f), &f);
}

TEST(Acronyms, Comparisons) {
    TabAcr full, ab;
    TabAcr_Set(&full, "ABCDEFGH");
    TabAcr_Set(&ab, "AB");
    EXPECT_EQ(TabAcr_Cmp_Str(&full, "ABCDEFGH"), 0);
    EXPECT_EQ(TabAcr_Cmp_Str(&full, "ABCDEFGHI"), -'I');
    EXPECT_EQ(TabAcr_Cmp_Str(&ab, "ABC"), -'C');
    EXPECT_EQ(TabAcr_Cmp_Str(&ab, "AB"), 0);
    EXPECT_EQ(TabAcr_Cmp_Str(&ab, "AA"), 'B' - 'A');
    EXPECT_EQ(TabAcr_Cmp_Str(&ab, "A\xC0"), 'B' - 0xC0); // unsigned bytes
    // Bytes after the NUL take part in the field comparison.
    TabAcr x = tab("AB\0zzzzz"), y = tab("AB\0yyyyy");
    EXPECT_EQ(TabAcr_Cmp(&x, &y), 'z' - 'y');
    EXPECT_EQ(TabAcr_Cmp(&ab, &ab), 0);
    TabAcr hi = tab("\xFF\0\0\0\0\0\0\0"), lo = tab("\x01\0\0\0\0\0\0\0");
    EXPECT_EQ(TabAcr_Cmp(&hi, &lo), 254);
    EXPECT_EQ(TabAcr_Cmp(&lo, &hi), -254);
    FldAcr f1, f2;
    FldAcr_Set(&f1, "A");
    FldAcr_Set(&f2, "B");
    EXPECT_LT(FldAcr_Cmp(&f1, &f2), 0);
    EXPECT_LT(FldAcr_Cmp_Str(&f1, "B"), 0);

    EXPECT_EQ(MAcr_Cmp("ABCDEFGHX", "ABCDEFGHY"), 0);
    EXPECT_EQ(MAcr_Cmp("AB", "ABC"), -1);
    EXPECT_EQ(MAcr_Cmp("B", "A"), 1);
    EXPECT_EQ(MAcr_Cmp("\xC0", "A"), 1);
    EXPECT_EQ(MAcr_Cmp("SAME", "SAME"), 0);
}

TEST(Acronyms, CopyCutsToEightCharacters) {
    char dst[9];
    std::memset(dst, 'z', sizeof dst);
    EXPECT_EQ(MAcr_Copy(dst, "ABCDEFGHIJK"), dst);
    EXPECT_EQ(std::string(dst, 9), std::string("ABCDEFGH\0", 9));
    std::memset(dst, 'z', sizeof dst);
    MAcr_Copy(dst, "AB");
    EXPECT_EQ(std::string(dst, 4), std::string("AB\0z", 4)); // nothing past the NUL
}

} // namespace
