// One log record against a plain open, append and close of the same bytes.
#include "basekit/diag_log.h"
#include "platform/file_share.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string bench_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/zorva-bench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

constexpr char kText[] = "file f/sample.c: cannot open, errno 2, retrying with the default path";

void BM_LogRecord(benchmark::State& state) {
    std::string path = bench_dir() + "/record.log";
    SetErrorLogName(path.c_str());
    SetErrorProgName("bench");
    for (auto _ : state)
        SaveToLog(0, "%s", kText);
    unlink(path.c_str());
}
BENCHMARK(BM_LogRecord);

// The bytes of one record: separator, a header line of the usual length, the text.
void BM_PlainOpenAppendClose(benchmark::State& state) {
    std::string path = bench_dir() + "/plain.log";
    std::string bytes = "\r\n\r\n********************\r\n"
                        "Thu Jan  5 07:03:09.009 2025 taks id 1a2b/1a2b 20.32 bench\r\n";
    bytes += kText;
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
        close(fd);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_PlainOpenAppendClose);

// What a record spends on its file alone: the open with share modes and the close, as the
// log makes them, without writing.
void BM_ShareModeOpenClose(benchmark::State& state) {
    std::string path = bench_dir() + "/shared.log";
    zplat::OpenRequest rq;
    rq.access = zplat::kAccessRead | zplat::kAccessWrite;
    rq.share = zplat::kShareRead;
    rq.disposition = zplat::Disposition::open_always;
    for (auto _ : state)
        benchmark::DoNotOptimize(zplat::File::open(path, rq));
    unlink(path.c_str());
}
BENCHMARK(BM_ShareModeOpenClose);

} // namespace
