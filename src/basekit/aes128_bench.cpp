// AES-128 blocks beside OpenSSL's ECB.  Ours is called once per block, as callers use it;
// OpenSSL is shown both per block and over a whole 4 KiB buffer, where it interleaves blocks.
#include "basekit/aes128.h"
#include "basekit/aes128_internal.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

namespace {

constexpr size_t buffer_bytes = 4096;

struct Fixture {
    uint8_t key[16];
    uint8_t schedule[176];
    std::vector<uint8_t> data;
    Fixture() : data(buffer_bytes) {
        std::mt19937 gen(9);
        for (auto& b : key)
            b = static_cast<uint8_t>(gen());
        for (auto& b : data)
            b = static_cast<uint8_t>(gen());
        AESKeyExpand(key, schedule);
    }
};

template <void (*F)(const uint8_t*, uint8_t*)> void BM_ours(benchmark::State& st) {
    Fixture f;
    const size_t n = static_cast<size_t>(st.range(0));
    for (auto _ : st) {
        for (size_t i = 0; i < n; i += 16)
            F(f.schedule, f.data.data() + i);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void encode_portable(const uint8_t* ks, uint8_t* b) {
    basekit::aes128_detail::encode(ks, b, basekit::aes128_detail::Impl::portable);
}
void decode_portable(const uint8_t* ks, uint8_t* b) {
    basekit::aes128_detail::decode(ks, b, basekit::aes128_detail::Impl::portable);
}

// range(0): bytes per iteration; range(1): bytes per EVP call (16: one block per call).
void openssl_ecb(benchmark::State& st, int enc) {
    Fixture f;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, f.key, nullptr, enc);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    const size_t n = static_cast<size_t>(st.range(0));
    const size_t per_call = static_cast<size_t>(st.range(1));
    int out = 0;
    for (auto _ : st) {
        for (size_t i = 0; i < n; i += per_call)
            EVP_CipherUpdate(ctx, f.data.data() + i, &out, f.data.data() + i,
                             static_cast<int>(per_call));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
void BM_openssl_ecb_encrypt(benchmark::State& st) { openssl_ecb(st, 1); }
void BM_openssl_ecb_decrypt(benchmark::State& st) { openssl_ecb(st, 0); }

BENCHMARK(BM_ours<AESEncode128>)->Name("BM_AESEncode128")->Arg(buffer_bytes);
BENCHMARK(BM_openssl_ecb_encrypt)->Args({buffer_bytes, 16})->Args({buffer_bytes, buffer_bytes});
BENCHMARK(BM_ours<AESDecode128>)->Name("BM_AESDecode128")->Arg(buffer_bytes);
BENCHMARK(BM_openssl_ecb_decrypt)->Args({buffer_bytes, 16})->Args({buffer_bytes, buffer_bytes});
BENCHMARK(BM_ours<encode_portable>)->Name("BM_AESEncode128_portable")->Arg(buffer_bytes);
BENCHMARK(BM_ours<decode_portable>)->Name("BM_AESDecode128_portable")->Arg(buffer_bytes);

void BM_AESKeyExpand(benchmark::State& st) {
    Fixture f;
    for (auto _ : st) {
        AESKeyExpand(f.key, f.schedule);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AESKeyExpand);

} // namespace
