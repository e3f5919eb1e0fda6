// Digests of 1 MiB through the digest handle against EVP_DigestUpdate fed the same pieces.
#include "certkit/digest.h"

#include "basekit/heap.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

constexpr std::size_t kTotal = 1 << 20;

void Certkit(benchmark::State& state, const char* name) {
    CLCntx* ctx = nullptr;
    CLAllocCntx(nullptr, nullptr, &ctx);
    std::size_t piece = std::size_t(state.range(0));
    std::vector<unsigned char> data(kTotal, 0x5A);
    for (auto _ : state) {
        CLHashCntx* h = nullptr;
        CLHashInit(ctx, name, &h);
        for (std::size_t at = 0; at < kTotal; at += piece)
            CLHashUpdate(ctx, h, data.data() + at, unsigned(piece));
        char* digest = nullptr;
        int n = 0;
        CLHashGet(ctx, h, &digest, &n);
        benchmark::DoNotOptimize(digest);
        Afree(digest);
        CLHashFree(ctx, h);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    CLFreeCntx(ctx);
}

void Evp(benchmark::State& state, const char* name) {
    const EVP_MD* md = EVP_get_digestbyname(name);
    std::size_t piece = std::size_t(state.range(0));
    std::vector<unsigned char> data(kTotal, 0x5A);
    for (auto _ : state) {
        EVP_MD_CTX* c = EVP_MD_CTX_new();
        EVP_DigestInit_ex(c, md, nullptr);
        for (std::size_t at = 0; at < kTotal; at += piece)
            EVP_DigestUpdate(c, data.data() + at, piece);
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        EVP_DigestFinal_ex(c, out, &n);
        benchmark::DoNotOptimize(out);
        EVP_MD_CTX_free(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

BENCHMARK_CAPTURE(Certkit, SHA1, "SHA1")->Arg(64)->Arg(65536);
BENCHMARK_CAPTURE(Evp, SHA1, "SHA1")->Arg(64)->Arg(65536);
BENCHMARK_CAPTURE(Certkit, SHA256, "SHA256")->Arg(64)->Arg(65536);
BENCHMARK_CAPTURE(Evp, SHA256, "SHA256")->Arg(64)->Arg(65536);

} // namespace
