// Counting semaphores of one process, as the protocol layer's queues use them: a count between
// zero and a maximum fixed at creation, waits that take one count, and releases that add
// counts and wake as many waiters.  A release that would pass the maximum is refused as a
// whole and leaves the count as it was.
//
// Time-outs run on the monotonic clock.  A semaphore handed from one library of the suite to
// another is passed as a pointer to this object: the platform layer is one library per process,
// so the object is the same whichever library made it.
#pragma once

#include "platform/event.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zplat {

class Semaphore {
  public:
    // `initial` must lie between 0 and `maximum`, and `maximum` must be at least 1; the
    // creation helper below checks this.
    Semaphore(std::int32_t initial, std::int32_t maximum) : count_(initial), maximum_(maximum) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one count, waiting up to `timeout_ms` for one (kInfinite: no limit; 0: only tests).
    WaitResult wait(std::uint32_t timeout_ms);
    // Adds `n` counts (n >= 1) and wakes up to n waiters.  Fails with kErrorTooManyPosts
    // (errno EOVERFLOW) when the count would pass the maximum, and with kErrorInvalidParameter
    // for n < 1; the count is then unchanged.  `previous` receives the count before the release.
    bool release(std::int32_t n = 1, std::int32_t* previous = nullptr);

    std::int32_t maximum() const { return maximum_; }

  private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::int32_t count_;
    const std::int32_t maximum_;
};

// A new semaphore, or nullptr with the last error set (kErrorInvalidParameter for counts out of
// range, kErrorNotEnoughMemory).  A successful creation leaves the thread's last error at 0, so
// a caller that reads it after a success sees nothing stale.
Semaphore* semaphore_create(std::int32_t initial, std::int32_t maximum) noexcept;
void semaphore_close(Semaphore* s) noexcept;

} // namespace zplat
