// do_extract_7z with the test table against bsdtar -xf (libarchive, the same decoder) and
// 7zz x -mmt1, both run as children of this binary, on a 64 MiB solid LZMA2 archive of mixed
// files and on one of 2000 files of 4 KiB.
#include "archkit/mixed_content_testing.h"
#include "unseven/extract7z.h"
#include "unseven/test_table_testing.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using archtest::mixed;

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct Fixture {
    std::string dir, big, many;
    Fixture() {
        const char* t = getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/unseven-bench-XXXXXX";
        dir = mkdtemp(tmpl.data());
        mkdir((dir + "/big").c_str(), 0700);
        mkdir((dir + "/many").c_str(), 0700);
        for (int i = 0; i < 16; ++i)
            std::ofstream(dir + "/big/f" + std::to_string(i), std::ios::binary)
                << mixed(4u << 20, i + 1);
        for (int i = 0; i < 2000; ++i)
            std::ofstream(dir + "/many/f" + std::to_string(i), std::ios::binary)
                << mixed(4096, 1000 + i);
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

// The test table with its file callbacks on the Linux calls directly, to show the time of
// do_extract_7z apart from the run-time library's case-insensitive name lookup, which scans
// the directory for every new name.
std::string native(const unseventest::TestTable& t, const char* name) {
    std::string p = t.dest + "/" + name;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}
void use_native_calls(unseventest::TestTable& t) {
    t.cb.open = [](void* ctx, const char* name, int w, int32_t) -> int32_t {
        if (!w)
            return open(name, O_RDONLY | O_CLOEXEC);
        return open(native(*unseventest::TestTable::of(ctx), name).c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };
    t.cb.close = [](void*, int32_t h) { return close(h); };
    t.cb.read = [](void*, int32_t h, void* buf, uint64_t* count) {
        ssize_t n = read(h, buf, *count);
        *count = n < 0 ? 0 : static_cast<uint64_t>(n);
        return n < 0 ? -1 : 0;
    };
    t.cb.write = [](void*, int32_t h, const void* buf, uint64_t* count) {
        ssize_t n = write(h, buf, *count);
        *count = n < 0 ? 0 : static_cast<uint64_t>(n);
        return n < 0 ? -1 : 0;
    };
    t.cb.seek = [](void*, int32_t h, int64_t* pos, int origin) {
        off_t r = lseek(h, *pos, origin);
        if (r < 0)
            return -1;
        *pos = r;
        return 0;
    };
    t.cb.make_dir = [](Extract7zCallbacks* tb, const char* name) {
        std::string p = native(*unseventest::TestTable::of(tb), name);
        return mkdir(p.c_str(), 0700) == 0 || errno == EEXIST ? 0 : 1;
    };
    t.cb.set_times = [](void* ctx, const char* name, int m, int, uint32_t ml, uint32_t mh, uint32_t,
                        uint32_t) {
        if (!m)
            return;
        uint64_t ft = ml | uint64_t{mh} << 32;
        struct timespec ts[2];
        ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(ft / 10000000) - 11644473600;
        ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(ft % 10000000) * 100;
        utimensat(AT_FDCWD, native(*unseventest::TestTable::of(ctx), name).c_str(), ts, 0);
    };
}

void ours(benchmark::State& st, const std::string& archive, bool native_calls = false) {
    std::string out = fixture().dir + "/out_ours";
    for (auto _ : st) {
        st.PauseTiming();
        sh("rm -rf '" + out + "' && mkdir '" + out + "'");
        st.ResumeTiming();
        unseventest::TestTable t(out);
        if (native_calls)
            use_native_calls(t);
        if (do_extract_7z(archive.c_str(), nullptr, nullptr, &t.cb) != 0)
            st.SkipWithError("do_extract_7z failed");
    }
}

void child(benchmark::State& st, const std::string& archive, const std::string& tool) {
    std::string out = fixture().dir + "/out_tool";
    for (auto _ : st) {
        st.PauseTiming();
        sh("rm -rf '" + out + "' && mkdir '" + out + "'");
        st.ResumeTiming();
        std::string cmd = tool == "bsdtar"
                              ? "bsdtar -xf '" + archive + "' -C '" + out + "'"
                              : "7zz x -bd -mmt1 -y -o'" + out + "' '" + archive + "' >/dev/null";
        if (sh(cmd) != 0)
            st.SkipWithError("tool failed");
    }
}

void BM_Big_unseven(benchmark::State& st) { ours(st, fixture().big); }
void BM_Big_bsdtar(benchmark::State& st) { child(st, fixture().big, "bsdtar"); }
void BM_Big_7zz(benchmark::State& st) { child(st, fixture().big, "7zz"); }
void BM_Many_unseven(benchmark::State& st) { ours(st, fixture().many); }
void BM_Many_unseven_linux_calls(benchmark::State& st) { ours(st, fixture().many, true); }
void BM_Big_unseven_linux_calls(benchmark::State& st) { ours(st, fixture().big, true); }
void BM_Many_bsdtar(benchmark::State& st) { child(st, fixture().many, "bsdtar"); }
void BM_Many_7zz(benchmark::State& st) { child(st, fixture().many, "7zz"); }

BENCHMARK(BM_Big_unseven)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Big_unseven_linux_calls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Big_bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Big_7zz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Many_unseven)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Many_unseven_linux_calls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Many_bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Many_7zz)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
