// The file layer's calls beside the system calls they stand on: 4 KiB reads and writes, and
// an open with its close.  The files lie in memory (/dev/shm where there is one), so that the
// disk's own work, the same for both, does not hide the difference.
#include "basekit/file_layer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 4096;
constexpr int kBlocks = 256; // a 1 MiB file, read and written round and round

// A directory of the run's own in memory (else in /tmp), removed at exit.
const std::string& bench_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/dev/shm/zorva-bench-XXXXXX";
        if (access("/dev/shm", W_OK) != 0)
            std::memcpy(tmpl, "/tmp/zorva-bench-XXXXXX", sizeof "/tmp/zorva-bench-XXXXXX");
        const char* d = mkdtemp(tmpl);
        if (!d)
            std::abort();
        return std::string(d);
    }();
    // Registered after the name, so it runs while the name still exists.
    static const bool removed_at_exit =
        std::atexit([] { std::filesystem::remove_all(bench_dir()); }) == 0;
    (void)removed_at_exit;
    return dir;
}

std::string bench_file(const char* name) {
    const std::string& dir = bench_dir();
    std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> data(kBlock * kBlocks, 'x');
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        std::abort();
    ::close(fd);
    return path;
}

void BM_LayerRead4K(benchmark::State& state) {
    std::string path = bench_file("read");
    int fd = _Open(path.c_str(), _O_RDONLY);
    char buf[kBlock];
    int n = 0;
    for (auto _ : state) {
        if (++n == kBlocks) {
            _LSeekToBegin(fd);
            n = 0;
        }
        benchmark::DoNotOptimize(_Read(fd, buf, kBlock));
    }
    _Close(fd);
}
BENCHMARK(BM_LayerRead4K);

void BM_RawRead4K(benchmark::State& state) {
    std::string path = bench_file("read");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[kBlock];
    int n = 0;
    for (auto _ : state) {
        if (++n == kBlocks) {
            ::lseek(fd, 0, SEEK_SET);
            n = 0;
        }
        benchmark::DoNotOptimize(::read(fd, buf, kBlock));
    }
    ::close(fd);
}
BENCHMARK(BM_RawRead4K);

void BM_LayerWrite4K(benchmark::State& state) {
    std::string path = bench_file("write");
    int fd = _Open(path.c_str(), _O_WRONLY);
    char buf[kBlock] = {};
    int n = 0;
    for (auto _ : state) {
        if (++n == kBlocks) {
            _LSeekToBegin(fd);
            n = 0;
        }
        benchmark::DoNotOptimize(_Write(fd, buf, kBlock));
    }
    _Close(fd);
}
BENCHMARK(BM_LayerWrite4K);

void BM_RawWrite4K(benchmark::State& state) {
    std::string path = bench_file("write");
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    char buf[kBlock] = {};
    int n = 0;
    for (auto _ : state) {
        if (++n == kBlocks) {
            ::lseek(fd, 0, SEEK_SET);
            n = 0;
        }
        benchmark::DoNotOptimize(::write(fd, buf, kBlock));
    }
    ::close(fd);
}
BENCHMARK(BM_RawWrite4K);

void BM_LayerOpenClose(benchmark::State& state) {
    std::string path = bench_file("open");
    for (auto _ : state)
        _Close(_Open(path.c_str(), _O_RDONLY));
}
BENCHMARK(BM_LayerOpenClose);

void BM_RawOpenClose(benchmark::State& state) {
    std::string path = bench_file("open");
    for (auto _ : state)
        ::close(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}
BENCHMARK(BM_RawOpenClose);

} // namespace
