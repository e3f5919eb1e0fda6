// Packing one file, or every file under a directory, into a zip archive: a new one or one that
// exists, optionally with every entry enciphered by a password.
//
// Paths and the password are EX_MAZOVIA; entry names and the password reach the zip writer in
// UTF-8, and every entry carries the UTF-8 name flag 0x800.  A file is one entry named after
// the file alone; a directory's files are named relative to it with "/" between the parts, and
// empty directories make no entry.  Entries are deflated at the default level, dated with the
// file's modification time in local time.  A symbolic link to a file is packed as the file; a
// link to a directory is not descended into.
//
// Failures go to the caller's ZipErrorFn with a code and the paths, or, without one, to the
// diagnostic log ("archkit32(%d) - ... error\n").  A new archive is erased after any failure or
// cancel; an archive that existed before is never erased and keeps the entries written, a
// failed one included.
#pragma once

#include "archkit/zip_writer.h"
#include "platform/api.h"

#include <stdint.h>

/* ZipErrorFn codes and their path argument. */
#define ZIP_ADD_ERR_ARCHIVE 10 /* none: the archive cannot be opened or created */
#define ZIP_ADD_ERR_SOURCE 11  /* the source: it does not exist, or a file cannot be opened */
#define ZIP_ADD_ERR_READ 12    /* the file: it cannot be read, or its size cannot be taken */
#define ZIP_ADD_ERR_ENTRY 13   /* the file: the zip writer failed to open, write or close it */
#define ZIP_ADD_ERR_NO_FILE 14 /* the directory: the tree holds no file at all */

/* The size of the piece buffer, and of the pieces between two cancel tests. */
#define ZIP_ADD_PIECE 16384

/* (code, 0, path or NULL, archive path, user data). */
typedef void (*ZipErrorFn)(int32_t code, int32_t zero, const char* path, const char* archive,
                           void* data);
/* Non-zero stops the packing; asked after each piece of a file. */
typedef int32_t (*ZipCancelFn)(void* context);

ZORVA_BEGIN_DECLS

/* Packs `source` into `archive` (added to when the archive can be opened for reading, else
 * created).  0 on success; 1 when the source does not exist or the archive cannot be opened;
 * otherwise -1 or the zip writer's negative result. */
int32_t ZipAddPath(const char* archive, const char* source, const char* password,
                   ZipCancelFn cancel, void* cancelContext, ZipErrorFn error,
                   void* errorData) ZORVA_NOEXCEPT;

/* Adds one file as the entry `entryName` (leading separators dropped); the UTF-8 password or
 * NULL.  0, -1 or the zip writer's negative result. */
int32_t ZipAddFile(ZipWriteState* zip, const char* utf8Password, const char* file,
                   const char* entryName, ZipCancelFn cancel, void* cancelContext, ZipErrorFn error,
                   const char* archive, void* errorData) ZORVA_NOEXCEPT;

/* Adds every file under `directory`, entry names `prefix` + "/" + the relative name (no prefix
 * when it is empty); *added becomes 1 when a file was found.  0 or the first failure. */
int32_t ZipAddTree(ZipWriteState* zip, const char* utf8Password, const char* directory,
                   const char* prefix, ZipCancelFn cancel, void* cancelContext, ZipErrorFn error,
                   const char* archive, void* errorData, int32_t* added) ZORVA_NOEXCEPT;

/* The CRC-32 of a file's content, read in pieces of `size` bytes into `buffer`.  0 or -1
 * (reported). */
int32_t ZipFileCrc(const char* file, uint8_t* buffer, int32_t size, uint32_t* crc, ZipErrorFn error,
                   const char* archive, void* errorData) ZORVA_NOEXCEPT;

/* 1 with the file's modification time in local time, else 0 with time 0 (1970-01-01). */
int32_t ZipFileTime(const char* file, ArchiveTime* date) ZORVA_NOEXCEPT;

/* 1 when the file can be opened for reading, else 0. */
int32_t ZipFileCanOpen(const char* file) ZORVA_NOEXCEPT;

/* _Mkdir(path); the mode is not used. */
int32_t ZipMkdir(const char* path, int32_t mode) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
