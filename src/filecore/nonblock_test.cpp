#include "filecore/filecore_testing.h"

#include "platform/thread.h"
#include "testing/end_check.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using fctest::entry_of;
using fctest::expected_pattern;

using NonBlocking = fctest::FileTest;

int worker_records() {
    int n = 0;
    for (auto* w = filecore::core().workers.load(); w; w = w->next)
        ++n;
    return n;
}

TEST_F(NonBlocking, FirstReadStartsTheWorkersAndResultsArriveInTheirWords) {
    FC_IN_FRESH_PROCESS();
    zt::keep_blocks(4); // the worker threads it starts stay for the process, with their state
    BHandle h = BOpen(pattern_file("r", 100).c_str(), _O_RDWR);
    ASSERT_GE(h, 8);
    char buf[256];
    int r = 0;
    struct Bad {
        const char* what;
        int result;
    } bad[] = {
        {"size 0", BPReadNonBlock(h, buf, 0, 0, &r)},
        {"size pending", BPReadNonBlock(h, buf, BRESULT_PENDING, 0, &r)},
        {"handle 5", BPReadNonBlock(5, buf, 10, 0, &r)},
        {"write size 0", BPWriteYield(h, buf, 0, 0)},
        {"size change of 3", BChSize8Yield(3, 0)},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(b.result, -1) << b.what;
    }
    errno = 0;
    EXPECT_EQ(BPReadNonBlock(h, buf, 0, 0, &r), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(filecore::core().worker_state, filecore::kNoWorkers);
    EXPECT_EQ(worker_records(), 0);

    char first[10], second[200];
    int r1 = 0, r2 = 0;
    ASSERT_EQ(BPReadNonBlock(h, first, 10, 0, &r1), 0);
    EXPECT_EQ(worker_records(), 2); // the default limit of 8 gives two
    EXPECT_EQ(filecore::core().worker_count, 2);
    ASSERT_EQ(BPReadNonBlock(h, second, 200, 95, &r2), 0); // runs past the end
    EXPECT_EQ(BWaitNonBlock(&r1, 0), 10);
    EXPECT_EQ(BWaitNonBlock(&r1, 0), 10);
    EXPECT_EQ(BWaitNonBlock(&r2, 0), 5);
    EXPECT_EQ(std::string(first, 10), expected_pattern(0, 10));
    EXPECT_EQ(std::string(second, 5), expected_pattern(95, 5));

    // A plain call waits for the handle's queued work.
    int r3 = 0, r4 = 0;
    ASSERT_EQ(BPReadNonBlock(h, first, 10, 20, &r3), 0);
    ASSERT_EQ(BPReadNonBlock(h, second, 10, 40, &r4), 0);
    int8 pos = 0;
    EXPECT_EQ(BLseek8(h, &pos, 0), 0);
    EXPECT_EQ(r3, 10);
    EXPECT_EQ(r4, 10);
    EXPECT_EQ(entry_of(h)->request, nullptr);
    EXPECT_EQ(BRead(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(worker_records(), 2);
    EXPECT_EQ(BClose(h), 0);
}

std::atomic<int> g_enter{0}, g_leave{0}, g_third{0};

TEST_F(NonBlocking, WritesSizeChangesFirstOpensOnTheWorkerAndTheHooks) {
    zt::keep_blocks(4); // workers this process starts on first use stay, with their state
    BSetCriticalSection([] { ++g_enter; }, [] { ++g_leave; }, [] { ++g_third; }, nullptr);
    const std::string missing = tmp.file("missing");
    BHandle m = BOpen3NonBlock(missing.c_str(), _O_RDWR, 0);
    ASSERT_GE(m, 8); // nothing opened yet
    int r = 0;
    char buf[8];
    ASSERT_EQ(BPReadNonBlock(m, buf, 8, 0, &r), 0);
    EXPECT_EQ(BWaitNonBlock(&r, 0), -ENOENT);
    EXPECT_EQ(BClose(m), 0);

    const std::string path = tmp.file("w");
    BHandle h = BOpenTNonBlock(path.c_str(), _S_IREAD | _S_IWRITE);
    ASSERT_GE(h, 8);
    EXPECT_EQ(entry_of(h)->fd, filecore::kClosedFile);
    // A write the worker has already finished when the caller comes to wait needs no yield, so
    // the hooks are looked for over repeated writes: on a busy machine as on an idle one, some
    // write is still queued when its caller waits, and that wait leaves and enters.
    bool yielded = false;
    for (int i = 0; i < 2000 && !yielded; ++i) {
        const int enter_before = g_enter, leave_before = g_leave;
        ASSERT_EQ(BPWriteYield(h, "abc", 3, 2), 3);
        yielded = g_leave > leave_before && g_enter > enter_before;
    }
    EXPECT_TRUE(yielded);
    EXPECT_EQ(BChSize8Yield(h, 4), 0);
    errno = 0;
    EXPECT_EQ(BChSize8Yield(h, -1), -1);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(BClose(h), 0);
    EXPECT_EQ(zt::TempDir::read(path), std::string("\0\0ab", 4));
    // One worker runs the third hook after each request it completes.
    for (int i = 0; i < 3000 && g_third == 0; ++i)
        zplat::sleep_ms(10);
    EXPECT_GT(g_third, 0);
    BSetCriticalSection(nullptr, nullptr, nullptr, nullptr);
}

// Several callers queue reads of one handle; at every moment the completed ones must be the
// oldest ones, and each read must get its own bytes.
TEST_F(NonBlocking, OneHandlesOperationsCompleteInQueuingOrderUnderConcurrentCallers) {
    zt::keep_blocks(4); // workers this process starts on first use stay, with their state
    constexpr int kCallers = 3, kPerCaller = 40, kChunk = 64 * 1024;
    constexpr std::size_t kFileSize = 4 << 20;
    BHandle h = BOpen(pattern_file("big", kFileSize).c_str(), _O_RDWR);
    ASSERT_GE(h, 8);
    struct Read {
        int result = 0;
        std::size_t position = 0;
        std::vector<char> buffer = std::vector<char>(kChunk);
    };
    std::vector<Read> reads(kCallers * kPerCaller);
    std::vector<Read*> order; // in queuing order, appended under the AccessLock
    std::atomic<int> next{0}, failed{0};

    ImpSignalAccess();
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&] {
            for (int i = 0; i < kPerCaller; ++i) {
                ImpWaitForAccess();
                Read& rd = reads[next++];
                rd.position = (order.size() * 7919 * 4096) % (kFileSize - kChunk);
                if (BPReadNonBlock(h, rd.buffer.data(), kChunk, static_cast<int8>(rd.position),
                                   &rd.result) == 0)
                    order.push_back(&rd);
                else
                    ++failed;
                ImpSignalAccess();
            }
        });
    bool in_order = true;
    for (int round = 0; round < 100000; ++round) {
        ImpWaitForAccess();
        std::size_t done = 0, queued = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(filecore::core().lock);
            queued = order.size();
            while (done < queued && order[done]->result != BRESULT_PENDING)
                ++done;
            for (std::size_t i = done; i < queued; ++i)
                in_order = in_order && order[i]->result == BRESULT_PENDING;
        }
        ImpSignalAccess();
        if (!in_order || (done == reads.size() && queued == reads.size()))
            break;
        std::this_thread::yield();
    }
    for (auto& t : callers)
        t.join();
    ImpWaitForAccess();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(order.size(), reads.size());
    for (Read* rd : order) {
        ASSERT_EQ(BWaitNonBlock(&rd->result, 0), kChunk);
        EXPECT_EQ(std::string(rd->buffer.data(), 64), expected_pattern(rd->position, 64));
        EXPECT_EQ(std::string(rd->buffer.data() + kChunk - 64, 64),
                  expected_pattern(rd->position + kChunk - 64, 64));
    }
    EXPECT_EQ(BClose(h), 0);
}

