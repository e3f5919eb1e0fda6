// The packet cipher per packet against OpenSSL's legacy RC4 re-keyed for every packet, as the
// wire requires: each packet starts from the key schedule.
#include "certkit/session_key.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <vector>

namespace {

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void CertkitRc4(benchmark::State& state) {
    unsigned char blob[28] = {'r', 'c', '4', 'k', 'e', 'y', 's', 0, 16, 0, 0, 0};
    std::memcpy(blob + 12, kKey, 16);
    std::vector<unsigned char> packet(state.range(0), 0x5A);
    for (auto _ : state) {
        CLRC4Crypt(reinterpret_cast<const CLBlob*>(blob), packet.data(), int(packet.size()));
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpensslRc4(benchmark::State& state) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy || !deflt) {
        state.SkipWithError("no legacy provider");
        return;
    }
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> packet(state.range(0), 0x5A);
    int out = 0;
    for (auto _ : state) {
        EVP_EncryptInit_ex2(ctx, rc4, kKey, nullptr, nullptr);
        EVP_EncryptUpdate(ctx, packet.data(), &out, packet.data(), int(packet.size()));
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
}

BENCHMARK(CertkitRc4)->Arg(64)->Arg(1500)->Arg(8000);
BENCHMARK(OpensslRc4)->Arg(64)->Arg(1500)->Arg(8000);

} // namespace
