#include "platform/owned_mutex.h"

#include "platform/last_error.h"

#include <cerrno>
#include <ctime>
#include <new>

namespace zplat {

// A recursive and robust pthread mutex gives both properties at once: the kernel counts the
// owner's nested locks and marks the mutex when its owner thread exits holding it
// (EOWNERDEAD on the next lock).
bool OwnedMutex::init() {
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0)
        rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0)
        rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0)
        rc = pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        set_last_error_from_errno(rc);
        return false;
    }
    ready_ = true;
    return true;
}

OwnedMutex::~OwnedMutex() {
    if (ready_)
        pthread_mutex_destroy(&mutex_);
}

WaitResult OwnedMutex::wait(std::uint32_t timeout_ms) {
    int rc;
    if (timeout_ms == kInfinite) {
        rc = pthread_mutex_lock(&mutex_);
    } else if (timeout_ms == 0) {
        rc = pthread_mutex_trylock(&mutex_);
    } else {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += timeout_ms / 1000;
        until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        rc = pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &until);
    }
    switch (rc) {
    case 0:
        return WaitResult::signaled;
    case EOWNERDEAD:
        // The lock is ours with a count of one; marking it consistent keeps it usable after
        // this owner lets go.
        pthread_mutex_consistent(&mutex_);
        return WaitResult::abandoned;
    case EBUSY:
    case ETIMEDOUT:
        return WaitResult::timeout;
    default:
        set_last_error_from_errno(rc);
        return WaitResult::failed;
    }
}

bool OwnedMutex::release() {
    int rc = pthread_mutex_unlock(&mutex_);
    if (rc != 0) {
        if (rc == EPERM)
            set_error(kErrorNotOwner, EPERM);
        else
            set_last_error_from_errno(rc);
        return false;
    }
    return true;
}

OwnedMutex* owned_mutex_create() noexcept {
    auto* m = new (std::nothrow) OwnedMutex;
    if (!m) {
        set_error(kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    if (!m->init()) {
        delete m;
        return nullptr;
    }
    set_last_error(kErrorSuccess);
    return m;
}

void owned_mutex_close(OwnedMutex* m) noexcept { delete m; }

} // namespace zplat
