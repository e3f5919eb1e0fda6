// QSort and vcqsort_s0 next to the C library's qsort and std::sort, and _BSearch next to
// std::lower_bound.  Every contestant calls a comparison of the same body through a pointer
// the compiler cannot see through, so the algorithms are measured, not the inlining.
#include "basekit/sort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

int compare_plain(const void* a, const void* b) {
    uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return (x > y) - (x < y);
}
int compare_cntx(SortCntx*, const void* a, const void* b) {
    uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return (x > y) - (x < y);
}

using PlainCmp = int (*)(const void*, const void*);
using CntxCmp = int (*)(SortCntx*, const void*, const void*);
PlainCmp volatile g_plain = compare_plain;
CntxCmp volatile g_cntx = compare_cntx;

std::vector<uint32_t> keys(size_t n, uint32_t distinct) {
    std::mt19937 rng(42);
    std::vector<uint32_t> v(n);
    for (auto& x : v)
        x = distinct ? rng() % distinct : rng();
    return v;
}

template <class Sort> void sort_bench(benchmark::State& state, Sort sort) {
    const auto input = keys(static_cast<size_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    std::vector<uint32_t> work(input.size());
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), work.begin());
        sort(work.data(), work.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_Sort_QSort(benchmark::State& state) {
    sort_bench(state, [](uint32_t* a, size_t n) {
        SortCntx cntx{g_cntx, sizeof(uint32_t)};
        QSort(&cntx, a, static_cast<uint32_t>(n));
    });
}
void BM_Sort_vcqsort_s0(benchmark::State& state) {
    sort_bench(state, [](uint32_t* a, size_t n) {
        SortCntx cntx{g_cntx, sizeof(uint32_t)};
        vcqsort_s0(&cntx, a, n);
    });
}
void BM_Sort_glibc_qsort(benchmark::State& state) {
    sort_bench(state, [](uint32_t* a, size_t n) { std::qsort(a, n, sizeof(uint32_t), g_plain); });
}
void BM_Sort_std_sort(benchmark::State& state) {
    sort_bench(state, [](uint32_t* a, size_t n) {
        PlainCmp cmp = g_plain;
        std::sort(a, a + n, [cmp](const uint32_t& x, const uint32_t& y) { return cmp(&x, &y) < 0; });
    });
}

// {count, distinct keys (0: any)}
#define SORT_ARGS Args({1000, 0})->Args({100000, 0})->Args({100000, 100})
BENCHMARK(BM_Sort_QSort)->SORT_ARGS;
BENCHMARK(BM_Sort_std_sort)->SORT_ARGS;
BENCHMARK(BM_Sort_glibc_qsort)->SORT_ARGS;
BENCHMARK(BM_Sort_vcqsort_s0)->SORT_ARGS;

template <class Search> void search_bench(benchmark::State& state, Search search) {
    auto sorted = keys(static_cast<size_t>(state.range(0)), 0);
    std::sort(sorted.begin(), sorted.end());
    auto probes = keys(4096, 0);
    for (size_t i = 0; i < probes.size(); i += 2)
        probes[i] = sorted[probes[i] % sorted.size()]; // half hits, half misses
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(search(sorted, probes[i++ & 4095]));
}

void BM_Search_BSearch(benchmark::State& state) {
    search_bench(state, [](const std::vector<uint32_t>& v, uint32_t key) {
        uint32_t index;
        _BSearch(&key, v.data(), static_cast<uint32_t>(v.size()), sizeof(uint32_t), g_plain,
                 &index);
        return index;
    });
}
void BM_Search_lower_bound(benchmark::State& state) {
    search_bench(state, [](const std::vector<uint32_t>& v, uint32_t key) {
        PlainCmp cmp = g_plain;
        auto it = std::lower_bound(v.begin(), v.end(), key, [cmp](const uint32_t& e, uint32_t k) {
            return cmp(&e, &k) < 0;
        });
        return static_cast<uint32_t>(it - v.begin());
    });
}

// lower_bound as a function of its own, the way a library search is called: it shows how much
// of the difference at small counts is the call itself.
__attribute__((noinline)) uint32_t lower_bound_call(const uint32_t* a, uint32_t n, uint32_t key,
                                                    PlainCmp cmp) {
    auto it = std::lower_bound(a, a + n, key, [cmp](const uint32_t& e, uint32_t k) {
        return cmp(&e, &k) < 0;
    });
    return static_cast<uint32_t>(it - a);
}
void BM_Search_lower_bound_call(benchmark::State& state) {
    search_bench(state, [](const std::vector<uint32_t>& v, uint32_t key) {
        return lower_bound_call(v.data(), static_cast<uint32_t>(v.size()), key, g_plain);
    });
}

BENCHMARK(BM_Search_BSearch)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_Search_lower_bound)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_Search_lower_bound_call)->Arg(100)->Arg(10000)->Arg(1000000);

} // namespace
