#include "platform/event.h"

#include "platform/last_error.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

namespace zplat {

bool Event::set() {
    // Notified under the mutex: a waiter cannot return, and so cannot destroy the event,
    // before this call has let go of it.
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    if (manual_)
        cond_.notify_all();
    else
        cond_.notify_one();
    for (const auto& w : wakers_)
        w.first(w.second);
    return true;
}

bool Event::add_waker(Waker waker, void* user) {
    try {
        std::lock_guard<std::mutex> hold(mutex_);
        wakers_.emplace_back(waker, user);
        return true;
    } catch (const std::bad_alloc&) {
        set_error(kErrorNotEnoughMemory, ENOMEM);
        return false;
    }
}

void Event::remove_waker(Waker waker, void* user) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = wakers_.begin(); it != wakers_.end(); ++it) {
        if (it->first == waker && it->second == user) {
            wakers_.erase(it);
            return;
        }
    }
}

bool Event::reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = false;
    return true;
}

WaitResult Event::wait(std::uint32_t timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (timeout_ms == kInfinite) {
        cond_.wait(hold, [this] { return set_; });
    } else if (timeout_ms == 0) {
        // Only a test, without the kernel call a wait on a passed deadline makes.
        if (!set_)
            return WaitResult::timeout;
    } else {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!cond_.wait_until(hold, until, [this] { return set_; }))
            return WaitResult::timeout;
    }
    if (!manual_)
        set_ = false;
    return WaitResult::signaled;
}

namespace {

// Slot i holds handle i + 1.  Closed slots are reused lowest first, so handles stay small.
struct HandleTable {
    std::mutex mutex;
    std::vector<std::shared_ptr<Event>> slots;
};

HandleTable& table() {
    // Never destroyed: threads may still use their events while the process exits.
    static HandleTable* t = new HandleTable;
    return *t;
}

std::shared_ptr<Event> lookup(int handle) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    if (handle >= 1 && static_cast<std::size_t>(handle) <= t.slots.size() && t.slots[handle - 1])
        return t.slots[handle - 1];
    set_error(kErrorInvalidHandle, EBADF);
    return nullptr;
}

} // namespace

int event_create(bool manual_reset, bool initially_set) {
    try {
        auto e = std::make_shared<Event>(manual_reset, initially_set);
        HandleTable& t = table();
        std::lock_guard<std::mutex> hold(t.mutex);
        for (std::size_t i = 0; i < t.slots.size(); ++i) {
            if (!t.slots[i]) {
                t.slots[i] = std::move(e);
                return static_cast<int>(i + 1);
            }
        }
        t.slots.push_back(std::move(e));
        return static_cast<int>(t.slots.size());
    } catch (const std::bad_alloc&) {
        set_error(kErrorNotEnoughMemory, ENOMEM);
        return -1;
    }
}

bool event_set(int handle) {
    auto e = lookup(handle);
    return e && e->set();
}

bool event_reset(int handle) {
    auto e = lookup(handle);
    return e && e->reset();
}

WaitResult event_wait(int handle, std::uint32_t timeout_ms) {
    auto e = lookup(handle);
    return e ? e->wait(timeout_ms) : WaitResult::failed;
}

Event* event_object(int handle) {
    // The table keeps its reference until the handle is closed.
    return lookup(handle).get();
}

bool event_close(int handle) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    if (handle < 1 || static_cast<std::size_t>(handle) > t.slots.size() || !t.slots[handle - 1]) {
        set_error(kErrorInvalidHandle, EBADF);
        return false;
    }
    t.slots[handle - 1].reset();
    return true;
}

} // namespace zplat
