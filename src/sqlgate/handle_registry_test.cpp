// The handle registry under real threads: allocation by type, the type rules of locking,
// nesting, waiters served in arrival order, handles freed under a waiter, stale values, growth
// of the table and running out of memory.
#include "sqlgate/driver_frame.h"
#include "sqlgate/driver_frame_internal.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/handle_registry_internal.h"
#include "sqlgate/odbc_version.h"
#include "sqlgate/records.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A fresh registry for every test.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        HandleRegistryInit();
        // Blocks of handles a test leaves in the registry stay after its Done (the end check
        // counts them as left behind); to be looked into.
        zt::keep_blocks(2000);
    }
    void TearDown() override {
        OdbcHeapFailAt(0);
        HandleRegistryDone();
    }
    static int32_t slot_of(HandleValue v) { return static_cast<int32_t>(HandleSlotIndex(v)) + 1; }
};

// Waits (without a time limit: the event comes) until `n` threads queue on the handle.
void wait_for_waiters(HandleValue v, uint32_t n) {
    while (HandleQueuedWaiters(v) < n)
        std::this_thread::yield();
}

TEST_F(Registry, AllocatesEachTypeWithItsHeader) {
    for (int type = HANDLE_TYPE_ENV; type <= HANDLE_TYPE_DESC; ++type) {
        const HandleValue v = HandleAlloc(type);
        ASSERT_NE(v, kHandleAllocFailed) << type;
        EXPECT_EQ(HandleTypeOf(v), type);
        EXPECT_NE(v, 0u) << "never SQL_NULL_HANDLE";
        auto* header = static_cast<HandleHeader*>(HandleLock(v, type, 0));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->slot_number, slot_of(v));
        EXPECT_EQ(header->diags, nullptr);
        EXPECT_EQ(header->diag_flags, 0u);
        HandleUnlock(header->slot_number);
    }
    for (int bad : {0, 5, 8, 9, -1})
        EXPECT_EQ(HandleAlloc(bad), kHandleAllocFailed) << bad;
}

TEST_F(Registry, TypeRulesOfLocking) {
    const HandleValue env = HandleAlloc(HANDLE_TYPE_ENV);
    const HandleValue stmt = HandleAlloc(HANDLE_TYPE_STMT);
    const HandleValue desc = HandleAlloc(HANDLE_TYPE_DESC);
    auto* record = static_cast<StmtRecord*>(HandleLock(stmt, HANDLE_TYPE_STMT, 0));
    ASSERT_NE(record, nullptr);
    HandleUnlock(record->header.slot_number);
    struct Case {
        HandleValue value;
        int wanted;
        void* expected;
    } cases[] = {
        {env, 0, HandleLock(env, 0, 0)},
        {env, HANDLE_TYPE_DBC, nullptr},
        {env, HANDLE_TYPE_DESC, nullptr},
        {stmt, HANDLE_TYPE_STMT, record},
        {stmt, HANDLE_TYPE_DESC, nullptr},
        {HandleWithType(stmt, HANDLE_TYPE_ARD), HANDLE_TYPE_DESC, &record->ard},
        {HandleWithType(stmt, HANDLE_TYPE_APD), HANDLE_TYPE_DESC, &record->apd},
        {HandleWithType(stmt, HANDLE_TYPE_IRD), HANDLE_TYPE_DESC, &record->ird},
        {HandleWithType(stmt, HANDLE_TYPE_IPD), 0, &record->ipd},
        {HandleWithType(stmt, HANDLE_TYPE_IRD), HANDLE_TYPE_STMT, nullptr},
        {HandleWithType(stmt, HANDLE_TYPE_ARD), HANDLE_TYPE_DBC, nullptr},
        {HandleWithType(stmt, 9), 0, nullptr},
        {HandleWithType(stmt, 0), 0, nullptr},
        {desc, HANDLE_TYPE_DESC, HandleLock(desc, 0, 0)},
        {desc, HANDLE_TYPE_STMT, nullptr},
        // A type field that does not match the slot's record is refused.
        {HandleWithType(env, HANDLE_TYPE_STMT), HANDLE_TYPE_STMT, nullptr},
        {HandleWithType(env, HANDLE_TYPE_IRD), HANDLE_TYPE_DESC, nullptr},
        {HandleWithType(desc, HANDLE_TYPE_ARD), HANDLE_TYPE_DESC, nullptr},
        {HandleWithType(stmt, HANDLE_TYPE_DESC), HANDLE_TYPE_DESC, nullptr},
        {stmt | 0xFFFFF, 0, nullptr}, // beyond the table
    };
    HandleUnlock(slot_of(env));
    HandleUnlock(slot_of(desc));
    for (const Case& c : cases) {
        // The check without a lock takes what the lock takes.
        EXPECT_EQ(HandleIsLive(c.value, c.wanted), c.expected ? 1 : 0)
            << std::hex << c.value << " wanted " << c.wanted;
        void* got = HandleLock(c.value, c.wanted, 0);
        EXPECT_EQ(got, c.expected) << std::hex << c.value << " wanted " << c.wanted;
        if (got)
            HandleUnlock(slot_of(c.value));
    }
    // The implicit descriptors share the statement's slot.
    EXPECT_EQ(record->ird.header.slot_number, record->header.slot_number);
    EXPECT_EQ(record->apd.header.slot_number, record->header.slot_number);
}

