// A caller-driven sockhub client against a sockhub listener's accepted context, beside a plain
// TCP socket pair on loopback (blocking sockets with TCP_NODELAY, one thread on each side)
// doing the same exchange: 64-byte requests answered with 64 bytes, and 510720-byte requests
// (the pair writes them in 8000-byte pieces) answered with 8 bytes; the sockhub exchanges
// plain and enciphered (an RSA key and certificate made at start-up).
#include "basekit/diag_log.h"
#include "sockhub/bench_testing.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kIdent = 0x0025435A;
constexpr std::size_t kSmall = 64;
constexpr std::size_t kBulk = 510720;
constexpr std::size_t kPiece = 8000;

void own_log_dir() {
    static bool done = [] {
        char tmpl[] = "/tmp/sockhub-bench-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) {
            setenv("TMPDIR", tmpl, 1);
            setenv("HOME", tmpl, 1);
            setenv("APPDATA", tmpl, 1);
            SetErrorLogName((std::string(tmpl) + "/bench.log").c_str());
        }
        return true;
    }();
    (void)done;
}

// ---- the plain pair

using shub_bench::write_all;

using shub_bench::read_all;

struct PlainPair {
    int client = -1;
    std::thread server;
    // The server reads `request` bytes and answers `reply` bytes until the client closes.
    PlainPair(std::size_t request, std::size_t reply) {
        int s = -1;
        client = shub_bench::loopback_pair(&s, true);
        server = std::thread([s, request, reply] {
            std::vector<std::uint8_t> in(request), out(reply, 0x55);
            while (read_all(s, in.data(), request) && write_all(s, out.data(), reply)) {
            }
            ::close(s);
        });
    }
    ~PlainPair() {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        server.join();
    }
};

void BM_PlainPairRoundTrip64(benchmark::State& state) {
    PlainPair pair(kSmall, kSmall);
    std::uint8_t buf[kSmall] = {1};
    shub_bench::SwitchCounter count{state};
    for (auto _ : state) {
        write_all(pair.client, buf, kSmall);
        read_all(pair.client, buf, kSmall);
    }
}
BENCHMARK(BM_PlainPairRoundTrip64)->Apply(shub_bench::noisy_machine);

void BM_PlainPairBulk510720(benchmark::State& state) {
    PlainPair pair(kBulk, 8);
    std::vector<std::uint8_t> msg(kBulk, 0x33);
    std::uint8_t answer[8];
    shub_bench::SwitchCounter count{state};
    for (auto _ : state) {
        for (std::size_t at = 0; at < kBulk; at += kPiece)
            write_all(pair.client, msg.data() + at, kPiece < kBulk - at ? kPiece : kBulk - at);
        read_all(pair.client, answer, 8);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_PlainPairBulk510720)->Apply(shub_bench::noisy_machine);

// ---- sockhub

std::size_t g_reply = kSmall;
int answer(SockSendInfo* info) {
    info->length = static_cast<std::uint32_t>(g_reply);
    return 0;
}

struct SockhubPair {
    std::uint32_t listener = 0, client = 0;
    SockhubPair(std::size_t reply, std::uint32_t bufsize, bool enciphered = false) {
        own_log_dir();
        g_reply = reply;
        WinNetInit(nullptr, -1);
        const shub_bench::ServerKey* key = enciphered ? &shub_bench::server_key() : nullptr;
        ImpWaitForAccess();
        ArbOpenSockCntx4(&listener, nullptr, &answer, nullptr, bufsize, "tcp:0", 0, kIdent, nullptr,
                         0, key != nullptr ? key->pem.c_str() : nullptr, 0, 0, nullptr);
        char name[32] = {};
        GetServiceNameSockCntx(listener, name, sizeof name);
        UsrOpenSockCntx3(&client, nullptr, nullptr, "127.0.0.1", name, 1, nullptr, 0, kIdent,
                         key != nullptr ? key->cert.data() : nullptr,
                         key != nullptr ? static_cast<std::uint32_t>(key->cert.size()) : 0);
        ImpSignalAccess();
    }
    ~SockhubPair() {
        ImpWaitForAccess();
        CloseSockCntx(client);
        CloseSockCntx(listener);
        WaitEndSockCntx(listener, 5);
        ImpSignalAccess();
    }
    int exchange(void* buf, std::uint32_t capacity, std::uint32_t length) {
        ImpWaitForAccess();
        int rc = AddUserWorkSockCntx2(client, buf, capacity, length, nullptr, nullptr);
        ImpSignalAccess();
        return rc;
    }
};

// range(0): 1 for an enciphered session.
void BM_SockhubRoundTrip64(benchmark::State& state) {
    SockhubPair pair(kSmall, kSmall, state.range(0) != 0);
    std::uint8_t buf[kSmall] = {1};
    shub_bench::SwitchCounter count{state};
    for (auto _ : state)
        if (pair.exchange(buf, kSmall, kSmall) != 0)
            state.SkipWithError("exchange failed");
}
BENCHMARK(BM_SockhubRoundTrip64)
    ->ArgName("enciphered")
    ->Arg(0)
    ->Arg(1)
    ->Apply(shub_bench::noisy_machine);

void BM_SockhubBulk510720(benchmark::State& state) {
    SockhubPair pair(8, 8000, state.range(0) != 0);
    std::vector<std::uint8_t> msg(kBulk, 0x33);
    shub_bench::SwitchCounter count{state};
    for (auto _ : state)
        if (pair.exchange(msg.data(), kBulk, kBulk) != 0)
            state.SkipWithError("exchange failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_SockhubBulk510720)
    ->ArgName("enciphered")
    ->Arg(0)
    ->Arg(1)
    ->Apply(shub_bench::noisy_machine);

} // namespace
