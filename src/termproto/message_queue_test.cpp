#include "termproto/message_queue.h"

#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A queue made for the test and freed at its end.
struct Queue {
    MessageQueue q{};
    Queue(std::int32_t n, bool sems, bool lock) { EXPECT_EQ(QueueInit(&q, n, sems, lock), 0); }
    ~Queue() { QueueFree(&q); }
    MessageQueue* operator->() { return &q; }
    MessageQueue* get() { return &q; }
};

std::vector<std::uint8_t> payload(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

std::vector<std::uint8_t> message(std::uint16_t number, std::size_t size) {
    std::vector<std::uint8_t> v(size, 0xEE);
    std::memcpy(v.data(), &number, 2);
    return v;
}

int put(MessageQueue* q, const std::vector<std::uint8_t>& v, bool mark = false) {
    return QueuePut(q, v.data(), static_cast<std::uint32_t>(v.size()), true, mark);
}

// A blocking get into a full-size buffer.
std::vector<std::uint8_t> get(MessageQueue* q, bool* mark = nullptr) {
    std::vector<std::uint8_t> buf(MSG_MAX_QUEUE_ENTRY);
    std::int32_t n = QueueGet(q, buf.data(), static_cast<std::uint32_t>(buf.size()), true, nullptr,
                              nullptr, mark);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

template <class Pred> bool eventually(Pred pred) {
    for (int i = 0; i < 12000 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

TEST(MessageQueue, HeaderLayout) {
    static_assert(sizeof(MsgHeader) == 8);
    const std::uint8_t filler[8] = {0xe4, 0x0e, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    MsgHeader h{MSG_FILLER_NUMBER, 8, 0, 0};
    EXPECT_EQ(std::memcmp(&h, filler, 8), 0);
}

TEST(MessageQueue, EntrySizeLimitAndBlockBoundaries) {
    Queue q(10, true, true);
    EXPECT_EQ(put(q.get(), payload(15154, 1)), -1);
    EXPECT_EQ(QueueCount(q.get()), 0);
    EXPECT_EQ(put(q.get(), payload(15153, 2)), 0);
    EXPECT_EQ(QueueBlockCount(q.get()), 1);
    EXPECT_EQ(get(q.get()), payload(15153, 2));

    // 10007 + 6007 bytes do not fit one 15160-byte area.
    EXPECT_EQ(put(q.get(), payload(10000, 3)), 0);
    EXPECT_EQ(put(q.get(), payload(6000, 4)), 0);
    EXPECT_EQ(QueueBlockCount(q.get()), 2);
    EXPECT_EQ(QueueCount(q.get()), 2);
    EXPECT_EQ(get(q.get()), payload(10000, 3));
    EXPECT_EQ(QueueBlockCount(q.get()), 1);
    EXPECT_EQ(get(q.get()), payload(6000, 4));
    EXPECT_EQ(QueueCount(q.get()), 0);

    // The refused put gave its free place back: all ten still go in without waiting.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(put(q.get(), payload(1, 0)), 0);
    EXPECT_EQ(QueueCount(q.get()), 10);
}

TEST(MessageQueue, ShortBufferConsumesTheWholeEntry) {
    Queue q(4, false, true);
    ASSERT_EQ(put(q.get(), payload(100, 9)), 0);
    ASSERT_EQ(put(q.get(), payload(3, 5)), 0);
    std::uint8_t small[10];
    EXPECT_EQ(QueueGet(q.get(), small, sizeof small, true, nullptr, nullptr), 100);
    EXPECT_EQ(std::vector<std::uint8_t>(small, small + 10), payload(10, 9));
    EXPECT_EQ(get(q.get()), payload(3, 5));
    EXPECT_EQ(QueueGet(q.get(), small, sizeof small, true, nullptr, nullptr), 0);
}

TEST(MessageQueue, MarkBelongsToTheBlock) {
    Queue q(4, false, false);
    ASSERT_EQ(put(q.get(), payload(20, 1), false), 0);
    ASSERT_EQ(put(q.get(), payload(20, 2), true), 0);
    ASSERT_EQ(put(q.get(), payload(20, 3), false), 0);
    for (int i = 0; i < 3; ++i) {
        bool mark = false;
        get(q.get(), &mark);
        EXPECT_TRUE(mark) << i;
    }
    // The emptied block is reused unmarked.
    ASSERT_EQ(put(q.get(), payload(20, 4), false), 0);
    bool mark = true;
    get(q.get(), &mark);
    EXPECT_FALSE(mark);
}

TEST(MessageQueue, BlockingGetSleepsUntilAPut) {
    Queue q(3, true, true);
    std::atomic<bool> got{false};
    std::thread reader([&] {
        EXPECT_EQ(get(q.get()), payload(50, 7));
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    ASSERT_EQ(put(q.get(), payload(50, 7)), 0);
    reader.join();
    EXPECT_TRUE(got);
}

TEST(MessageQueue, FreeSemaphoreBoundsTheEntries) {
    Queue q(3, true, true);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(put(q.get(), payload(10, static_cast<std::uint8_t>(i))), 0);
    std::atomic<bool> fourth{false};
    std::thread writer([&] {
        EXPECT_EQ(put(q.get(), payload(10, 3)), 0);
        fourth = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fourth);
    EXPECT_EQ(get(q.get()), payload(10, 0));
    EXPECT_TRUE(eventually([&] { return fourth.load(); }));
    writer.join();
    for (std::uint8_t i = 1; i <= 3; ++i)
        EXPECT_EQ(get(q.get()), payload(10, i));
}

TEST(MessageQueue, ManyEntriesAcrossThreadsArriveCompleteAndInOrder) {
    Queue q(1000000, true, true);
    constexpr int kEntries = 100000;
    auto size_of = [](int i) { return static_cast<std::size_t>((i * 7919) % 3000); };
    std::thread writer([&] {
        for (int i = 0; i < kEntries; ++i)
            ASSERT_EQ(put(q.get(), payload(size_of(i), static_cast<std::uint8_t>(i))), 0);
    });
    int bad = 0;
    std::vector<std::uint8_t> buf(MSG_MAX_QUEUE_ENTRY);
    for (int i = 0; i < kEntries; ++i) {
        std::int32_t n = QueueGet(q.get(), buf.data(), static_cast<std::uint32_t>(buf.size()), true,
                                  nullptr, nullptr);
        auto want = payload(size_of(i), static_cast<std::uint8_t>(i));
        if (static_cast<std::size_t>(n) != want.size() ||
            (!want.empty() && std::memcmp(buf.data(), want.data(), want.size()) != 0))
            ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(QueueCount(q.get()), 0);
}

struct WaiterLog {
    std::atomic<int> calls{0};
    static void call(void* arg) { ++static_cast<WaiterLog*>(arg)->calls; }
};

class PollingTest : public zt::TempDirTest {};

TEST_F(PollingTest, WaiterAndFillerMessage) {
    logtest::LogCapture log(tmp);
    QueueEmptyFunc old = SetQueueEmptyFunc(PutFillerMessage);
    Queue q(1000000, true, true);
    WaiterLog w;
    std::uint8_t buf[64];

    // First poll of an empty queue registers the waiter.
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 0);
    EXPECT_EQ(q->waiter, &WaiterLog::call);
    // Every put calls it while it stays registered.
    ASSERT_EQ(put(q.get(), message(1001, 12)), 0);
    ASSERT_EQ(put(q.get(), message(1002, 12)), 0);
    EXPECT_EQ(w.calls.load(), 2);
    // A poll with entries clears it and reads the first one.
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 12);
    EXPECT_EQ(q->waiter, nullptr);
    ASSERT_EQ(put(q.get(), message(1003, 12)), 0);
    EXPECT_EQ(w.calls.load(), 2);
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 12);
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 12);

    // Empty again: the first poll registers, the second gets the filler through the hook.
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 0);
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 8);
    const std::uint8_t filler[8] = {0xe4, 0x0e, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(buf, filler, 8), 0);
    EXPECT_EQ(q->waiter, nullptr);
    EXPECT_EQ(log.records().size(), 0u);

    // Without a hook the second poll finds nothing and logs where it gave up.
    SetQueueEmptyFunc(nullptr);
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 0);
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 0);
    std::string text = log.text();
    EXPECT_NE(text.find("mqueue(354)"), std::string::npos) << text;
    EXPECT_NE(text.find("..\\..\\ck\\n\\mqueue line 389 GetFromQueue - return 0"),
              std::string::npos)
        << text;

    // A waiter still registered when the queue is freed is reported.
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 0);
    QueueFree(q.get());
    EXPECT_NE(log.text().find("mqueue(166)"), std::string::npos);
    // A poll of no queue at all.
    EXPECT_EQ(QueueGet(nullptr, buf, sizeof buf, true, WaiterLog::call, &w), 0);
    EXPECT_NE(log.text().find("mqueue(309)"), std::string::npos);
    SetQueueEmptyFunc(old);
}

