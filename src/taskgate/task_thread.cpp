// Threads that run under the AccessLock and the records their holders keep of them.  Every
// field of a record but the wake state is read and changed under the lock.
#include "taskgate/taskgate_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/interlocked.h"
#include "platform/last_error.h"

#include <cerrno>
#include <new>

namespace taskgate {

zplat::Event* make_event(bool manual_reset, bool initially_set) {
    void* block = Amalloc(sizeof(zplat::Event));
    if (!block) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    return new (block) zplat::Event(manual_reset, initially_set);
}

void destroy_event(zplat::Event* event) {
    if (event) {
        event->~Event();
        Afree(event);
    }
}

void free_record(TaskgateRecord* record) {
    destroy_event(record->wake_event);
    Afree(record);
}

namespace {

void thread_body(void* p) {
    auto* record = static_cast<TaskgateRecord*>(p);
    Cell* cell = thread_cell(true);
    if (cell)
        cell->record = record;
    else
        SaveToLogFFrm(1, kTaskgateSource, 41, "%u", zplat::last_error());

    ImpWaitForAccess();
    record->running = 1;
    TaskgateMainFuncFilter main_filter = g_gate.main_filter.load();
    if (main_filter)
        main_filter(record->entry, record->arg);
    else
        record->entry(record->arg);

    --record->usage;
    // The thread's cell goes before the record says the thread has ended, not at the thread's
    // exit: whoever waits for the end (a test's check of the heap among them) finds nothing of
    // the thread left behind.
    if (cell)
        cell->record = nullptr;
    drop_thread_cell();
    record->running = 0;
    std::uint8_t state = LockedXchgByte(&record->wake_state, 0);
    if (state != 0)
        SaveToLogFFrm(5, kTaskgateSource, 43, "%d", state);
    destroy_event(record->wake_event);
    record->wake_event = nullptr;
    if (record->usage == 0)
        free_record(record);
    ImpSignalAccess();
}

} // namespace

} // namespace taskgate

int MStartThread(TaskgateEntry entry, uint32_t stack_size, uint64_t arg, TaskgateId* out) noexcept {
    if (!out)
        return 1;
    *out = nullptr;
    if (!taskgate::g_gate.loaded)
        return 1;
    auto* record = static_cast<TaskgateRecord*>(Amalloc(sizeof(TaskgateRecord)));
    if (!record)
        return 1;
    record->native_id = 0;
    record->usage = 0;
    record->entry = entry;
    record->arg = arg;
    record->wake_event = nullptr;
    record->running = 0;
    record->wake_state = 0;

    // The new thread takes the lock before it looks at its record, so holding it here keeps
    // the thread from running until the record is complete.  A caller that forgot to hold it
    // is given it for the call rather than racing its thread.
    ImpWaitForAccess();
    std::uint32_t native_id = 0;
    bool started = zplat::start_thread(taskgate::thread_body, record, stack_size, &native_id);
    if (!started) {
        SaveToLogFFrm(0, kTaskgateSource, 40, "%u", zplat::last_error());
        taskgate::free_record(record);
        ImpSignalAccess();
        return 1;
    }
    record->native_id = native_id;
    record->running = 1;
    record->usage = 2;
    *out = record;
    ImpSignalAccess();
    return 0;
}

void TaskgateIdFree(TaskgateId* id) noexcept {
    if (!id || !*id)
        return;
    TaskgateRecord* record = *id;
    *id = nullptr;
    if (--record->usage == 0)
        taskgate::free_record(record);
}

TaskgateId TaskgateIdIncUsage(TaskgateId id) noexcept {
    if (!id) {
        SaveToLogF(5, kTaskgateSource, 42);
        return nullptr;
    }
    ++id->usage;
    return id;
}

int TaskgateIdIsRunning(TaskgateId id) noexcept { return id && id->running; }

int TaskgateIsCurrent(TaskgateId id) noexcept {
    return !id || id->native_id == zplat::current_thread_id();
}

int TaskgateIsEqualToNativeId(TaskgateId id, uint32_t native_id) noexcept {
    return id && id->running && id->native_id == native_id;
}

int TaskgateWaitIfNotCurrent(TaskgateId id, int seconds) noexcept {
    if (!id || id->native_id == zplat::current_thread_id())
        return 0;
    const std::int64_t limit = static_cast<std::int64_t>(seconds) * 1000;
    std::int64_t waited = 0;
    while (id->running) {
        // Only the sleeps count against the limit, not the waits for the lock.
        if (waited >= limit)
            return 0;
        ImpSignalAccess();
        zplat::sleep_ms(10);
        waited += 10;
        ImpWaitForAccess();
    }
    return 1;
}
