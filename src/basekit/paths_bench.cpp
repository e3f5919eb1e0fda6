// Tree removal beside a removal with nftw: 20 directories of 100 files each, rebuilt before
// every round (not timed).  In memory (/dev/shm where there is one).
#include "basekit/paths.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kDirs = 20;
constexpr int kFilesPerDir = 100;

const std::string& bench_root() {
    static const std::string dir = [] {
        char tmpl[] = "/dev/shm/zorva-bench-XXXXXX";
        if (access("/dev/shm", W_OK) != 0)
            std::memcpy(tmpl, "/tmp/zorva-bench-XXXXXX", sizeof "/tmp/zorva-bench-XXXXXX");
        const char* d = mkdtemp(tmpl);
        if (!d)
            std::abort();
        return std::string(d);
    }();
    static const bool removed_at_exit =
        std::atexit([] { std::filesystem::remove_all(bench_root()); }) == 0;
    (void)removed_at_exit;
    return dir;
}

std::string build_tree() {
    const std::string tree = bench_root() + "/tree";
    if (mkdir(tree.c_str(), 0700) != 0)
        std::abort();
    for (int d = 0; d < kDirs; ++d) {
        const std::string sub = tree + "/d" + std::to_string(d);
        if (mkdir(sub.c_str(), 0700) != 0)
            std::abort();
        for (int f = 0; f < kFilesPerDir; ++f) {
            const std::string file = sub + "/f" + std::to_string(f) + ".dat";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                std::abort();
            ::close(fd);
        }
    }
    return tree;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void BM_RmdirAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string tree = build_tree();
        state.ResumeTiming();
        if (_RmdirAll(tree.c_str()) != 0)
            state.SkipWithError("_RmdirAll failed");
    }
    state.SetItemsProcessed(state.iterations() * kDirs * (kFilesPerDir + 1));
}

void BM_NftwRemove(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string tree = build_tree();
        state.ResumeTiming();
        if (nftw(tree.c_str(), remove_entry, 64, FTW_DEPTH | FTW_PHYS) != 0)
            state.SkipWithError("nftw failed");
    }
    state.SetItemsProcessed(state.iterations() * kDirs * (kFilesPerDir + 1));
}

BENCHMARK(BM_RmdirAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NftwRemove)->Unit(benchmark::kMillisecond);

} // namespace
