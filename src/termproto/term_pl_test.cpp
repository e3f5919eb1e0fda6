#include "termproto/net_layer.h"
#include "termproto/term_data.h"
#include "termproto/term_pl.h"

#include "basekit/diag_log_testing.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/event.h"
#include "platform/message_box.h"
#include "platform/owned_mutex.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes message(std::uint16_t number, std::uint16_t size, std::uint16_t flags = 0,
              std::uint8_t fill = 0) {
    Bytes m(size, fill);
    MsgHeader h{number, size, flags, 0};
    std::memcpy(m.data(), &h, sizeof h);
    return m;
}

MsgHeader header(const std::uint8_t* p) {
    MsgHeader h;
    std::memcpy(&h, p, sizeof h);
    return h;
}

// An administrator message sent at 01:02:03 with its text at `offset` of the variable area.
Bytes adm(bool resend_ack, const std::string& text = "hello", std::uint16_t offset = 0,
          std::uint8_t set_error = 0) {
    Bytes m = message(MSG_ADM_MSG_NUMBER, static_cast<std::uint16_t>(18 + text.size() + 1));
    std::int16_t hour = 1;
    std::memcpy(&m[8], &hour, 2);
    m[10] = 3; // seconds
    m[11] = 2; // minutes
    std::memcpy(&m[12], &offset, 2);
    m[16] = resend_ack;
    m[17] = set_error;
    std::memcpy(&m[18], text.data(), text.size());
    return m;
}

Bytes batch(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

std::vector<Bytes> drain(MessageQueue* q) {
    std::vector<Bytes> out;
    Bytes buf(MSG_MAX_BATCH);
    // Counted: a get on a queue with semaphores would wait for an entry.
    while (QueueCount(q) > 0) {
        std::int32_t n = QueueGet(q, buf.data(), buf.size(), true, nullptr, nullptr);
        out.emplace_back(buf.begin(), buf.begin() + n);
    }
    return out;
}

std::mutex g_shown_lock;
std::vector<std::string> g_shown;
void record_adm(char* text, std::uint8_t set_error) {
    std::lock_guard<std::mutex> hold(g_shown_lock);
    g_shown.push_back(std::string(text) + "|" + std::to_string(set_error));
}

class ProtocolLayer : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
    bool logged(const std::string& text) const {
        return log.text().find(text) != std::string::npos;
    }
    void SetUp() override {
        std::lock_guard<std::mutex> hold(g_shown_lock);
        g_shown.clear();
    }
};

template <class F> void on_thread(F f) {
    std::thread t(f);
    t.join();
}

// A terminal thread's protocol layer, closed at the end of the scope.
struct Terminal {
    zplat::Event wake{false, false};
    TermThreadData* data = AllocTermThreadData();
    int init;
    explicit Terminal(AdmDisplayFunc show = record_adm) { init = InitProtocolLayer(&wake, show); }
    ~Terminal() { CloseProtocolLayer(); }
    NetLayerData* net() const { return data->connection; }
};

