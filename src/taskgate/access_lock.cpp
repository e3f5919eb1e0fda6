// The AccessLock: a re-entrant lock over a futex-based mutex, and the switch that lets only
// chosen threads take it for a while.  Uncontended, taking or leaving it is one atomic
// operation and a few plain loads and stores, with no call out of the library, so taking it
// around every socket call is cheap.
#include "taskgate/taskgate_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "platform/last_error.h"

#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace taskgate {

constinit Gate g_gate;

void FutexLock::lock_contended(int seen) {
    // From here on the lock is marked as waited for, so its holder wakes somebody on leaving.
    if (seen != 2)
        seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr,
                0);
        seen = state_.exchange(2, std::memory_order_acquire);
    }
}

void FutexLock::wake_one() {
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

namespace {

void free_cell(void* p) {
    auto* cell = static_cast<Cell*>(p);
    if (cell->own)
        free_record(cell->own);
    Afree(cell);
}

// Library load: the gate event and the thread-local slot.  The mutex needs no making.
__attribute__((constructor)) void taskgate_load() {
    Gate& g = g_gate;
    zplat::Event* gate = make_event(true, true);
    if (!gate || !g.key.create(free_cell)) {
        SaveToLogFFrm(1, kTaskgateSource, 10, "%u", zplat::last_error());
        destroy_event(gate);
        return;
    }
    g.gate_event = gate;
    g.loaded = true;
}

} // namespace

Cell* thread_cell(bool make) {
    Gate& g = g_gate;
    auto* cell = static_cast<Cell*>(g.key.get());
    if (cell || !make)
        return cell;
    cell = static_cast<Cell*>(Amalloc(sizeof(Cell)));
    if (!cell) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    cell->record = nullptr;
    cell->own = nullptr;
    if (!g.key.set(cell)) {
        Afree(cell);
        return nullptr;
    }
    return cell;
}

void drop_thread_cell() {
    Gate& g = g_gate;
    void* cell = g.key.get();
    if (cell && g.key.set(nullptr))
        free_cell(cell);
}

int held_depth() {
    Gate& g = g_gate;
    return g.owner.load(std::memory_order_relaxed) == self_token() ? g.depth : 0;
}

} // namespace taskgate

using taskgate::g_gate;

void ImpWaitForAccess(void) noexcept {
    auto& g = g_gate;
    if (!g.loaded)
        return;
    std::uintptr_t self = taskgate::self_token();
    if (g.owner.load(std::memory_order_relaxed) == self) {
        ++g.depth;
        return;
    }
    for (;;) {
        g.mutex.lock();
        TaskgateSwitchFilter filter = g.filter.load(std::memory_order_relaxed);
        if (!filter || filter(zplat::current_thread_id()))
            break;
        // Shut out by a switch: wait for its end without spinning, then try again.
        g.mutex.unlock();
        g.gate_event->wait(zplat::kInfinite);
    }
    g.owner.store(self, std::memory_order_relaxed);
    g.depth = 1;
}

void ImpSignalAccess(void) noexcept {
    auto& g = g_gate;
    if (!g.loaded || g.owner.load(std::memory_order_relaxed) != taskgate::self_token())
        return;
    if (--g.depth == 0) {
        g.owner.store(0, std::memory_order_relaxed);
        g.mutex.unlock();
    }
}

int TaskgateSwitchToThreads(TaskgateSwitchFilter filter, int ms) noexcept {
    auto& g = g_gate;
    if (!g.loaded) {
        errno = ENOMEM;
        return 0;
    }
    int depth = taskgate::held_depth();
    if (depth != 1) {
        // Leaving a lock held more than once would not release it, and the threads the switch
        // is for could never take it.
        SaveToLogFFrm(1, kTaskgateSource, 20, "%d", depth);
        errno = depth == 0 ? EPERM : EDEADLK;
        return 0;
    }
    g.filter.store(filter, std::memory_order_relaxed);
    g.gate_event->reset();
    ImpSignalAccess();
    zplat::sleep_ms(ms > 0 ? static_cast<std::uint32_t>(ms) : 0);
    // Back in without asking the filter, which is about to go.
    g.mutex.lock();
    g.owner.store(taskgate::self_token(), std::memory_order_relaxed);
    g.depth = 1;
    g.filter.store(nullptr, std::memory_order_relaxed);
    return g.gate_event->set() ? 1 : 0;
}

void SetTaskgateMainFuncFilterFunc(TaskgateMainFuncFilter filter) noexcept {
    if (g_gate.loaded)
        g_gate.main_filter.store(filter);
}

int CheckWaitForAccess(void) noexcept {
    SaveToLogF(5, kTaskgateSource, 30);
    return 0;
}
