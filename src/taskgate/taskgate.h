/* taskgate: one process-wide lock, the AccessLock, and threads that run only while they hold
 * it.
 *
 * A thread started with MStartThread takes the AccessLock before its entry function runs and
 * gives it back when the entry function returns, so the code of all such threads, and of every
 * other thread that takes the lock with ImpWaitForAccess, runs one at a time.  A thread about
 * to block leaves the lock with ImpSignalAccess and takes it again afterwards.  The lock is
 * re-entrant: every ImpWaitForAccess is matched by one ImpSignalAccess.
 *
 * "Holds the lock" below means the caller must own the AccessLock when it calls.
 *
 * When the library cannot set itself up at load (no thread-local slot, no memory), the
 * failure is logged; calls that return a status then fail and the others do nothing. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* The record of a thread started by MStartThread, shared by the thread and its holders. */
typedef struct TaskgateRecord* TaskgateId;

/* A thread's entry function: its argument in, its exit code out. */
typedef uint32_t (*TaskgateEntry)(uint64_t arg);
/* Called in place of every later-starting thread's entry function, with that function and
 * its argument; returns the exit code. */
typedef uint32_t (*TaskgateMainFuncFilter)(TaskgateEntry entry, uint64_t arg);
/* While a switch is in force: nonzero when the thread of this native id may take the lock. */
typedef int (*TaskgateSwitchFilter)(uint32_t native_id);

/* The wait of TaskgateSignalAccessSleep_B without a time limit. */
#define TASKGATE_INFINITE 0xFFFFFFFFu

ZORVA_BEGIN_DECLS

/* Starts a thread running entry(arg) under the AccessLock, with a stack of stack_size bytes
 * (0: the system's default; never below 256 KiB).  0 with the new record in *out (two uses:
 * the thread's and the caller's; running from now until the entry function has returned), or
 * 1 with *out NULL.  Holds the lock (a caller that does not is given it for the call). */
ZORVA_API int MStartThread(TaskgateEntry entry, uint32_t stack_size, uint64_t arg,
                           TaskgateId* out) ZORVA_NOEXCEPT;
/* Drops the caller's use of *id and sets *id to NULL; the record is freed with its last use.
 * Nothing for a NULL pointer or record.  Holds the lock. */
ZORVA_API void TaskgateIdFree(TaskgateId* id) ZORVA_NOEXCEPT;
/* One use more; returns the record.  A NULL record is logged and gives NULL.  Holds the lock. */
ZORVA_API TaskgateId TaskgateIdIncUsage(TaskgateId id) ZORVA_NOEXCEPT;
/* Nonzero while the record's thread has not yet returned from its entry function. */
ZORVA_API int TaskgateIdIsRunning(TaskgateId id) ZORVA_NOEXCEPT;
/* Nonzero for a NULL record or the calling thread's own record. */
ZORVA_API int TaskgateIsCurrent(TaskgateId id) ZORVA_NOEXCEPT;
/* Nonzero when the record's thread is running and has the given native id. */
ZORVA_API int TaskgateIsEqualToNativeId(TaskgateId id, uint32_t native_id) ZORVA_NOEXCEPT;
/* Waits, in steps of 10 ms with the lock left, until the record's thread is no longer running:
 * nonzero when it is not; 0 for a NULL record, the caller's own record and when `seconds` of
 * sleeping have passed.  Holds the lock, and holds it again on return. */
ZORVA_API int TaskgateWaitIfNotCurrent(TaskgateId id, int seconds) ZORVA_NOEXCEPT;

/* An interruptible sleep, in two halves, for threads started by MStartThread (on other threads
 * it is a plain sleep that nothing can end early).  A arms the thread's wake-up and leaves the
 * lock (holds the lock); it writes 0 into *state, or what stops the sleep (255: no wake event),
 * and returns `state`.  B then sleeps up to `timeout_ms` (TASKGATE_INFINITE allowed) unless a
 * TaskgateWakeUp ends it earlier, and returns without the lock.  A wake-up that comes before A
 * is not remembered, and one that meets B's time-out leaves nothing behind for the next sleep. */
ZORVA_API uint8_t* TaskgateSignalAccessSleep_A(uint8_t* state) ZORVA_NOEXCEPT;
ZORVA_API void TaskgateSignalAccessSleep_B(uint32_t timeout_ms, uint8_t* state) ZORVA_NOEXCEPT;
/* Ends the sleep of the record's thread if it is between A and the end of B; else nothing.
 * With or without the lock. */
ZORVA_API void TaskgateWakeUp(TaskgateId id) ZORVA_NOEXCEPT;

/* For `ms` milliseconds only threads that `filter` accepts may take the lock; the others wait
 * until the switch ends.  Holds the lock exactly once (not nested): it is left for the switch
 * and held again on return.  Nonzero when the held-back threads were let go again; 0 also when
 * the caller does not hold the lock (errno EPERM) or holds it more than once (errno EDEADLK),
 * for then it could not be left for the others: nothing is switched, and it is logged. */
ZORVA_API int TaskgateSwitchToThreads(TaskgateSwitchFilter filter, int ms) ZORVA_NOEXCEPT;
/* Sets (or with NULL clears) the function through which every later-starting thread's entry
 * function is called. */
ZORVA_API void SetTaskgateMainFuncFilterFunc(TaskgateMainFuncFilter filter) ZORVA_NOEXCEPT;

/* Takes the AccessLock; while a switch is in force, a thread its filter refuses waits for the
 * switch to end.  A thread that holds the lock already takes it once more at once. */
ZORVA_API void ImpWaitForAccess(void) ZORVA_NOEXCEPT;
/* Leaves the AccessLock once.  Nothing when the caller does not hold it. */
ZORVA_API void ImpSignalAccess(void) ZORVA_NOEXCEPT;
/* Writes a log record with the call stack and returns 0; neither takes nor tests the lock. */
ZORVA_API int CheckWaitForAccess(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
