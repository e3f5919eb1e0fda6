// Buffered reading against the C library's streams: whole passes over one open file in chunks,
// and line by line.
#include "streamer/streamer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFileSize = 8 << 20;

// The two files, removed when the run ends.
struct BenchFiles {
    std::string paths[2];
    ~BenchFiles() {
        for (const std::string& p : paths)
            if (!p.empty())
                unlink(p.c_str());
    }
};

const std::string& bench_file(bool lines) {
    static BenchFiles files;
    std::string& path = files.paths[lines];
    if (path.empty()) {
        const char* dir = std::getenv("TMPDIR");
        std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/streamer-bench-XXXXXX";
        int fd = mkstemp(templ.data());
        if (fd < 0)
            std::abort();
        std::string data;
        data.reserve(kFileSize);
        for (int i = 0; data.size() < kFileSize; ++i) {
            if (lines)
                data += "line " + std::to_string(i) +
                        std::string(static_cast<std::size_t>(i % 70), '*') + "\r\n";
            else
                data += static_cast<char>('a' + i % 26);
        }
        if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            std::abort();
        close(fd);
        path = templ;
    }
    return path;
}

void BM_nRead(benchmark::State& state) {
    const int chunk = static_cast<int>(state.range(0));
    std::vector<unsigned char> buf(static_cast<std::size_t>(chunk));
    const std::string& path = bench_file(false);
    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    for (auto _ : state) {
        nLSeekToBegin(h);
        std::size_t total = 0;
        for (int n; (n = nRead(h, buf.data(), chunk)) > 0;)
            total += static_cast<std::size_t>(n);
        benchmark::DoNotOptimize(total);
    }
    nClose(h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_fread(benchmark::State& state) {
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> buf(chunk);
    const std::string& path = bench_file(false);
    FILE* f = std::fopen(path.c_str(), "rb");
    for (auto _ : state) {
        std::rewind(f);
        std::size_t total = 0;
        for (std::size_t n; (n = std::fread(buf.data(), 1, chunk, f)) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_nGetLine(benchmark::State& state) {
    char buf[256];
    const std::string& path = bench_file(true);
    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    for (auto _ : state) {
        nLSeekToBegin(h);
        std::size_t total = 0;
        for (int n; (n = nGetLine(h, buf, sizeof buf)) > 0;)
            total += static_cast<std::size_t>(n);
        benchmark::DoNotOptimize(total);
    }
    nClose(h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_fgets(benchmark::State& state) {
    char buf[256];
    const std::string& path = bench_file(true);
    FILE* f = std::fopen(path.c_str(), "r");
    for (auto _ : state) {
        std::rewind(f);
        std::size_t total = 0;
        while (std::fgets(buf, sizeof buf, f))
            total += std::char_traits<char>::length(buf);
        benchmark::DoNotOptimize(total);
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

BENCHMARK(BM_nRead)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nGetLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgets)->Unit(benchmark::kMillisecond);

} // namespace
