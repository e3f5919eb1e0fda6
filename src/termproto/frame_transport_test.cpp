// The message channel over a real socket context against the simulated logic, which reads
// and writes frames with its own codec.
// The peer's own names for the flags come first: the layer's header makes them macros.
#include "testing/simserver/logic.h"

#include "termproto/channel_testing.h"
#include "termproto/frame_transport.h"
#include "termproto/term_pl.h"

#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <unistd.h>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

namespace {

using chan_test::Bytes;
using chan_test::header_of;
using chan_test::Terminal;
using simserver::LogicPeer;
namespace sim = simserver;

constexpr std::uint32_t kIdleMs = 200;

class FrameTransport : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
    bool logged(const std::string& text) const {
        return log.text().find(text) != std::string::npos;
    }
    void SetUp() override {
        ASSERT_EQ(WinNetInit(nullptr, 0), 0);
        SetFrameIdleWaitForTests(kIdleMs);
    }
    void TearDown() override { SetFrameIdleWaitForTests(0); }
};

template <class F> void on_thread(F f) {
    std::thread t(f);
    t.join();
}

sim::SimOptions logic(std::function<void(LogicPeer&)> f) {
    sim::SimOptions o;
    o.first_reply = {'o', 'k'};
    o.logic = std::move(f);
    return o;
}

Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

// A message whose body is `body`.
Bytes with_body(std::uint16_t number, const Bytes& body, std::uint16_t flags = 0) {
    Bytes m = chan_test::message(number, static_cast<std::uint16_t>(8 + body.size()), flags);
    std::copy(body.begin(), body.end(), m.begin() + 8);
    return m;
}

std::vector<std::uint16_t> numbers(const std::vector<Bytes>& ms) {
    std::vector<std::uint16_t> v;
    for (const Bytes& m : ms)
        v.push_back(header_of(m).number);
    return v;
}

bool wait_until(const std::function<bool()>& f, int ms = 120000) {
    for (int i = 0; i < ms; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

TEST_F(FrameTransport, GoldenFramesBothWays) {
    // Message 1100 of 12 bytes as a FRAME_SINGLE, typed in.
    const Bytes from_logic = {0x23, 0x87, 0x67, 0x45, 0x14, 0x00, 0x01, 0x00, 0x4c, 0x04,
                              0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x0b, 0x0c, 0x0d};
    // The terminal's answer: message 1101 of 12 bytes with FLAG_PROC_RET.
    const Bytes from_terminal = {0x23, 0x87, 0x67, 0x45, 0x14, 0x00, 0x01, 0x00, 0x4d, 0x04,
                                 0x0c, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    sim::Answer answer;
    sim::SimServer server(logic([&](LogicPeer& lp) { answer = lp.send_frame(from_logic); }));
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.init, 0);
        ASSERT_EQ(t.open_channel(server.port()), 0);
        std::vector<Bytes> got = t.receive();
        ASSERT_EQ(got.size(), 1u);
        // As sent, with the token flag of the delivery's first message.
        EXPECT_EQ(got[0],
                  (Bytes{0x4c, 0x04, 0x0c, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0a, 0x0b, 0x0c, 0x0d}));
        EXPECT_EQ(GetHaveToken(), 1);
        EXPECT_EQ(t.send({with_body(1101, {1, 2, 3, 4}, FLAG_PROC_RET)}), 0);
        ASSERT_TRUE(server.wait_done());
        EXPECT_NE(GetLastSendToLogTime(), 0u);
    });
    ASSERT_EQ(answer.frames.size(), 1u);
    EXPECT_EQ(answer.frames[0].raw, from_terminal);
    EXPECT_TRUE(server.record().faults().empty());
}

