// Un7zExtract against do_extract_7z with unseven's plain test table and against `7zz x -mmt1`
// (a child of this binary), on a 64 MiB solid LZMA2 archive of mixed files and on one of 2000
// files of 4 KiB.
#include "archkit/mixed_content_testing.h"
#include "services/un7z.h"
#include "unseven/test_table_testing.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct Fixture {
    std::string dir, big, many;
    Fixture() {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/un7z-bench-XXXXXX";
        dir = mkdtemp(tmpl.data());
        mkdir((dir + "/big").c_str(), 0700);
        mkdir((dir + "/many").c_str(), 0700);
        for (int i = 0; i < 16; ++i)
            std::ofstream(dir + "/big/f" + std::to_string(i), std::ios::binary)
                << archtest::mixed(4u << 20, i + 1);
        for (int i = 0; i < 2000; ++i)
            std::ofstream(dir + "/many/f" + std::to_string(i), std::ios::binary)
                << archtest::mixed(4096, 1000 + i);
        big = dir + "/big.7z";
        many = dir + "/many.7z";
        sh("cd '" + dir + "/big' && 7zz a -bd -t7z -m0=LZMA2 -ms=on '" + big + "' . >/dev/null");
        sh("cd '" + dir + "/many' && 7zz a -bd -t7z -m0=LZMA2 -ms=on '" + many + "' . >/dev/null");
    }
    ~Fixture() { sh("rm -rf '" + dir + "'"); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::string fresh_out(const char* name) {
    std::string out = fixture().dir + "/" + name;
    sh("rm -rf '" + out + "' && mkdir '" + out + "'");
    return out;
}

void ours(benchmark::State& st, const std::string& archive) {
    for (auto _ : st) {
        st.PauseTiming();
        std::string out = fresh_out("out_ours");
        st.ResumeTiming();
        if (Un7zExtract(archive.c_str(), out.c_str(), nullptr, nullptr, nullptr, nullptr,
                        nullptr) != 0)
            st.SkipWithError("Un7zExtract failed");
    }
}

void test_table(benchmark::State& st, const std::string& archive) {
    for (auto _ : st) {
        st.PauseTiming();
        std::string out = fresh_out("out_table");
        st.ResumeTiming();
        unseventest::TestTable t(out);
        if (do_extract_7z(archive.c_str(), nullptr, nullptr, &t.cb) != 0)
            st.SkipWithError("do_extract_7z failed");
    }
}

void seven_zip(benchmark::State& st, const std::string& archive) {
    for (auto _ : st) {
        st.PauseTiming();
        std::string out = fresh_out("out_7zz");
        st.ResumeTiming();
        if (sh("7zz x -bd -mmt1 -y -o'" + out + "' '" + archive + "' >/dev/null") != 0)
            st.SkipWithError("7zz failed");
    }
}

void BM_Un7zBig_ours(benchmark::State& st) { ours(st, fixture().big); }
void BM_Un7zBig_test_table(benchmark::State& st) { test_table(st, fixture().big); }
void BM_Un7zBig_7zz(benchmark::State& st) { seven_zip(st, fixture().big); }
void BM_Un7zMany_ours(benchmark::State& st) { ours(st, fixture().many); }
void BM_Un7zMany_test_table(benchmark::State& st) { test_table(st, fixture().many); }
void BM_Un7zMany_7zz(benchmark::State& st) { seven_zip(st, fixture().many); }

BENCHMARK(BM_Un7zBig_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Un7zBig_test_table)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Un7zBig_7zz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Un7zMany_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Un7zMany_test_table)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Un7zMany_7zz)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
