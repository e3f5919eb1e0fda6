/* The file calls of every library: descriptors in the POSIX style over the system's file
 * services.
 *
 * Files are named by EX_MAZOVIA paths in the system's form (drive letter, backslashes,
 * letter case ignored), opened into descriptors of 1024 and up, read, written, positioned
 * with 64-bit int8 positions, locked and examined.  Calls return 0, a count or a descriptor
 * on success and -1 with errno set on failure; a value that is no open descriptor gives
 * EBADF.  Every failure of the file service also leaves its Windows-style code as the
 * thread's last error, and errno comes from that code through one table, so callers see the
 * same errno values whatever service failed.
 *
 * Open flags are the system's own numbers, not those of <fcntl.h>: the low half has the
 * access, creation and mode bits, the high byte a sharing field and three options.  A
 * descriptor opened in binary mode (the default) transfers bytes as they are; one opened with
 * _O_TEXT turns CR LF into LF when reading (a Ctrl-Z ends the file) and LF into CR LF when
 * writing, shares the file with every other open and takes neither the sharing field nor the
 * options.  Nothing opened here is inherited by programs the process starts.
 *
 * A descriptor may be used by several threads at once, but must not be closed while another
 * thread still uses it: its number may be handed out again at once. */
#pragma once

#include "basekit/int8.h"
#include "basekit/win_types.h"
#include "platform/api.h"

#include <stdint.h>

/* Open flags. */
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008 /* every _Write lands at the end, even with writers elsewhere */
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400 /* with _O_CREAT: fail when the file exists */
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000 /* the default when neither mode bit is given */

/* The sharing field: what other opens may do while this one is open.  Without one, an open
 * for writing denies writing to others and an open for reading shares everything. */
#define OPEN_DENY_RW 0x01000000    /* share nothing */
#define OPEN_DENY_WRITE 0x02000000 /* others may read */
#define OPEN_DENY_READ 0x03000000  /* others may write */
#define OPEN_DENY_NONE 0x04000000  /* others may read and write (as 0x05000000 to 0x07000000) */
#define OPEN_SHARE_MASK 0x07000000
#define OPEN_SHORT_LIVED 0x20000000     /* a temporary file */
#define OPEN_SHARE_DELETE 0x40000000    /* others may also delete or rename the file */
#define OPEN_DELETE_ON_CLOSE 0x80000000 /* deleted when the last descriptor of it closes */

/* Permission mode: only _S_IWRITE counts; a file created without it is read-only. */
#define _S_IWRITE 0x0080
#define _S_IREAD 0x0100

/* FileStat.mode bits. */
#define FILESTAT_DIRECTORY 0x4000
#define FILESTAT_READABLE 0x0100
#define FILESTAT_WRITABLE 0x0080

/* The status record of _Stat and _Fstat.  Times are seconds since 1970-01-01 UTC, -1 outside
 * 1970 to 2038; the size is its low 32 bits only. */
typedef struct FileStat {
    uint32_t device;
    uint16_t inode;
    uint16_t mode;
    int16_t links;
    int16_t owner;
    int16_t group;
    uint32_t special_device;
    int32_t size;
    int64_t access_time;
    int64_t write_time;
    int64_t creation_time;
} FileStat;

/* StatInfo.attributes bits.  The status calls set or clear these six and leave the others. */
#define STATINFO_DIRECTORY 0x01
#define STATINFO_READ_ONLY 0x02
#define STATINFO_REPARSE_POINT 0x04 /* a symbolic link */
#define STATINFO_HIDDEN 0x08
#define STATINFO_ARCHIVE 0x10
#define STATINFO_SYSTEM 0x20
#define STATINFO_ATTRIBUTE_MASK 0x3F

/* The system's own status record of _Mstat and _MFstat.  The volume and the two index words
 * together name the file. */
typedef struct StatInfo {
    uint32_t volume_serial;
    uint32_t index_high;
    uint32_t index_low;
    uint32_t reserved;
    int8 size;
    int64_t access_time;
    int64_t write_time;
    int64_t creation_time;
    uint32_t attributes;
} StatInfo;

ZORVA_BEGIN_DECLS

/* Opens a file; the new descriptor or -1.  A sharing conflict with another open is tried
 * again 10 times, 10 ms apart, before it fails with EACCES; each retry counts in
 * FIGetSharingRetryCount.  _Open records the permission 0x180, _Open3 the caller's. */
ZORVA_API int _Open(const char* path, int flags) ZORVA_NOEXCEPT;
ZORVA_API int _Open3(const char* path, int flags, unsigned mode) ZORVA_NOEXCEPT;
/* Creates or truncates a file for writing that others may read and write. */
ZORVA_API int _Creat(const char* path, unsigned mode) ZORVA_NOEXCEPT;
/* Releases a held _LockfF lock and closes the descriptor. */
ZORVA_API int _Close(int fd) ZORVA_NOEXCEPT;

