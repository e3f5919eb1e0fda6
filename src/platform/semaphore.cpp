#include "platform/semaphore.h"

#include "platform/last_error.h"

#include <cerrno>
#include <chrono>
#include <new>

namespace zplat {

WaitResult Semaphore::wait(std::uint32_t timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    auto available = [this] { return count_ > 0; };
    if (timeout_ms == kInfinite) {
        cond_.wait(hold, available);
    } else if (timeout_ms == 0) {
        // Only a test: a wait on a deadline already passed still enters the kernel, and the
        // mutex it takes back is marked contended, so its release enters it again.
        if (!available())
            return WaitResult::timeout;
    } else {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!cond_.wait_until(hold, until, available))
            return WaitResult::timeout;
    }
    --count_;
    return WaitResult::signaled;
}

bool Semaphore::release(std::int32_t n, std::int32_t* previous) {
    if (n < 1) {
        set_error(kErrorInvalidParameter, EINVAL);
        return false;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (count_ > maximum_ - n) {
        set_error(kErrorTooManyPosts, EOVERFLOW);
        return false;
    }
    if (previous)
        *previous = count_;
    count_ += n;
    // Notified under the mutex, so a waiter that returns and destroys the semaphore cannot do
    // so before this call has let go of it.
    if (n == 1)
        cond_.notify_one();
    else
        cond_.notify_all();
    return true;
}

Semaphore* semaphore_create(std::int32_t initial, std::int32_t maximum) noexcept {
    if (maximum < 1 || initial < 0 || initial > maximum) {
        set_error(kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    auto* s = new (std::nothrow) Semaphore(initial, maximum);
    if (!s) {
        set_error(kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    set_last_error(kErrorSuccess);
    return s;
}

void semaphore_close(Semaphore* s) noexcept { delete s; }

} // namespace zplat
