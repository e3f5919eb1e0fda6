// ExMazStrLen beside the C library's strlen on a short and a long ASCII text.
#include "basekit/mazovia.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr size_t kShort = 32;
constexpr size_t kLong = 1 << 20;

// ASCII text with its NUL, for the length functions.
const std::string& ascii(size_t n) {
    static std::string shorts, longs;
    std::string& s = n == kShort ? shorts : longs;
    if (s.empty())
        for (size_t i = 0; i < n; ++i)
            s.push_back(char('a' + i % 26));
    return s;
}

void BM_ExMazStrLen(benchmark::State& state) {
    const std::string& s = ascii(size_t(state.range(0)));
    const char* volatile p = s.c_str();
    for (auto _ : state) {
        int32_t chars;
        benchmark::DoNotOptimize(ExMazStrLen(p, &chars));
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void BM_Strlen(benchmark::State& state) {
    const std::string& s = ascii(size_t(state.range(0)));
    const char* volatile p = s.c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strlen(p));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

BENCHMARK(BM_ExMazStrLen)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_Strlen)->Arg(kShort)->Arg(kLong);

} // namespace
