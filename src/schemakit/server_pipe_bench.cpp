// 100,000 messages of 64 bytes from a writer process to the reading process, flushed every 100
// messages: through the server pipe (AccPipeWritePut, AccPipeWriteFlush, AccPipeRead), beside
// the same bytes written with plain write() in batches of 100 messages and read with plain
// read(), header then data, on a Unix-domain socket pair.
//
// The writer is this program started again with a variable that names its part; it does that
// part before main and exits.
#include "schemakit/server_pipe.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kMessages = 100000;
constexpr int kBatch = 100;
constexpr uint32_t kSize = 64;
constexpr uint32_t kKind = 7;
constexpr int kPlainFd = 3;
constexpr char kPipeVar[] = "SK_PIPE_BENCH_NUMBER";
constexpr char kPlainVar[] = "SK_PIPE_BENCH_PLAIN";

void fill(uint8_t* msg, int i) {
    for (uint32_t j = 0; j < kSize; ++j)
        msg[j] = static_cast<uint8_t>(i + j);
}

int pipe_writer(uint32_t number) {
    PipeWriter* w = AccPipeCreateMid(number, nullptr, nullptr);
    if (!w)
        return 1;
    uint8_t msg[kSize];
    for (int i = 0; i < kMessages; ++i) {
        fill(msg, i);
        AccPipeWritePut(w, kKind, msg, kSize);
        if ((i + 1) % kBatch == 0 && AccPipeWriteFlush(w) != 0)
            return 1;
    }
    AccPipeWriteClose(&w);
    return 0;
}

bool write_all(int fd, const uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t k = write(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool read_all(int fd, uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

int plain_writer() {
    static uint8_t batch[kBatch * (4 + kSize)];
    for (int i = 0; i < kMessages; i += kBatch) {
        uint8_t* p = batch;
        for (int k = 0; k < kBatch; ++k, p += 4 + kSize) {
            const uint32_t h = kSize | kKind << 16;
            std::memcpy(p, &h, 4);
            fill(p + 4, i + k);
        }
        if (!write_all(kPlainFd, batch, sizeof batch))
            return 1;
    }
    return 0;
}

// The writer's part, before main.
const int writer_part = [] {
    if (const char* n = std::getenv(kPipeVar))
        _exit(pipe_writer(static_cast<uint32_t>(std::strtoul(n, nullptr, 10))));
    if (std::getenv(kPlainVar))
        _exit(plain_writer());
    return 0;
}();

pid_t spawn_writer(const std::string& var, int fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, fd, kPlainFd);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    // The parent's environment (its runtime directory above all) and the writer's part.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    std::string entry = var;
    env.push_back(entry.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

bool writer_ok(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ServerPipe(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t n = 0;
        PipeReader* r = AccPipeCreateBeg(&n);
        const pid_t pid =
            r ? spawn_writer(std::string(kPipeVar) + "=" + std::to_string(n), -1) : -1;
        if (pid < 0) {
            state.SkipWithError("no pipe or no writer");
            AccPipeReadClose(&r);
            return;
        }
        int count = 0;
        uint32_t kind, len;
        const void* data;
        while (AccPipeRead(r, &kind, &len, &data) == 1) {
            benchmark::DoNotOptimize(data);
            ++count;
        }
        AccPipeReadClose(&r);
        if (!writer_ok(pid) || count != kMessages) {
            state.SkipWithError("messages lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_PlainSocketPair(benchmark::State& state) {
    for (auto _ : state) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            state.SkipWithError("socketpair");
            return;
        }
        const pid_t pid = spawn_writer(std::string(kPlainVar) + "=1", sv[1]);
        close(sv[1]);
        int count = 0;
        uint8_t head[4], body[kSize];
        while (read_all(sv[0], head, 4)) {
            uint32_t h;
            std::memcpy(&h, head, 4);
            if (!read_all(sv[0], body, h & 0xFFFF))
                break;
            benchmark::DoNotOptimize(body);
            ++count;
        }
        close(sv[0]);
        if (pid < 0 || !writer_ok(pid) || count != kMessages) {
            state.SkipWithError("messages lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_ServerPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_PlainSocketPair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
