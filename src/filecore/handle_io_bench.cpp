// BRead of 4 KiB blocks beside the system's read of the same file, both through the page
// cache, each rewinding at the end of the file.
#include "filecore/filecore.h"
#include "taskgate/taskgate.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kBlock = 4096;
constexpr std::size_t kFileSize = 4 << 20;

const std::string& bench_file() {
    static std::string path = [] {
        char dir[] = "/tmp/zorva-bench-XXXXXX";
        std::string p = std::string(mkdtemp(dir)) + "/data";
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char> chunk(1 << 16, 'x');
        for (std::size_t done = 0; done < kFileSize; done += chunk.size())
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                std::abort();
        close(fd);
        return p;
    }();
    return path;
}

void BM_BRead4K(benchmark::State& state) {
    ImpWaitForAccess();
    BHandle h = BOpen(bench_file().c_str(), _O_RDONLY);
    if (h < 0) {
        state.SkipWithError("BOpen failed");
        return;
    }
    char buf[kBlock];
    for (auto _ : state) {
        if (BRead(h, buf, kBlock) != static_cast<int>(kBlock))
            BLseekToBegin(h);
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    BClose(h);
    ImpSignalAccess();
}
BENCHMARK(BM_BRead4K);

void BM_SystemRead4K(benchmark::State& state) {
    int fd = open(bench_file().c_str(), O_RDONLY | O_CLOEXEC);
    char buf[kBlock];
    for (auto _ : state) {
        if (read(fd, buf, kBlock) != static_cast<ssize_t>(kBlock))
            lseek(fd, 0, SEEK_SET);
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    close(fd);
}
BENCHMARK(BM_SystemRead4K);

} // namespace
