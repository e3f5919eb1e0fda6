#include "basekit/aes128.h"
#include "basekit/aes128_internal.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ad = basekit::aes128_detail;

std::vector<uint8_t> from_hex(const std::string& h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

std::vector<uint8_t> random_bytes(size_t n, std::mt19937& gen) {
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

// ECB without padding: every 16-byte block enciphered alone, as the oracle for ours.
std::vector<uint8_t> openssl_ecb(const uint8_t* key, const std::vector<uint8_t>& in, bool enc) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(in.size() + 16);
    int n = 0, tail = 0;
    EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, enc ? 1 : 0), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

TEST(Aes128, KeyExpansionGivesTheStandardRoundKeys) {
    const auto key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    uint8_t ks[176];
    AESKeyExpand(key.data(), ks);
    EXPECT_EQ(std::memcmp(ks, key.data(), 16), 0);
    // Round keys 1 (w4..w7) and 10 (w40..w43).
    EXPECT_EQ(std::vector<uint8_t>(ks + 16, ks + 32), from_hex("a0fafe1788542cb123a339392a6c7605"));
    EXPECT_EQ(std::vector<uint8_t>(ks + 160, ks + 176),
              from_hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

class Aes128Impl : public ::testing::TestWithParam<ad::Impl> {
  protected:
    void SetUp() override {
        if (!ad::available(GetParam()))
            GTEST_SKIP() << "not on this processor";
    }
};

TEST_P(Aes128Impl, StandardVectors) {
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const auto& c : cases) {
        uint8_t ks[176];
        AESKeyExpand(from_hex(c.key).data(), ks);
        auto block = from_hex(c.plain);
        ad::encode(ks, block.data(), GetParam());
        EXPECT_EQ(block, from_hex(c.cipher)) << c.key;
        ad::decode(ks, block.data(), GetParam());
        EXPECT_EQ(block, from_hex(c.plain)) << c.key;
    }
}

TEST_P(Aes128Impl, MatchesOpenSslOnRandomKeysAndBlocks) {
    std::mt19937 gen(21);
    for (int round = 0; round < 200; ++round) {
        const auto key = random_bytes(16, gen);
        const auto plain = random_bytes(16 * 8, gen);
        uint8_t ks[176];
        AESKeyExpand(key.data(), ks);

        auto data = plain;
        for (size_t i = 0; i < data.size(); i += 16)
            ad::encode(ks, data.data() + i, GetParam());
        ASSERT_EQ(data, openssl_ecb(key.data(), plain, true)) << "round " << round;

        // Decryption of blocks the oracle made, not only of our own output.
        auto back = plain;
        for (size_t i = 0; i < back.size(); i += 16)
            ad::decode(ks, back.data() + i, GetParam());
        ASSERT_EQ(back, openssl_ecb(key.data(), plain, false)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Aes128Impl, ::testing::Values(ad::Impl::portable, ad::Impl::aesni),
                         [](const auto& info) {
                             return info.param == ad::Impl::portable ? "portable" : "aesni";
                         });

TEST(Aes128, ExportedCallsUseTheSelectedPathCorrectly) {
    const auto key = from_hex("000102030405060708090a0b0c0d0e0f");
    uint8_t ks[176];
    AESKeyExpand(key.data(), ks);
    auto block = from_hex("00112233445566778899aabbccddeeff");
    AESEncode128(ks, block.data());
    EXPECT_EQ(block, from_hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    AESDecode128(ks, block.data());
    EXPECT_EQ(block, from_hex("00112233445566778899aabbccddeeff"));
}

} // namespace
