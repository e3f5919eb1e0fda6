/* filecore: virtual file handles.
 *
 * A BHandle names a file that stays "open" for as long as the program wants, while the process
 * holds only a few system files at a time.  The handle remembers the file's name, open flags
 * and position; its system file (a descriptor of the file layer) is opened when a call needs
 * it and closed again when room is wanted for another, to be reopened later at the same
 * position, never creating or truncating the file again.  At most the open limit (8 unless
 * ReInitFileIo sets another) of system files are held: when a new one is wanted, the first
 * file from the front of the open list that holds no lock is closed.  Newly opened files enter
 * at the front and each use moves a file one place toward the back.
 *
 * A BHandle is (page << 12) | slot; the first one handed out is 8, and the most recently
 * closed handle is the next one handed out.  Handles 0 to 7 are never handed out: every call
 * given a handle below 8 passes it unchanged to the file layer's own call (BRead to _Read,
 * BClose to _Close and so on).  Calls return -1 with errno set on failure unless said
 * otherwise; an invalid or closed handle gives EBADF.
 *
 * Calls on handles are made one at a time (the system's callers hold the AccessLock of
 * taskgate, or run in one thread).  The non-blocking calls hand reads, writes and size changes
 * to 2 to 4 worker threads, started by the first of them; the caller holds the AccessLock
 * exactly once when it makes that first call, or does not hold it at all.  A plain call on a
 * handle first waits for the handle's queued work to be done. */
#pragma once

#include "basekit/file_layer.h"
#include "platform/api.h"

#include <stdint.h>

typedef int BHandle;

/* The hooks of BSetCriticalSection: no argument, no result. */
typedef void (*BHook)(void);

/* The pending value of a non-blocking call's result word. */
#define BRESULT_PENDING 0x7FFFFFFF

ZORVA_BEGIN_DECLS

/* Makes the handle table when there is none.  0, or -1 when memory runs out.  Runs at load. */
ZORVA_API int InitFileIo(void) ZORVA_NOEXCEPT;
/* Sets the open limit.  Returns 0. */
ZORVA_API int ReInitFileIo(int limit) ZORVA_NOEXCEPT;
/* Waits for the workers' work in hand and stops them, closes every open system file (erasing
 * those marked erase-on-close), and empties the table; the next open makes it again.  The
 * non-blocking calls fail with ECANCELED from then on. */
ZORVA_API void FinishFileIo(void) ZORVA_NOEXCEPT;

/* A new handle with its system file opened now.  Flags are the file layer's; a file that the
 * flags create is writable. */
ZORVA_API BHandle BOpen(const char* name, int flags) ZORVA_NOEXCEPT;
/* As BOpen, with the permission for a file that the flags create (_S_IWRITE: writable). */
ZORVA_API BHandle BOpen3(const char* name, int flags, int permission) ZORVA_NOEXCEPT;
/* As BOpen; a negative `erase` erases the file when the handle is closed. */
ZORVA_API BHandle BsOpen(const char* name, int flags, int erase) ZORVA_NOEXCEPT;
/* Read and write, created when missing, with the permission; opened now. */
ZORVA_API BHandle BOpenT(const char* name, int permission) ZORVA_NOEXCEPT;
/* Creates or truncates the file for writing; reopenings open it write-only without
 * truncating. */
ZORVA_API BHandle BCreat(const char* name, unsigned permission) ZORVA_NOEXCEPT;
/* Closes the handle: 0, or -1 when the system close fails (the handle then stays valid). */
ZORVA_API int BClose(BHandle handle) ZORVA_NOEXCEPT;
/* Closes the system file of the first unlocked file from the front of the open list; the
 * handle stays valid.  0, or -1 when there is none or its close fails. */
ZORVA_API int BFreeHandle(void) ZORVA_NOEXCEPT;
/* Erases the handle's file by name and closes the handle; the result of the erase.  EBADF
 * below 8. */
ZORVA_API int BErase(BHandle handle) ZORVA_NOEXCEPT;
ZORVA_API int BEraseName(const char* name) ZORVA_NOEXCEPT;
/* Renames the handle's file; the handle stays valid under the new name.  EBADF below 8. */
ZORVA_API int BRename(BHandle handle, const char* new_name) ZORVA_NOEXCEPT;
/* The handle's file name, or for any handle without one the handle's number in decimal, in a
 * buffer of the library that the next such call overwrites.  errno is left alone. */
