// Events as the system's thread code expects them: a flag that one thread sets and others wait
// for, either manual-reset (it stays set and releases every waiter until it is reset) or
// auto-reset (one waiter consumes it, and a set with nobody waiting stays pending for the next
// wait).  Time-outs run on the monotonic clock, so a change of the wall clock neither shortens
// nor stretches a wait.
//
// Code that keeps an event in an int (as the system's records do) takes a small handle from
// event_create instead of an Event pointer; handles are 1 and up, never 0 or negative.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace zplat {

// The infinite time-out of the waits.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// How a wait ended, numbered as the system's wait calls report it in log records.
enum class WaitResult : std::uint32_t {
    signaled = 0,
    // The wait took a mutex whose owner thread ended while holding it.
    abandoned = 0x80,
    timeout = 258,
    failed = 0xFFFFFFFF,
};

class Event {
  public:
    Event(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // The event may be destroyed as soon as a waiter it released has returned: set() touches
    // nothing of it once that waiter can run.
    bool set();
    bool reset();
    // Waits until the event is set or `timeout_ms` (kInfinite: no limit) has passed.  An
    // auto-reset event is consumed by the wait it ends.
    WaitResult wait(std::uint32_t timeout_ms);

    // A waker is called on every set(), under the event's lock (so it must not call back into
    // the event), until it is removed.  A wait that serves several sources in one poll (the
    // window layer's wait on descriptors, events and input) registers one to be woken; it then
    // takes the event with wait(0), which consumes an auto-reset event as any wait does.
    using Waker = void (*)(void* user);
    [[nodiscard]] bool add_waker(Waker waker, void* user);
    void remove_waker(Waker waker, void* user);

  private:
    std::mutex mutex_;
    std::condition_variable cond_;
    const bool manual_;
    bool set_;
    std::vector<std::pair<Waker, void*>> wakers_;
};

// The handle forms.  An unknown or closed handle fails with kErrorInvalidHandle (errno EBADF);
// waits on it give WaitResult::failed.  A handle closed while another thread waits on it stays
// valid for that wait.
[[nodiscard]] int event_create(bool manual_reset, bool initially_set); // -1 on failure
bool event_set(int handle);
bool event_reset(int handle);
WaitResult event_wait(int handle, std::uint32_t timeout_ms);
bool event_close(int handle);
// The event of an open handle, for a caller that needs the object itself (the protocol layer
// signals it): it lives at least while the handle stays open.  nullptr for an unknown or closed
// handle.
Event* event_object(int handle);

} // namespace zplat
