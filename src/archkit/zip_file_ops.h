/* The file access of the zip reader and writer: a table of eight operations through which
 * every byte of an archive is read and written, so that a caller can put an archive anywhere
 * (a file of the run-time library, memory, a stream of its own).
 *
 * A caller's table fills all seven operations; the reader and writer copy it when they open
 * an archive and call it without testing a slot for null.  Without a table the open calls use
 * the default one, over the run-time library's descriptors: the archive name is then a path
 * in the system's form (EX_MAZOVIA), as _Open takes it. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* Mode bits of the open operation. */
#define ARCHIVE_MODE_READ 1
#define ARCHIVE_MODE_WRITE 2
#define ARCHIVE_MODE_EXISTING 4
#define ARCHIVE_MODE_CREATE 8

/* Origins of the seek operation. */
#define ARCHIVE_SEEK_SET 0
#define ARCHIVE_SEEK_CUR 1
#define ARCHIVE_SEEK_END 2

/* Open: a handle or null.  The name is the text given to the archive's open call, unchanged. */
typedef void* (*ArchiveOpenFunc)(void* opaque, const void* name, int mode);
/* Read and write: the number of bytes moved; fewer than asked on end of file or failure. */
typedef uint32_t (*ArchiveReadFunc)(void* opaque, void* handle, void* buffer, uint32_t size);
typedef uint32_t (*ArchiveWriteFunc)(void* opaque, void* handle, const void* buffer, uint32_t size);
/* Tell: the position, or all bits set on failure. */
typedef uint64_t (*ArchiveTellFunc)(void* opaque, void* handle);
/* Seek: 0, or -1 on failure. */
typedef int (*ArchiveSeekFunc)(void* opaque, void* handle, uint64_t offset, int origin);
/* Close: 0, or nonzero on failure; the handle is gone either way. */
typedef int (*ArchiveCloseFunc)(void* opaque, void* handle);
/* Error: 0 when no failure is recorded on the handle. */
typedef int (*ArchiveErrorFunc)(void* opaque, void* handle);

typedef struct ArchiveFileOps {
    ArchiveOpenFunc open;
    ArchiveReadFunc read;
    ArchiveWriteFunc write;
    ArchiveTellFunc tell;
    ArchiveSeekFunc seek;
    ArchiveCloseFunc close;
    ArchiveErrorFunc error;
    void* opaque;
} ArchiveFileOps;
