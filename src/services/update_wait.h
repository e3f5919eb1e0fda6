// The wait event of the update road: a process that is to be waited for (the Java terminal,
// the console) creates the event "syncerc_<number>" and keeps it until it ends; the program that
// waits (the launcher, the synchroniser) is given "-wp<number>" and waits while the event
// exists.  The event is never set: its existence is the signal.
//
// The event is the platform's named event in the per-user runtime directory; a name whose
// creator has died counts as gone, as a Windows event does once its last handle has closed.
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* Room for a name or an argument, its terminator included. */
#define UPDATE_WAIT_TEXT_SIZE 32

ZORVA_BEGIN_DECLS

/* "syncerc_%x" and "-wp%x" of `number` into `out` of `size` bytes; the length formatted. */
int WaitEventName(char* out, int size, uint32_t number) ZORVA_NOEXCEPT;
int WaitArgument(char* out, int size, uint32_t number) ZORVA_NOEXCEPT;

/* Creates (or finds) the wait event of this process: the process id first, then each next
 * number whose event cannot be made, each failure logged as "%u %u" (number, system error)
 * under `source`.  The event stays open until the process ends.  0 with the number in
 * *number, or -1 after 65536 numbers (errno set). */
int UpdateWaitCreate(const char* source, uint32_t* number) ZORVA_NOEXCEPT;

/* Waits while the event of `number` exists, looking every 10 ms; a failure to look other than
 * "not found" is logged under `source` and ends the wait too. */
void WaitForSyncEvent(const char* source, uint32_t number) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
