#include "basekit/field_align.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(FieldAlign, AlignedTypesRoundUpOthersKeepTheOffset) {
    const std::set<uint32_t> aligned = {0, 20, 21, 22, 23, 26, 29, 30, 32, 33, 36, 38, 39, 40};
    for (uint32_t type = 0; type < 512; ++type) {
        const bool a = aligned.count(type & 0xFF) != 0;
        EXPECT_EQ(AO(5, type), a ? 8u : 5u) << type;
        EXPECT_EQ(AOPtr(5, type), a ? 8u : 5u) << type;
    }
    EXPECT_EQ(AO(8, 0), 8u);
    EXPECT_EQ(AO(0, 20), 0u);
    EXPECT_EQ(AO(7, 276), 8u); // low byte 20
    EXPECT_EQ(AOPtr(uintptr_t{0x100000001}, 20), uintptr_t{0x100000004});
}

} // namespace
