// Reading a definition file of 200,000 field records (layout 3c) through GetDefPiece, beside
// reading the same file into memory with plain read().
#include "schemakit/def_file_testing.h"
#include "schemakit/def_reader.h"

#include "basekit/file_layer.h"
#include "basekit/heap.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFields = 200000;

const std::string& bench_file() {
    static const std::string path = [] {
        const char* t = std::getenv("TMPDIR");
        std::string p = std::string(t && *t ? t : "/tmp") + "/defread_bench_3c.def";
        std::string rec(70, '\0');
        deftest::Builder b("K12");
        b.piece(4, 0).piece(4, 0).piece(4, 0);
        std::string fields;
        fields.reserve(static_cast<std::size_t>(kFields) * 70);
        for (int i = 0; i < kFields; ++i) {
            char name[9];
            std::snprintf(name, sizeof name, "FLD%05d", i % 100000);
            rec.replace(8, 8, name, 8);
            rec.replace(20, 4, deftest::le(static_cast<uint32_t>(i), 4));
            fields += rec;
        }
        b.piece(4, kFields, fields);
        std::ofstream(p, std::ios::binary) << b.end();
        return p;
    }();
    return path;
}

uint8_t accept(DefReadState*, const uint8_t*, int32_t, int32_t) { return 1; }

void BM_GetDefPieceFields(benchmark::State& state) {
    const std::string& path = bench_file();
    for (auto _ : state) {
        const int fd = _Open(path.c_str(), 0);
        DefReadState st;
        InitReadDef(&st, fd, nullptr, nullptr, nullptr, accept, deftest::read_file, nullptr);
        int32_t count = 0;
        void* elems = nullptr;
        for (int p = 0; p < 3; ++p)
            GetDefPiece(&count, p == 0 ? 0 : p == 1 ? 9 : 264, nullptr, &st);
        GetDefPiece(&count, 208, &elems, &st);
        if (count != kFields)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(elems);
        Afree(elems);
        _Close(fd);
    }
}
BENCHMARK(BM_GetDefPieceFields)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = bench_file();
    std::vector<char> buf(static_cast<std::size_t>(kFields) * 70 + 4096);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        ssize_t n;
        while ((n = read(fd, buf.data() + got, buf.size() - got)) > 0)
            got += static_cast<std::size_t>(n);
        benchmark::DoNotOptimize(buf.data());
        close(fd);
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The same read into a buffer allocated for it, as a reader that hands out its data must.
void BM_PlainReadFreshBuffer(benchmark::State& state) {
    const std::string& path = bench_file();
    const std::size_t size = static_cast<std::size_t>(kFields) * 70 + 4096;
    for (auto _ : state) {
        char* buf = static_cast<char*>(std::malloc(size));
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        ssize_t n;
        while ((n = read(fd, buf + got, size - got)) > 0)
            got += static_cast<std::size_t>(n);
        benchmark::DoNotOptimize(buf);
        close(fd);
        std::free(buf);
    }
}
BENCHMARK(BM_PlainReadFreshBuffer)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

constexpr std::size_t kFileBytes = static_cast<std::size_t>(kFields) * 70 + 4096;
constexpr std::size_t kOutBytes = static_cast<std::size_t>(kFields) * 208 + 4096;

// The least any reader producing the 200,000 x 208-byte array must do once it has the memory:
// the file read with plain read() into the array's tail, every other byte written once.
void read_and_fill(const std::string& path, char* out) {
    char* tail = out + (kOutBytes - kFileBytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    ssize_t n;
    while ((n = read(fd, tail + got, kFileBytes - got)) > 0)
        got += static_cast<std::size_t>(n);
    close(fd);
    std::memset(out, 0, kOutBytes - kFileBytes);
    benchmark::DoNotOptimize(out);
}

// That least into one warm buffer used again and again: memory bandwidth only, what a reader
// filling a caller's reused array would pay.
void BM_OutputWarmBuffer(benchmark::State& state) {
    const std::string& path = bench_file();
    std::vector<char> out(kOutBytes, 1);
    for (auto _ : state)
        read_and_fill(path, out.data());
}
BENCHMARK(BM_OutputWarmBuffer)->Unit(benchmark::kMillisecond);

// That least into a fresh suite-heap array, as the reader must hand one out: the heap maps
// every large block anew and unmaps it on Afree, so the kernel faults in and clears all
// 41.6 MB each time.  Argument 1: in 2 MiB pages, as the reader advises; 0: in 4 KiB pages.
void BM_OutputArrayOnly(benchmark::State& state) {
    const std::string& path = bench_file();
    const bool large_pages = state.range(0) != 0;
    for (auto _ : state) {
        auto* out = static_cast<char*>(Amalloc(kOutBytes));
        if (large_pages) {
            constexpr uintptr_t kLarge = uintptr_t{2} << 20;
            const auto first = (reinterpret_cast<uintptr_t>(out) + kLarge - 1) & ~(kLarge - 1);
            const auto end = (reinterpret_cast<uintptr_t>(out) + kOutBytes) & ~(kLarge - 1);
            (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
        }
        read_and_fill(path, out);
        Afree(out);
    }
}
BENCHMARK(BM_OutputArrayOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
