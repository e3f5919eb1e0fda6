/* remotefiles: the terminal file calls.
 *
 * The application server's logic opens, reads, writes, seeks, locks, copies and inspects files
 * on the terminal's side through these calls.  Every open file lives in one process-wide table
 * of 40 slots, shared with the remote-file requests a serving context answers; a handle is
 * the slot number plus 1 (1 to 40).  Paths are terminal paths: a leading "!Tmp" stands for the
 * directory that the hook installed with MDSetTempPathFunc returns.  A mode beginning with "d"
 * opens a device (a serial or parallel port, or in the plainest mode any file) through
 * filecore's device calls.
 *
 * Local files are always read and written raw.  Every call that can fail writes the errno name
 * of its failure ("ENOENT", "EBADF" ...) into the caller's error buffer (`err`, `errsize`
 * bytes, cut and terminated; nothing for NULL or size 0) and leaves errno set.  A handle
 * outside 1 to 40 gives "EBADF"; a free slot gives what the file layer answers for a
 * descriptor of -1.  Paths are not confined: the caller decides what to open.
 *
 * The `table` argument is NULL for the library's own table; a caller's table of the same
 * layout (40 slots) is honoured by the calls that take it. */
#pragma once

#include "basekit/file_layer.h"
#include "basekit/int8.h"
#include "platform/api.h"

#include <stdint.h>

#define TERMINAL_FILE_SLOTS 40

/* Slot flags. */
#define TF_CLOSING 0x01     /* being released: a second release does nothing */
#define TF_DEVICE 0x02      /* opened with mode "d": I/O through the device calls */
#define TF_TIMEDOUT 0x04    /* the last remote exchange ended with a receive time-out */
#define TF_BINARY 0x08      /* raw transfers; else reads return lines, writes end with CR LF */
#define TF_SHARED_CNTX 0x10 /* the socket context is not the slot's own */
#define TF_RAW 0x20         /* opened with explicit flags or by TerminalFopenEx */
#define TF_LOCAL 0x40       /* a local file or device: no socket context */

typedef struct TerminalFileSlot {
    uint32_t context;    /* socket context of a remote file */
    int32_t fd;          /* file layer descriptor or device handle; -1 for none */
    int32_t remote;      /* the slot number on the serving side; -1 for none */
    uint32_t flags;      /* TF_ flags */
    char* name;          /* the expanded path; NULL marks a free slot */
} TerminalFileSlot;

/* The terminal's temporary directory (for "!Tmp"), and the cache directory. */
typedef const char* (*TerminalPathFunc)(void);
/* Copy progress of a served copy: hundredths of a percent (0 to 10000), then 255 once at the
 * end when anything was reported. */
typedef void (*TerminalCopyProgressFunc)(int32_t progress);

ZORVA_BEGIN_DECLS

/* Store the hooks (NULL removes one).  The cache-path hook is kept for callers that ask. */
ZORVA_API void MDSetTempPathFunc(TerminalPathFunc func) ZORVA_NOEXCEPT;
ZORVA_API void MDSetCachePathFunc(TerminalPathFunc func) ZORVA_NOEXCEPT;
ZORVA_API void MDSetCopyProgressFunc(TerminalCopyProgressFunc func) ZORVA_NOEXCEPT;

/* Opens a file or device; the handle, or -1.  Modes: "a" read/write appending, created when
 * missing, positioned at the end; "b" read/write, created; "ba" as "a" but left at 0; "br" and
 * "r" read only; "bw" and "w" read/write, truncated, created; "d..." a device, the whole mode
 * text given to lDevFopen.  Any other mode is refused with "EINVAL".  Files are created 0600.
 * For a device, the device information text (or "") goes to `devinfo` (cut to devinfo_size -
 * 1 bytes and terminated).  Errors: "ENAMETOOLONG" when the path cannot be expanded, "EMFILE"
 * with every slot in use, "ENOMEM", or the open's own. */
