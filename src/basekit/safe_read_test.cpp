#include "basekit/safe_read.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Two pages, the second one unreadable.
class ReadablePageThenHole : public ::testing::Test {
  protected:
    void SetUp() override {
        page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p =
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base = static_cast<unsigned char*>(p);
        for (std::size_t i = 0; i < page; ++i)
            base[i] = static_cast<unsigned char>(i * 7 + 1);
        ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base, 2 * page); }

    std::size_t page = 0;
    unsigned char* base = nullptr;
};

TEST_F(ReadablePageThenHole, ReadStopsAtTheUnreadablePage) {
    unsigned char out[512];
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(basekit::safe_read_mem(out, 512, base + page - 100), 100);
    EXPECT_EQ(std::memcmp(out, base + page - 100, 100), 0);
    // Starting at an odd place, not on a line.
    EXPECT_EQ(basekit::safe_read_mem(out, 512, base + page - 37), 37);
    EXPECT_EQ(basekit::safe_read_mem(out, 512, base + page), 0);
    EXPECT_EQ(basekit::safe_read_mem(out, 8, nullptr), 0);
    EXPECT_EQ(basekit::safe_read_mem(out, 0, base), 0);
}

TEST_F(ReadablePageThenHole, WholeReadableRangeIsCopied) {
    std::vector<unsigned char> out(page);
    EXPECT_EQ(basekit::safe_read_mem(out.data(), static_cast<int>(page - 5), base + 5),
              static_cast<int>(page - 5));
    EXPECT_EQ(std::memcmp(out.data(), base + 5, page - 5), 0);
}

TEST(SafeRead, ReadLongerThanOneBatchOfLines) {
    // More lines than the kernel takes in one call.
    std::vector<unsigned char> src(200000), out(200000);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i ^ (i >> 8));
    EXPECT_EQ(basekit::safe_read_mem(out.data(), static_cast<int>(src.size() - 3), src.data() + 3),
              static_cast<int>(src.size() - 3));
    EXPECT_EQ(std::memcmp(out.data(), src.data() + 3, src.size() - 3), 0);
}

} // namespace