TEST_F(PollingTest, EmptyPayloadTakenByAPollIsLogged) {
    logtest::LogCapture log(tmp);
    Queue q(10, true, true);
    WaiterLog w;
    std::uint8_t buf[8];
    ASSERT_EQ(QueuePut(q.get(), buf, 0, true, false), 0);
    EXPECT_EQ(QueueGet(q.get(), buf, sizeof buf, true, WaiterLog::call, &w), 0);
    EXPECT_EQ(QueueCount(q.get()), 0);
    EXPECT_NE(log.text().find("mqueue line 431 GetFromQueue - return 0 (size)"), std::string::npos);
}

TEST(MessageQueue, MergeMovesBlocksAndKeepsOrder) {
    struct Case {
        const char* name;
        int dest_entries;
        bool dest_sems;
    };
    for (Case c : {Case{"into empty", 0, false}, Case{"into non-empty", 2, false},
                   Case{"into empty with semaphores", 0, true},
                   Case{"into non-empty with semaphores", 2, true}}) {
        SCOPED_TRACE(c.name);
        Queue dest(100, c.dest_sems, true);
        Queue src(100, true, true);
        for (int i = 0; i < c.dest_entries; ++i)
            ASSERT_EQ(put(dest.get(), payload(100, static_cast<std::uint8_t>(i))), 0);
        ASSERT_EQ(put(src.get(), payload(9000, 10), true), 0);
        ASSERT_EQ(put(src.get(), payload(9000, 11)), 0);
        QueueBlock* src_first = src->first;
        EXPECT_EQ(QueueMerge(dest.get(), src.get()), 0);
        EXPECT_EQ(QueueCount(src.get()), 0);
        EXPECT_EQ(src->first, nullptr);
        EXPECT_EQ(QueueCount(dest.get()), c.dest_entries + 2);
        if (c.dest_entries == 0) {
            EXPECT_EQ(dest->first, src_first); // taken over, not copied
        }
        for (int i = 0; i < c.dest_entries; ++i)
            EXPECT_EQ(get(dest.get()), payload(100, static_cast<std::uint8_t>(i)));
        bool mark = false;
        EXPECT_EQ(get(dest.get(), &mark), payload(9000, 10));
        EXPECT_TRUE(mark); // marks travel with their blocks
        EXPECT_EQ(get(dest.get(), &mark), payload(9000, 11));
        EXPECT_FALSE(mark);
        // The source is usable again with its counts restored: a zero-time fill wait finds
        // nothing and a new entry goes through.
        ASSERT_EQ(put(src.get(), payload(5, 1)), 0);
        EXPECT_EQ(get(src.get()), payload(5, 1));
    }
}