ZORVA_API int TerminalFopen(const char* path, const char* mode, TerminalFileSlot* table,
                            char* err, int errsize, char* devinfo,
                            int devinfo_size) ZORVA_NOEXCEPT;
/* As TerminalFopen for files only (mode "d" gives "EINVAL"); the slot is marked TF_RAW and,
 * when `position` is not NULL, it receives the file position after opening. */
ZORVA_API int TerminalFopenEx(const char* path, const char* mode, int8* position,
                              TerminalFileSlot* table, char* err, int errsize) ZORVA_NOEXCEPT;
/* Releases the slot; always 0, also for a handle out of range or a free slot. */
ZORVA_API int TerminalFclose(int handle) ZORVA_NOEXCEPT;
/* Bytes written or read, or -1. */
ZORVA_API int TerminalFwrite(int handle, const void* data, int length, TerminalFileSlot* table,
                             char* err, int errsize) ZORVA_NOEXCEPT;
ZORVA_API int TerminalFread(int handle, void* buffer, int length, int raw,
                            TerminalFileSlot* table, char* err, int errsize) ZORVA_NOEXCEPT;
/* One line (CR LF read as a line feed) of at most size - 1 bytes, terminated: its length, or
 * -1.  `reserved` is not used. */
ZORVA_API int TerminalFGetLineEx(int handle, char* buffer, int size, int reserved,
                                 TerminalFileSlot* table, char* err, int errsize) ZORVA_NOEXCEPT;
/* Writes the text and CR LF: the text's length, or -1 with "EBADF".  A device slot gives -1
 * with errno EINVAL and leaves the error buffer untouched. */
ZORVA_API int TerminalFPutLine(int handle, const char* text, TerminalFileSlot* table, char* err,
                               int errsize) ZORVA_NOEXCEPT;
/* Moves to *position from origin 0 (start), 1 (current) or 2 (end); the new position goes
 * back to *position.  0, or -1 with "EBADF" (also for a device). */
ZORVA_API int TerminalFseek(int handle, int8* position, int origin, TerminalFileSlot* table,
                            char* err, int errsize) ZORVA_NOEXCEPT;
/* The file's size into *size, its position unchanged: 0, or -1 with *size -1 ("EBADF" for a
 * device or a slot without TF_BINARY). */
ZORVA_API int TerminalFgetsize(int handle, TerminalFileSlot* table, char* err, int errsize,
                               int8* size) ZORVA_NOEXCEPT;
/* The file's status record (_MFstat) and twelve times: the creation year, month, day, hour,
 * minute and second, then the same of the last write, in UTC.  0, or -1 ("EBADF" for a
 * device, or when the file cannot be opened by its name).  When its times cannot be read
 * errno is EBADF, `times` is left alone and the result is 0. */
ZORVA_API int TerminalFinfo(int handle, StatInfo* status, int32_t* times,
                            TerminalFileSlot* table, char* err, int errsize) ZORVA_NOEXCEPT;
/* Sets the file's size to *size.  0 or -1. */
ZORVA_API int TerminalFchsize(int handle, const int8* size, char* err, int errsize) ZORVA_NOEXCEPT;
/* Copies from the source's position *source_pos to the end of the source, writing from the
 * destination's *dest_pos; afterwards each position receives its file's position (-1 when it
 * cannot be read).  A destination that stores less than asked gives "ENOSPC".  0 or -1. */
ZORVA_API int TerminalFcopy(int source, int dest, int8* source_pos, int8* dest_pos, char* err,
                            int errsize) ZORVA_NOEXCEPT;
/* Lock or unlock the file's first 0x7FFFFFFF bytes without waiting: 0, or -1 ("EAGAIN" while
 * another holder has the lock).  `reserved` is not used. */
ZORVA_API int TerminalFlockfF(int handle, char* err, int errsize, int reserved) ZORVA_NOEXCEPT;
ZORVA_API int TerminalFunlockfF(int handle, char* err, int errsize, int reserved) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
