/* Unpacking a whole 7z archive through the caller's callbacks.
 *
 * do_extract_7z opens, reads and seeks the archive, creates directories, writes and closes
 * the unpacked files and sets their times only through an Extract7zCallbacks table that the
 * caller fills; it touches no file itself.  Entry names reach the callbacks in UTF-8, relative
 * to the destination (slot 14), with a backslash between their parts; the empty name stands
 * for the destination itself.  A name that would leave the destination (absolute, a drive,
 * a ".." part) ends the call before anything of that entry is done.  A member that the archive
 * marks as a symbolic link is written as a regular file holding the link's target.
 *
 * LzmaCompress and LzmaUncompress are the LZMA SDK's one-call forms (5 property bytes, no end
 * mark); they have no caller in the system. */
#pragma once

#include "platform/api.h"

#include <stddef.h>
#include <stdint.h>

/* Results reported through slot 11 (or the log). */
#define ZUN7Z_UNSUPPORTED_ERR 15 /* a method or feature the decoder does not have */
#define ZUN7Z_MEM_ERR 16
#define ZUN7Z_CRC_ERR 17
#define ZUN7Z_DECOMPRESS_ERR 18 /* data or read error, a failed callback, a refused name */
#define ZUN7Z_NO_ARCHIVE_ERR 19

typedef struct Extract7zCallbacks Extract7zCallbacks;

/* 1: the context of the entry being unpacked; called once per entry. */
typedef void* (*Extract7zGetContextFunc)(Extract7zCallbacks* table);
/* 2: a handle, or -1.  The archive is opened with (table, archive path, 0, -1), an entry's file
 * with (context, name, 1, percent of the entries done). */
typedef int32_t (*Extract7zOpenFunc)(void* context, const char* name, int for_writing,
                                     int32_t percent);
/* 3: 0 on success. */
typedef int (*Extract7zCloseFunc)(void* context, int32_t handle);
/* 4, 5: 0 on success, with the bytes moved stored back through `count`. */
typedef int (*Extract7zReadFunc)(void* context, int32_t handle, void* buffer, uint64_t* count);
typedef int (*Extract7zWriteFunc)(void* context, int32_t handle, const void* buffer,
                                  uint64_t* count);
/* 6: 0 on success, with the new position stored back; origin 0 start, 1 current, 2 end. */
typedef int (*Extract7zSeekFunc)(void* context, int32_t handle, int64_t* position, int origin);
/* 7: not called by do_extract_7z. */
typedef int (*Extract7zSizeFunc)(void* context, int32_t handle, uint64_t* size);
/* 8: 0 done; 2 could not create it and already reported; anything else a failure. */
typedef int (*Extract7zMakeDirFunc)(Extract7zCallbacks* table, const char* name);
/* 9: Windows file times (100 ns since 1601-01-01 UTC) as low and high halves. */
typedef void (*Extract7zSetTimesFunc)(void* context, const char* name, int mtime_given,
                                      int ctime_given, uint32_t mtime_low, uint32_t mtime_high,
                                      uint32_t ctime_low, uint32_t ctime_high);
/* 10: the caller's progress callback, used only by the caller's own open callback. */
typedef void (*Extract7zProgressFunc)(void* data, int32_t percent);
/* 11: (code 15-19, 0, null, the archive path as given to do_extract_7z, slot 13). */
typedef void (*Extract7zErrorFunc)(int code, int sub_code, const char* unused,
                                   const char* archive_path, void* data);

struct Extract7zCallbacks {
    Extract7zGetContextFunc get_context; /* 1 */
    Extract7zOpenFunc open;              /* 2 */
    Extract7zCloseFunc close;            /* 3 */
    Extract7zReadFunc read;              /* 4 */
    Extract7zWriteFunc write;            /* 5 */
    Extract7zSeekFunc seek;              /* 6 */
    Extract7zSizeFunc size;              /* 7 */
    Extract7zMakeDirFunc make_dir;       /* 8 */
    Extract7zSetTimesFunc set_times;     /* 9 */
    Extract7zProgressFunc progress;      /* 10 */
    Extract7zErrorFunc error;            /* 11 */
    void* progress_data;                 /* 12 */
    void* error_data;                    /* 13 */
    const char* destination;             /* 14, in the caller's encoding */
};

ZORVA_BEGIN_DECLS

/* 0 when every entry was unpacked, else 1 (the failure reported once, after everything was
 * released).  The second and third arguments are not used. */
ZORVA_API int do_extract_7z(const char* archive_path, void* unused1, void* unused2,
                            Extract7zCallbacks* table) ZORVA_NOEXCEPT;

ZORVA_API int LzmaCompress(unsigned char* dest, size_t* dest_len, const unsigned char* src,
                           size_t src_len, unsigned char* out_props, size_t* out_props_size,
                           int level, unsigned dict_size, int lc, int lp, int pb, int fb,
                           int num_threads) ZORVA_NOEXCEPT;
ZORVA_API int LzmaUncompress(unsigned char* dest, size_t* dest_len, const unsigned char* src,
                             size_t* src_len, const unsigned char* props,
                             size_t props_size) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
