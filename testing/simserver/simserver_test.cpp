#include "testing/netpeer/client.h"
#include "testing/simserver/jterm.h"
#include "testing/simserver/logic.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

using namespace simserver;
using netpeer::hex;

namespace {

Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(uint8_t(x));
    return b;
}

// The terminal's part after the hand-over, played by the socket peer's client: it answers
// each frame of the logic, FRAME_EMPTY inside the logic's transfers, and otherwise the next
// answer of its list (one batch as FRAME_SINGLE, several as a transfer).
class Terminal {
  public:
    std::deque<std::vector<Bytes>> answers; // default answer: a frame with the filler
    std::vector<Frame> got;                 // every frame of the logic, parsed
    std::vector<Bytes> raw;                 // and as the bytes that came

    netpeer::Reply operator()(const netpeer::Request& r) {
        raw.push_back(r.data);
        Frame f = parse_frame(r.data);
        got.push_back(f);
        netpeer::Reply rep;
        if (f.error == Frame::NONE && (f.flags & FRAME_MORE)) {
            rep.data = empty_frame();
            return rep;
        }
        if (f.error == Frame::NONE && (f.flags & FRAME_EMPTY) && !pending_.empty()) {
            rep.data = next_of_transfer();
            return rep;
        }
        std::vector<Bytes> a =
            answers.empty() ? std::vector<Bytes>{filler_message()} : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (a.size() == 1) {
            rep.data = build_frame(FRAME_SINGLE, a[0]);
            return rep;
        }
        pending_.assign(a.begin(), a.end());
        rep.data = next_of_transfer();
        return rep;
    }

  private:
    Bytes next_of_transfer() {
        Bytes b = pending_.front();
        pending_.pop_front();
        return build_frame(pending_.empty() ? FRAME_LAST : FRAME_MORE, b);
    }
    std::deque<Bytes> pending_;
};

// A sim and a terminal connected through a hand-over: the terminal's first request is
// answered with "OK", then the terminal serves `frames` frames of the logic.
struct Rig {
    SimServer sim;
    netpeer::ScriptedClient client;
    Terminal term;
    explicit Rig(std::function<void(LogicPeer&)> logic, LogicOptions lo = {})
        : sim(SimOptions{{}, B({'O', 'K'}), std::move(logic), lo}) {}
    void run(int frames) {
        ASSERT_TRUE(client.connect(sim.port()));
        ASSERT_EQ(client.setup()->status, 0);
        auto r = client.request(B({'l', 'o', 'g', 'i', 'n'}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->data, B({'O', 'K'}));
        ASSERT_TRUE(client.become_service());
        client.serve(std::ref(term), frames);
        ASSERT_TRUE(sim.wait_done());
    }
};

Bytes batch_of(size_t n, uint8_t seed) {
    Bytes body(n - kMsgHeader);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(seed + i % 7);
    return message(1100, 0, body);
}

} // namespace

// ---- bytes worked out from the tables ----

