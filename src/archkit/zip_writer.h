/* The zip writer: creates an archive, appends one after the end of another file, or adds
 * entries to an archive that exists; writes entries stored or deflated, optionally encrypted
 * with traditional PKWARE encryption, and the central directory with zip64 records when the
 * archive needs them.  Beyond the usual calls it can cut back the central directory of the
 * archive being written (zipTrunc64), write an entry whose CRC-32 and sizes the caller states
 * in advance (mode 2), and hand an entry's CRC-32 back at its close.
 *
 * The archive is reached only through an ArchiveFileOps table (archkit/zip_file_ops.h); the
 * state and its buffers come from the suite heap.  A state is used by one thread at a time. */
#pragma once

#include "archkit/zip_file_ops.h"
#include "archkit/zip_reader.h"
#include "platform/api.h"

#include <stdint.h>

/* Results of the writer; zlib's own negative codes pass through as well. */
#define ZIP_OK 0
#define ZIP_ERRNO (-1)           /* a file operation failed */
#define ZIP_PARAMERROR (-102)    /* null state, no open entry, bad mode, method or count */
#define ZIP_BADZIPFILE (-103)    /* the archive or the directory built so far is malformed */
#define ZIP_INTERNALERROR (-104) /* mode 2 data of another size than stated, and the like */
#define ZIP_ALLOCERROR (-105)    /* the suite heap is exhausted */

/* Open modes. */
#define APPEND_STATUS_CREATE 0      /* a new archive (an existing file is replaced) */
#define APPEND_STATUS_CREATEAFTER 1 /* an archive after the end of an existing file */
#define APPEND_STATUS_ADDINZIP 2    /* entries added to an existing archive */

/* Entry modes of zipOpenNewFileInZip5_64. */
#define ZIP_ENTRY_NORMAL 0 /* data given plain, compressed here */
#define ZIP_ENTRY_RAW 1    /* data given as stored; size and CRC-32 given at the close */
#define ZIP_ENTRY_STATED 2 /* as 1, with CRC-32 and both sizes stated at the begin */

typedef struct NewEntryInfo {
    ArchiveTime time;
    uint32_t dos_date; /* used as it is when nonzero, else made from `time` */
    uint32_t internal_attributes;
    uint32_t external_attributes;
} NewEntryInfo;

typedef struct ZipWriteState ZipWriteState;

ZORVA_BEGIN_DECLS

/* Opens an archive for writing with the default file table; null on any failure. */
ZORVA_API ZipWriteState* zipOpen64(const void* path, int append_mode) ZORVA_NOEXCEPT;
/* The same through a caller's table (copied), or the default one when `ops` is null.  In
 * mode 2 `comment`, when not null, receives the archive's comment (owned by the state, valid
 * until zipClose) or null. */
ZORVA_API ZipWriteState* zipOpen2_64(const void* path, int append_mode, const char** comment,
                                     const ArchiveFileOps* ops) ZORVA_NOEXCEPT;

/* Begins an entry, closing one still open (whose error is then the result).  A null name is
 * stored as "-".  In modes 0 and 1 the three pointers must be null, in mode 2 all set: the
 * data's CRC-32, its uncompressed size and the size of the data the caller will write (without
 * the 12 bytes of an encryption header, which the writer adds). */
ZORVA_API int zipOpenNewFileInZip5_64(ZipWriteState* state, const char* name,
                                      const NewEntryInfo* info, const void* local_extra,
                                      uint32_t local_extra_size, const void* central_extra,
                                      uint32_t central_extra_size, const char* comment, int method,
                                      int level, int mode, int window_bits, int mem_level,
                                      int strategy, const char* password, uint32_t crc_for_crypting,
                                      uint32_t version_made_by, uint32_t flag_base, int zip64,
                                      uint32_t* crc, uint64_t* uncompressed_size,
                                      uint64_t* compressed_size) ZORVA_NOEXCEPT;
/* Any nonzero `raw` is mode 1. */
ZORVA_API int zipOpenNewFileInZip4_64(ZipWriteState* state, const char* name,
                                      const NewEntryInfo* info, const void* local_extra,
                                      uint32_t local_extra_size, const void* central_extra,
                                      uint32_t central_extra_size, const char* comment, int method,
                                      int level, int raw, int window_bits, int mem_level,
                                      int strategy, const char* password, uint32_t crc_for_crypting,
                                      uint32_t version_made_by, uint32_t flag_base,
                                      int zip64) ZORVA_NOEXCEPT;
ZORVA_API int zipOpenNewFileInZip3_64(ZipWriteState* state, const char* name,
                                      const NewEntryInfo* info, const void* local_extra,
                                      uint32_t local_extra_size, const void* central_extra,
                                      uint32_t central_extra_size, const char* comment, int method,
                                      int level, int raw, int window_bits, int mem_level,
                                      int strategy, const char* password, uint32_t crc_for_crypting,
                                      int zip64) ZORVA_NOEXCEPT;
ZORVA_API int zipOpenNewFileInZip64(ZipWriteState* state, const char* name,
                                    const NewEntryInfo* info, const void* local_extra,
                                    uint32_t local_extra_size, const void* central_extra,
                                    uint32_t central_extra_size, const char* comment, int method,
                                    int level, int zip64) ZORVA_NOEXCEPT;
ZORVA_API int zipOpenNewFileInZip(ZipWriteState* state, const char* name, const NewEntryInfo* info,
                                  const void* local_extra, uint32_t local_extra_size,
                                  const void* central_extra, uint32_t central_extra_size,
                                  const char* comment, int method, int level) ZORVA_NOEXCEPT;

ZORVA_API int zipWriteInFileInZip(ZipWriteState* state, const void* buffer,
                                  uint32_t length) ZORVA_NOEXCEPT;

ZORVA_API int zipCloseFileInZip(ZipWriteState* state) ZORVA_NOEXCEPT;
/* For mode 1: the entry's uncompressed size and CRC-32. */
ZORVA_API int zipCloseFileInZipRaw64(ZipWriteState* state, uint64_t uncompressed_size,
                                     uint32_t crc) ZORVA_NOEXCEPT;
/* Mode 1 reads both values; the entry's CRC-32 is stored through `crc` when it is not null. */
ZORVA_API int zipCloseFileInZipRaw2_64(ZipWriteState* state, uint64_t* uncompressed_size,
                                       uint32_t* crc) ZORVA_NOEXCEPT;

/* Closes an open entry, writes the central directory and frees the state, in every case but a
 * null state.  A null comment keeps the comment of an added-to archive. */
ZORVA_API int zipClose(ZipWriteState* state, const char* comment) ZORVA_NOEXCEPT;

/* Keeps the first `count` entries of the directory being written; the file is not changed. */
ZORVA_API int zipTrunc64(ZipWriteState* state, int64_t count) ZORVA_NOEXCEPT;
ZORVA_API int zipTrunc(ZipWriteState* state, int32_t count) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