TEST_F(FrameTransport, CompressionOnlyWhenItPaysAndNeverOfAMarkedBatch) {
    struct Case {
        const char* name;
        Bytes message;
        bool zlib;
    };
    const std::vector<Case> cases = {
        {"255 bytes stay plain", chan_test::message(1200, 255), false},
        {"256 compressible bytes", chan_test::message(1201, 256), true},
        {"2000 random bytes", with_body(1202, random_bytes(1992, 7)), false},
        {"marked FLAG_COMPRESSED", chan_test::message(1203, 2000, FLAG_COMPRESSED), false},
    };
    std::vector<sim::Answer> answers;
    sim::SimServer server(logic([&](LogicPeer& lp) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            answers.push_back(lp.send_batch(sim::pack_batch({sim::message(1000, 0)})));
    }));
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        for (const Case& c : cases) {
            ASSERT_EQ(t.receive().size(), 1u) << c.name;
            EXPECT_EQ(t.send({c.message}), 0);
        }
        ASSERT_TRUE(server.wait_done());
    });
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(answers[i].frames.size(), 1u);
        const sim::Frame& f = answers[i].frames[0];
        EXPECT_EQ(f.error, sim::Frame::NONE);
        EXPECT_EQ((f.flags & FRAME_ZLIB) != 0, cases[i].zlib);
        EXPECT_EQ(f.flags & ~FRAME_ZLIB, FRAME_SINGLE);
        EXPECT_EQ(f.batch, cases[i].message);
        if (cases[i].zlib)
            EXPECT_LT(f.length, cases[i].message.size() + 8);
        else
            EXPECT_EQ(f.length, cases[i].message.size() + 8);
    }
}

TEST_F(FrameTransport, ThreeBatchesGoAsATransferAndOneAsASingleFrame) {
    std::vector<sim::Answer> answers;
    sim::SimServer server(logic([&](LogicPeer& lp) {
        for (int i = 0; i < 2; ++i)
            answers.push_back(lp.send_batch(sim::pack_batch({sim::message(1000, 0)})));
    }));
    const std::vector<Bytes> three = {with_body(1210, random_bytes(9992, 1)),
                                      with_body(1211, random_bytes(9992, 2)),
                                      with_body(1212, random_bytes(9992, 3))};
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        ASSERT_EQ(t.receive().size(), 1u);
        EXPECT_EQ(t.send(three), 0);
        ASSERT_EQ(t.receive().size(), 1u);
        EXPECT_EQ(t.send({chan_test::message(1213, 40)}), 0);
        ASSERT_TRUE(server.wait_done());
    });
    ASSERT_EQ(answers.size(), 2u);
    std::vector<std::uint16_t> flags;
    for (const sim::Frame& f : answers[0].frames)
        flags.push_back(f.flags);
    EXPECT_EQ(flags, (std::vector<std::uint16_t>{FRAME_MORE, FRAME_MORE, FRAME_LAST}));
    EXPECT_EQ(answers[0].messages, three);
    // The logic answered each frame of the transfer with an empty frame.
    std::size_t empties = 0;
    for (const sim::Frame& f : server.record().sent())
        empties += f.flags == FRAME_EMPTY && f.length == 8;
    EXPECT_EQ(empties, 2u);
    ASSERT_EQ(answers[1].frames.size(), 1u);
    EXPECT_EQ(answers[1].frames[0].flags, FRAME_SINGLE);
    EXPECT_TRUE(server.record().faults().empty());
}

