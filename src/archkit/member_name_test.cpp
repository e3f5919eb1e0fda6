#include "archkit/member_name.h"

#include <gtest/gtest.h>

namespace {

TEST(MemberName, Table) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.txt", true},
        {"dir/sub/file", true},
        {"dir\\sub\\file", true},
        {"a..b", true},
        {"..a", true},
        {"a/..b/c", true},
        {"./a", true},
        {"a/", true},
        {"zażółć.txt", true},
        {"1:x", true},
        {"", false},
        {"/abs", false},
        {"\\abs", false},
        {"C:x", false},
        {"c:\\x", false},
        {"..", false},
        {"../x", false},
        {"..\\x", false},
        {"a/../x", false},
        {"a\\..\\x", false},
        {"a/..", false},
        {"a\\..", false},
        {"a/b\\..\\..\\..\\x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archkit::member_name_is_safe(c.name), c.safe) << c.name;
}

} // namespace