TEST(MessageQueue, MoveCopiesEntriesWithoutMarks) {
    Queue dest(100, false, true);
    Queue src(100, true, true);
    ASSERT_EQ(put(dest.get(), payload(30, 1)), 0);
    ASSERT_EQ(put(src.get(), payload(12000, 2), true), 0);
    ASSERT_EQ(put(src.get(), payload(7000, 3), true), 0);
    EXPECT_EQ(QueueMove(dest.get(), src.get()), 0);
    EXPECT_EQ(QueueCount(src.get()), 0);
    EXPECT_EQ(QueueCount(dest.get()), 3);
    EXPECT_EQ(get(dest.get()), payload(30, 1));
    bool mark = true;
    EXPECT_EQ(get(dest.get(), &mark), payload(12000, 2));
    EXPECT_FALSE(mark);
    EXPECT_EQ(get(dest.get(), &mark), payload(7000, 3));
    EXPECT_FALSE(mark);
}

TEST(MessageQueue, NonAdministratorMessagesAndFirstNumber) {
    Queue q(10, false, true);
    EXPECT_FALSE(QueueHasNonAdm(q.get()));
    EXPECT_EQ(QueueFirstMessageNumber(q.get()), -1);
    ASSERT_EQ(put(q.get(), message(MSG_ADM_MSG_NUMBER, 20)), 0);
    ASSERT_EQ(put(q.get(), message(MSG_ADM_MSG_NUMBER, 20)), 0);
    EXPECT_FALSE(QueueHasNonAdm(q.get()));
    EXPECT_EQ(QueueFirstMessageNumber(q.get()), MSG_ADM_MSG_NUMBER);
    ASSERT_EQ(put(q.get(), message(1100, 20)), 0);
    EXPECT_TRUE(QueueHasNonAdm(q.get()));
    get(q.get());
    get(q.get());
    EXPECT_EQ(QueueFirstMessageNumber(q.get()), 1100);
}

TEST(MessageQueue, LevelStack) {
    QueueLevel* top = nullptr;
    QueueLevel* a = QueueLevelAlloc();
    QueueLevel* b = QueueLevelAlloc();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(QueueInit(&a->received, 100, false, true), 0);
    ASSERT_EQ(QueueInit(&b->received, 100, false, true), 0);
    ASSERT_EQ(put(&b->received, payload(10, 1)), 0);
    PushQueueLevel(&top, a);
    PushQueueLevel(&top, b);
    EXPECT_EQ(top, b);
    EXPECT_EQ(top->next, a);
    EXPECT_EQ(PopQueueLevel(&top), b);
    EXPECT_EQ(top, a);
    FreeQueueLevel(b);
    PushQueueLevel(&top, QueueLevelAlloc());
    FreeQueueLevelStack(&top);
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(PopQueueLevel(&top), nullptr);
}

} // namespace