TEST_F(ProtocolLayer, SplittingBatches) {
    struct Case {
        const char* name;
        Bytes batch;
        std::vector<std::uint16_t> delivered; // numbers, in order
        int rc;
        const char* log; // expected record, or nullptr
    };
    Bytes short_adm = message(MSG_ADM_MSG_NUMBER, 17);
    Bytes zero_size = message(1100, 8);
    zero_size[2] = zero_size[3] = 0;
    Bytes past_end = message(1101, 40);
    past_end.resize(20);
    Bytes seven(7, 0);
    seven[2] = 8; // a header that says 8 bytes with 7 left
    const std::vector<Case> cases = {
        {"admin and filler only", batch({adm(false), message(MSG_FILLER_NUMBER, 8)}), {}, 0,
         nullptr},
        {"admin with ResendAck first", batch({adm(true), message(1100, 12)}), {2801, 1100}, 0,
         nullptr},
        {"fewer than 6 bytes left", batch({message(1100, 10), Bytes(5, 0)}), {1100}, 0,
         "Plik ..\\..\\ck\\n\\t\\term_pl, linia 552"},
        {"size 0 stops the walk", batch({message(1100, 10), zero_size, message(1101, 8)}),
         {1100}, -16, "term_pl(558)"},
        {"message reaching past the batch", batch({message(1100, 10), past_end}),
         {1100},
         -16,
         "term_pl(558)"},
        {"6 or 7 bytes left", batch({message(1100, 10), seven}), {1100}, -16, "term_pl(558)"},
        {"batch longer than the split buffer", Bytes(MSG_MAX_BATCH + 1, 0), {}, -16,
         "term_pl(540)"},
        {"admin shorter than its fixed part", batch({short_adm, message(1100, 8)}), {1100}, 0,
         "term_pl(600)"},
    };
    on_thread([&] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            MessageQueue src{}, dst{};
            ASSERT_EQ(QueueInit(&src, 0, false, false), 0);
            ASSERT_EQ(QueueInit(&dst, 0, false, true), 0);
            ASSERT_EQ(QueuePut(&src, c.batch.data(), c.batch.size(), false, false), 0);
            std::size_t before = log.records().size();
            std::uint8_t out = 0;
            EXPECT_EQ(SplitReceivedBatch(&dst, &src, &out), c.rc);
            std::vector<Bytes> got = drain(&dst);
            ASSERT_EQ(got.size(), c.delivered.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                MsgHeader h = header(got[i].data());
                EXPECT_EQ(h.number, c.delivered[i]);
                EXPECT_EQ((h.flags & FLAG_TOKEN) != 0, i == 0) << i;
            }
            EXPECT_EQ(out, c.delivered.empty() ? 0 : 1);
            EXPECT_EQ(QueueCount(&src), 0);
            if (c.log)
                EXPECT_NE(log.text().find(c.log), std::string::npos);
            else
                EXPECT_EQ(log.records().size(), before);
            QueueFree(&src);
            QueueFree(&dst);
        }
    });
}

TEST_F(ProtocolLayer, AdministratorTextsStayInsideTheMessage) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        Bytes past = adm(false, "abc", 200, 1);
        Bytes unterminated = adm(false, "xyz");
        unterminated.pop_back(); // no NUL: the text ends with the message
        MsgHeader h = header(unterminated.data());
        h.size = static_cast<std::uint16_t>(unterminated.size());
        std::memcpy(unterminated.data(), &h, sizeof h);
        EXPECT_FALSE(ShowAdmMessage(past.data(), past.size()));
        EXPECT_TRUE(ShowAdmMessage(adm(true, "second", 1).data(), 26));
        EXPECT_FALSE(ShowAdmMessage(unterminated.data(), unterminated.size()));
    });
    std::lock_guard<std::mutex> hold(g_shown_lock);
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[0], "\n(01:02:03)\n\n|1");
    EXPECT_EQ(g_shown[1], "\n(01:02:03)\n\necond|0");
    EXPECT_EQ(g_shown[2], "\n(01:02:03)\n\nxyz|0");
}

struct BoxSeen {
    std::mutex lock;
    std::condition_variable cv;
    bool seen = false;
    std::string caption, text;
    unsigned type = 0;
    std::uint32_t thread = 0;
};

int record_box(const zplat::MessageBoxRequest& box, void* user) {
    auto* s = static_cast<BoxSeen*>(user);
    std::lock_guard<std::mutex> hold(s->lock);
    s->caption = box.caption ? box.caption : "";
    s->text = box.text ? box.text : "";
    s->type = box.type;
    s->thread = zplat::current_thread_id();
    s->seen = true;
    s->cv.notify_all();
    return zplat::kIdOk;
}

std::string utf8(const char* mazovia) {
    auto n = static_cast<std::int32_t>(std::strlen(mazovia));
    std::string out(static_cast<std::size_t>(EX_MAZOVIA_To_UTF8(nullptr, mazovia, n)), '\0');
    EX_MAZOVIA_To_UTF8(out.data(), mazovia, n);
    return out;
}

