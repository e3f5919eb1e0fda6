// Case-blind comparison beside strcasecmp, and the byte search beside strstr, on ASCII text
// (what the C library's functions handle alike).
#include "basekit/chartab.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <strings.h>

namespace {

// Two texts of n letters that differ in case only, and in their last letter.
struct Pair {
    std::string a, b;
};

const Pair& pair(size_t n) {
    static Pair small, large;
    Pair& p = n <= 64 ? small : large;
    if (p.a.empty()) {
        std::mt19937 rng(8);
        for (size_t i = 0; i < n; ++i) {
            char c = char('a' + rng() % 26);
            p.a.push_back(c);
            p.b.push_back(rng() % 2 ? char(c - 32) : c);
        }
        p.b.back() = p.a.back() == 'z' ? 'y' : 'z';
    }
    return p;
}

void BM_ExMazStrICmp(benchmark::State& state) {
    const Pair& p = pair(size_t(state.range(0)));
    const char* volatile a = p.a.c_str();
    const char* volatile b = p.b.c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(ExMazStrICmp(a, b));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_strcasecmp(benchmark::State& state) {
    const Pair& p = pair(size_t(state.range(0)));
    const char* volatile a = p.a.c_str();
    const char* volatile b = p.b.c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(strcasecmp(a, b));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// A text of words with the pattern only at its end.
struct Haystack {
    std::string text, pattern = "zorvaneedle";
};

const Haystack& haystack(size_t n) {
    static Haystack small, large;
    Haystack& h = n <= 64 ? small : large;
    if (h.text.empty()) {
        std::mt19937 rng(9);
        while (h.text.size() + h.pattern.size() < n)
            h.text.push_back(rng() % 7 == 0 ? ' ' : char('a' + rng() % 26));
        h.text += h.pattern;
    }
    return h;
}

void BM_ExMazStrStrPos(benchmark::State& state) {
    const Haystack& h = haystack(size_t(state.range(0)));
    const char* volatile t = h.text.c_str();
    const char* volatile p = h.pattern.c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(ExMazStrStrPos(t, p, nullptr));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_strstr(benchmark::State& state) {
    const Haystack& h = haystack(size_t(state.range(0)));
    const char* volatile t = h.text.c_str();
    const char* volatile p = h.pattern.c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strstr(t, p));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_ExMazStrICmp)->Arg(32)->Arg(4096);
BENCHMARK(BM_strcasecmp)->Arg(32)->Arg(4096);
BENCHMARK(BM_ExMazStrStrPos)->Arg(64)->Arg(65536);
BENCHMARK(BM_strstr)->Arg(64)->Arg(65536);

} // namespace