TEST_F(FrameTransport, WhileThePeerSendsATransferTheTerminalSendsEmptyFramesOnly) {
    sim::Answer idle_answer, last_answer;
    std::vector<sim::Answer> inside;
    std::vector<Bytes> batches = {
        sim::pack_batch({sim::message(1301, 0, {1}), sim::message(1302, 0, {2})}),
        sim::pack_batch({sim::message(1303, 0, {3})}),
        sim::pack_batch({sim::filler_message(), sim::message(1304, 0, {4})})};
    std::atomic<int> step{0};
    sim::SimServer server(logic([&](LogicPeer& lp) {
        idle_answer = lp.send_batch(sim::pack_batch({sim::message(1300, 0)}));
        inside.push_back(lp.send_frame(sim::make_frame(FRAME_MORE, batches[0], 6, nullptr)));
        step = 1;
        // The terminal queues a batch now; the answers stay empty all the same.
        wait_until([&] { return step.load() == 2; });
        inside.push_back(lp.send_frame(sim::make_frame(FRAME_MORE, batches[1], 6, nullptr)));
        last_answer = lp.send_frame(sim::make_frame(FRAME_LAST, batches[2], 6, nullptr));
    }));
    std::vector<Bytes> delivered;
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        ASSERT_EQ(t.receive().size(), 1u);
        // Holding the token, the terminal waits: the network thread sends the idle frame.
        ASSERT_TRUE(wait_until([&] { return step.load() == 1; }));
        EXPECT_EQ(t.send({chan_test::message(1400, 30)}), 0);
        EXPECT_EQ(ReceivedMessageCount(), 0);
        step = 2;
        delivered = t.receive();
        ASSERT_TRUE(server.wait_done());
    });
    ASSERT_EQ(idle_answer.frames.size(), 1u);
    const sim::Frame& idle = idle_answer.frames[0];
    EXPECT_EQ(idle.length, 16);
    EXPECT_EQ(idle.flags, FRAME_SINGLE);
    EXPECT_EQ(idle.batch, sim::filler_message());
    ASSERT_EQ(inside.size(), 2u);
    for (const sim::Answer& a : inside) {
        ASSERT_EQ(a.frames.size(), 1u);
        EXPECT_EQ(a.frames[0].raw, sim::empty_frame());
    }
    // The queued message went out after the last frame.
    EXPECT_EQ(numbers(last_answer.messages), (std::vector<std::uint16_t>{1400}));
    // All batches of the transfer arrive in one delivery, the token on its first message.
    EXPECT_EQ(numbers(delivered), (std::vector<std::uint16_t>{1301, 1302, 1303, 1304}));
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_NE(header_of(delivered[0]).flags & FLAG_TOKEN, 0);
    EXPECT_EQ(header_of(delivered[1]).flags & FLAG_TOKEN, 0);
}

TEST_F(FrameTransport, FillersWakeTheTerminalOnlyAtTheEndOfATransfer) {
    std::atomic<int> step{0};
    sim::SimServer server(logic([&](LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::filler_message(), sim::filler_message()}));
        step = 1;
        wait_until([&] { return step.load() == 2; });
        sim::Send s;
        s.batches = {sim::pack_batch({sim::filler_message()})};
        s.as_transfer = true; // FRAME_LAST alone
        lp.send(s);
        step = 3;
    }));
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        ASSERT_TRUE(wait_until([&] { return step.load() == 1; }));
        // The single frame of fillers took no gate, counted nothing and woke no one.
        EXPECT_NE(t.wake.wait(0), zplat::WaitResult::signaled);
        EXPECT_EQ(GetLogDataReceived(), 0);
        step = 2;
        EXPECT_EQ(t.wake.wait(120000), zplat::WaitResult::signaled);
        EXPECT_EQ(GetLogDataReceived(), 1);
        EXPECT_EQ(ReceivedMessageCount(), 0);
        t.acknowledge();
        EXPECT_EQ(GetLogDataReceived(), 0);
        ASSERT_TRUE(server.wait_done());
    });
    EXPECT_EQ(step.load(), 3);
}

