#include "basekit/launcher_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string letters31(31, 'a');
const std::string letters30(30, 'a');

TEST(LauncherNames, GroupName) {
    struct Case {
        std::string name;
        int length, want;
    } cases[] = {
        {"sales_2", -1, 7},  {"Sales", -1, -1},   {letters31, -1, -2}, {"", -1, 0},
        {letters30, -1, 30}, {letters31, 30, 30}, {letters31, 31, -2}, {"ab", 30, 2},
        {"abc", 2, 2},       {"a-b", -1, -1},     {"a\xA5", -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LnUtilsCheckGroupName(c.name.c_str(), c.length), c.want)
            << c.name << " / " << c.length;
}

TEST(LauncherNames, AppIdAndAppName) {
    EXPECT_EQ(LnUtilsCheckAppId(letters31.c_str(), -1), -2);
    EXPECT_EQ(LnUtilsCheckAppId(letters31.c_str(), 31), -2);
    EXPECT_EQ(LnUtilsCheckAppId(letters30.c_str(), -1), 30);
    EXPECT_EQ(LnUtilsCheckAppId("", -1), -1);
    EXPECT_EQ(LnUtilsCheckAppId("abc", 0), -1);
    EXPECT_EQ(LnUtilsCheckAppId("ab_9", -1), 4);
    EXPECT_EQ(LnUtilsCheckAppId("abC", -1), -3);
    EXPECT_EQ(LnUtilsCheckAppId("ab\0c", 4), -3); // a NUL inside the given length

    EXPECT_EQ(LnUtilsCheckAppName("abcdefgh", -1), 8);
    EXPECT_EQ(LnUtilsCheckAppName("abcdefghi", -1), -2);
    EXPECT_EQ(LnUtilsCheckAppName("abcdefghi", 8), 8);
    EXPECT_EQ(LnUtilsCheckAppName("ab-c", -1), -3);
    EXPECT_EQ(LnUtilsCheckAppName("", -1), -1);
}

TEST(LauncherNames, ClusterIdent) {
    EXPECT_EQ(LnUtilsCheckAppClusterIdent("Node-1.A", -1), 8);
    EXPECT_EQ(LnUtilsCheckAppClusterIdent("a]b", -1), 3);
    EXPECT_EQ(LnUtilsCheckAppClusterIdent("a\tb\0c", 5), 5); // control characters pass
    EXPECT_EQ(LnUtilsCheckAppClusterIdent("", -1), -1);
    EXPECT_EQ(LnUtilsCheckAppClusterIdent(letters31.c_str(), -1), -2);
    for (char c : std::string("\"$%()*/:<>?[\\{}|\x80\xFF")) {
        const std::string id = std::string("a") + c + "b";
        EXPECT_EQ(LnUtilsCheckAppClusterIdent(id.c_str(), -1), -3) << id;
    }
}

} // namespace
