#include "basekit/scrambler.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

using Block = std::array<uint8_t, 16>;

Block indexed(int mul, int add) {
    Block b;
    for (int i = 0; i < 16; ++i)
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * mul + add);
    return b;
}

TEST(Scrambler, KnownAnswers) {
    // Worked through the chains by hand (zero key) and by an independent model (the rest).
    struct Case {
        Block key, plain, scrambled;
    } cases[] = {
        {Block{}, Block{1}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {Block{}, Block{}, Block{}},
        {indexed(37, 11),
         indexed(91, 5),
         {0xf8, 0xc0, 0x8d, 0x99, 0x46, 0x62, 0x2b, 0x67, 0x14, 0x8c, 0x69, 0xdd, 0xba, 0x3e, 0x1f,
          0x8b}},
    };
    for (const auto& c : cases) {
        Block b = c.plain;
        ZorvaBlockXOREncode128(b.data(), c.key.data());
        EXPECT_EQ(b, c.scrambled);
        ZorvaBlockXORDecode128(b.data(), c.key.data());
        EXPECT_EQ(b, c.plain);
    }
}

TEST(Scrambler, RestoresWithTheSameKeyOnly) {
    std::mt19937 gen(31);
    auto random_block = [&] {
        Block b;
        for (auto& x : b)
            x = static_cast<uint8_t>(gen());
        return b;
    };
    for (int i = 0; i < 1000; ++i) {
        const Block key = random_block(), plain = random_block();
        Block b = plain;
        ZorvaBlockXOREncode128(b.data(), key.data());
        EXPECT_NE(b, plain);
        Block wrong = b;
        Block other_key = key;
        other_key[static_cast<size_t>(i % 16)] ^= 0x01;
        ZorvaBlockXORDecode128(wrong.data(), other_key.data());
        EXPECT_NE(wrong, plain);
        ZorvaBlockXORDecode128(b.data(), key.data());
        ASSERT_EQ(b, plain);
    }
}

} // namespace