TEST_F(NonBlocking, FinishingWaitsForABusyWorkerThenRefusesNonBlockingWork) {
    FC_IN_FRESH_PROCESS();
    // A worker opening a pipe for reading blocks until somebody opens it for writing.
    const std::string fifo = tmp.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    BHandle h = BOpen3NonBlock(fifo.c_str(), _O_RDONLY, 0);
    ASSERT_GE(h, 8);
    char buf[10];
    int r = 0;
    ASSERT_EQ(BPReadNonBlock(h, buf, 10, 0, &r), 0);

    std::atomic<bool> finished{false};
    std::thread finisher([&] {
        FinishFileIo();
        finished = true;
    });
    zplat::sleep_ms(150);
    EXPECT_FALSE(finished); // the worker is still in its open
    // Without a reader yet (the worker not in its open) this fails with ENXIO: try again.
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i)
        if ((writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            zplat::sleep_ms(10);
    ASSERT_GE(writer, 0);
    close(writer);
    finisher.join();
    // Stored before the table went: a pipe has no positions to seek to.
    EXPECT_LT(r, 0);
    EXPECT_EQ(filecore::core().page_count, 0);

    BHandle again = BOpen(pattern_file("after", 10).c_str(), _O_RDWR);
    EXPECT_EQ(again, 8); // a new table
    int later = 0;
    errno = 0;
    EXPECT_EQ(BPReadNonBlock(again, buf, 10, 0, &later), -1);
    EXPECT_EQ(errno, ECANCELED);
    int pending = BRESULT_PENDING;
    EXPECT_EQ(BWaitNonBlock(&pending, 0), -ECANCELED);
    EXPECT_EQ(BClose(again), 0);
    // Finishing leaves the workers to end on their own, each giving back its wake event on its
    // way out (on a busy machine after the finishing's grace): the test ends after them.  Each
    // takes the AccessLock once more before it ends, so the test leaves it meanwhile.
    ImpSignalAccess();
    for (auto* w = filecore::core().workers.load(); w; w = w->next)
        while (TaskgateIdIsRunning(w->id))
            zplat::sleep_ms(1);
    ImpWaitForAccess();
}

TEST_F(NonBlocking, FinishingErasesOnlyTheOpenFilesMarkedForIt) {
    FC_IN_FRESH_PROCESS();
    const std::string open_one = pattern_file("open", 5), closed_one = pattern_file("closed", 5);
    BHandle a = BsOpen(open_one.c_str(), _O_RDWR, -1);
    BHandle b = BsOpen(closed_one.c_str(), _O_RDWR, -1);
    ASSERT_GE(a, 8);
    ASSERT_GE(b, 8);
    ASSERT_EQ(BFreeHandle(), 0); // b, the newest, at the front
    ASSERT_EQ(entry_of(b)->fd, filecore::kClosedFile);
    FinishFileIo();
    EXPECT_EQ(_Access(open_one.c_str(), 0), -1);
    EXPECT_EQ(_Access(closed_one.c_str(), 0), 0);
    EXPECT_TRUE(fctest::open_files_under(tmp.path()).empty());
    errno = 0;
    EXPECT_EQ(BClose(a), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(NonBlocking, NoWorkersStartWhileTheLockIsHeldTwice) {
    FC_IN_FRESH_PROCESS();
    zt::keep_blocks(4); // the worker threads it starts stay for the process, with their state
    BHandle h = BOpen(pattern_file("d", 10).c_str(), _O_RDWR);
    char buf[4];
    int r = 0;
    ImpWaitForAccess();
    errno = 0;
    EXPECT_EQ(BPReadNonBlock(h, buf, 4, 0, &r), -1);
    EXPECT_EQ(errno, EDEADLK);
    EXPECT_EQ(worker_records(), 0);
    EXPECT_EQ(filecore::core().worker_state, filecore::kNoWorkers);
    ImpSignalAccess();
    ASSERT_EQ(BPReadNonBlock(h, buf, 4, 6, &r), 0);
    EXPECT_EQ(BWaitNonBlock(&r, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "ghij");
    EXPECT_EQ(BClose(h), 0);
}

} // namespace
