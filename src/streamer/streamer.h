/* streamer: buffered files with small integer handles.
 *
 * An nHandle (1 and up) names a file reached either through a filecore BHandle (kind 1, a
 * local file) or through the remote-file link that a terminal library installs (kind 2).
 * Every file has its own cache of 16 KiB pages, at most 36 of them, with at most one page of
 * bytes not yet written.  Calls return 0, a count or a handle on success and -1 with errno on
 * failure; a bad handle, or one on which another call is running, gives EINVAL at once.
 *
 * Modes of nFopen: an optional prefix "u" (UTF-8: text written is converted from EX_MAZOVIA,
 * new and emptied files begin with EF BB BF) or "U" (UTF-8 without that mark), then "r"/"br"
 * (read), "w"/"bw" (write from empty), "a"/"ba" (write at the end), "b" (read and write) or
 * "l" (append mode: local files only, every flush adds its bytes to the end of the file under
 * the file's lock, so several handles and processes can add lines to one file).
 *
 * Calls on different handles may run in parallel threads. */
#pragma once

#include "basekit/int8.h"
#include "platform/api.h"

#include <stdint.h>

typedef int nHandle;

/* The record of nFstat and of the link's status function: seconds since 1970. */
typedef struct nStatRecord {
    int8 size;
    int64_t creation_time;
    int64_t access_time;
    int64_t write_time;
} nStatRecord;

/* The remote-file link.  Each function reports failure by its result and errno. */
/* Opens `name` with `mode` (without the u/U prefix); sets *position to the starting position
 * and bit 0 of *lfOnly when the file's lines end in LF alone.  The remote handle (0 or more),
 * or -1; -1 with errno ENOSYS means the name is no remote file and is opened locally. */
typedef int (*WirelinkOpenFunc)(const char* name, const char* mode, int8* position, char* lfOnly);
typedef int (*WirelinkCloseFunc)(int handle);
/* Bytes read at the remote file's position, 0 at its end, negative on failure. */
typedef int (*WirelinkReadFunc)(int handle, void* buffer, unsigned count);
/* Writes at *position, or at the remote file's position when it is -1; the bytes written. */
typedef int (*WirelinkWriteAtFunc)(int handle, const void* data, unsigned count, int8* position);
/* whence 0 start, 1 current, 2 end; 0 or more with *offset set to the new position. */
typedef int (*WirelinkSeekFunc)(int handle, int8* offset, int whence);
typedef int (*WirelinkStatusFunc)(int handle, nStatRecord* record);
typedef int (*WirelinkChangeSizeFunc)(int handle, int8 size);
/* Copies from *sourcePosition to the source's end to *targetPosition; both are updated
 * (negative when a position cannot be told).  0 on success. */
typedef int (*WirelinkCopyFunc)(int source, int target, int8* sourcePosition, int8* targetPosition);
typedef int (*WirelinkLockFunc)(int handle);
typedef const char* (*WirelinkDirSeparatorFunc)(int kind, int a, int b, int c);
typedef int (*WirelinkCommitFunc)(int handle);
/* The slots the library keeps without calling. */
typedef void (*WirelinkUnusedFunc)(void);

ZORVA_BEGIN_DECLS

/* A new handle; kind 1 local, 2 remote (a name the link does not know opens locally).  The
 * last argument is not used. */
ZORVA_API nHandle nFopen(const char* name, const char* mode, int kind, int unused) ZORVA_NOEXCEPT;
/* Flushes, closes the file and frees the handle; the flush's error wins over the close's. */
ZORVA_API int nClose(nHandle handle) ZORVA_NOEXCEPT;
/* As nClose, for shutdown paths: never logs a busy handle, it only refuses it. */
ZORVA_API int nCloseWhenDone(nHandle handle) ZORVA_NOEXCEPT;
/* Writes the page of unwritten bytes; a non-zero commit also commits a remote file.  On
 * failure the position becomes invalid until the next seek. */
ZORVA_API int nFlushEx(nHandle handle, int commit) ZORVA_NOEXCEPT;
/* Remote files: flushes with commit, drops the cached pages and returns the remote handle.
 * -1 for a local file. */
ZORVA_API int nGetClientDirectAccess(nHandle handle) ZORVA_NOEXCEPT;
/* whence 0 start, 1 current, 2 end: 0 with *offset the new position, or -1 (*offset -1).
 * Not in append mode. */
