// A ten-frame capture against glibc's backtrace(), both from twelve frames deep.
#include "basekit/stack_capture.h"

#include <benchmark/benchmark.h>

#include <execinfo.h>

namespace {

template <class F> __attribute__((noinline)) void deep(int n, F& f) {
    if (n == 0)
        f();
    else
        deep(n - 1, f);
    benchmark::ClobberMemory(); // keeps the recursion from becoming a loop
}

void BM_MSaveStack(benchmark::State& state) {
    StackEntry entries[10];
    auto capture = [&] {
        char here = 0;
        MSaveStack(&here, entries, nullptr, 10);
        benchmark::DoNotOptimize(entries);
    };
    for (auto _ : state)
        deep(12, capture);
}
BENCHMARK(BM_MSaveStack);

void BM_GlibcBacktrace(benchmark::State& state) {
    void* frames[10];
    auto capture = [&] {
        benchmark::DoNotOptimize(backtrace(frames, 10));
        benchmark::DoNotOptimize(frames);
    };
    for (auto _ : state)
        deep(12, capture);
}
BENCHMARK(BM_GlibcBacktrace);

} // namespace
