// SHA-1 of one buffer (reset, input, result) beside OpenSSL's SHA1 on the same buffers.
#include "basekit/sha1.h"
#include "basekit/sha1_internal.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> buffer(size_t n) {
    std::mt19937 gen(8);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

void BM_SHA1(benchmark::State& st) {
    const auto data = buffer(static_cast<size_t>(st.range(0)));
    uint8_t d[20];
    for (auto _ : st) {
        SHA1State s;
        SHA1Reset(&s);
        SHA1Input(&s, data.data(), static_cast<int>(data.size()));
        SHA1Result(&s, d);
        benchmark::DoNotOptimize(d);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_openssl_SHA1(benchmark::State& st) {
    const auto data = buffer(static_cast<size_t>(st.range(0)));
    uint8_t d[SHA_DIGEST_LENGTH];
    for (auto _ : st) {
        SHA1(data.data(), data.size(), d);
        benchmark::DoNotOptimize(d);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// The streaming form with a context fetched once and reused, the peer of a caller-held state.
void BM_openssl_EVP_sha1(benchmark::State& st) {
    const auto data = buffer(static_cast<size_t>(st.range(0)));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    uint8_t d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    for (auto _ : st) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, d, &len);
        benchmark::DoNotOptimize(d);
    }
    EVP_MD_free(md);
    EVP_MD_CTX_free(ctx);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_SHA1_portable(benchmark::State& st) {
    namespace sd = basekit::sha1_detail;
    const auto data = buffer(static_cast<size_t>(st.range(0)));
    uint8_t d[20];
    for (auto _ : st) {
        SHA1State s;
        SHA1Reset(&s);
        sd::input(&s, data.data(), static_cast<int>(data.size()), sd::Impl::portable);
        sd::result(&s, d, sd::Impl::portable);
        benchmark::DoNotOptimize(d);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

#define SIZES Arg(64)->Arg(1024)->Arg(65536)->Arg(1 << 20)
BENCHMARK(BM_SHA1)->SIZES;
BENCHMARK(BM_openssl_SHA1)->SIZES;
BENCHMARK(BM_openssl_EVP_sha1)->SIZES;
BENCHMARK(BM_SHA1_portable)->SIZES;

} // namespace
