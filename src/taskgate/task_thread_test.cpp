#include "taskgate/taskgate_testing.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

using tgtest::arg_of;
using tgtest::from_arg;
using tgtest::wait_unlocked;

using ThreadRecords = tgtest::LockedTest;

struct Seen {
    TaskgateId id = nullptr; // set by the starter before it lets the thread run
    std::atomic<bool> ran{false};
    std::uint32_t native_id = 0;
    int current = -1, equal = -1, wait_own = -1;
};

std::uint32_t look_at_self(std::uint64_t a) {
    auto* s = from_arg<Seen>(a);
    s->native_id = zplat::current_thread_id();
    s->current = TaskgateIsCurrent(s->id);
    s->equal = TaskgateIsEqualToNativeId(s->id, s->native_id);
    s->wait_own = TaskgateWaitIfNotCurrent(s->id, 5);
    s->ran = true;
    return 0;
}

TEST_F(ThreadRecords, RecordIsCompleteAtStartAndOutlivesItsThreadWhileHeld) {
    Seen seen;
    ASSERT_EQ(MStartThread(look_at_self, 8192, arg_of(&seen), &seen.id), 0);
    ASSERT_NE(seen.id, nullptr);
    // The lock is ours, so the thread has not run its entry, yet it counts as running.
    EXPECT_FALSE(seen.ran);
    EXPECT_TRUE(TaskgateIdIsRunning(seen.id));
    EXPECT_EQ(seen.id->usage, 2);
    EXPECT_FALSE(TaskgateIsCurrent(seen.id));
    EXPECT_TRUE(TaskgateIsEqualToNativeId(seen.id, seen.id->native_id));
    EXPECT_NE(seen.id->native_id, zplat::current_thread_id());

    ASSERT_TRUE(TaskgateWaitIfNotCurrent(seen.id, 30));
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.native_id, seen.id->native_id);
    EXPECT_EQ(seen.current, 1);
    EXPECT_EQ(seen.equal, 1);
    EXPECT_EQ(seen.wait_own, 0); // its own record: no wait
    EXPECT_EQ(taskgate::held_depth(), 1);

    // Ended, and kept by the caller's use.
    EXPECT_FALSE(TaskgateIdIsRunning(seen.id));
    EXPECT_FALSE(TaskgateIsEqualToNativeId(seen.id, seen.native_id));
    EXPECT_TRUE(TaskgateWaitIfNotCurrent(seen.id, 0));
    EXPECT_EQ(seen.id->usage, 1);
    TaskgateId second = TaskgateIdIncUsage(seen.id);
    EXPECT_EQ(second, seen.id);
    EXPECT_EQ(seen.id->usage, 2);
    TaskgateIdFree(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(seen.id->usage, 1);
    TaskgateIdFree(&seen.id);
    EXPECT_EQ(seen.id, nullptr);
}

// Holds its thread at its exit, after the entry function and before the thread's slots are
// cleared, until the test lets it go.
struct ExitHold {
    std::binary_semaphore* go = nullptr;
    ~ExitHold() {
        if (go)
            go->acquire();
    }
};
thread_local ExitHold t_exit_hold;

struct CellSeen {
    std::binary_semaphore go{0};
    void* cell = nullptr;
};

std::uint32_t note_cell_and_hold_exit(std::uint64_t a) {
    auto* s = from_arg<CellSeen>(a);
    s->cell = taskgate::thread_cell(false);
    t_exit_hold.go = &s->go;
    return 0;
}

