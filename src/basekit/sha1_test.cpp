#include "basekit/sha1.h"
#include "basekit/sha1_internal.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

namespace sd = basekit::sha1_detail;

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string openssl_sha1(const uint8_t* p, size_t n) {
    uint8_t d[SHA_DIGEST_LENGTH];
    SHA1(p, n, d);
    return hex(d, sizeof d);
}

class Sha1Impl : public ::testing::TestWithParam<sd::Impl> {
  protected:
    void SetUp() override {
        if (!sd::available(GetParam()))
            GTEST_SKIP() << "not on this processor";
    }
    // Digest of the pieces given by `cuts` (piece lengths), fed in order.
    std::string digest(const uint8_t* p, const std::vector<size_t>& cuts) {
        SHA1State s;
        EXPECT_EQ(SHA1Reset(&s), 0);
        for (size_t c : cuts) {
            EXPECT_EQ(sd::input(&s, p, static_cast<int>(c), GetParam()), 0);
            p += c;
        }
        uint8_t d[20];
        EXPECT_EQ(sd::result(&s, d, GetParam()), 0);
        return hex(d, sizeof d);
    }
};

TEST_P(Sha1Impl, StandardMessages) {
    const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    ASSERT_EQ(two_block.size(), 56u);
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    EXPECT_EQ(digest(bytes(""), {}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(digest(bytes("abc"), {3}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest(bytes(two_block), {56}), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// Every length from 0 to 1000 crosses the 55/56/64-byte boundaries of the final block many
// times; each message goes in whole and in two uneven pieces.
TEST_P(Sha1Impl, MatchesOpenSslOnEveryLengthUpTo1000) {
    const auto data = random_bytes(1000, 11);
    for (size_t len = 0; len <= 1000; ++len) {
        const std::string want = openssl_sha1(data.data(), len);
        ASSERT_EQ(digest(data.data(), {len}), want) << "length " << len;
        const size_t cut = (len * 7) / 13;
        ASSERT_EQ(digest(data.data(), {cut, len - cut}), want) << "length " << len;
    }
}

TEST_P(Sha1Impl, MatchesOpenSslOnOneMebibyteWholeAndInPieces) {
    const auto data = random_bytes(1 << 20, 12);
    const std::string want = openssl_sha1(data.data(), data.size());
    EXPECT_EQ(digest(data.data(), {data.size()}), want);
    std::mt19937 gen(13);
    std::vector<size_t> cuts;
    for (size_t left = data.size(); left;) {
        const size_t c = std::min<size_t>(gen() % 300, left);
        cuts.push_back(c);
        left -= c;
    }
    EXPECT_EQ(digest(data.data(), cuts), want);
}

INSTANTIATE_TEST_SUITE_P(All, Sha1Impl, ::testing::Values(sd::Impl::portable, sd::Impl::shani),
                         [](const auto& info) {
                             return info.param == sd::Impl::portable ? "portable" : "shani";
                         });

TEST(Sha1, ExportedCallsMatchOpenSsl) {
    const auto data = random_bytes(100000, 14);
    SHA1State s;
    ASSERT_EQ(SHA1Reset(&s), 0);
    ASSERT_EQ(SHA1Input(&s, data.data(), 777), 0);
    ASSERT_EQ(SHA1Input(&s, data.data() + 777, static_cast<int>(data.size()) - 777), 0);
    uint8_t d[20];
    ASSERT_EQ(SHA1Result(&s, d), 0);
    EXPECT_EQ(hex(d, 20), openssl_sha1(data.data(), data.size()));
}

TEST(Sha1, ArgumentChecks) {
    const uint8_t byte = 'x';
    uint8_t d[20];
    EXPECT_EQ(SHA1Reset(nullptr), 1);
    EXPECT_EQ(SHA1Input(nullptr, nullptr, 0), 0); // length 0 is tested before the pointers
    EXPECT_EQ(SHA1Input(nullptr, &byte, 1), 1);
    SHA1State s;
    SHA1Reset(&s);
    EXPECT_EQ(SHA1Input(&s, nullptr, 1), 1);
    EXPECT_EQ(SHA1Input(&s, &byte, -1), 1);
    EXPECT_EQ(SHA1Result(nullptr, d), 1);
    EXPECT_EQ(SHA1Result(&s, nullptr), 1);
    // None of the refusals touched the message: it is still the empty one.
    EXPECT_EQ(s.status, 0);
    ASSERT_EQ(SHA1Result(&s, d), 0);
    EXPECT_EQ(hex(d, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, ResultRepeatsAndFurtherInputIsRefusedUntilReset) {
    SHA1State s;
    SHA1Reset(&s);
    SHA1Input(&s, "abc", 3);
    uint8_t d1[20], d2[20];
    ASSERT_EQ(SHA1Result(&s, d1), 0);
    ASSERT_EQ(SHA1Result(&s, d2), 0);
    EXPECT_EQ(std::memcmp(d1, d2, 20), 0);
    EXPECT_EQ(SHA1Input(&s, "d", 1), 3);
    EXPECT_EQ(SHA1Input(&s, "d", 1), 3);
    EXPECT_EQ(SHA1Result(&s, d2), 3);
    SHA1Reset(&s);
    EXPECT_EQ(SHA1Input(&s, "abc", 3), 0);
    ASSERT_EQ(SHA1Result(&s, d2), 0);
    EXPECT_EQ(std::memcmp(d1, d2, 20), 0);
}

TEST(Sha1, LengthOverflowFailsTheStateAfterTakingTheLastByte) {
    SHA1State s;
    SHA1Reset(&s);
    // Two bytes of room left below 2^64 bits.
    s.bits_high = 0xFFFFFFFF;
    s.bits_low = 0xFFFFFFF0;
    EXPECT_EQ(SHA1Input(&s, "xyz", 3), 0); // the call that overflows still reports success
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.fill, 2);
    EXPECT_EQ(s.bits_high, 0u);
    EXPECT_EQ(s.bits_low, 0u);
    uint8_t d[20];
    EXPECT_EQ(SHA1Input(&s, "x", 1), 1);
    EXPECT_EQ(SHA1Result(&s, d), 1);
}

} // namespace