TEST_F(FrameTransport, FramesTheLayerCannotReadAreDroppedAndTheConnectionGoesOn) {
    auto raw_frame = [](std::uint16_t length_field, std::uint16_t flags, const Bytes& payload) {
        Bytes f = sim::build_frame(flags, payload);
        netpeer::put16(f.data() + 4, length_field);
        return f;
    };
    const Bytes one = sim::pack_batch({sim::message(1501, 0, {1})});
    sim::FrameFaults garbage;
    garbage.garbage_zlib = true;
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
        const char* line;
        std::int32_t error;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", {{0x23, 0x87, 0x67, 0x45, 0x10}}, "termsiec(590)", -16},
        {"length field below 8", {raw_frame(4, FRAME_SINGLE, one)}, "termsiec(595)", -16},
        {"length field beyond the data", {raw_frame(200, FRAME_SINGLE, one)}, "termsiec(595)", -16},
        {"payload that does not inflate",
         {sim::make_frame(FRAME_SINGLE, one, std::nullopt, &garbage)},
         "termsiec(602)",
         -16},
        {"plain batch above 15150 bytes",
         {sim::build_frame(FRAME_SINGLE, Bytes(15151, 0))},
         "termsiec(608)",
         -16},
        {"inflated batch above 15150 bytes",
         {sim::make_frame(FRAME_SINGLE, Bytes(15160, 0), 6, nullptr)},
         "termsiec(608)",
         -16},
        {"unknown flags", {sim::build_frame(0x0020, one)}, "termsiec(640)", -16},
        {"bad frame inside a transfer",
         {sim::build_frame(FRAME_MORE, one),
          sim::make_frame(FRAME_LAST, one, std::nullopt, &garbage)},
         "termsiec(602)",
         -16},
        {"bad magic is ignored", {raw_frame(20, FRAME_SINGLE, one)}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad_magic = c.frames[0];
        if (!c.line)
            netpeer::put32(bad_magic.data(), 0x12345678);
        std::vector<sim::Answer> answers;
        sim::SimServer server(logic([&](LogicPeer& lp) {
            for (std::size_t i = 0; i < c.frames.size(); ++i)
                answers.push_back(lp.send_frame(c.line ? c.frames[i] : bad_magic));
            answers.push_back(lp.send_batch(sim::pack_batch({sim::message(1500, 0, {9})})));
        }));
        on_thread([&] {
            Terminal t;
            ASSERT_EQ(t.open_channel(server.port()), 0);
            // Only the good frame's message arrives: nothing of a half transfer.
            EXPECT_EQ(numbers(t.receive()), (std::vector<std::uint16_t>{1500}));
            EXPECT_EQ(GetNetLayerError(), c.error);
            EXPECT_EQ(t.net()->peer_multi_frame.load(), 0);
            EXPECT_EQ(QueueCount(&t.net()->partial), 0);
            t.send({chan_test::message(1600, 8)});
            ASSERT_TRUE(server.wait_done());
        });
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(numbers(answers.back().messages), (std::vector<std::uint16_t>{1600}));
        // After the dropped frame the terminal answered as outside a transfer.
        const sim::Answer& after_bad = answers[answers.size() - 2];
        ASSERT_FALSE(after_bad.frames.empty());
        EXPECT_NE(after_bad.frames[0].flags, FRAME_EMPTY);
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << log.text();
        }
    }
}

// Resident bytes of this process.
std::size_t resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(FrameTransport, ATransferThatNeverEndsIsDroppedAtItsBoundAndMemoryStaysFlat) {
    // The bound of an unfinished transfer, in batches: one more FRAME_MORE drops it.
    constexpr int kBound = 4096;
    constexpr int kFrames = 3 * (kBound + 1);
    // A full batch that travels as a few bytes: each frame costs the terminal 15150 bytes.
    const Bytes more = sim::make_frame(FRAME_MORE, Bytes(15150, 0), 9, nullptr);
    ASSERT_LT(more.size(), 100u);
    std::size_t after_first_drop = 0, at_end = 0;
    int answered = 0, empty_answers = 0;
    sim::SimServer server(logic([&](LogicPeer& lp) {
        // Straight through the session: the logic's own record would keep every batch.
        for (int i = 1; i <= kFrames; ++i) {
            std::optional<netpeer::Message> reply = lp.session().request(more);
            if (!reply)
                return;
            ++answered;
            if (reply->data == sim::empty_frame())
                ++empty_answers;
            if (i == kBound + 1)
                after_first_drop = resident_bytes();
        }
        at_end = resident_bytes();
        lp.send_batch(sim::pack_batch({sim::message(1500, 0, {9})}));
    }));
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        // The connection went on: the message after the endless frames arrives.
        EXPECT_EQ(numbers(t.receive(600000)), (std::vector<std::uint16_t>{1500}));
        EXPECT_EQ(GetNetLayerError(), -16);
        EXPECT_EQ(QueueCount(&t.net()->partial), 0);
        t.send({chan_test::message(1600, 8)});
        ASSERT_TRUE(server.wait_done(std::chrono::minutes(10)));
    });
    ASSERT_EQ(answered, kFrames);
    // Inside a transfer the terminal answers empty frames; after each of the three drops it
    // is outside one again.
    EXPECT_EQ(empty_answers, kFrames - 3);
    std::size_t drops = 0;
    for (std::size_t at = 0; (at = log.text().find("termsiec(670)", at)) != std::string::npos;
         ++at)
        ++drops;
    EXPECT_EQ(drops, 3u) << "one log record per dropped transfer";
    // Two more bounds' worth of batches arrived after the first drop: without the bound they
    // would hold about 120 MiB more.  (AddressSanitizer keeps freed memory resident in its
    // quarantine, so there the size says nothing.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(at_end, after_first_drop + 24u * 1024 * 1024)
        << "resident " << after_first_drop << " then " << at_end;