ZORVA_API const char* BFullName(BHandle handle) ZORVA_NOEXCEPT;
ZORVA_API int BFstat(BHandle handle, FileStat* record) ZORVA_NOEXCEPT;
ZORVA_API int BMFstat(BHandle handle, StatInfo* record) ZORVA_NOEXCEPT;

/* Positions the file (whence 0 start, 1 current, 2 end); the new position is written back.
 * 0 or -1. */
ZORVA_API int BLseek8(BHandle handle, int8* position, int whence) ZORVA_NOEXCEPT;
/* As BLseek8; the low 32 bits of the new position, or -1. */
ZORVA_API int BLseek(BHandle handle, int offset, int whence) ZORVA_NOEXCEPT;
ZORVA_API int BLseekToBegin(BHandle handle) ZORVA_NOEXCEPT;
/* Bytes read (0 at the end) or written, or -1.  The positioned forms seek first. */
ZORVA_API int BRead(BHandle handle, void* buffer, unsigned size) ZORVA_NOEXCEPT;
ZORVA_API int BPRead(BHandle handle, void* buffer, unsigned size, int8 position) ZORVA_NOEXCEPT;
ZORVA_API int BWrite(BHandle handle, const void* data, unsigned size) ZORVA_NOEXCEPT;
ZORVA_API int BPWrite(BHandle handle, const void* data, unsigned size,
                      int8 position) ZORVA_NOEXCEPT;
ZORVA_API int BChSize8(BHandle handle, int8 size) ZORVA_NOEXCEPT;
ZORVA_API int BChSize(BHandle handle, int size) ZORVA_NOEXCEPT;
/* The file layer's whole-file lock.  A locked handle's system file is never closed to make
 * room.  EBADF below 8. */
ZORVA_API int BLockfF(BHandle handle) ZORVA_NOEXCEPT;
ZORVA_API int BUnlockfF(BHandle handle) ZORVA_NOEXCEPT;
/* 0 when the system file is closed (also below 8) or its data reached the disk; 301 when
 * that failed; -1 with EBADF for an invalid handle. */
ZORVA_API int BFlush(BHandle handle) ZORVA_NOEXCEPT;

/* Non-blocking work.  A result word is the caller's int: BRESULT_PENDING until the work is
 * done, then the bytes transferred (0 for a size change) or a negative errno value. */

/* New handles whose system file is first opened by a worker: read and write, created when
 * missing, with the permission; or with the given flags. */
ZORVA_API BHandle BOpenTNonBlock(const char* name, int permission) ZORVA_NOEXCEPT;
ZORVA_API BHandle BOpen3NonBlock(const char* name, int flags, int permission) ZORVA_NOEXCEPT;
/* Queues a read of `size` bytes at `position` into `buffer`, which must stay valid until the
 * result is collected; 0, or -1 (EINVAL for size 0 or from BRESULT_PENDING up and handles
 * below 8; EBADF; ENOMEM).  Reads of one handle are served in the order they were queued. */
ZORVA_API int BPReadNonBlock(BHandle handle, void* buffer, unsigned size, int8 position,
                             int* result) ZORVA_NOEXCEPT;
/* Queue a write or a size change and wait for it (leave hook before the wait, enter hook
 * after): bytes written, or 0, or -1 with errno. */
ZORVA_API int BPWriteYield(BHandle handle, const void* data, unsigned size,
                           int8 position) ZORVA_NOEXCEPT;
ZORVA_API int BChSize8Yield(BHandle handle, int8 size) ZORVA_NOEXCEPT;
/* The result word's value once it is no longer pending; with `yield`, the leave hook is called
 * before waiting and the enter hook after.  -ENOMEM when the wait cannot be set up,
 * -ECANCELED when the workers have been stopped with the work still pending. */
ZORVA_API int BWaitNonBlock(int* result, uint8_t yield) ZORVA_NOEXCEPT;
/* Nonzero for the native thread id of a running worker: the switch filter that lets only the
 * workers take the AccessLock while they start. */
ZORVA_API int BFileThreadFilter(uint32_t native_id) ZORVA_NOEXCEPT;
/* The host's hooks: `enter` and `leave` around every yielding wait (and around `third`, which
 * one worker at a time runs after each completed request); `fourth` is kept and never called.
 * NULL hooks do nothing. */
ZORVA_API void BSetCriticalSection(BHook enter, BHook leave, BHook third,
                                   BHook fourth) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
