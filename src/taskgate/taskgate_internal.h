// The state shared by taskgate's modules: the AccessLock, the thread records and the
// thread-local cells that lead from a thread to its record.
#pragma once

#include "taskgate/taskgate.h"

#include "platform/event.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>

// Every log record of the library names this source module.
inline constexpr char kTaskgateSource[] = "s/thread";

struct TaskgateRecord {
    std::uint32_t native_id;
    std::int32_t usage; // holders; freed at 0
    TaskgateEntry entry;
    std::uint64_t arg;
    zplat::Event* wake_event; // auto-reset, made by the first sleep, closed at the thread's end
    std::uint8_t running;
    // 0 not sleeping, 1 sleeping, 2 woken.  Changed only atomically: the waker and the sleeper
    // touch it without the lock.
    volatile std::uint8_t wake_state;
};

namespace taskgate {

// What a thread reaches through its thread-local slot.
struct Cell {
    TaskgateRecord* record; // the record of a thread started by MStartThread, else NULL
    TaskgateRecord* own;    // a record of the cell's own, for sleeps of other threads
};

// A mutex that costs one atomic operation to take and one to leave when nobody waits, and
// sleeps in the kernel otherwise.  0 free, 1 taken, 2 taken and maybe waited for.
class FutexLock {
  public:
    void lock() {
        int seen = 0;
        if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire))
            lock_contended(seen);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2)
            wake_one();
    }

  private:
    void lock_contended(int seen);
    void wake_one();
    std::atomic<int> state_{0};
};

// The calling thread's token: unique among the running threads, and read without a call.
inline std::uintptr_t self_token() {
    return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
}

struct Gate {
    FutexLock mutex;
    // The owner's token and its nesting depth; other threads read the owner only to learn that
    // it is not them.
    std::atomic<std::uintptr_t> owner{0};
    int depth = 0;
    // Changed only with `mutex` held.
    std::atomic<TaskgateSwitchFilter> filter{nullptr};
    std::atomic<TaskgateMainFuncFilter> main_filter{nullptr};
    zplat::Event* gate_event = nullptr; // manual-reset; reset while a switch is in force
    zplat::ThreadKey key;
    bool loaded = false;
};

extern constinit Gate g_gate;

// The calling thread's cell, made when `make` and missing; NULL when it cannot be had (with
// the last error set).
Cell* thread_cell(bool make);
// Frees the calling thread's cell now rather than at the thread's exit; nothing without one.
void drop_thread_cell();
// Frees a record and its wake event.
void free_record(TaskgateRecord* record);

// Events in suite-heap blocks, like the records that point to them.  NULL when there is no
// memory (last error set).
zplat::Event* make_event(bool manual_reset, bool initially_set);
void destroy_event(zplat::Event* event); // NULL is ignored

// How many times the calling thread holds the AccessLock.
int held_depth();

// Test seam: called by TaskgateSignalAccessSleep_B between the end of its wait and its look at
// the wake state, with the way the wait ended.
using SleepSeam = void (*)(zplat::WaitResult result);
extern SleepSeam g_after_sleep_wait;

} // namespace taskgate