TEST_F(ProtocolLayer, AdministratorMessageWithoutCallbackGoesToABoxThread) {
    BoxSeen seen;
    zplat::set_message_box_hook(record_box, &seen);
    std::uint32_t splitter = 0;
    on_thread([&] {
        Terminal term(nullptr);
        ASSERT_EQ(term.init, 0);
        splitter = zplat::current_thread_id();
        Bytes m = adm(false, "Serwer \x86"); // a Mazovia letter
        EXPECT_FALSE(ShowAdmMessage(m.data(), m.size()));
    });
    {
        std::unique_lock<std::mutex> hold(seen.lock);
        ASSERT_TRUE(seen.cv.wait_for(hold, std::chrono::seconds(10), [&] { return seen.seen; }));
    }
    zplat::set_message_box_hook(nullptr, nullptr);
    EXPECT_EQ(seen.caption, utf8(GetZorvaText("TA_TXT_ATTENTION")));
    EXPECT_EQ(seen.text, utf8("\n(01:02:03)\n\nSerwer \x86"));
    EXPECT_EQ(seen.type, zplat::kMbOk | zplat::kMbSystemModal);
    EXPECT_NE(seen.thread, splitter);
}

TEST_F(ProtocolLayer, PackingBatches) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        SetHaveToken(1);
        for (std::uint16_t n : {1001, 1002, 1003})
            ASSERT_EQ(PutOneMessageToLog(message(n, 6000).data()), 0);
        EXPECT_EQ(IsMessageToSend(), 3);
        EXPECT_EQ(PeekFirstMessageToSend(), 1001);
        EXPECT_EQ(SendMessagesToLog(), 0);
        EXPECT_EQ(GetHaveToken(), 0);
        EXPECT_EQ(GetLastSentMessageId(), 1001u);
        std::vector<Bytes> batches = drain(&term.net()->send);
        ASSERT_EQ(batches.size(), 2u);
        EXPECT_EQ(batches[0].size(), 12000u);
        EXPECT_EQ(header(&batches[0][6000]).number, 1002);
        EXPECT_EQ(batches[1].size(), 6000u);
        EXPECT_EQ(IsMessageToSend(), 0);
    });
}

TEST_F(ProtocolLayer, DelayedMessageGoesOutFirstAndMarksCarry) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        SetHaveToken(1);
        ASSERT_EQ(PutOneMessageToLog(message(1001, 8, FLAG_CAN_BE_DELAYED).data()), 0);
        ASSERT_EQ(PutOneMessageToLog(message(1002, 8).data()), 0);
        ASSERT_EQ(PutOneMessageToLog(message(1003, 8, FLAG_COMPRESSED).data()), 0);
        EXPECT_EQ(IsMessageToSend(), 2);
        EXPECT_EQ(SendMessagesToLog(), 0);
        Bytes buf(MSG_MAX_BATCH);
        bool no_compress = false;
        std::int32_t n = QueueGet(&term.net()->send, buf.data(), buf.size(), true, nullptr,
                                  nullptr, &no_compress);
        ASSERT_EQ(n, 24);
        EXPECT_EQ(header(&buf[0]).number, 1001);
        EXPECT_EQ(header(&buf[8]).number, 1002);
        EXPECT_EQ(header(&buf[16]).number, 1003);
        EXPECT_TRUE(no_compress);
        // The next send is from the level again.
        SetHaveToken(1);
        ASSERT_EQ(PutOneMessageToLog(message(1004, 8).data()), 0);
        EXPECT_EQ(SendMessagesToLog(), 0);
        n = QueueGet(&term.net()->send, buf.data(), buf.size(), true, nullptr, nullptr,
                     &no_compress);
        EXPECT_EQ(n, 8);
        EXPECT_FALSE(no_compress);
    });
}

