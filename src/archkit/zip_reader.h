/* The zip reader: opens an archive, walks its central directory, reports an entry, finds an
 * entry by name and delivers an entry's data, stored or deflated (bzip2 entries come out
 * undecoded), optionally decrypted with traditional PKWARE encryption.  Zip64 archives and
 * archives behind a prefix (a self-extracting stub) open as well.
 *
 * The archive is reached only through an ArchiveFileOps table (archkit/zip_file_ops.h).  A
 * state is used by one thread at a time; independent states share nothing. */
#pragma once

#include "archkit/zip_file_ops.h"
#include "platform/api.h"

#include <stdint.h>

/* Results of the reader. */
#define UNZ_OK 0
#define UNZ_EOF 0                      /* unzReadCurrentFile: no more data */
#define UNZ_ERRNO (-1)                 /* a file operation failed */
#define UNZ_END_OF_LIST_OF_FILE (-100) /* no further entry, no current entry, not found */
#define UNZ_PARAMERROR (-102)
#define UNZ_BADZIPFILE (-103)    /* malformed archive or header */
#define UNZ_INTERNALERROR (-104) /* out of memory; encryption header unreadable */
#define UNZ_CRCERROR (-105)      /* the data does not match its CRC-32 */

/* Case modes of unzLocateFile: 1 compares bytes exactly, any other value ignores the case of
 * ASCII letters. */
#define UNZ_CASE_EXACT 1
#define UNZ_CASE_ASCII 2

typedef struct ArchiveTime {
    uint32_t sec;  /* 0-59 */
    uint32_t min;  /* 0-59 */
    uint32_t hour; /* 0-23 */
    uint32_t mday; /* 1-31 */
    uint32_t mon;  /* 0-11 */
    uint32_t year; /* full year */
} ArchiveTime;

typedef struct EntryInfo64 {
    uint32_t version_made_by;
    uint32_t version_needed;
    uint32_t flags;
    uint32_t compression_method;
    uint32_t dos_date; /* DOS date in the high half, time in the low half */
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint32_t name_length;
    uint32_t extra_length;
    uint32_t comment_length;
    uint32_t disk_number_start;
    uint32_t internal_attributes;
    uint32_t external_attributes;
    ArchiveTime time;
} EntryInfo64;

typedef struct EntryInfo32 {
    uint32_t version_made_by;
    uint32_t version_needed;
    uint32_t flags;
    uint32_t compression_method;
    uint32_t dos_date;
    uint32_t crc;
    uint32_t compressed_size;   /* low 32 bits */
    uint32_t uncompressed_size; /* low 32 bits */
    uint32_t name_length;
    uint32_t extra_length;
    uint32_t comment_length;
    uint32_t disk_number_start;
    uint32_t internal_attributes;
    uint32_t external_attributes;
    ArchiveTime time;
} EntryInfo32;

typedef struct ArchiveSummary {
    uint32_t entry_count; /* low 32 bits */
    uint32_t comment_length;
} ArchiveSummary;

typedef struct ZipReadState ZipReadState;

ZORVA_BEGIN_DECLS

/* Opens an archive for reading with the default file table; null on any failure (no file, no
 * end record, malformed end records).  The first entry is current. */
ZORVA_API ZipReadState* unzOpen64(const void* path) ZORVA_NOEXCEPT;
/* The same through a caller's table (copied), or the default one when `ops` is null. */
ZORVA_API ZipReadState* unzOpen2_64(const void* path, const ArchiveFileOps* ops) ZORVA_NOEXCEPT;
/* Closes an open entry (its result dropped), the file, and frees the state. */
ZORVA_API int unzClose(ZipReadState* state) ZORVA_NOEXCEPT;
ZORVA_API int unzGetGlobalInfo(ZipReadState* state, ArchiveSummary* out) ZORVA_NOEXCEPT;

ZORVA_API int unzGoToFirstFile(ZipReadState* state) ZORVA_NOEXCEPT;
/* UNZ_END_OF_LIST_OF_FILE after the last entry or without a current entry. */
ZORVA_API int unzGoToNextFile(ZipReadState* state) ZORVA_NOEXCEPT;
/* Makes the first entry named `name` current; when none is, the entry current before stays. */
ZORVA_API int unzLocateFile(ZipReadState* state, const char* name, int case_mode) ZORVA_NOEXCEPT;

/* The current entry's information; each buffer may be null.  A name or comment shorter than
 * its buffer is terminated, a longer one is cut without a terminator; the extra field is cut
 * and never terminated. */
ZORVA_API int unzGetCurrentFileInfo64(ZipReadState* state, EntryInfo64* info, char* name,
                                      uint32_t name_size, void* extra, uint32_t extra_size,
                                      char* comment, uint32_t comment_size) ZORVA_NOEXCEPT;
ZORVA_API int unzGetCurrentFileInfo(ZipReadState* state, EntryInfo32* info, char* name,
                                    uint32_t name_size, void* extra, uint32_t extra_size,
                                    char* comment, uint32_t comment_size) ZORVA_NOEXCEPT;

/* Opens the current entry's data (closing an entry still open).  A wrong password is not
 * detected here: it shows as a data or CRC error later. */
ZORVA_API int unzOpenCurrentFile(ZipReadState* state) ZORVA_NOEXCEPT;
ZORVA_API int unzOpenCurrentFilePassword(ZipReadState* state, const char* password) ZORVA_NOEXCEPT;
/* Bytes delivered, 0 at the end of the data, or a negative code (zlib's own among them). */
ZORVA_API int unzReadCurrentFile(ZipReadState* state, void* buffer, uint32_t length) ZORVA_NOEXCEPT;
/* UNZ_CRCERROR when all data was read and its CRC-32 differs; 0 when not all was read. */
ZORVA_API int unzCloseCurrentFile(ZipReadState* state) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