#else
    (void)after_first_drop;
    (void)at_end;
#endif
}

TEST_F(FrameTransport, PeerClosingEndsTheChannelWithMinus19AndWakesTheTerminal) {
    sim::SimServer server(logic([&](LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::message(1000, 0)}));
        lp.close();
    }));
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        ASSERT_EQ(t.receive().size(), 1u);
        EXPECT_EQ(t.send({chan_test::message(1001, 8)}), 0);
        ASSERT_TRUE(wait_until([] { return GetNetLayerError() == -19; }));
        EXPECT_EQ(t.wake.wait(120000), zplat::WaitResult::signaled);
        ASSERT_TRUE(server.wait_done());
    });
}

TEST_F(FrameTransport, StopFlagEndsTheServiceAtItsNextTimeOutCall) {
    std::atomic<bool> ended{false};
    sim::SimServer server(logic([&](LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::message(1000, 0)}));
        // The logic keeps quiet; the terminal's service must end on its own.
        ended = lp.wait_end(std::chrono::minutes(2));
    }));
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        ASSERT_EQ(t.receive().size(), 1u);
        SetNetThreadStopFlag();
        EXPECT_EQ(t.send({chan_test::message(1001, 8)}), 0);
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_until([] { return GetNetLayerError() == -19; }));
        // At a time-out call (one a second), well before the first keep-alive (15 s) of a
        // service that went on.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
        ASSERT_TRUE(server.wait_done());
    });
    EXPECT_TRUE(ended.load());
}

TEST_F(FrameTransport, SynchronousCallRunsEndToEnd) {
    std::vector<sim::Answer> answers;
    sim::SimServer server(logic([&](LogicPeer& lp) {
        // The logic's request; the terminal answers it with a synchronous call of its own.
        answers.push_back(
            lp.send_batch(sim::pack_batch({sim::message(2000, FLAG_PROC_CALL, {1})})));
        // Inside that call the logic asks something of its own, twice.
        answers.push_back(lp.send_batch(sim::pack_batch({sim::message(2100, 0, {2})})));
        answers.push_back(lp.send_batch(sim::pack_batch({sim::message(2101, 0, {3})})));
        // Then the call's reply.
        answers.push_back(lp.send_batch(sim::pack_batch({sim::message(2200, FLAG_PROC_RET)})));
    }));
    std::vector<std::uint16_t> inside, after_pop;
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        std::vector<Bytes> request = t.receive();
        ASSERT_EQ(numbers(request), (std::vector<std::uint16_t>{2000}));
        ASSERT_EQ(PushNewProtLayerMessageQueues(0), 0);
        ASSERT_EQ(t.send({chan_test::message(3000, 12, FLAG_PROC_CALL)}), 0);
        // The wait loop of the call: serve what comes until the reply.
        for (int guard = 0; guard < 10; ++guard) {
            std::vector<Bytes> got = t.receive();
            ASSERT_FALSE(got.empty());
            bool done = false;
            for (const Bytes& m : got) {
                inside.push_back(header_of(m).number);
                done = done || (header_of(m).flags & FLAG_PROC_RET);
            }
            if (done)
                break;
            ASSERT_EQ(t.send({chan_test::message(
                          static_cast<std::uint16_t>(header_of(got[0]).number + 1000), 10)}),
                      0);
        }
        PopProtLayerMessageQueues();
        EXPECT_EQ(ReceivedMessageCount(), 0);
        ASSERT_EQ(t.send({chan_test::message(2001, 8, FLAG_PROC_RET)}), 0);
        ASSERT_TRUE(server.wait_done());
    });
    EXPECT_EQ(inside, (std::vector<std::uint16_t>{2100, 2101, 2200}));
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(numbers(answers[0].messages), (std::vector<std::uint16_t>{3000}));
    EXPECT_EQ(numbers(answers[1].messages), (std::vector<std::uint16_t>{3100}));
    EXPECT_EQ(numbers(answers[2].messages), (std::vector<std::uint16_t>{3101}));
    EXPECT_EQ(numbers(answers[3].messages), (std::vector<std::uint16_t>{2001}));
    EXPECT_TRUE(server.record().faults().empty());
}