TEST_F(ProtocolLayer, SendNeedsTheTokenAndNoWaitingSideQueue) {
    on_thread([&] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        ASSERT_EQ(PutOneMessageToLog(message(1001, 8).data()), 0);
        EXPECT_EQ(SendMessagesToLog(), -1); // no token
        EXPECT_EQ(IsMessageToSend(), 1);
        SetHaveToken(1);
        ASSERT_EQ(PutOneMessageToLog(message(1500, 8, FLAG_MULTI_PROC).data()), 0);
        EXPECT_EQ(IsMessageToSend(), 1);
        EXPECT_EQ(SendMessagesToLog(), -1);
        EXPECT_EQ(GetHaveToken(), 1);
        EXPECT_EQ(PushNewProtLayerMessageQueues(1), 0);
        EXPECT_EQ(IsMessageToSend(), 1); // the side queue's message
        EXPECT_EQ(PeekFirstMessageToSend(), 1500);
        EXPECT_EQ(SendMessagesToLog(), 0);
        std::vector<Bytes> batches = drain(&term.net()->send);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(header(batches[0].data()).number, 1500);
        PopProtLayerMessageQueues();
        EXPECT_EQ(IsMessageToSend(), 1); // level 0's message is still there
    });
    EXPECT_TRUE(logged("..\\..\\ck\\n\\t\\term_pl(821) - token not own"));
    EXPECT_TRUE(logged("..\\..\\ck\\n\\t\\term_pl(799) - send not allowed"));
}

TEST_F(ProtocolLayer, EmptySendGivesTheTokenUpAndPutsNoBatch) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        SetHaveToken(1);
        EXPECT_EQ(SendMessagesToLog(), 0);
        EXPECT_EQ(GetHaveToken(), 0);
        EXPECT_EQ(QueueCount(&term.net()->send), 0);
    });
}

TEST_F(ProtocolLayer, PopKeepsUnsentMessagesForTheNextSendBelow) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        SetHaveToken(1);
        ASSERT_EQ(PutOneMessageToLog(message(1001, 8).data()), 0); // waits below the call
        ASSERT_EQ(PushNewProtLayerMessageQueues(0), 0);
        ASSERT_EQ(PutOneMessageToLog(message(3408, 14).data()), 0);
        ASSERT_EQ(SendMessagesToLog(), 0);
        ASSERT_EQ(drain(&term.net()->send).size(), 1u);
        // Queued inside the call after its request left, never sent from its level.
        ASSERT_EQ(PutOneMessageToLog(message(1200, 8).data()), 0);
        ASSERT_EQ(PutOneMessageToLog(message(1202, 8).data()), 0);
        PopProtLayerMessageQueues();
        EXPECT_EQ(PeekFirstMessageToSend(), 1001);
        EXPECT_EQ(IsMessageToSend(), 3);
        SetHaveToken(1);
        ASSERT_EQ(SendMessagesToLog(), 0);
        std::vector<Bytes> batches = drain(&term.net()->send);
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches[0].size(), 24u);
        std::vector<std::uint16_t> sent;
        for (std::size_t at = 0; at < batches[0].size(); at += 8)
            sent.push_back(header(batches[0].data() + at).number);
        EXPECT_EQ(sent, (std::vector<std::uint16_t>{1001, 1200, 1202}));
    });
}

TEST_F(ProtocolLayer, PushWithoutSideQueueStillPushes) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        QueueLevel* zero = term.net()->current_level;
        EXPECT_EQ(PushNewProtLayerMessageQueues(1), -15);
        ASSERT_NE(term.net()->current_level, zero);
        EXPECT_EQ(term.net()->current_level->next, zero);
        // The level still takes what the call puts.
        EXPECT_EQ(PutOneMessageToLog(message(1001, 8).data()), 0);
        EXPECT_EQ(IsMessageToSend(), 1);
        PopProtLayerMessageQueues();
        EXPECT_EQ(term.net()->current_level, zero);
    });
    EXPECT_TRUE(logged("..\\..\\ck\\n\\t\\term_pl(406)"));
}