ZORVA_API int nLSeek8(nHandle handle, int8* offset, int whence) ZORVA_NOEXCEPT;
/* The new position when it is below 2^31, else -1. */
ZORVA_API int nLSeek(nHandle handle, int offset, int whence) ZORVA_NOEXCEPT;
ZORVA_API int nLSeekToBegin(nHandle handle) ZORVA_NOEXCEPT;
/* Sets the file's size; the position becomes the size. */
ZORVA_API int nChSize(nHandle handle, int8 size) ZORVA_NOEXCEPT;
ZORVA_API int nFstat(nHandle handle, nStatRecord* record) ZORVA_NOEXCEPT;
/* The whole-file lock of filecore, or the remote lock. */
ZORVA_API int nLockfF(nHandle handle) ZORVA_NOEXCEPT;
ZORVA_API int nUnlockfF(nHandle handle) ZORVA_NOEXCEPT;
/* Copies the source from its position to its end to the target's position; both handles of
 * one kind. */
ZORVA_API int nCopy(nHandle source, nHandle target) ZORVA_NOEXCEPT;
/* The local file's name; for a remote file the handle's number, in a buffer that the next
 * call overwrites; "NULL" for a bad handle. */
ZORVA_API const char* nFullName(nHandle handle) ZORVA_NOEXCEPT;
/* The remote side's directory separator for kind 2 once a link is installed, else "\\". */
ZORVA_API const char* nDirSeparator(int kind, int a, int b, int c) ZORVA_NOEXCEPT;
/* Installs the remote-file link; once, before any remote open. */
ZORVA_API void LinkWirelinkFuncsBufferFileIo(
    WirelinkOpenFunc open, WirelinkCloseFunc close, WirelinkReadFunc read,
    WirelinkWriteAtFunc writeAt, WirelinkUnusedFunc unused5, WirelinkSeekFunc seek,
    WirelinkUnusedFunc unused7, WirelinkUnusedFunc unused8, WirelinkUnusedFunc unused9,
    WirelinkStatusFunc status, WirelinkChangeSizeFunc changeSize, WirelinkCopyFunc copy,
    WirelinkLockFunc lock, WirelinkLockFunc unlock, WirelinkDirSeparatorFunc dirSeparator,
    WirelinkCommitFunc commit) ZORVA_NOEXCEPT;
/* Flushes and closes every open file (waiting for calls still running on them) and frees
 * every handle. */
ZORVA_API void FinishBufferedFileIo(void) ZORVA_NOEXCEPT;

/* Bytes read from the position (0 at the end).  Not in append mode. */
ZORVA_API int nRead(nHandle handle, unsigned char* buffer, int count) ZORVA_NOEXCEPT;
/* Writes at the position (append mode: stages for the end of the file); count, or -1.  In
 * UTF-8 mode the data is EX_MAZOVIA text converted on the way. */
ZORVA_API int nWrite(nHandle handle, const char* data, unsigned count) ZORVA_NOEXCEPT;
/* The text and a line end (LF for files whose lines end in LF alone, else CR LF); the text's
 * length, or -1.  In append mode the line is staged whole. */
ZORVA_API int nPutLine(nHandle handle, const char* text) ZORVA_NOEXCEPT;
/* One line, CR LF given as LF, at most size - 1 bytes and a NUL; 0 at the end. */
ZORVA_API int nGetLine(nHandle handle, char* buffer, int size) ZORVA_NOEXCEPT;
/* One line with its LF (CR LF as LF); its whole length even when only its last part fits the
 * buffer; 0 at the end, -1 when the last line has no LF. */
ZORVA_API int nGetLine2(nHandle handle, unsigned char* buffer, int size) ZORVA_NOEXCEPT;
/* Reads characters as EX_MAZOVIA text: *bytes in the buffer's size, out the bytes stored;
 * *chars in the most characters, out those stored; with stopAtLF the line's end ends the read
 * (CR LF stored as LF).  The file bytes consumed, -1 on error, and for UTF-8 -2 at invalid
 * input, after which the handle reads nothing more. */
ZORVA_API int nGetLineUTF8Chars(nHandle handle, char* buffer, int* bytes, int* chars,
                                char stopAtLF) ZORVA_NOEXCEPT;
ZORVA_API int nGetLineMazoviaChars(nHandle handle, char* buffer, int* bytes, int* chars,
                                   char stopAtLF) ZORVA_NOEXCEPT;
ZORVA_API int nGetLineWindowsChars(nHandle handle, char* buffer, int* bytes, int* chars,
                                   char stopAtLF) ZORVA_NOEXCEPT;
/* The LFs met before the invalid UTF-8 that stopped the handle's reading. */
ZORVA_API int nGetWrongUtf8Line(nHandle handle) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
