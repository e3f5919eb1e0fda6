#include "platform/vmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace {

bool is_mapped(const void* p) {
    unsigned char v;
    return mincore(const_cast<void*>(p), zplat::page_size(), &v) == 0;
}

TEST(VirtualMemory, AlignedRangesStartAtTheAlignmentAndAreReleasedWhole) {
    const std::size_t page = zplat::page_size();
    for (std::size_t alignment : {page, std::size_t{0x80000}, std::size_t{0x400000}}) {
        auto* p = static_cast<char*>(zplat::vm_alloc_aligned(0x7FFE0, alignment));
        ASSERT_NE(p, nullptr) << alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
        std::size_t size = zplat::vm_committed_size(p, 0x7FFE0);
        EXPECT_EQ(size, (0x7FFE0 + page - 1) / page * page);
        std::memset(p, 0x5A, size);
        EXPECT_TRUE(zplat::vm_release(p, 0x7FFE0));
        EXPECT_FALSE(is_mapped(p));
        EXPECT_FALSE(is_mapped(p + size - page));
    }
    EXPECT_EQ(zplat::vm_alloc_aligned(4096, 3 * page), nullptr);
    EXPECT_EQ(zplat::vm_alloc_aligned(0, page), nullptr);
}

TEST(VirtualMemory, ReservedRangesAreAlignedAndALargePageCommitNeverLeavesAHole) {
    const std::size_t large = zplat::vm_large_page_size();
    const std::size_t alignment = large ? large : std::size_t{0x200000};
    const std::size_t size = 2 * alignment;
    auto* p = static_cast<char*>(zplat::vm_reserve_aligned(size, alignment));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
    EXPECT_TRUE(is_mapped(p));
    EXPECT_TRUE(is_mapped(p + size - zplat::page_size()));
    // Large pages or not, the first half ends up committed and the range stays whole.
    if (!large || !zplat::vm_commit_large(p, alignment)) {
        ASSERT_TRUE(zplat::vm_commit(p, alignment));
    }
    std::memset(p, 0x33, alignment);
    ASSERT_TRUE(zplat::vm_commit(p + alignment, alignment));
    p[size - 1] = 1;
    EXPECT_TRUE(zplat::vm_release(p, size));
    EXPECT_FALSE(is_mapped(p));

    EXPECT_GT(zplat::physical_memory_total(), 0u);
    EXPECT_GT(zplat::physical_memory_available(), 0u);
    EXPECT_LE(zplat::physical_memory_available(), zplat::physical_memory_total());
}

} // namespace
