/* filecore: text lines, file copies and the entry points of the transaction facility.
 *
 * Lines are CR LF on disk and end in a single line feed in memory.  A line longer than the
 * buffer is returned in pieces of size - 1 bytes (BGetLine, GetLineEx) or read to its end
 * (BGetLine2); in either case the file is left positioned right after what was returned, so a
 * CR LF pair that a buffer end splits is still returned as one line feed.
 *
 * The transaction calls hold no transactions: they answer as if none existed, and
 * BRollBackPhysicalT refuses to go on while a leftover transaction file "zorva.ts" is in the
 * current directory. */
#pragma once

#include "filecore/filecore.h"

#include <stdint.h>

/* BFileCopy's progress function: the source's size, the bytes copied so far and the caller's
 * value; 0 stops the copy.  Called at most once a second. */
typedef int (*BCopyProgress)(int8 total, int8 copied, uint64_t user);
/* BFileCopy's step function, called after every block with the caller's step value. */
typedef void (*BCopyStep)(uint32_t value);
/* The transaction log function that BInitT keeps (and never calls). */
typedef void (*BTransLog)(void);

ZORVA_BEGIN_DECLS

/* Reads one line into `buffer` (NUL-terminated): with direct = 0 `handle` is a BHandle,
 * otherwise a descriptor of the file layer.  The length including the line feed, or the bytes
 * of a piece without one; 0 with an empty buffer at the end of the file or on error. */
ZORVA_API int GetLineEx(int handle, char* buffer, int size, int direct) ZORVA_NOEXCEPT;
ZORVA_API int BGetLine(BHandle handle, char* buffer, int size) ZORVA_NOEXCEPT;
/* As BGetLine, but a line longer than the buffer is read to its end and the buffer keeps its
 * last piece.  The whole line's length; 0 at the end of the file; -1 when the file ends before
 * the line's line feed or a read fails. */
ZORVA_API int BGetLine2(BHandle handle, char* buffer, unsigned size) ZORVA_NOEXCEPT;
/* Writes the text and CR LF; the bytes of the text.  A failed write: -3 for a text shorter
 * than 499 bytes (written in one piece with its CR LF), -1 otherwise. */
ZORVA_API int BPutLine(BHandle handle, const char* text) ZORVA_NOEXCEPT;

/* Copies `source` to the new file `target` (erased first when `erase_first` is nonzero).  1 on
 * success, and without copying when both name the same file (any spelling, any link); 0 on
 * failure or when the progress function stopped it, leaving no target behind. */
ZORVA_API int BFileCopy(const char* source, const char* target, int erase_first,
                        BCopyProgress progress, uint64_t user, BCopyStep step,
                        uint32_t step_value) ZORVA_NOEXCEPT;

/* BPWrite at `position`; a data pointer of (const void*)1 writes `size` zero bytes instead.
 * EBADF below 8. */
ZORVA_API int BWriteT(BHandle handle, const void* data, int size, int8 position) ZORVA_NOEXCEPT;

/* 1 when no "zorva.ts" is in the current directory; otherwise logs that the previous version
 * must roll its transactions back, and returns 0. */
ZORVA_API int BRollBackPhysicalT(void) ZORVA_NOEXCEPT;
/* Clears the transaction mode and keeps `log` when not NULL; 0. */
ZORVA_API int BInitT(void* unused, BTransLog log) ZORVA_NOEXCEPT;
/* Keeps its arguments; the transaction mode, always 0. */
ZORVA_API int BInitExtAllocT(void* pointer, uint64_t value, void* ignored,
                             int number) ZORVA_NOEXCEPT;
/* 1: no transaction handle is open. */
ZORVA_API int BDoneT(void) ZORVA_NOEXCEPT;
/* 0 for -1 and for a handle in use; 2 for any other. */
ZORVA_API int _BStatusT(BHandle handle) ZORVA_NOEXCEPT;
ZORVA_API void _BEndT(void) ZORVA_NOEXCEPT;
ZORVA_API void _BSwitchToTtsThread(void) ZORVA_NOEXCEPT;
ZORVA_API void BZorvaTtsUndo(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
