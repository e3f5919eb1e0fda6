// The sequential writer beside the C library's stream with a buffer of the same size: a file
// of 1 MiB written in items of 16 or 100 bytes, opened and closed each time.  The file lies in
// memory (/dev/shm where there is one), so that the disk's own work, the same for both, does
// not hide the difference.
#include "basekit/seq_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFileSize = 1 << 20;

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

std::string bench_path(const char* name) {
    const std::string& dir = bench_dir();
    return dir + "/" + name;
}

void BM_SeqWriter(benchmark::State& state) {
    std::string path = bench_path("seq");
    const unsigned size = static_cast<unsigned>(state.range(0));
    const int items = kFileSize / static_cast<int>(size);
    char item[100] = {'s'};
    for (auto _ : state) {
        SeqWriteFile* f = swf_Open(path.c_str(), 0);
        for (int i = 0; i < items; ++i)
            f->write(item, size, 1, f);
        swf_Close(f);
    }
    state.SetBytesProcessed(state.iterations() * size * items);
}
BENCHMARK(BM_SeqWriter)->Arg(16)->Arg(100);

void BM_Fwrite16000(benchmark::State& state) {
    std::string path = bench_path("stdio");
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const int items = kFileSize / static_cast<int>(size);
    char item[100] = {'s'};
    static char buffer[SEQ_WRITE_BUFFER_SIZE];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wbe");
        std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        for (int i = 0; i < items; ++i)
            std::fwrite(item, size, 1, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * size * items);
}
BENCHMARK(BM_Fwrite16000)->Arg(16)->Arg(100);

} // namespace