/* Bytes read (0 at the end of the file) or written, or -1. */
ZORVA_API int _Read(int fd, void* buffer, int size) ZORVA_NOEXCEPT;
ZORVA_API int _Write(int fd, const void* data, int size) ZORVA_NOEXCEPT;
/* The same at a position; the descriptor's own position is left where it was.  EINVAL for an
 * _O_APPEND or text-mode descriptor. */
ZORVA_API int _PRead(int fd, void* buffer, int size, int64_t position) ZORVA_NOEXCEPT;
ZORVA_API int _PWrite(int fd, const void* data, int size, int64_t position) ZORVA_NOEXCEPT;

/* whence 0 from the start, 2 from the end, anything else from the current position.
 * _LSeek returns the low 32 bits of the new position; _LSeek8 writes it back whole. */
ZORVA_API int _LSeek(int fd, int offset, int whence) ZORVA_NOEXCEPT;
ZORVA_API int _LSeek8(int fd, int8* position, int whence) ZORVA_NOEXCEPT;
ZORVA_API int _LSeekToBegin(int fd) ZORVA_NOEXCEPT;
/* Sets the size of the file; the position is the new size afterwards (text mode: kept). */
ZORVA_API int _ChSize(int fd, unsigned size) ZORVA_NOEXCEPT;
ZORVA_API int _ChSize8(int fd, int64_t size) ZORVA_NOEXCEPT;
/* Writes the file's data through to the disk (nothing to do in text mode). */
ZORVA_API int _Flush(int fd) ZORVA_NOEXCEPT;

ZORVA_API int _Fstat(int fd, FileStat* record) ZORVA_NOEXCEPT;
ZORVA_API int _MFstat(int fd, StatInfo* record) ZORVA_NOEXCEPT;
ZORVA_API int _Stat(const char* path, FileStat* record) ZORVA_NOEXCEPT;
/* As _Stat, and a symbolic link whose target is missing is described itself. */
ZORVA_API int _Mstat(const char* path, StatInfo* record) ZORVA_NOEXCEPT;

/* 0 when the path exists and, when mode has 0x2, is not read-only (EACCES then). */
ZORVA_API int _Access(const char* path, int mode) ZORVA_NOEXCEPT;
/* Clears the read-only attribute when mode has 0x80, sets it otherwise. */
ZORVA_API int _Chmod(const char* path, int mode) ZORVA_NOEXCEPT;
/* Sets the last access time to times[0] and the last write time to times[1], in seconds
 * since 1970 UTC. */
ZORVA_API int _Utime(const char* path, const int64_t times[2]) ZORVA_NOEXCEPT;
/* Deletes a file; EISDIR for a directory. */
ZORVA_API int _EraseF(const char* path) ZORVA_NOEXCEPT;
/* Renames or moves a file; an existing new name is never replaced (EEXIST). */
ZORVA_API int _Rename(const char* old_path, const char* new_path) ZORVA_NOEXCEPT;

/* Locks bytes 0 to 0x7FFFFFFE without waiting; EAGAIN while another descriptor (in this
 * process or another) holds them.  EBADF in text mode. */
ZORVA_API int _LockfF(int fd) ZORVA_NOEXCEPT;
ZORVA_API int _UnlockfF(int fd) ZORVA_NOEXCEPT;

/* Duplicates the descriptor's open file, with its access, for the process `process` (a pidfd,
 * or ZORVA_CURRENT_PROCESS).  For the calling process *out is a new descriptor of the
 * operating system.  For another process *out is the number by which that process takes the
 * file from its descriptor endpoint, which it must have opened before; EAGAIN when it has none.
 * EINVAL in text mode. */
ZORVA_API int _FileDupWinHandle(int fd, HANDLE process, HANDLE* out) ZORVA_NOEXCEPT;

/* Seconds since 1970 UTC of a file time; -1 outside 1970 to 2038 (and for 1970-01-01
 * 00:00:00 itself); 0 with errno set when it is no valid time. */
ZORVA_API int64_t FileTimeToSecTime(const FILETIME* time) ZORVA_NOEXCEPT;
/* How many times opens have waited and tried again because of a sharing conflict. */
ZORVA_API unsigned FIGetSharingRetryCount(void) ZORVA_NOEXCEPT;
/* errno from a Windows error code, and from the thread's last one. */
ZORVA_API void _SetWinErrno(int code) ZORVA_NOEXCEPT;
ZORVA_API void UpdateErrno(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
