// Directory search beside readdir with fnmatch over a directory of 10000 entries: a pattern
// that takes 1 in 100 names, and one that takes them all (where the search reads each
// entry's status, and so does the peer that gives the same facts).  In memory (/dev/shm where
// there is one), so the disk does not hide the difference.
#include "basekit/dir_search.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kEntries = 10000;
constexpr int kEvery = 100; // one name in this many ends in .htm

const std::string& bench_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/dev/shm/zorva-bench-XXXXXX";
        if (access("/dev/shm", W_OK) != 0)
            std::memcpy(tmpl, "/tmp/zorva-bench-XXXXXX", sizeof "/tmp/zorva-bench-XXXXXX");
        const char* d = mkdtemp(tmpl);
        if (!d)
            std::abort();
        const std::string path(d);
        for (int i = 0; i < kEntries; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, i % kEvery ? "/File%05d.txt" : "/page%05d.HTM", i);
            const int fd = ::open((path + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                std::abort();
            ::close(fd);
        }
        return path;
    }();
    static const bool removed_at_exit =
        std::atexit([] { std::filesystem::remove_all(bench_dir()); }) == 0;
    (void)removed_at_exit;
    return dir;
}

void search(benchmark::State& state, const char* mask) {
    const std::string pattern = bench_dir() + "\\" + mask;
    for (auto _ : state) {
        FindRecord r{};
        int found = 0;
        for (int rc = FindFirst(pattern.c_str(), &r, 0); rc == 0; rc = FindNext(&r))
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void readdir_fnmatch(benchmark::State& state, const char* mask, bool with_status) {
    const std::string& dir = bench_dir();
    for (auto _ : state) {
        DIR* d = opendir(dir.c_str());
        int found = 0;
        while (struct dirent* e = readdir(d)) {
            if (fnmatch(mask, e->d_name, FNM_CASEFOLD) != 0)
                continue;
            if (with_status) {
                struct stat st;
                if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                benchmark::DoNotOptimize(st.st_size);
            }
            ++found;
        }
        closedir(d);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_FindFew(benchmark::State& state) { search(state, "*.htm"); }
void BM_ReaddirFnmatchFew(benchmark::State& state) { readdir_fnmatch(state, "*.htm", false); }
void BM_ReaddirFnmatchStatFew(benchmark::State& state) { readdir_fnmatch(state, "*.htm", true); }
void BM_FindAll(benchmark::State& state) { search(state, "*.*"); }
void BM_ReaddirFnmatchAll(benchmark::State& state) { readdir_fnmatch(state, "*", false); }
void BM_ReaddirFnmatchStatAll(benchmark::State& state) { readdir_fnmatch(state, "*", true); }

BENCHMARK(BM_FindFew);
BENCHMARK(BM_ReaddirFnmatchFew);
BENCHMARK(BM_ReaddirFnmatchStatFew);
BENCHMARK(BM_FindAll);
BENCHMARK(BM_ReaddirFnmatchAll);
BENCHMARK(BM_ReaddirFnmatchStatAll);

} // namespace