TEST_F(FrameTransport, ClosingReleasesADeliveryParkedOnTheGate) {
    std::atomic<bool> ended{false};
    sim::SimServer server(logic([&](LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::message(1000, 0)}));
        // The terminal does not acknowledge: this delivery parks on the gate.
        lp.send_batch(sim::pack_batch({sim::message(1001, 0)}));
        ended = lp.wait_end(std::chrono::minutes(2));
    }));
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        ASSERT_EQ(t.wake.wait(120000), zplat::WaitResult::signaled);
        // The second frame has come and its delivery waits for the acknowledgement.
        ASSERT_TRUE(wait_until([&] { return server.record().sent().size() >= 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto start = std::chrono::steady_clock::now();
        t.close();
        // The parked delivery was let go: the close did not wait for an acknowledgement that
        // never comes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        ASSERT_TRUE(server.wait_done());
    });
    EXPECT_TRUE(ended.load());
}

std::mutex g_states_lock;
std::vector<std::array<int, 3>> g_states;
void record_state(std::int32_t icntx, int connected, int ssl) {
    std::lock_guard<std::mutex> hold(g_states_lock);
    g_states.push_back({icntx, connected, ssl});
}

TEST_F(FrameTransport, ABrokenConnectionIsReconnectedAndTheStateCallbackSeesBoth) {
    {
        std::lock_guard<std::mutex> hold(g_states_lock);
        g_states.clear();
    }
    RegisterNetThreadStateFunc(record_state);
    sim::Answer first, again;
    std::atomic<bool> answered{false};
    sim::SimOptions o = logic([&](LogicPeer& lp) {
        first = lp.send_batch(sim::pack_batch({sim::message(1000, 0)}));
        // Cut after 10 bytes: the terminal's side reconnects and the frame goes again whole.
        netpeer::SendFaults cut;
        cut.cut_after = 10;
        again = lp.send_frame(
            sim::build_frame(FRAME_SINGLE, sim::pack_batch({sim::message(1002, 0, {5})})), cut);
        answered = true;
        // The connection stays until the terminal ends it: a close from here would be one
        // more break to reconnect.
        lp.wait_end(std::chrono::minutes(2));
    });
    o.server.maxdisconnect = 5; // the disconnect time of the set-up answer
    sim::SimServer server(o);
    std::int32_t id = 0;
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.open_channel(server.port()), 0);
        id = static_cast<std::int32_t>(t.id);
        ASSERT_EQ(t.receive().size(), 1u);
        EXPECT_EQ(t.send({chan_test::message(1001, 8)}), 0);
        EXPECT_EQ(numbers(t.receive()), (std::vector<std::uint16_t>{1002}));
        EXPECT_EQ(t.send({chan_test::message(1003, 8)}), 0);
        ASSERT_TRUE(wait_until([&] { return answered.load(); }));
        EXPECT_EQ(GetNetLayerError(), 0);
        t.close();
        ASSERT_TRUE(server.wait_done());
    });
    RegisterNetThreadStateFunc(nullptr);
    EXPECT_EQ(numbers(first.messages), (std::vector<std::uint16_t>{1001}));
    EXPECT_EQ(numbers(again.messages), (std::vector<std::uint16_t>{1003}));
    EXPECT_EQ(server.net().connections(), 2);
    std::lock_guard<std::mutex> hold(g_states_lock);
    EXPECT_EQ(g_states, (std::vector<std::array<int, 3>>{{id, 0, 0}, {id, 1, 0}}));
}

} // namespace