TEST(SimGolden, Frames) {
    const Bytes idle = B({0x23, 0x87, 0x67, 0x45, 0x10, 0x00, 0x01, 0x00, 0xe4, 0x0e, 0x08, 0x00,
                          0x00, 0x00, 0x00, 0x00});
    const Bytes empty = B({0x23, 0x87, 0x67, 0x45, 0x08, 0x00, 0x04, 0x00});
    const Bytes two =
        B({0x23, 0x87, 0x67, 0x45, 0x1c, 0x00, 0x01, 0x00, 0xe9, 0x03, 0x0c, 0x00, 0x04, 0x00,
           0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xe4, 0x0e, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(hex(idle_frame()), hex(idle));
    EXPECT_EQ(hex(empty_frame()), hex(empty));
    Bytes m1001 = message(1001, FLAG_PROC_RET, B({1, 2, 3, 4}));
    EXPECT_EQ(hex(build_frame(FRAME_SINGLE, pack_batch({m1001, filler_message()}))), hex(two));

    Frame f = parse_frame(two);
    ASSERT_EQ(f.error, Frame::NONE);
    EXPECT_EQ(f.length, 28);
    EXPECT_EQ(f.flags, FRAME_SINGLE);
    Split s = split_batch(f.batch);
    ASSERT_EQ(s.error, Split::NONE);
    ASSERT_EQ(s.messages.size(), 2u);
    MsgView v(s.messages[0]);
    EXPECT_EQ(v.header().number, 1001);
    EXPECT_EQ(v.header().size, 12);
    EXPECT_EQ(v.header().flags, FLAG_PROC_RET);
    EXPECT_EQ(v.u32(8), 0x04030201u);
    EXPECT_EQ(MsgView(s.messages[1]).header().number, kMsgFiller);
    Frame e = parse_frame(empty);
    EXPECT_EQ(e.error, Frame::NONE);
    EXPECT_TRUE(e.payload.empty());
    EXPECT_EQ(parse_frame(idle).batch, filler_message());
}

TEST(SimCodec, AdministratorMessage) {
    AdmMessage a{13, 5, 9, "hello", "T", true, false};
    Bytes m = build_adm(a);
    // Texts from +18: "hello\0" at offset 0, "T\0" at offset 6.
    EXPECT_EQ(hex(m), "f1 0a 1a 00 00 00 00 00 0d 00 05 09 00 00 06 00 01 00 "
                      "68 65 6c 6c 6f 00 54 00");
    auto p = parse_adm(m);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->hour, 13);
    EXPECT_EQ(p->minute, 5);
    EXPECT_EQ(p->second, 9);
    EXPECT_EQ(p->text, "hello");
    EXPECT_EQ(p->title, "T");
    EXPECT_TRUE(p->resend_ack);
    // A Text offset past the message, and a text without its NUL, are refused.
    Bytes past = m;
    netpeer::put16(past.data() + 12, 40);
    EXPECT_FALSE(parse_adm(past));
    Bytes no_nul = MsgWriter(kMsgAdm, kAdmFixed).u16(12, 0).u16(14, 0).raw(B({'x', 'y'})).finish();
    EXPECT_FALSE(parse_adm(no_nul));
}

TEST(SimCodec, FrameAndBatchFaults) {
    struct FrameCase {
        Bytes raw;
        Frame::Error error;
    } frames[] = {
        {B({0x24, 0x87, 0x67, 0x45, 0x08, 0x00, 0x04, 0x00}), Frame::BAD_MAGIC},
        {B({0x23, 0x87, 0x67, 0x45, 0x07, 0x00, 0x04, 0x00}), Frame::BAD_LENGTH},
        {B({0x23, 0x87, 0x67, 0x45, 0x09, 0x00, 0x01, 0x00}), Frame::BAD_LENGTH},
        {B({0x23, 0x87, 0x67, 0x45, 0x08, 0x00, 0x20, 0x00}), Frame::NO_KNOWN_FLAG},
        {B({0x23, 0x87, 0x67, 0x45, 0x0a, 0x00, 0x11, 0x00, 0x01, 0x02}), Frame::NO_INFLATE},
        {B({0x23, 0x87, 0x67}), Frame::SHORT},
    };
    for (const FrameCase& c : frames)
        EXPECT_EQ(parse_frame(c.raw).error, c.error) << hex(c.raw);
    struct BatchCase {
        Bytes batch;
        Split::Error error;
        size_t messages;
    } batches[] = {
        {pack_batch({filler_message(), B({1, 0, 0, 0, 0, 0, 0, 0})}), Split::SIZE_ZERO, 1},
        {B({1, 0, 7, 0, 0, 0, 0}), Split::SIZE_BELOW_HEADER, 0},
        {B({1, 0, 9, 0, 0, 0, 0, 0}), Split::PAST_BATCH, 0},
        {pack_batch({filler_message(), B({1, 0, 8, 0, 0})}), Split::SHORT_REST, 1},
        {Bytes(kMaxBatch + 1, 0), Split::TOO_LONG, 0},
    };
    for (const BatchCase& c : batches) {
        Split s = split_batch(c.batch);
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.messages.size(), c.messages);
    }
    Bytes big = batch_of(4000, 1);
    auto back = inflate(deflate(big, 9));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, big);
}

// ---- the logic against the terminal's side over loopback ----

