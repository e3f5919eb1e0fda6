// TstMskNoCase beside the C library's fnmatch with FNM_CASEFOLD, on file names of a directory
// listing against the masks a search uses.
#include "basekit/wildmask.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& names() {
    static std::vector<std::string> v = [] {
        const char* stems[] = {"Report", "invoice", "data", "backup", "Summary", "log", "img"};
        const char* exts[] = {".txt", ".TXT", ".csv", ".log", ".dat", ".tar.gz", ""};
        std::mt19937 rng(7);
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i) {
            std::string n = stems[rng() % 7];
            n += "_" + std::to_string(2000 + rng() % 30) + "_" + std::to_string(rng() % 1000);
            n += exts[rng() % 7];
            out.push_back(n);
        }
        return out;
    }();
    return v;
}

// The masks, each in a form both matchers read the same way.
const char* const kMasks[] = {"*.txt", "report*", "*_20?5_*.csv", "[a-d]*.log", "*a*a*.dat", "*"};

template <class Match> void run(benchmark::State& state, Match match) {
    const char* mask = kMasks[state.range(0)];
    const auto& list = names();
    size_t hits = 0;
    for (auto _ : state)
        for (const std::string& n : list)
            hits += match(mask, n.c_str());
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations() * list.size()));
    state.SetLabel(mask);
}

void BM_Mask_TstMskNoCase(benchmark::State& state) {
    run(state, [](const char* m, const char* n) { return TstMskNoCase(m, n) == 1; });
}

void BM_Mask_fnmatch_casefold(benchmark::State& state) {
    run(state, [](const char* m, const char* n) { return fnmatch(m, n, FNM_CASEFOLD) == 0; });
}

// The two agree on every name, or the figures compare different work.
[[maybe_unused]] const bool kAgree = [] {
    for (const char* m : kMasks)
        for (const std::string& n : names())
            if ((TstMskNoCase(m, n.c_str()) == 1) != (fnmatch(m, n.c_str(), FNM_CASEFOLD) == 0))
                std::abort();
    return true;
}();

// Side by side, mask by mask, so that a change of machine load falls on both.
[[maybe_unused]] const bool kRegistered = [] {
    for (int i = 0; i < 6; ++i) {
        benchmark::RegisterBenchmark("BM_Mask_TstMskNoCase", BM_Mask_TstMskNoCase)->Arg(i);
        benchmark::RegisterBenchmark("BM_Mask_fnmatch_casefold", BM_Mask_fnmatch_casefold)->Arg(i);
    }
    return true;
}();

} // namespace