TEST_F(ProtocolLayer, PopMovesUnreadMessagesBehindThoseBelow) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        auto put_received = [&](std::uint16_t n) {
            Bytes m = message(n, 8);
            ASSERT_EQ(QueuePut(&term.net()->current_level->received, m.data(), 8, true, false),
                      0);
        };
        put_received(1);
        ASSERT_EQ(PushNewProtLayerMessageQueues(0), 0);
        put_received(2);
        put_received(3);
        ASSERT_EQ(PutThreadMessage(message(9, 8).data()), 0); // discarded with the level
        EXPECT_EQ(ReceivedMessageCount(), 2);
        PopProtLayerMessageQueues();
        EXPECT_EQ(ReceivedMessageCount(), 3);
        Bytes buf(64);
        for (std::uint16_t want : {1, 2, 3}) {
            ASSERT_EQ(GetOneMessageFromLog(buf.data(), buf.size()), 8);
            EXPECT_EQ(header(buf.data()).number, want);
        }
        EXPECT_EQ(GetOneMessageFromLog(buf.data(), buf.size()), 0);
        EXPECT_EQ(GetThreadMessage(buf.data(), buf.size()), 0);
    });
}

TEST_F(ProtocolLayer, PutsRefuseSizesTheQueuesCannotCarry) {
    on_thread([] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        for (std::uint16_t size : {0, 7, MSG_MAX_SIZE + 1, 15160}) {
            SCOPED_TRACE(size);
            Bytes m = message(1001, MSG_BUFFER_SIZE);
            std::memcpy(&m[2], &size, 2);
            EXPECT_EQ(PutOneMessageToLog(m.data()), -1);
            EXPECT_EQ(PutThreadMessage(m.data()), -1);
        }
        EXPECT_EQ(IsMessageToSend(), 0);
        EXPECT_EQ(PutOneMessageToLog(nullptr), -1);
        // The largest message goes through, and a thread message wakes the thread.
        EXPECT_EQ(PutOneMessageToLog(message(1001, MSG_MAX_SIZE).data()), 0);
        EXPECT_EQ(PutThreadMessage(message(1002, 8).data()), 0);
        EXPECT_EQ(term.wake.wait(0), zplat::WaitResult::signaled);
        Bytes buf(16);
        EXPECT_EQ(GetThreadMessage(buf.data(), buf.size()), 8);
        EXPECT_EQ(header(buf.data()).number, 1002);
    });
}

TEST_F(ProtocolLayer, AcknowledgementCountsOncePerDelivery) {
    on_thread([&] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        NetLayerData* r = term.net();
        EnterDataReceivedCS();
        EXPECT_EQ(GetLogDataReceived(), 0);
        // No delivery: an acknowledgement changes nothing.
        ResetLogDataReceived();
        EXPECT_EQ(r->data_received.load(), 0);
        EXPECT_EQ(r->gate->wait(0), zplat::WaitResult::signaled); // the gate's only count
        // A delivery takes the gate's count and raises the counter.
        r->data_received = 1;
        EXPECT_EQ(GetLogDataReceived(), 1);
        ResetLogDataReceived();
        EXPECT_EQ(GetLogDataReceived(), 0);
        EXPECT_EQ(r->gate->wait(0), zplat::WaitResult::signaled);
        EXPECT_EQ(r->gate->wait(0), zplat::WaitResult::timeout);
        LeaveDataReceivedCS();
    });
    EXPECT_TRUE(logged("termsiec(221)"));
    on_thread([] {
        ASSERT_NE(AllocTermThreadData(), nullptr);
        EnterDataReceivedCS();
        LeaveDataReceivedCS();
        EXPECT_EQ(GetLogDataReceived(), 0);
        ResetLogDataReceived();
    });
    for (int line : {124, 151, 239, 218})
        EXPECT_TRUE(logged("termsiec(" + std::to_string(line) + ")")) << line;
}

