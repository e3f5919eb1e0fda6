#include "basekit/str_alloc.h"

#include "basekit/heap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(StrAlloc, CopiesWithTheNulIntoANewBlock) {
    const char text[] = "abc\xA5 def";
    char* copy = StrAlloc(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    Afree(copy);

    char* empty = StrAlloc("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    Afree(empty);

    errno = 0;
    EXPECT_EQ(StrAlloc(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
