// Allocate-and-free pairs of the suite heap beside the C library's malloc and free, on one
// thread and on several.
#include "basekit/heap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

namespace {

void BM_AmallocAfree(benchmark::State& state) {
    auto size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* p = Amalloc(size);
        benchmark::DoNotOptimize(p);
        Afree(p);
    }
}

void BM_MallocFree(benchmark::State& state) {
    auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// 64 live blocks of mixed sizes, each freed and replaced in turn: the lists see more than the
// block just freed.
template <void* (*Alloc)(uint64_t), void (*Free)(void*)> void mixed(benchmark::State& state) {
    constexpr int kLive = 64;
    static constexpr uint64_t kSizes[] = {16, 40, 100, 250, 600, 1500, 3000, 4096};
    void* live[kLive];
    for (int i = 0; i < kLive; ++i)
        live[i] = Alloc(kSizes[i % 8]);
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = (i * 37) % kLive;
        Free(live[k]);
        live[k] = Alloc(kSizes[(i * 5) % 8]);
        benchmark::DoNotOptimize(live[k]);
        ++i;
    }
    for (void* p : live)
        Free(p);
}

void* malloc_u64(uint64_t n) { return std::malloc(n); }
void free_void(void* p) { std::free(p); }

void BM_AmallocAfreeMixed(benchmark::State& state) { mixed<Amalloc, Afree>(state); }
void BM_MallocFreeMixed(benchmark::State& state) { mixed<malloc_u64, free_void>(state); }

// The same pairs once the process has had a second thread: from then on both heaps take their
// locks (the C library's malloc keeps its per-thread caches).
void start_a_thread_once() {
    static bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    benchmark::DoNotOptimize(started);
}

void BM_AmallocAfreeThreaded(benchmark::State& state) {
    start_a_thread_once();
    BM_AmallocAfree(state);
}
void BM_MallocFreeThreaded(benchmark::State& state) {
    start_a_thread_once();
    BM_MallocFree(state);
}

} // namespace

// Registered in the order they run: one thread first, since starting a thread changes how
// both heaps lock for the rest of the process.
BENCHMARK(BM_AmallocAfree)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_MallocFree)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_AmallocAfreeMixed);
BENCHMARK(BM_MallocFreeMixed);
BENCHMARK(BM_AmallocAfreeThreaded)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_MallocFreeThreaded)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_AmallocAfree)->Arg(256)->ThreadRange(2, 8)->UseRealTime();
BENCHMARK(BM_MallocFree)->Arg(256)->ThreadRange(2, 8)->UseRealTime();
BENCHMARK(BM_AmallocAfreeMixed)->ThreadRange(2, 8)->UseRealTime();
BENCHMARK(BM_MallocFreeMixed)->ThreadRange(2, 8)->UseRealTime();
