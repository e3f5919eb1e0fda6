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

} // namespace
