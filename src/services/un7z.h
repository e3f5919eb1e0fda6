// Unpacking a whole 7z archive into a destination directory.
//
// The archive is read and decoded by unseven's do_extract_7z, which does no file work of its
// own: it calls back through an Extract7zCallbacks table, which this module fills with the
// suite's file layer.  Every output file and directory is placed under the destination: names
// from the archive (UTF-8, parts separated by "\") are converted to EX_MAZOVIA, checked again
// (no absolute path, drive or ".." part), and no component below the destination may be a
// symbolic link, so a link planted there cannot redirect a write.  Missing directories are
// made level by level, files are created 0600, and the stored last-write time is set (Linux
// keeps no settable creation time, so a stored creation time is not seen afterwards).
//
// Failures reach the caller's Un7zErrorFn as code 2 (a directory level cannot be made; its
// path), 3 (a file cannot be created or opened; its path) and do_extract_7z's 15 to 19 (the
// archive path), every path in EX_MAZOVIA; without a callback they are logged
// ("zun7z(%d) - ...").  Files already unpacked stay after a failure or a cancel.
#pragma once

#include "platform/api.h"
#include "unseven/extract7z.h"

#include <stdint.h>

#define UN7Z_ERR_DIRECTORY 2
#define UN7Z_ERR_FILE 3

/* (percent 1 to 100, user data, output path) -> 0 cancels the unpacking. */
typedef int32_t (*Un7zProgressFn)(int32_t percent, void* data, const char* path);
/* (code, 0, NULL, path, user data). */
typedef void (*Un7zErrorFn)(int32_t code, int32_t zero, const char* unused, const char* path,
                            void* data);

/* The table with what its slots need besides: filled by Un7zInit, or by Un7zExtract. */
typedef struct Un7zTable {
    Extract7zCallbacks table; /* first: a slot's context is the table itself */
    Un7zProgressFn progress;
    void* progressData;
    Un7zErrorFn error;
    void* errorData;
    void* linkCache; /* Un7zExtract's memory of the links found in the folders it writes to */
} Un7zTable;

ZORVA_BEGIN_DECLS

/* Unpacks `archive` (EX_MAZOVIA) into `destination`; `unused` is not read (enciphered 7z
 * archives are not unpacked).  0 when every file was unpacked, 1 otherwise. */
int32_t Un7zExtract(const char* archive, const char* destination, const char* unused,
                    Un7zProgressFn progress, void* progressData, Un7zErrorFn error,
                    void* errorData) ZORVA_NOEXCEPT;

/* Makes every missing level of `path`: 0 for an empty path, 1 when the directory exists at the
 * end, 2 when a level could not be made (reported with code 2), -1 out of memory. */
int32_t Un7zMakeDirs(const char* path, Un7zErrorFn error, void* errorData) ZORVA_NOEXCEPT;

/* Fills `t` for `destination` (which must outlive it) with the slots below. */
void Un7zInit(Un7zTable* t, const char* destination, Un7zProgressFn progress, void* progressData,
              Un7zErrorFn error, void* errorData) ZORVA_NOEXCEPT;

/* The slots. */
void* Un7zContext(Extract7zCallbacks* table) ZORVA_NOEXCEPT;
int32_t Un7zOpen(void* context, const char* name, int forWriting, int32_t percent) ZORVA_NOEXCEPT;
int Un7zClose(void* context, int32_t handle) ZORVA_NOEXCEPT;
int Un7zRead(void* context, int32_t handle, void* buffer, uint64_t* count) ZORVA_NOEXCEPT;
int Un7zWrite(void* context, int32_t handle, const void* buffer, uint64_t* count) ZORVA_NOEXCEPT;
int Un7zSeek(void* context, int32_t handle, int64_t* position, int origin) ZORVA_NOEXCEPT;
int Un7zSize(void* context, int32_t handle, uint64_t* size) ZORVA_NOEXCEPT;
int Un7zMakeDir(Extract7zCallbacks* table, const char* name) ZORVA_NOEXCEPT;
void Un7zSetTimes(void* context, const char* name, int hasWriteTime, int hasCreationTime,
                  uint32_t writeLow, uint32_t writeHigh, uint32_t creationLow,
                  uint32_t creationHigh) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
