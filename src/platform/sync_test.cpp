#include "platform/semaphore.h"

#include "platform/last_error.h"
#include "platform/owned_mutex.h"
#include "platform/tick_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using zplat::kInfinite;
using zplat::OwnedMutex;
using zplat::Semaphore;
using zplat::WaitResult;

struct SemaphoreDeleter {
    void operator()(Semaphore* s) const { zplat::semaphore_close(s); }
};
using SemaphorePtr = std::unique_ptr<Semaphore, SemaphoreDeleter>;
struct MutexDeleter {
    void operator()(OwnedMutex* m) const { zplat::owned_mutex_close(m); }
};
using MutexPtr = std::unique_ptr<OwnedMutex, MutexDeleter>;

// Waits (bounded) until `pred` holds.
template <class Pred> bool eventually(Pred pred) {
    for (int i = 0; i < 12000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

TEST(Semaphore, CreationChecksCountsAndClearsTheLastError) {
    zplat::set_last_error(zplat::kErrorAccessDenied);
    SemaphorePtr ok(zplat::semaphore_create(0, 3));
    ASSERT_TRUE(ok);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorSuccess);

    for (auto [initial, maximum] : {std::pair{-1, 3}, {4, 3}, {0, 0}}) {
        errno = 0;
        EXPECT_EQ(zplat::semaphore_create(initial, maximum), nullptr) << initial << "/" << maximum;
        EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidParameter);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(Semaphore, InfiniteWaitIsReleasedByAnotherThread) {
    SemaphorePtr s(zplat::semaphore_create(0, 1));
    ASSERT_TRUE(s);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_EQ(s->wait(kInfinite), WaitResult::signaled);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    std::int32_t previous = -1;
    EXPECT_TRUE(s->release(1, &previous));
    EXPECT_EQ(previous, 0);
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(s->wait(0), WaitResult::timeout);
}

TEST(Semaphore, ReleaseOfTwoFreesTwoWaitersAndNoMore) {
    SemaphorePtr s(zplat::semaphore_create(0, 5));
    ASSERT_TRUE(s);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (s->wait(120000) == WaitResult::signaled)
                ++through;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(s->release(2));
    EXPECT_TRUE(eventually([&] { return through.load() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(through.load(), 2); // the third still waits
    ASSERT_TRUE(s->release(1));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(through.load(), 3);
}

TEST(Semaphore, ReleasePastTheMaximumIsRefusedAndChangesNothing) {
    SemaphorePtr s(zplat::semaphore_create(0, 2));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->release(1));
    errno = 0;
    std::int32_t previous = -1;
    EXPECT_FALSE(s->release(2, &previous));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorTooManyPosts);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(previous, -1);
    EXPECT_FALSE(s->release(0));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidParameter);
    // Still exactly one count.
    EXPECT_EQ(s->wait(0), WaitResult::signaled);
    EXPECT_EQ(s->wait(0), WaitResult::timeout);

    SemaphorePtr full(zplat::semaphore_create(3, 3));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->release(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(full->wait(0), WaitResult::signaled);
    EXPECT_EQ(full->wait(0), WaitResult::timeout);
}

TEST(Semaphore, TimedWaitOnAnEmptySemaphoreReportsTimeout) {
    SemaphorePtr s(zplat::semaphore_create(0, 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wait(30), WaitResult::timeout);
    EXPECT_EQ(s->wait(0), WaitResult::timeout);
}

TEST(OwnedMutex, OwnerWaitsNeverBlockAndOthersCannotRelease) {
    MutexPtr m(zplat::owned_mutex_create());
    ASSERT_TRUE(m);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorSuccess);
    EXPECT_EQ(m->wait(kInfinite), WaitResult::signaled);
    EXPECT_EQ(m->wait(0), WaitResult::signaled);
    EXPECT_EQ(m->wait(kInfinite), WaitResult::signaled);

    std::thread other([&] {
        errno = 0;
        EXPECT_FALSE(m->release());
        EXPECT_EQ(zplat::last_error(), zplat::kErrorNotOwner);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(m->wait(20), WaitResult::timeout);
    });
    other.join();

    // Three waits, three releases; then nobody owns it.
    EXPECT_TRUE(m->release());
    EXPECT_TRUE(m->release());
    EXPECT_TRUE(m->release());
    EXPECT_FALSE(m->release());
    EXPECT_EQ(zplat::last_error(), zplat::kErrorNotOwner);
    std::thread taker([&] {
        EXPECT_EQ(m->wait(0), WaitResult::signaled);
        EXPECT_TRUE(m->release());
    });
    taker.join();
}

TEST(OwnedMutex, OwnerThreadEndingWhileHoldingItAbandonsIt) {
    MutexPtr m(zplat::owned_mutex_create());
    ASSERT_TRUE(m);
    std::atomic<bool> holding{false};
    // The first owner takes the mutex twice and returns from its entry function: a real
    // thread end with the mutex held.
    std::thread owner([&] {
        ASSERT_EQ(m->wait(kInfinite), WaitResult::signaled);
        ASSERT_EQ(m->wait(kInfinite), WaitResult::signaled);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    std::thread waiter([&] {
        ASSERT_TRUE(eventually([&] { return holding.load(); }));
        EXPECT_EQ(m->wait(120000), WaitResult::abandoned);
        // The new owner holds it with a count of one and may nest again.
        EXPECT_EQ(m->wait(kInfinite), WaitResult::signaled);
        EXPECT_TRUE(m->release());
        EXPECT_TRUE(m->release());
        EXPECT_FALSE(m->release());
    });
    owner.join();
    waiter.join();
    // Usable again by anyone, with no abandonment left over.
    EXPECT_EQ(m->wait(0), WaitResult::signaled);
    EXPECT_TRUE(m->release());
}

TEST(TickCount, GrowsAtLeastByASleep) {
    std::uint32_t before = zplat::tick_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::uint32_t after = zplat::tick_count();
    EXPECT_GE(static_cast<std::uint32_t>(after - before), 60u);
}

} // namespace
