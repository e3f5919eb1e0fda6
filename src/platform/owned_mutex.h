// Mutexes owned by one thread at a time, as the protocol layer's level mutex needs them:
// re-entrant for the owner (each successful wait is counted and each release undoes one), and
// released only by the owner.  When the owner thread ends while holding the mutex, the mutex is
// abandoned: the next wait takes it and reports WaitResult::abandoned instead of blocking for
// ever, and that thread then owns it with a count of one.
//
// Time-outs run on the monotonic clock.  A mutex handed from one library of the suite to another
// is passed as a pointer to this object: the platform layer is one library per process, so the
// object is the same whichever library made it.
#pragma once

#include "platform/event.h"

#include <pthread.h>

#include <cstdint>

namespace zplat {

class OwnedMutex {
  public:
    // Use owned_mutex_create: the constructor cannot report a failed initialisation.
    OwnedMutex() = default;
    ~OwnedMutex();
    OwnedMutex(const OwnedMutex&) = delete;
    OwnedMutex& operator=(const OwnedMutex&) = delete;

    [[nodiscard]] bool init();
    // Takes the mutex, waiting up to `timeout_ms` (kInfinite: no limit; 0: only tests).  The
    // owner's own waits never block.
    WaitResult wait(std::uint32_t timeout_ms);
    // Undoes one successful wait of the calling thread; fails with kErrorNotOwner (errno EPERM)
    // when the calling thread does not own the mutex.
    bool release();

  private:
    pthread_mutex_t mutex_{};
    bool ready_ = false;
};

// A new, unowned mutex, or nullptr with the last error set.  A successful creation leaves the
// thread's last error at 0.
OwnedMutex* owned_mutex_create() noexcept;
void owned_mutex_close(OwnedMutex* m) noexcept;

} // namespace zplat