bool in_use(const void* block) {
    std::uint64_t count = 0;
    HeapBlocksInUse(nullptr, nullptr, 0, &count);
    std::vector<void*> blocks(count + 64);
    HeapBlocksInUse(blocks.data(), nullptr, blocks.size(), &count);
    blocks.resize(std::min<std::uint64_t>(count, blocks.size()));
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

// Whoever sees a thread end (a heap check at a test's end among them) finds nothing of the
// thread's own left, even while the thread itself has not yet exited.
TEST_F(ThreadRecords, AThreadSeenToHaveEndedHasGivenBackItsCell) {
    static CellSeen seen; // the held thread still uses it after the test has let it go
    TaskgateId id = nullptr;
    ASSERT_EQ(MStartThread(note_cell_and_hold_exit, 0, arg_of(&seen), &id), 0);
    ASSERT_TRUE(TaskgateWaitIfNotCurrent(id, 30));
    ASSERT_NE(seen.cell, nullptr);
    EXPECT_FALSE(in_use(seen.cell));
    seen.go.release();
    TaskgateIdFree(&id);
}

TEST_F(ThreadRecords, NullRecordsAndNullPointers) {
    logtest::LogCapture log(tmp);
    TaskgateId none = nullptr;
    EXPECT_TRUE(TaskgateIsCurrent(nullptr));
    EXPECT_FALSE(TaskgateIdIsRunning(nullptr));
    EXPECT_FALSE(TaskgateIsEqualToNativeId(nullptr, zplat::current_thread_id()));
    EXPECT_FALSE(TaskgateWaitIfNotCurrent(nullptr, 1));
    TaskgateIdFree(nullptr);
    TaskgateIdFree(&none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(log.records().size(), 0u);

    EXPECT_EQ(TaskgateIdIncUsage(nullptr), nullptr);
    auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(logtest::place_number(logtest::body(records.back()), "thread"), 42);
}

struct Blocker {
    zplat::Event release{true, false};
};

std::uint32_t block_until_released(std::uint64_t a) {
    ImpSignalAccess();
    from_arg<Blocker>(a)->release.wait(30000);
    ImpWaitForAccess();
    return 0;
}

TEST_F(ThreadRecords, WaitForAnotherThreadsEndHonoursItsLimit) {
    Blocker blocker;
    TaskgateId id = nullptr;
    ASSERT_EQ(MStartThread(block_until_released, 0, arg_of(&blocker), &id), 0);
    EXPECT_FALSE(TaskgateWaitIfNotCurrent(id, 0));  // running: no time to wait
    EXPECT_FALSE(TaskgateWaitIfNotCurrent(id, -5)); // nor with a negative limit
    EXPECT_EQ(taskgate::held_depth(), 1);
    blocker.release.set();
    EXPECT_TRUE(TaskgateWaitIfNotCurrent(id, 30));
    EXPECT_EQ(taskgate::held_depth(), 1);
    TaskgateIdFree(&id);
}

// Threads that take turns under the lock never overlap inside it, whether MStartThread started
// them or they take the lock with ImpWaitForAccess.
struct Turns {
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    int counter = 0; // unprotected but for the lock
    std::atomic<int> finished{0};
};

void take_turns(Turns* t) {
    for (int i = 0; i < 300; ++i) {
        if (t->inside.exchange(true))
            t->overlapped = true;
        int before = t->counter;
        std::this_thread::yield();
        t->counter = before + 1;
        t->inside = false;
        ImpSignalAccess();
        ImpWaitForAccess();
    }
    ++t->finished;
}

TEST_F(ThreadRecords, LockHoldersRunOneAtATime) {
    Turns turns;
    std::vector<TaskgateId> ids(3, nullptr);
    for (auto& id : ids)
        ASSERT_EQ(MStartThread(
                      [](std::uint64_t a) -> std::uint32_t {
                          take_turns(from_arg<Turns>(a));
                          return 0;
                      },
                      0, arg_of(&turns), &id),
                  0);
    std::thread outsider([&] {
        ImpWaitForAccess();
        take_turns(&turns);
        ImpSignalAccess();
    });
    EXPECT_TRUE(wait_unlocked([&] { return turns.finished == 4; }));
    outsider.join();
    EXPECT_FALSE(turns.overlapped);
    EXPECT_EQ(turns.counter, 4 * 300);
    for (auto& id : ids) {
        EXPECT_TRUE(TaskgateWaitIfNotCurrent(id, 30));
        TaskgateIdFree(&id);
    }
}

TEST_F(ThreadRecords, LockIsReentrantAndOnlyItsOwnerLeavesIt) {
    ImpWaitForAccess();
    EXPECT_EQ(taskgate::held_depth(), 2);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        ImpSignalAccess(); // not its lock: nothing happens
        ImpWaitForAccess();
        entered = true;
        ImpSignalAccess();
    });
    ImpSignalAccess();
    EXPECT_EQ(taskgate::held_depth(), 1);
    zplat::sleep_ms(50);
    EXPECT_FALSE(entered); // still ours
    ImpSignalAccess();
    other.join();
    EXPECT_TRUE(entered);
    ImpWaitForAccess();
}

struct Filtered {
    TaskgateEntry entry = nullptr;
    std::uint64_t arg = 0;
};
Filtered g_filtered;

TEST_F(ThreadRecords, MainFunctionFilterCallsEveryEntryFunction) {
    SetTaskgateMainFuncFilterFunc([](TaskgateEntry entry, std::uint64_t arg) -> std::uint32_t {
        g_filtered = {entry, arg};
        return entry(arg);
    });
    Seen seen;
    ASSERT_EQ(MStartThread(look_at_self, 0, arg_of(&seen), &seen.id), 0);
    EXPECT_TRUE(TaskgateWaitIfNotCurrent(seen.id, 30));
    SetTaskgateMainFuncFilterFunc(nullptr);
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(g_filtered.entry, &look_at_self);
    EXPECT_EQ(g_filtered.arg, arg_of(&seen));
    TaskgateIdFree(&seen.id);

    g_filtered = {};
    Seen plain;
    ASSERT_EQ(MStartThread(look_at_self, 0, arg_of(&plain), &plain.id), 0);
    EXPECT_TRUE(TaskgateWaitIfNotCurrent(plain.id, 30));
    EXPECT_TRUE(plain.ran);
    EXPECT_EQ(g_filtered.entry, nullptr);
    TaskgateIdFree(&plain.id);
}

} // namespace