TEST(SimLogic, BatchesTransfersCompressionAndIdle) {
    std::vector<Answer> answers;
    std::chrono::steady_clock::duration idle_took{};
    const Bytes b1 = batch_of(3000, 1), b2 = batch_of(2000, 2), b3 = batch_of(1000, 3);
    Rig rig(
        [&](LogicPeer& lp) {
            answers.push_back(lp.send_batch(pack_batch({message(1001, 0, B({9}))})));
            Send three;
            three.batches = {b1, b2, b3};
            answers.push_back(lp.send(three));
            answers.push_back(lp.send_batch(b1, 6));
            auto t0 = std::chrono::steady_clock::now();
            answers.push_back(lp.idle());
            idle_took = std::chrono::steady_clock::now() - t0;
        },
        LogicOptions{ms(300)});
    rig.term.answers = {{message(2000, 0, B({1}))},
                        {message(2001, 0)},
                        {b3, b2, b1}, // the terminal's own three-frame transfer
                        {filler_message()}};
    // Frames the terminal serves: 1 + 3 + 1 (+2 empty answers to its transfer) + 1.
    rig.run(8);
    ASSERT_EQ(answers.size(), 4u);
    for (const Answer& a : answers) {
        EXPECT_TRUE(a.ok);
        EXPECT_TRUE(a.faults.empty());
    }
    EXPECT_EQ(MsgView(answers[0].messages.at(0)).header().number, 2000);
    EXPECT_EQ(MsgView(answers[1].messages.at(0)).header().number, 2001);
    // The terminal's transfer is joined: three batches, in order.
    ASSERT_EQ(answers[2].batches.size(), 3u);
    EXPECT_EQ(answers[2].batches[0], b3);
    EXPECT_EQ(answers[2].batches[2], b1);
    EXPECT_GE(idle_took, ms(300));

    const auto& got = rig.term.got;
    ASSERT_EQ(got.size(), 8u);
    std::vector<uint16_t> flags;
    for (const Frame& f : got)
        flags.push_back(f.flags);
    EXPECT_EQ(flags, (std::vector<uint16_t>{FRAME_SINGLE, FRAME_MORE, FRAME_MORE, FRAME_LAST,
                                            FRAME_SINGLE | FRAME_ZLIB, FRAME_EMPTY, FRAME_EMPTY,
                                            FRAME_SINGLE}));
    EXPECT_EQ(got[1].batch, b1);
    EXPECT_EQ(got[3].batch, b3);
    EXPECT_EQ(got[4].batch, b1); // inflated and compared
    EXPECT_LT(got[4].payload.size(), b1.size());
    EXPECT_EQ(hex(rig.term.raw[5]), "23 87 67 45 08 00 04 00");
    EXPECT_EQ(hex(rig.term.raw[7]), "23 87 67 45 10 00 01 00 e4 0e 08 00 00 00 00 00");
    // The records of the sim match.
    EXPECT_EQ(rig.sim.record().sent().size(), 8u);
    EXPECT_EQ(rig.sim.record().received().size(), 8u);
    EXPECT_TRUE(rig.sim.record().faults().empty());
    // Each frame was one request, numbered on from the login's number.
    auto msgs = rig.client.record().messages();
    EXPECT_EQ(msgs.back().work_id, uint16_t(msgs[msgs.size() - 8].work_id + 7));
}

