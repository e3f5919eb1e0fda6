#include "schemakit/sysdb_masks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

ZdbFileNameNoZero field(const std::string& name) {
    ZdbFileNameNoZero f;
    std::memset(f.b, 0, 8);
    std::memcpy(f.b, name.data(), name.size() < 8 ? name.size() : 8);
    return f;
}

TEST(SystemDatabases, Classifiers) {
    struct Case {
        const char* text;
        int by_field; // GetDbType_NameNoZero
        int by_text;  // GetDbType_Mask
    };
    const Case cases[] = {
        {"0log0001", 2, 2},   {"0lp12345", 5, 5}, {"0lp123", 4, 4},   {"0alert", 19, 19},
        {"0alerts", 1, 1},    {"2abc", 29, 29},   {"memo", 30, 30},   {"memos", 1, 1},
        {"0log????", 2, 2},   {"0lo?????", 1, 1}, {"0mem", 18, 18},   {"0me", 1, 1},
        {"0blob000", 17, 17}, {"0blob001", 1, 1}, {"1lx", 28, 28},    {"3", 35, 35},
        {"skid_log", 32, 32}, {"0weba", 27, 27},  {"0webaX", 27, 27}, {"", 1, 1},
        {"0usr", 21, 21},     {"0usrX", 1, 1},    {"ZZZ", 1, 1},      {"0LOG0001", 1, 1},
    };
    for (const Case& c : cases) {
        ZdbFileNameNoZero f = field(c.text);
        EXPECT_EQ(GetDbType_NameNoZero(&f), c.by_field) << c.text;
        EXPECT_EQ(GetDbType_Mask(c.text), c.by_text) << c.text;
    }
    EXPECT_EQ(GetDbType_Mask(nullptr), 1);
    EXPECT_EQ(GetDbType_NameNoZero(nullptr), 1);
}

TEST(SystemDatabases, FieldRuleLeavesWildcardPositionsUnread) {
    ZdbFileNameNoZero f = field("2");
    EXPECT_TRUE(TestDbMask2_Tmp(&f)); // "?" positions may hold 0
    std::memcpy(f.b, "2\xFFxxxxxx", 8);
    EXPECT_TRUE(TestDbMask2_Tmp(&f));
    EXPECT_FALSE(TestDbMask2_TmpSrv(&f));
    f = field("0lp123");
    EXPECT_TRUE(TestDbMask2_SYSSLGMN(&f));
    EXPECT_TRUE(TestDbMask2_SYSSLGTP(&f)); // its own mask matches too; the classifier takes 4
    EXPECT_EQ(TestDbMask2_SYSMEMO(nullptr), 0);
}

TEST(SystemDatabases, TextRule) {
    EXPECT_TRUE(TestDbMask_SYSMEMO("0mem"));
    EXPECT_FALSE(TestDbMask_SYSMEMO("0me"));
    EXPECT_TRUE(TestDbMask_SYSMEMO("0mem????"));
    EXPECT_FALSE(TestDbMask_SYSMEMO("0mem12345"));
    EXPECT_TRUE(TestDbMask_SYSBLOB("0blob000"));
    EXPECT_FALSE(TestDbMask_SYSBLOB("0blob00"));
    EXPECT_TRUE(TestDbMask_Tmp("2"));
    EXPECT_FALSE(TestDbMask_Tmp("3x"));
    EXPECT_TRUE(TestDbMask_TmpSrv("3x"));
    EXPECT_TRUE(TestDbMask_MEMO("memo"));
    EXPECT_FALSE(TestDbMask_MEMO("MEMO"));
    EXPECT_TRUE(TestDbMask_SYSLOG_v2("1l"));
    EXPECT_TRUE(TestDbMask_SYSLOG("0log"));
    EXPECT_FALSE(TestDbMask_SYSLOG(nullptr));
}

TEST(SystemDatabases, MaskFunctionsGiveTheirTypesMasks) {
    struct Get {
        const char* (*fn)(void);
        int type;
    };
    const Get gets[] = {
        {GetDbMask_SYSLOG, 2},    {GetDbMask_SYSSLG, 3},     {GetDbMask_SYSSLGMN, 4},
        {GetDbMask_SYSSLGTP, 5},  {GetDbMask_SYSSLGI, 6},    {GetDbMask_SYSSLGB, 7},
        {GetDbMask_SYSSLGT, 8},   {GetDbMask_SYSSLGS0, 9},   {GetDbMask_SYSSLGS1, 10},
        {GetDbMask_SYSSLGS2, 11}, {GetDbMask_SYSSLGS3, 12},  {GetDbMask_SYSSLGS4, 13},
        {GetDbMask_SYSSLGS5, 14}, {GetDbMask_SYSSLGSM, 15},  {GetDbMask_SYSSLGR, 16},
        {GetDbMask_SYSMEMO, 18},  {GetDbMask_SYSLOG_v2, 28}, {GetDbMask_MEMO, 30},
    };
    for (const Get& g : gets) {
        const char* mask = g.fn();
        EXPECT_EQ(GetDbType_Mask(mask), g.type) << mask;
        ZdbFileNameNoZero f = field(mask);
        EXPECT_EQ(GetDbType_NameNoZero(&f), g.type) << mask;
    }
    EXPECT_STREQ(GetDbMask_SYSLOG(), "0log????");
    EXPECT_STREQ(GetDbMask_SYSSLGMN(), "0l????");
    EXPECT_STREQ(GetDbMask_MEMO(), "memo");
}

} // namespace
