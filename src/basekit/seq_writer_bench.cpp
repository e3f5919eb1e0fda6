// The sequential writer beside the C library's stream with a buffer of the same size: a file
// of 1 MiB written in items of 100 bytes, opened and closed each time.
#include "basekit/seq_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kItem = 100;
constexpr int kItems = 10486; // about 1 MiB

std::string bench_path(const char* name) {
    static std::string dir = [] {
        char tmpl[] = "/tmp/zorva-bench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir + "/" + name;
}

void BM_SeqWriter(benchmark::State& state) {
    std::string path = bench_path("seq");
    char item[kItem] = {'s'};
    for (auto _ : state) {
        SeqWriteFile* f = swf_Open(path.c_str(), 0);
        for (int i = 0; i < kItems; ++i)
            f->write(item, kItem, 1, f);
        swf_Close(f);
    }
    state.SetBytesProcessed(state.iterations() * kItem * kItems);
}
BENCHMARK(BM_SeqWriter);

void BM_Fwrite16000(benchmark::State& state) {
    std::string path = bench_path("stdio");
    char item[kItem] = {'s'};
    static char buffer[SEQ_WRITE_BUFFER_SIZE];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wbe");
        std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        for (int i = 0; i < kItems; ++i)
            std::fwrite(item, kItem, 1, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * kItem * kItems);
}
BENCHMARK(BM_Fwrite16000);

} // namespace
