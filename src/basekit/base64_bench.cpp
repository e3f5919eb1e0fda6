// Base64 beside OpenSSL's block coder, on 64 KiB of random bytes.
#include "basekit/base64.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>

namespace {

constexpr size_t kBytes = 3 << 14; // a whole number of groups: no padding on either side

const std::string& data() {
    static std::string d;
    if (d.empty()) {
        std::mt19937 rng(1);
        for (size_t i = 0; i < kBytes; ++i)
            d.push_back(char(rng()));
    }
    return d;
}

const std::string& text() {
    static std::string t;
    if (t.empty()) {
        t.assign(kBytes / 3 * 4 + 1, '\0');
        base64_encode(data().data(), kBytes, t.data(), t.size(), 0);
        t.pop_back();
    }
    return t;
}

void BM_base64_encode(benchmark::State& state) {
    std::string out(kBytes / 3 * 4 + 1, '\0');
    for (auto _ : state) {
        base64_encode(data().data(), kBytes, out.data(), out.size(), 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_EVP_EncodeBlock(benchmark::State& state) {
    std::string out(kBytes / 3 * 4 + 1, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(data().data());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in, int(kBytes)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_base64_decode_ex(benchmark::State& state) {
    std::string out(kBytes, '\0');
    for (auto _ : state) {
        uint64_t size = out.size();
        benchmark::DoNotOptimize(
            base64_decode_ex(text().data(), text().size(), out.data(), &size, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_EVP_DecodeBlock(benchmark::State& state) {
    std::string out(kBytes, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text().data());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), in, int(text().size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

BENCHMARK(BM_base64_encode);
BENCHMARK(BM_EVP_EncodeBlock);
BENCHMARK(BM_base64_decode_ex);
BENCHMARK(BM_EVP_DecodeBlock);

} // namespace
