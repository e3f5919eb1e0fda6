#include "basekit/crc16.h"
#include "basekit/crc32.h"
#include "basekit/crc32_internal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

namespace cd = basekit::crc32_detail;

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

// zlib complements before and after; our state is the raw register.
uint32_t zlib_crc(uint32_t raw_initial, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(crc32(~raw_initial, p, static_cast<uInt>(n)));
}

const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc32, CheckValuesFromBothInitialStates) {
    uint32_t s = 0;
    EXPECT_EQ(TableCrc32(digits, 9, &s), 0xD202D277u);
    EXPECT_EQ(s, 0xD202D277u);
    s = 0xFFFFFFFF;
    EXPECT_EQ(TableCrc32(digits, 9, &s), 0xCBF43926u);
}

TEST(Crc32, PiecesEqualOneCall) {
    uint32_t whole = 0x1234;
    TableCrc32(digits, 9, &whole);
    uint32_t s = 0x1234;
    TableCrc32Con(digits, 4, &s);
    TableCrc32Con(digits + 4, 5, &s);
    EXPECT_EQ(TableCrc32End(&s), whole);
    EXPECT_EQ(s, whole);
}

TEST(Crc32, NonPositiveLengthOnlyComplements) {
    uint32_t s = 0x5A5A0000;
    TableCrc32Con(digits, 0, &s);
    TableCrc32Con(digits, -5, &s);
    EXPECT_EQ(s, 0x5A5A0000u);
    EXPECT_EQ(TableCrc32(digits, -1, &s), 0xA5A5FFFFu);
}

class Crc32Impl : public ::testing::TestWithParam<cd::Impl> {
  protected:
    void SetUp() override {
        if (!cd::available(GetParam()))
            GTEST_SKIP() << "not on this processor";
    }
};

// Every length from 0 to 1000, at every alignment modulo 16, from a varying initial state:
// the folding path has separate code for its head, its 64-byte loop, its 16-byte loop and
// the tail, and each boundary lies somewhere in this range.
TEST_P(Crc32Impl, MatchesZlibOnEveryLengthUpTo1000) {
    const auto data = random_bytes(1000 + 16, 1);
    std::mt19937 gen(2);
    for (size_t len = 0; len <= 1000; ++len) {
        const size_t off = len % 16;
        const uint32_t init = static_cast<uint32_t>(gen());
        ASSERT_EQ(cd::update(init, data.data() + off, len, GetParam()),
                  ~zlib_crc(init, data.data() + off, len))
            << "length " << len;
    }
}

TEST_P(Crc32Impl, MatchesZlibOnOneMebibyteWholeAndInPieces) {
    const auto data = random_bytes(1 << 20, 3);
    const uint32_t want = zlib_crc(0xFFFFFFFF, data.data(), data.size());
    EXPECT_EQ(~cd::update(0xFFFFFFFF, data.data(), data.size(), GetParam()), want);

    std::mt19937 gen(4);
    uint32_t s = 0xFFFFFFFF;
    for (size_t pos = 0; pos < data.size();) {
        const size_t piece = std::min<size_t>(gen() % 3000, data.size() - pos);
        s = cd::update(s, data.data() + pos, piece, GetParam());
        pos += piece;
    }
    EXPECT_EQ(~s, want);
}

INSTANTIATE_TEST_SUITE_P(All, Crc32Impl, ::testing::Values(cd::Impl::portable, cd::Impl::clmul),
                         [](const auto& info) {
                             return info.param == cd::Impl::portable ? "portable" : "clmul";
                         });

TEST(Crc32, ExportedCallsMatchZlibInPieces) {
    const auto data = random_bytes(1 << 20, 5);
    uint32_t whole = 0;
    const uint32_t want = zlib_crc(0, data.data(), data.size());
    EXPECT_EQ(TableCrc32(data.data(), static_cast<int>(data.size()), &whole), want);
    std::mt19937 gen(6);
    uint32_t s = 0;
    for (size_t pos = 0; pos < data.size();) {
        const int piece = static_cast<int>(std::min<size_t>(gen() % 5000, data.size() - pos));
        TableCrc32Con(data.data() + pos, piece, &s);
        pos += static_cast<size_t>(piece);
    }
    EXPECT_EQ(TableCrc32End(&s), want);
}

TEST(Crc16, CheckValuesOfArcAndModbus) {
    uint16_t s = 0;
    TableCrc16(digits, 9, &s);
    EXPECT_EQ(s, 0xBB3D);
    s = 0xFFFF;
    TableCrc16(digits, 9, &s);
    EXPECT_EQ(s, 0x4B37);
    // In pieces, and a non-positive length leaves the state alone.
    s = 0;
    TableCrc16(digits, 3, &s);
    TableCrc16(digits, -1, &s);
    TableCrc16(digits + 3, 6, &s);
    EXPECT_EQ(s, 0xBB3D);
}

} // namespace