TEST(SimLogic, InjectedFaultsArriveAsIntended) {
    auto frame_fault = [](const Bytes& batch, FrameFaults ff) {
        Send s;
        s.batches = {batch};
        s.faults = {{0, ff}};
        return s;
    };
    FrameFaults magic, short_len, long_len, no_flag, zlib;
    magic.magic = 0x11223344;
    short_len.length = 7;
    long_len.length = 200;
    no_flag.flags = 0x0020;
    zlib.garbage_zlib = true;
    Bytes too_long(kMaxBatch + 1, 0);
    netpeer::put16(too_long.data(), 1100);
    netpeer::put16(too_long.data() + 2, 0);
    Bytes adm_past = build_adm({1, 2, 3, "text", "title", true, false});
    netpeer::put16(adm_past.data() + 12, 500);
    Bytes adm_no_nul = MsgWriter(kMsgAdm, kAdmFixed).u16(12, 0).u16(14, 0).raw(B({'a'})).finish();
    Send fillers_last;
    fillers_last.batches = {pack_batch({filler_message(), filler_message()})};
    fillers_last.as_transfer = true;
    Send endless;
    endless.batches = {filler_message(), filler_message(), filler_message()};
    endless.endless = true;

    Rig rig([&](LogicPeer& lp) {
        lp.send(frame_fault(filler_message(), magic));
        lp.send(frame_fault(filler_message(), short_len));
        lp.send(frame_fault(filler_message(), long_len));
        lp.send(frame_fault(filler_message(), no_flag));
        lp.send(frame_fault(filler_message(), zlib));
        lp.send_batch(too_long);
        lp.send_batch(too_long, 9);                    // too long once inflated
        lp.send_batch(B({1, 0, 0, 0, 0, 0, 0, 0}));    // message of size 0
        lp.send_batch(B({1, 0, 6, 0, 0, 0, 0, 0}));    // size below 8
        lp.send_batch(B({1, 0, 0x20, 0, 0, 0, 0, 0})); // past the batch
        lp.send_batch(adm_past);
        lp.send_batch(adm_no_nul);
        lp.send_batch(pack_batch({filler_message(), filler_message()}));
        lp.send(fillers_last);
        lp.send(endless);
        // Cut in the middle of a frame: the connection breaks, the terminal reattaches and
        // the whole frame comes again.
        FrameFaults cut;
        cut.packet.cut_after = 16 + 5;
        lp.send(frame_fault(message(1234, 0), cut));
    });
    rig.run(18);
    const auto& raw = rig.term.raw;
    ASSERT_EQ(raw.size(), 18u);
    EXPECT_EQ(hex(raw[0]), "44 33 22 11 10 00 01 00 e4 0e 08 00 00 00 00 00");
    EXPECT_EQ(hex(raw[1]), "23 87 67 45 07 00 01 00 e4 0e 08 00 00 00 00 00");
    EXPECT_EQ(parse_frame(raw[2]).error, Frame::BAD_LENGTH);
    EXPECT_EQ(hex(raw[3]).substr(0, 23), "23 87 67 45 10 00 20 00");
    EXPECT_EQ(parse_frame(raw[4]).error, Frame::NO_INFLATE);
    EXPECT_EQ(raw[5].size(), kFrameHeader + kMaxBatch + 1);
    EXPECT_EQ(split_batch(parse_frame(raw[5]).batch).error, Split::TOO_LONG);
    EXPECT_LT(raw[6].size(), 1000u);
    EXPECT_EQ(parse_frame(raw[6]).batch.size(), kMaxBatch + 1);
    EXPECT_EQ(split_batch(parse_frame(raw[6]).batch).error, Split::TOO_LONG);
    EXPECT_EQ(split_batch(parse_frame(raw[7]).batch).error, Split::SIZE_ZERO);
    EXPECT_EQ(split_batch(parse_frame(raw[8]).batch).error, Split::SIZE_BELOW_HEADER);
    EXPECT_EQ(split_batch(parse_frame(raw[9]).batch).error, Split::PAST_BATCH);
    EXPECT_FALSE(parse_adm(parse_frame(raw[10]).batch));
    EXPECT_FALSE(parse_adm(parse_frame(raw[11]).batch));
    EXPECT_EQ(parse_frame(raw[12]).flags, FRAME_SINGLE);
    EXPECT_EQ(parse_frame(raw[13]).flags, FRAME_LAST);
    EXPECT_EQ(parse_frame(raw[13]).batch.size(), 16u);
    for (int i = 14; i < 17; ++i)
        EXPECT_EQ(parse_frame(raw[i]).flags, FRAME_MORE);
    // The frame cut after 5 of its bytes came again whole on the new connection.
    EXPECT_EQ(raw[17], make_frame(FRAME_SINGLE, message(1234, 0), {}, nullptr));
    EXPECT_EQ(rig.client.repeated().size(), 0u);
    auto msgs = rig.client.record().messages();
    EXPECT_EQ(msgs.back().connection, 2);
}

TEST(SimLogic, CloseBetweenFramesEndsTheTerminalsService) {
    Rig rig([&](LogicPeer& lp) {
        lp.send_batch(filler_message());
        lp.close();
    });
    ASSERT_TRUE(rig.client.connect(rig.sim.port()));
    ASSERT_EQ(rig.client.setup()->status, 0);
    ASSERT_TRUE(rig.client.request(B({1})));
    ASSERT_TRUE(rig.client.become_service());
    EXPECT_EQ(rig.client.serve(std::ref(rig.term), 5, false), 1);
    EXPECT_TRUE(rig.sim.wait_done());
    EXPECT_EQ(rig.client.next(ms(100)).type, netpeer::Event::CLOSED);
}