// The network side: a real socket context names the record, a second thread delivers.
class NetworkThread : public ProtocolLayer {};

struct Bound {
    std::uint32_t id = 0;
    explicit Bound(NetLayerData* record) {
        std::int32_t seconds = 1;
        ImpWaitForAccess();
        int rc = UsrOpenSockCntx3(&id, nullptr, nullptr, "127.0.0.1", "tcp:1",
                                  reinterpret_cast<std::uintptr_t>(record), &seconds, 0, 0,
                                  nullptr, 0);
        ImpSignalAccess();
        EXPECT_EQ(rc, 0);
        BindSocketToThread(static_cast<std::int32_t>(id));
    }
};

void feed(NetLayerData* r, const Bytes& b) {
    ASSERT_EQ(QueuePut(&r->complete, b.data(), b.size(), false, false), 0);
}

TEST_F(NetworkThread, DeliveryHoldsTheLevelMutexUntilGivenUp) {
    for (bool ends_holding : {false, true}) {
        SCOPED_TRACE(ends_holding);
        on_thread([&] {
            Terminal term;
            ASSERT_EQ(term.init, 0);
            Bound ctx(term.net());
            std::atomic<bool> delivered{false}, released{false};
            std::atomic<int> rc{99};
            std::uint8_t out = 0;
            std::mutex go_lock;
            std::condition_variable go_cv;
            bool go = false;
            std::thread net([&] {
                feed(term.net(), batch({message(MSG_FILLER_NUMBER, 8), message(1100, 10),
                                        message(1101, 8)}));
                rc = RecvMessagesFromLog(&out, ctx.id);
                delivered = true;
                std::unique_lock<std::mutex> hold(go_lock);
                go_cv.wait_for(hold, std::chrono::seconds(10), [&] { return go; });
                released = true;
                if (!ends_holding)
                    term.net()->level_mutex->release(); // as the wait for outgoing data does
            });
            while (!delivered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(rc.load(), 0);
            EXPECT_EQ(out, 1);
            // The push waits until the network thread lets go (or ends holding the mutex).
            std::thread releaser([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::lock_guard<std::mutex> hold(go_lock);
                go = true;
                go_cv.notify_all();
            });
            EXPECT_EQ(PushNewProtLayerMessageQueues(0), 0);
            EXPECT_TRUE(released.load());
            releaser.join();
            net.join();
            PopProtLayerMessageQueues();
            Bytes buf(64);
            ASSERT_EQ(GetOneMessageFromLog(buf.data(), buf.size()), 10);
            EXPECT_EQ(header(buf.data()).number, 1100);
            EXPECT_NE(header(buf.data()).flags & FLAG_TOKEN, 0);
            ASSERT_EQ(GetOneMessageFromLog(buf.data(), buf.size()), 8);
            EXPECT_EQ(header(buf.data()).flags & FLAG_TOKEN, 0);
            CloseSockCntx(ctx.id);
        });
    }
}

TEST_F(NetworkThread, UnreadableBatchSetsTheNetworkError) {
    on_thread([&] {
        Terminal term;
        ASSERT_EQ(term.init, 0);
        Bound ctx(term.net());
        std::thread net([&] {
            std::uint8_t out = 0;
            Bytes cut = message(1101, 400);
            cut.resize(30);
            feed(term.net(), batch({message(1100, 10), cut}));
            EXPECT_EQ(RecvMessagesFromLog(&out, ctx.id), -16);
            EXPECT_EQ(out, 1);
            term.net()->level_mutex->release();
        });
        net.join();
        EXPECT_EQ(GetNetLayerError(), -16);
        EXPECT_EQ(ReceivedMessageCount(), 1);
        CloseSockCntx(ctx.id);
    });
    std::uint8_t out = 5;
    EXPECT_EQ(RecvMessagesFromLog(&out, 0x7fffff), -1); // no such context
    EXPECT_EQ(out, 0);
}

} // namespace