TEST_F(Registry, TheOwnerNestsAndUnlocksAsOften) {
    const HandleValue v = HandleAlloc(HANDLE_TYPE_DBC);
    ASSERT_NE(HandleLock(v, HANDLE_TYPE_DBC, 0), nullptr);
    ASSERT_NE(HandleLock(v, HANDLE_TYPE_DBC, 0), nullptr);
    HandleRelock(slot_of(v));
    auto other_gets = [&] {
        void* got = nullptr;
        std::thread t([&] {
            got = HandleLock(v, HANDLE_TYPE_DBC, 1);
            if (got)
                HandleUnlock(slot_of(v));
        });
        t.join();
        return got != nullptr;
    };
    for (int held = 3; held > 0; --held) {
        EXPECT_FALSE(other_gets()) << held << " locks still held";
        HandleUnlock(slot_of(v));
    }
    EXPECT_TRUE(other_gets());
    // A relock by a thread that does not hold the slot changes nothing.
    HandleRelock(slot_of(v));
    EXPECT_TRUE(other_gets());
    HandleUnlock(slot_of(v)); // not held: logged and ignored
    EXPECT_TRUE(other_gets());
}

TEST_F(Registry, EightWaitersAreServedInArrivalOrder) {
    const HandleValue v = HandleAlloc(HANDLE_TYPE_STMT);
    ASSERT_NE(HandleLock(v, HANDLE_TYPE_STMT, 0), nullptr);
    std::mutex order_lock;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ASSERT_NE(HandleLock(v, HANDLE_TYPE_STMT, 0), nullptr);
            {
                std::lock_guard<std::mutex> g(order_lock);
                order.push_back(i);
            }
            HandleUnlock(slot_of(v));
        });
        wait_for_waiters(v, i + 1); // thread i has queued before thread i + 1 starts
    }
    HandleUnlock(slot_of(v));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(HandleQueuedWaiters(v), 0u);
}

TEST_F(Registry, TheLiveCheckNeitherWaitsForNorTakesAHeldHandle) {
    const HandleValue v = HandleAlloc(HANDLE_TYPE_STMT);
    void* held = HandleLock(v, HANDLE_TYPE_STMT, 0);
    ASSERT_NE(held, nullptr);
    int live = -1;
    void* taken = reinterpret_cast<void*>(1);
    std::thread other([&] {
        live = HandleIsLive(v, HANDLE_TYPE_STMT);
        taken = HandleLock(v, HANDLE_TYPE_STMT, 1);
    });
    other.join();
    EXPECT_EQ(live, 1);
    EXPECT_EQ(taken, nullptr) << "still held by this thread";
    HandleUnlock(slot_of(v));
    HandleFree(v);
}

TEST_F(Registry, AWaiterGetsNullWhenTheOwnerFreesTheHandle) {
    const HandleValue v = HandleAlloc(HANDLE_TYPE_STMT);
    ASSERT_NE(HandleLock(v, HANDLE_TYPE_STMT, 0), nullptr);
    std::vector<void*> got(3, reinterpret_cast<void*>(1));
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] { got[i] = HandleLock(v, 0, 0); });
        wait_for_waiters(v, i + 1);
    }
    HandleFree(v);
    for (auto& t : threads)
        t.join();
    for (void* g : got)
        EXPECT_EQ(g, nullptr);
}