TEST(SimLogic, ListedScriptAndSynchronousCall) {
    auto single = [](const Bytes& m) {
        Send s;
        s.batches = {pack_batch({m})};
        return s;
    };
    bool script_ok = true;
    std::vector<std::string> faults_after_script;
    Rig rig([&](LogicPeer& lp) {
        script_ok = lp.run_script({
            {single(message(1001, 0)), std::vector<uint16_t>{2000}},
            {std::nullopt, std::vector<uint16_t>{kMsgFiller}},
            {single(message(1002, 0)), std::vector<uint16_t>{9999}},
        });
        faults_after_script = lp.record().faults();
        // The terminal calls synchronously; the logic makes two requests of its own, then
        // ends the call with FLAG_PROC_RET.
        int own = 0;
        bool in_call = false;
        lp.run(single(message(1003, 0)), [&](const Answer& a) -> std::optional<Send> {
            for (const Bytes& m : a.messages)
                if (MsgView(m).header().flags & FLAG_PROC_CALL)
                    in_call = true;
            if (!in_call)
                return std::nullopt;
            if (own < 2) {
                ++own;
                return single(message(6000, 0));
            }
            in_call = false;
            return single(message(5001, FLAG_PROC_RET));
        });
    });
    rig.term.answers = {
        {message(2000, 0)}, {filler_message()}, {message(2001, 0)}, {message(5000, FLAG_PROC_CALL)},
        {message(7000, 0)}, {message(7001, 0)}, {filler_message()}};
    rig.run(7);
    EXPECT_FALSE(script_ok);
    EXPECT_EQ(faults_after_script, (std::vector<std::string>{"step 2 got another answer"}));
    const auto& got = rig.term.got;
    ASSERT_EQ(got.size(), 7u);
    std::vector<uint16_t> numbers;
    for (const Frame& f : got)
        numbers.push_back(MsgView(f.messages.at(0)).header().number);
    EXPECT_EQ(numbers, (std::vector<uint16_t>{1001, kMsgFiller, 1002, 1003, 6000, 6000, 5001}));
    EXPECT_EQ(MsgView(got[6].messages[0]).header().flags, FLAG_PROC_RET);
    for (const Frame& f : rig.sim.record().received())
        EXPECT_EQ(f.connection, 1);
}

// The record's reading of the terminal's session-start replies, from hand-encoded messages.
TEST(SimCodec, TerminalRepliesOfTheJavaSessionStart) {
    using namespace simserver;
    struct Case {
        Bytes message;
        std::string line;
    } cases[] = {
        // 1001: TerminalType 1, 1250, four texts ("pc", "jan", "", "") after the 32 bytes.
        {{0xE9, 0x03, 40, 0, 0x04, 0, 0, 0, 1, 0, 0, 0, 0xE2, 0x04, 0, 0, 0, 0, 3, 0, 7, 0,
          8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'p', 'c', 0, 'j', 'a', 'n', 0, 0},
         "terminal 1001 flags 0x0004 TerminalType=1 @12=1250 ComputerName=pc UserName=jan "
         "TermSysName= UserSID=<bad>"},
        // A text without its NUL, a byte outside ASCII, a message shorter than its layout, and
        // one of no known layout.
        {{0xED, 0x03, 31, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0,
          0, 0, 4, 0, 0, 0, 0x92, 'x', 0},
         "terminal 1005 flags 0x0000 CacheInitiated=1 FontName=\\x92x @12=-1 @16=2 @20=3 @24=4"},
        {{0xED, 0x03, 30, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 'a', 'b'},
         "terminal 1005 flags 0x0000 CacheInitiated=1 FontName=<bad> @12=0 @16=0 @20=0 @24=0"},
        {{0xF0, 0x03, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "terminal 1008 flags 0x0000 short"},
        {{0xB0, 0x04, 10, 0, 0, 0, 0, 0, 0xAB, 1}, "terminal 1200 flags 0x0000 bytes AB 01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe_terminal_message(c.message), c.line);
}
