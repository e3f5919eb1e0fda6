// ZipAddPath against Info-ZIP's `zip -r -q` (default level, run as a child of this binary) on
// a tree of 2000 files of 4 KiB and on one 64 MiB file of mixed text and random bytes.
#include "archkit/mixed_content_testing.h"
#include "services/zip_add.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct Fixture {
    std::string dir;
    Fixture() {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/zipadd-bench-XXXXXX";
        dir = mkdtemp(tmpl.data());
        mkdir((dir + "/many").c_str(), 0700);
        for (int i = 0; i < 2000; ++i)
            std::ofstream(dir + "/many/f" + std::to_string(i), std::ios::binary)
                << archtest::mixed(4096, 1000 + i);
        std::ofstream(dir + "/big.bin", std::ios::binary) << archtest::mixed(64u << 20, 7);
    }
    ~Fixture() { sh("rm -rf '" + dir + "'"); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void ours(benchmark::State& st, const std::string& source) {
    std::string zip = fixture().dir + "/ours.zip";
    for (auto _ : st) {
        st.PauseTiming();
        unlink(zip.c_str());
        st.ResumeTiming();
        if (ZipAddPath(zip.c_str(), source.c_str(), "", nullptr, nullptr, nullptr, nullptr) != 0)
            st.SkipWithError("ZipAddPath failed");
    }
}

void info_zip(benchmark::State& st, const std::string& folder, const std::string& what) {
    std::string zip = fixture().dir + "/infozip.zip";
    for (auto _ : st) {
        st.PauseTiming();
        unlink(zip.c_str());
        st.ResumeTiming();
        if (sh("cd '" + folder + "' && zip -r -q '" + zip + "' " + what) != 0)
            st.SkipWithError("zip failed");
    }
}

void BM_ZipTree_ours(benchmark::State& st) { ours(st, fixture().dir + "/many"); }
void BM_ZipTree_infozip(benchmark::State& st) { info_zip(st, fixture().dir + "/many", "."); }
void BM_ZipBig_ours(benchmark::State& st) { ours(st, fixture().dir + "/big.bin"); }
void BM_ZipBig_infozip(benchmark::State& st) { info_zip(st, fixture().dir, "big.bin"); }

BENCHMARK(BM_ZipTree_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipTree_infozip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipBig_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipBig_infozip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