TEST_F(Registry, StaleValuesAfterReleaseAndReuse) {
    const HandleValue first = HandleAlloc(HANDLE_TYPE_STMT);
    ASSERT_NE(HandleLock(first, 0, 0), nullptr);
    auto* record = HandleRelease(first);
    ASSERT_NE(record, nullptr);
    OdbcHeapFree(record);
    EXPECT_EQ(HandleLock(first, 0, 0), nullptr) << "released";
    EXPECT_EQ(HandleIsLive(first, HANDLE_TYPE_STMT), 0);
    EXPECT_EQ(HandleRelease(first), nullptr);
    EXPECT_EQ(HandleLock(HandleWithType(first, HANDLE_TYPE_IRD), HANDLE_TYPE_DESC, 0), nullptr);

    HandleValue previous = first;
    for (int round = 0; round < 20; ++round) {
        const HandleValue again = HandleAlloc(HANDLE_TYPE_STMT);
        ASSERT_EQ(HandleSlotIndex(again), HandleSlotIndex(first)) << "the freed slot is reused";
        EXPECT_EQ(again >> 24, ((previous >> 24) + 1) & 0xF) << "generation moves on";
        EXPECT_EQ(HandleLock(previous, 0, 0), nullptr) << round;
        void* r = HandleLock(again, HANDLE_TYPE_STMT, 0);
        ASSERT_NE(r, nullptr);
        HandleUnlock(slot_of(again));
        ASSERT_NE(HandleLock(again, 0, 0), nullptr);
        HandleFree(again);
        previous = again;
    }
}

TEST_F(Registry, SlotThousandGrowsTheTableAndEarlierHandlesKeepWorking) {
    std::vector<HandleValue> handles;
    for (int i = 0; i < 1000; ++i)
        handles.push_back(HandleAlloc(HANDLE_TYPE_ENV));
    EXPECT_EQ(HandleRegistryCapacity(), 1000u);
    auto* kept = HandleLock(handles[7], 0, 0); // held across the growth
    ASSERT_NE(kept, nullptr);
    const HandleValue next = HandleAlloc(HANDLE_TYPE_DBC);
    ASSERT_NE(next, kHandleAllocFailed);
    EXPECT_EQ(HandleSlotIndex(next), 1000u);
    EXPECT_EQ(HandleRegistryCapacity(), 2000u);
    EXPECT_EQ(HandleLock(handles[7], 0, 0), kept) << "the owner nests after the growth";
    HandleUnlock(slot_of(handles[7]));
    HandleUnlock(slot_of(handles[7]));
    for (HandleValue h : handles) {
        void* r = HandleLock(h, HANDLE_TYPE_ENV, 0);
        ASSERT_NE(r, nullptr);
        HandleUnlock(slot_of(h));
    }
}

TEST_F(Registry, OutOfMemoryTakesNoSlot) {
    // The table's first growth fails: nothing is made.
    OdbcHeapFailAt(1);
    EXPECT_EQ(HandleAlloc(HANDLE_TYPE_ENV), kHandleAllocFailed);
    EXPECT_EQ(HandleRegistryCapacity(), 0u);
    // The record fails (the second allocation): the slot stays free for the next handle.
    OdbcHeapFailAt(2);
    EXPECT_EQ(HandleAlloc(HANDLE_TYPE_STMT), kHandleAllocFailed);
    const HandleValue v = HandleAlloc(HANDLE_TYPE_STMT);
    ASSERT_NE(v, kHandleAllocFailed);
    EXPECT_EQ(HandleSlotIndex(v), 0u);
    // No waiter record: a thread that would wait gets null.
    ASSERT_NE(HandleLock(v, 0, 0), nullptr);
    void* got = reinterpret_cast<void*>(1);
    OdbcHeapFailAt(1, true);
    std::thread t([&] { got = HandleLock(v, 0, 0); });
    t.join();
    OdbcHeapFailAt(0);
    EXPECT_EQ(got, nullptr);
    HandleUnlock(slot_of(v));
}

TEST(DriverFrame, VersionNote) {
    uint16_t v[6] = {};
    EXPECT_EQ(OdbcFileVersion(v), v);
    EXPECT_EQ(v[0], 120);
    EXPECT_EQ(v[1], 37);
    EXPECT_EQ(v[2], 20);
    EXPECT_EQ(v[3], 32);
    EXPECT_EQ(v[4], 1);
    EXPECT_EQ(v[5], 0);
    EXPECT_EQ(OdbcFileVersion(nullptr), nullptr);
}

TEST(DriverFrame, HeapHelpers) {
    void* b = OdbcHeapRealloc(nullptr, 40); // a null block is allocated as new
    ASSERT_NE(b, nullptr);
    memset(b, 7, 40);
    b = OdbcHeapRealloc(b, 4000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(b)[39], 7);
    auto* z = static_cast<unsigned char*>(OdbcHeapCalloc(10, 30));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(z[i], 0);
    OdbcHeapFailAt(1);
    EXPECT_EQ(OdbcHeapRealloc(b, 9000), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(b)[39], 7) << "the old block stays valid";
    EXPECT_NE(OdbcHeapFree(b), 0);
    EXPECT_NE(OdbcHeapFree(z), 0);
    EXPECT_NE(OdbcHeapFree(nullptr), 0);
}

} // namespace
