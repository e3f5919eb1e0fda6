#include "platform/event.h"

#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

using zplat::Event;
using zplat::WaitResult;

TEST(Event, AutoResetKeepsOneSetForOneWait) {
    Event e(false, false);
    EXPECT_EQ(e.wait(0), WaitResult::timeout);
    e.set();
    e.set(); // not counted twice
    EXPECT_EQ(e.wait(0), WaitResult::signaled);
    EXPECT_EQ(e.wait(10), WaitResult::timeout);

    Event initially(false, true);
    EXPECT_EQ(initially.wait(0), WaitResult::signaled);
    EXPECT_EQ(initially.wait(0), WaitResult::timeout);
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
    Event e(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (e.wait(zplat::kInfinite) == WaitResult::signaled)
                ++released;
        });
    e.set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(e.wait(0), WaitResult::signaled); // still set
    e.reset();
    EXPECT_EQ(e.wait(0), WaitResult::timeout);
}

TEST(Event, SetWakesAWaiterOnAnotherThread) {
    Event e(false, false);
    std::thread waiter([&] { EXPECT_EQ(e.wait(zplat::kInfinite), WaitResult::signaled); });
    e.set();
    waiter.join();
    EXPECT_EQ(e.wait(0), WaitResult::timeout); // consumed by the waiter
}

TEST(EventHandle, HandlesAreSmallReusedAndCheckedOnUse) {
    int a = zplat::event_create(false, false);
    int b = zplat::event_create(true, true);
    ASSERT_GE(a, 1);
    ASSERT_GE(b, 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(zplat::event_wait(b, 0), WaitResult::signaled);
    EXPECT_EQ(zplat::event_wait(b, 0), WaitResult::signaled);
    EXPECT_TRUE(zplat::event_reset(b));
    EXPECT_EQ(zplat::event_wait(b, 0), WaitResult::timeout);
    EXPECT_TRUE(zplat::event_set(a));
    EXPECT_EQ(zplat::event_wait(a, 0), WaitResult::signaled);
    EXPECT_EQ(zplat::event_wait(a, 0), WaitResult::timeout);

    EXPECT_TRUE(zplat::event_close(a));
    for (int bad : {a, 0, -1, 1 << 20}) {
        errno = 0;
        EXPECT_FALSE(zplat::event_set(bad)) << bad;
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidHandle);
        EXPECT_EQ(zplat::event_wait(bad, 0), WaitResult::failed);
        EXPECT_FALSE(zplat::event_close(bad));
    }
    int again = zplat::event_create(false, true);
    EXPECT_EQ(again, a); // the freed slot, not a new one
    EXPECT_EQ(zplat::event_wait(again, 0), WaitResult::signaled);
    EXPECT_TRUE(zplat::event_close(again));
    EXPECT_TRUE(zplat::event_close(b));
}

} // namespace

TEST(Event, WakersAreCalledOnEverySetUntilRemoved) {
    zplat::Event e(false, false);
    int calls = 0;
    auto waker = [](void* user) { ++*static_cast<int*>(user); };
    ASSERT_TRUE(e.add_waker(waker, &calls));
    e.set();
    e.set();
    EXPECT_EQ(calls, 2);
    // The waker only tells; the event is still there for the wait that takes it.
    EXPECT_EQ(e.wait(0), zplat::WaitResult::signaled);
    EXPECT_EQ(e.wait(0), zplat::WaitResult::timeout);
    e.remove_waker(waker, &calls);
    e.set();
    EXPECT_EQ(calls, 2);
}
