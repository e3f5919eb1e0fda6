#include "basekit/random_numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

TEST(MtRandom, StandardGeneratorStepAndBound) {
    uint32_t seed = 0;
    EXPECT_EQ(MtRandom(&seed, 65536), 0u);
    EXPECT_EQ(seed, 12345u);
    // The next step of the same generator: 12345 * 1103515245 + 12345 modulo 2^32.
    EXPECT_EQ(MtRandom(&seed, 0xFFFFFFFF), 0xD3DCu);
    EXPECT_EQ(seed, 0xD3DC167Eu);
    EXPECT_EQ(MtRandom(&seed, 10), 6u); // 0xA70427DF >> 16 = 42756
    EXPECT_EQ(seed, 0xA70427DFu);
    const uint32_t before = seed;
    EXPECT_EQ(MtRandom(&seed, 1), 0u);
    EXPECT_NE(seed, before);
    EXPECT_EQ(MtRandom(&seed, 0), 0u); // no division by zero
}

// Random draws from the C library's generator, 15 bits a draw (the high bits of glibc's
// 31), one draw up to a bound of 32767 and two from 32768 to 65534.
TEST(Random, DrawsFifteenBitsFromTheCLibraryGenerator) {
    auto draw = [] { return std::rand() >> 16; };
    for (int n : {1, 10, 32767, 32768, 40000, 65534}) {
        std::srand(99);
        int want[50];
        for (int& w : want) {
            long long sum = draw();
            if (n > 32767)
                sum += draw();
            w = static_cast<int>(sum % n);
        }
        std::srand(99);
        for (int w : want)
            ASSERT_EQ(Random(n), w) << n;
    }
}

TEST(Random, SmallBoundsAndBoundsBelowOne) {
    std::srand(5);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(Random(1), 0);
        const int small = Random(10);
        ASSERT_GE(small, 0);
        ASSERT_LT(small, 10);
        seen.insert(small);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-3), 0);
}

} // namespace
