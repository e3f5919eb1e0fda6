// Reading a 64 MiB file: FileReadSockCntx from a sockhub listener whose file reader reads the
// file (plain and enciphered sessions), beside a plain TCP socket pair on loopback over which
// one thread streams the same file to the other.  Both read the
// file through the page cache with pread; every chunk of the transfer is one round trip of 47984
// bytes.
#include "basekit/diag_log.h"
#include "sockhub/bench_testing.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFileSize = 64u << 20;
constexpr std::size_t kStreamChunk = 65536;
constexpr std::uint32_t kListenerIdent = 'Z' | ('C' << 8) | (1u << 16);

// The file, in a directory of the benchmark's own where the log goes too; its descriptor.
int bench_file() {
    static int fd = [] {
        char tmpl[] = "/tmp/sockhub-ftbench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return -1;
        std::string dir = tmpl;
        setenv("TMPDIR", tmpl, 0);
        setenv("HOME", tmpl, 0);
        setenv("APPDATA", tmpl, 0);
        SetErrorLogName((dir + "/ftbench.log").c_str());
        std::string path = dir + "/file.bin";
        int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        std::vector<unsigned char> block(1u << 20);
        for (std::size_t at = 0; f >= 0 && at < kFileSize; at += block.size()) {
            RAND_bytes(block.data(), static_cast<int>(block.size()));
            if (::write(f, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                return -1;
        }
        ::unlink(path.c_str());
        return f;
    }();
    return fd;
}

// ---- the plain pair: one request byte, then the whole file streamed back

struct StreamPair {
    int client = -1;
    std::thread server;
    explicit StreamPair(int file) {
        int s = -1;
        client = shub_bench::loopback_pair(&s, false);
        server = std::thread([s, file] {
            std::vector<unsigned char> buf(kStreamChunk);
            unsigned char ask = 0;
            while (::recv(s, &ask, 1, 0) == 1) {
                for (std::size_t at = 0; at < kFileSize;) {
                    ssize_t k = ::pread(file, buf.data(), buf.size(), static_cast<off_t>(at));
                    if (k <= 0 ||
                        !shub_bench::write_all(s, buf.data(), static_cast<std::size_t>(k)))
                        break;
                    at += static_cast<std::size_t>(k);
                }
            }
            ::close(s);
        });
    }
    ~StreamPair() {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        server.join();
    }
};

void BM_PlainPairStreamFile64MiB(benchmark::State& state) {
    int file = bench_file();
    if (file < 0) {
        state.SkipWithError("no file");
        return;
    }
    StreamPair pair(file);
    std::vector<unsigned char> buf(kStreamChunk);
    for (auto _ : state) {
        unsigned char ask = 1;
        shub_bench::write_all(pair.client, &ask, 1);
        std::size_t got = 0;
        while (got < kFileSize) {
            ssize_t k = ::recv(pair.client, buf.data(), buf.size(), 0);
            if (k <= 0)
                break;
            got += static_cast<std::size_t>(k);
        }
        if (got != kFileSize)
            state.SkipWithError("stream broken");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_PlainPairStreamFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- sockhub

std::int32_t read_bench_file(const char*, std::uint32_t offset, void* destination,
                             std::uint32_t capacity, std::int32_t* length_out,
                             std::int32_t* more_out) {
    ssize_t k = ::pread(bench_file(), destination, capacity, static_cast<off_t>(offset));
    if (k < 0)
        return 3;
    *length_out = static_cast<std::int32_t>(k);
    *more_out = offset + static_cast<std::size_t>(k) < kFileSize ? 1 : 0;
    return 0;
}

int count_chunk(std::uint64_t user, const void*, std::uint32_t length, std::uint32_t,
                std::int32_t) {
    *reinterpret_cast<std::size_t*>(static_cast<std::uintptr_t>(user)) += length;
    return 0;
}

// range(0): 1 for an enciphered session.
void BM_SockhubFileRead64MiB(benchmark::State& state) {
    if (bench_file() < 0) {
        state.SkipWithError("no file");
        return;
    }
    bool enciphered = state.range(0) != 0;
    const shub_bench::ServerKey* key = enciphered ? &shub_bench::server_key() : nullptr;
    WinNetInit(nullptr, -1);
    std::uint32_t listener = 0;
    char service[32] = {};
    ImpWaitForAccess();
    ArbOpenSockCntx4(&listener, nullptr, nullptr, nullptr, 8000, "tcp:0", 0, kListenerIdent,
                     nullptr, 0, key != nullptr ? key->pem.c_str() : nullptr, 0, 0,
                     &read_bench_file);
    GetServiceNameSockCntx(listener, service, sizeof service);
    ImpSignalAccess();
    std::uint64_t ft = 0;
    if (UsrOpenFileTransferSockCntx(
            &ft, "127.0.0.1", service, key != nullptr ? key->cert.data() : nullptr,
            key != nullptr ? static_cast<std::uint32_t>(key->cert.size()) : 0) != 0)
        state.SkipWithError("open failed");
    for (auto _ : state) {
        std::size_t got = 0;
        if (FileReadSockCntx(ft, "file.bin", &count_chunk,
                             static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&got))) !=
                0 ||
            got != kFileSize)
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    CloseFileTransferSockCntx(&ft);
    ImpWaitForAccess();
    CloseSockCntx(listener);
    WaitEndSockCntx(listener, 5);
    ImpSignalAccess();
}
BENCHMARK(BM_SockhubFileRead64MiB)
    ->ArgName("enciphered")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
