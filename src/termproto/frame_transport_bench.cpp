// The message channel beside its peers: a 64-byte message from the terminal thread to the
// simulated logic and its 64-byte answer read back, beside a plain TCP socket pair on
// loopback (blocking, TCP_NODELAY, one thread a side) exchanging the same bytes, and the same
// pair with one thread hop each way, the least that the channel's two threads cost; and a
// 15000-byte compressible batch through SendFrameToLog and RecvFrameFromLog, beside zlib's
// compress and uncompress of the same bytes.
#include "testing/simserver/logic.h"

#include "platform/event.h"
#include "platform/semaphore.h"
#include "sockhub/bench_testing.h"
#include "termproto/channel_testing.h"
#include "termproto/term_pl.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using chan_test::Bytes;
constexpr std::size_t kSmall = 64;
constexpr std::size_t kBatch = 15000;

using shub_bench::SwitchCounter;

void round_trip(benchmark::internal::Benchmark* b) { shub_bench::noisy_machine(b); }

// ---- the plain pair

using shub_bench::read_all;
using shub_bench::write_all;

// The pair: the client's end, and a thread on the accepted end answering every 64 bytes with
// 64 of its own until the client shuts its end down.
struct EchoPair {
    int server_end = -1;
    const int client = shub_bench::loopback_pair(&server_end, true);
    std::thread server{[s = server_end] {
        std::uint8_t in[kSmall], out[kSmall] = {0x55};
        while (read_all(s, in, kSmall) && write_all(s, out, kSmall)) {
        }
        ::close(s);
    }};
    ~EchoPair() {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        server.join();
    }
};

void BM_PlainPairRoundTrip64(benchmark::State& state) {
    EchoPair pair;
    std::uint8_t buf[kSmall] = {1};
    SwitchCounter count{state};
    for (auto _ : state) {
        write_all(pair.client, buf, kSmall);
        read_all(pair.client, buf, kSmall);
    }
}
BENCHMARK(BM_PlainPairRoundTrip64)->Apply(round_trip);

// The least that a second thread costs: the same pair, but the caller's thread hands the bytes
// to a thread of its own that owns the socket, and is handed the answer back, through the
// platform's semaphore and event as the channel's terminal and network threads are.
void BM_PlainPairThreadHop64(benchmark::State& state) {
    EchoPair pair;
    zplat::Semaphore request(0, 1);
    zplat::Event answered(false, false);
    std::atomic<bool> stop{false};
    std::uint8_t buf[kSmall] = {1};
    std::thread relay([&] {
        while (request.wait(zplat::kInfinite) == zplat::WaitResult::signaled && !stop) {
            write_all(pair.client, buf, kSmall);
            read_all(pair.client, buf, kSmall);
            answered.set();
        }
    });
    {
        SwitchCounter count{state};
        for (auto _ : state) {
            request.release(1);
            answered.wait(zplat::kInfinite);
        }
    }
    stop = true;
    request.release(1);
    relay.join();
}
BENCHMARK(BM_PlainPairThreadHop64)->Apply(round_trip);

// ---- the channel against the simulated logic

void BM_ChannelRoundTrip64(benchmark::State& state) {
    WinNetInit(nullptr, 0);
    std::atomic<bool> stop{false};
    simserver::SimOptions o;
    o.first_reply = {'o', 'k'};
    o.logic = [&](simserver::LogicPeer& lp) {
        // Every 64-byte message of the terminal is answered with one of 64 bytes.
        simserver::Send answer;
        answer.batches = {simserver::message(1001, 0, Bytes(kSmall - 8, 0x55))};
        lp.run(answer, [&](const simserver::Answer& a) -> std::optional<simserver::Send> {
            if (stop || !a.ok)
                return std::nullopt;
            return answer;
        });
    };
    simserver::SimServer server(o);
    chan_test::Terminal t;
    if (t.open_channel(server.port()) != 0 || t.receive().empty()) {
        state.SkipWithError("no channel");
        return;
    }
    const Bytes request = chan_test::message(1000, kSmall);
    {
        SwitchCounter count{state};
        for (auto _ : state) {
            t.send({request});
            if (t.receive().empty()) {
                state.SkipWithError("no answer");
                break;
            }
        }
    }
    stop = true;
    t.send({request});
    server.wait_done();
    t.close();
}
BENCHMARK(BM_ChannelRoundTrip64)->Apply(round_trip);

// ---- a compressible batch through the two frame callbacks

Bytes compressible_batch() {
    static const char words[] = "the quick brown fox jumps over the lazy dog; ";
    Bytes b = chan_test::message(1100, kBatch);
    for (std::size_t i = 8; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(words[(i * 7 / 5) % (sizeof words - 1)]);
    return b;
}

void BM_ZlibCompressUncompress15000(benchmark::State& state) {
    const Bytes batch = compressible_batch();
    Bytes packed(kBatch), unpacked(kFrameMaxInflated);
    for (auto _ : state) {
        uLongf n = packed.size();
        compress(packed.data(), &n, batch.data(), batch.size());
        uLongf m = unpacked.size();
        uncompress(unpacked.data(), &m, packed.data(), n);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ZlibCompressUncompress15000);

void BM_FrameCallbacks15000(benchmark::State& state) {
    WinNetInit(nullptr, 0);
    chan_test::Terminal t;
    std::int32_t seconds = 1;
    ImpWaitForAccess();
    // A context that never connects: the callbacks only need it to exist.
    UsrOpenSockCntx3(&t.id, nullptr, nullptr, "127.0.0.1", "tcp:1",
                     reinterpret_cast<std::uintptr_t>(t.net()), &seconds, 0, 0, nullptr, 0);
    BindSocketToThread(static_cast<std::int32_t>(t.id));
    const Bytes batch = compressible_batch();
    Bytes frame(kFrameMaxSize), message(MSG_BUFFER_SIZE);
    for (auto _ : state) {
        QueuePut(&t.net()->send, batch.data(), static_cast<std::uint32_t>(batch.size()), true,
                 false);
        SockSendInfo out{t.id, 0, static_cast<std::uint32_t>(frame.size()), frame.data(), nullptr};
        SendFrameToLog(&out);
        SockRecvInfo in{t.id, 0, frame.data(), out.length, 0};
        RecvFrameFromLog(&in);
        t.acknowledge();
        benchmark::DoNotOptimize(
            GetOneMessageFromLog(message.data(), static_cast<std::uint32_t>(message.size())));
    }
    CloseSockCntx(t.id);
    ImpSignalAccess();
}
BENCHMARK(BM_FrameCallbacks15000);

} // namespace
