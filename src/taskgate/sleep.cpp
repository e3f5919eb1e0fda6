// The interruptible sleep.  The sleeper arms its wake state (0 -> 1) while it still holds the
// lock, then waits on its own auto-reset event without it; a waker moves the state 1 -> 2 and
// sets the event.  The sleeper clears the state when its wait ends; when the wait timed out
// but the state says a waker got in first, that waker's signal is on its way and is consumed
// here, so that it cannot end the next sleep.
#include "taskgate/taskgate_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/interlocked.h"
#include "platform/last_error.h"

#include <cerrno>

namespace taskgate {

SleepSeam g_after_sleep_wait = nullptr;

namespace {

// How long a sleeper waits for the signal of a waker that changed its state just before the
// time-out.
constexpr std::uint32_t kPendingSignalWaitMs = 30000;

// The record that sleeps of the calling thread use: its own record when MStartThread started
// it, else one its cell keeps for it.
TaskgateRecord* sleeper_record(bool make) {
    Cell* cell = thread_cell(make);
    if (!cell)
        return nullptr;
    if (cell->record)
        return cell->record;
    if (!cell->own && make) {
        auto* own = static_cast<TaskgateRecord*>(Amalloc(sizeof(TaskgateRecord)));
        if (!own) {
            zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
            return nullptr;
        }
        *own = TaskgateRecord{zplat::current_thread_id(), 1, nullptr, 0, nullptr, 0, 0};
        cell->own = own;
    }
    return cell->own;
}

std::uint32_t code(zplat::WaitResult r) { return static_cast<std::uint32_t>(r); }

} // namespace

} // namespace taskgate

uint8_t* TaskgateSignalAccessSleep_A(uint8_t* state) noexcept {
    if (!taskgate::g_gate.loaded) {
        *state = 255;
        return state;
    }
    TaskgateRecord* record = taskgate::sleeper_record(true);
    if (record && !record->wake_event)
        record->wake_event = taskgate::make_event(false, false);
    if (!record || !record->wake_event) {
        SaveToLogFFrm(5, kTaskgateSource, 50, "%u", zplat::last_error());
        ImpSignalAccess();
        *state = 255;
        return state;
    }
    *state = LockedCmpXchgByte(&record->wake_state, 1, 0);
    ImpSignalAccess();
    return state;
}

void TaskgateSignalAccessSleep_B(uint32_t timeout_ms, uint8_t* state) noexcept {
    if (!taskgate::g_gate.loaded)
        return;
    if (*state != 0) {
        SaveToLogFFrm(5, kTaskgateSource, 51, "%d", *state);
        return;
    }
    TaskgateRecord* record = taskgate::sleeper_record(false);
    if (!record || !record->wake_event)
        return;
    zplat::WaitResult result = record->wake_event->wait(timeout_ms);
    if (taskgate::g_after_sleep_wait)
        taskgate::g_after_sleep_wait(result);
    std::uint8_t old = LockedXchgByte(&record->wake_state, 0);
    switch (result) {
    case zplat::WaitResult::signaled:
        if (old != 2)
            SaveToLogFFrm(5, kTaskgateSource, 52, "%d", old);
        break;
    case zplat::WaitResult::timeout:
        if (old == 2) {
            zplat::WaitResult late = record->wake_event->wait(taskgate::kPendingSignalWaitMs);
            if (late != zplat::WaitResult::signaled)
                SaveToLogFFrm(5, kTaskgateSource, 54, "%u %u", taskgate::code(late),
                              zplat::last_error());
        }
        break;
    case zplat::WaitResult::abandoned: // only mutexes are abandoned, never an event
    case zplat::WaitResult::failed:
        SaveToLogFFrm(5, kTaskgateSource, 53, "%u %u %d", taskgate::code(result),
                      zplat::last_error(), old);
        break;
    }
}

void TaskgateWakeUp(TaskgateId id) noexcept {
    if (!id || !taskgate::g_gate.loaded)
        return;
    std::uint8_t old = LockedCmpXchgByte(&id->wake_state, 2, 1);
    if (old == 1) {
        if (!id->wake_event->set())
            SaveToLogFFrm(5, kTaskgateSource, 55, "%p %u", static_cast<void*>(id->wake_event),
                          zplat::last_error());
    } else if (old != 0 && old != 2) {
        SaveToLogFFrm(5, kTaskgateSource, 56, "%d", old);
    }
}
