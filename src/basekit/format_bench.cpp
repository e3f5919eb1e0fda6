// The formatter's buffer form next to the C library's snprintf on the same formats.
#include "basekit/format.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kValues = 256;

struct Ints {
    int v[kValues];
    Ints() {
        uint32_t s = 12345;
        for (int& x : v) {
            s = s * 1103515245 + 12345;
            x = static_cast<int>(s) >> (s % 24);
        }
    }
};
const Ints ints;

const char* const words[] = {"alpha", "", "a somewhat longer piece of text", "xyz",
                             "records", "C:\\ZorvaBASE\\zorva.log", "ok", "fifteen chars.."};
constexpr int kWords = sizeof words / sizeof words[0];

template <class F> void ints_bench(benchmark::State& state, F f) {
    char buf[128];
    int i = 0;
    for (auto _ : state) {
        int v = ints.v[i++ & (kValues - 1)];
        benchmark::DoNotOptimize(f(buf, sizeof buf, v));
        benchmark::ClobberMemory();
    }
}

void BM_OneInt_zsnprintf(benchmark::State& state) {
    ints_bench(state, [](char* b, size_t n, int v) { return zsnprintf(b, n, "%d", v); });
}
void BM_OneInt_glibc(benchmark::State& state) {
    ints_bench(state, [](char* b, size_t n, int v) { return std::snprintf(b, n, "%d", v); });
}

#define INTS_FORMAT "id=%d count=%u hex=%08x pad=[%-6d] %+.3d"
void BM_Ints_zsnprintf(benchmark::State& state) {
    ints_bench(state, [](char* b, size_t n, int v) {
        return zsnprintf(b, n, INTS_FORMAT, v, v, v, v & 0xFFFF, v >> 20);
    });
}
void BM_Ints_glibc(benchmark::State& state) {
    ints_bench(state, [](char* b, size_t n, int v) {
        return std::snprintf(b, n, INTS_FORMAT, v, static_cast<unsigned>(v),
                             static_cast<unsigned>(v), v & 0xFFFF, v >> 20);
    });
}

template <class F> void strings_bench(benchmark::State& state, F f) {
    char buf[256];
    int i = 0;
    for (auto _ : state) {
        const char* a = words[i % kWords];
        const char* b = words[(i + 3) % kWords];
        ++i;
        benchmark::DoNotOptimize(f(buf, sizeof buf, a, b));
        benchmark::ClobberMemory();
    }
}

#define STRINGS_FORMAT "open %s: %s [%-12s] (%.4s)"
void BM_Strings_zsnprintf(benchmark::State& state) {
    strings_bench(state, [](char* buf, size_t n, const char* a, const char* b) {
        return zsnprintf(buf, n, STRINGS_FORMAT, a, b, a, b);
    });
}
void BM_Strings_glibc(benchmark::State& state) {
    strings_bench(state, [](char* buf, size_t n, const char* a, const char* b) {
        return std::snprintf(buf, n, STRINGS_FORMAT, a, b, a, b);
    });
}

BENCHMARK(BM_OneInt_zsnprintf);
BENCHMARK(BM_OneInt_glibc);
BENCHMARK(BM_Ints_zsnprintf);
BENCHMARK(BM_Ints_glibc);
BENCHMARK(BM_Strings_zsnprintf);
BENCHMARK(BM_Strings_glibc);

} // namespace
