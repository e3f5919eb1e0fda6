/* The tar reader that unpacks the private Java runtime: gzip-compressed (or plain) tar archives
 * read through zlib's gzip reader and written out through the file layer.
 *
 * What it makes: regular files (type "0" or NUL) and directories (type "5"), under the long
 * names of "L" members, the "path" records of pax headers ("x") and the prefix field of the
 * POSIX form; links, devices and every other kind of member are passed over with their data.
 * A member is written only when its name is safe (archkit::member_name_is_safe: not absolute,
 * no drive, no ".." step) and, with a member prefix, when the name is the prefix or starts with
 * the prefix and a separator.  Files are made 0600, or 0700 when the member's mode gives its
 * owner the execute permission; the member's modification time and read-only attribute are set
 * at the end, newest member first, so that a directory keeps its time after its files were
 * written.
 *
 * Paths are EX_MAZOVIA texts in any form the file layer takes; member names are read as UTF-8.
 * Failures are logged under "zupdate/mjreupd". */
#pragma once

#include "platform/api.h"

#include <stdint.h>
#include <zlib.h>

/* The longest path the reader makes, its terminator excluded, is one less. */
#define TAR_MAX_PATH 388

/* One file or directory waiting for its time and mode. */
typedef struct TarPendingEntry {
    struct TarPendingEntry* next; /* the one pushed before it */
    uint32_t mode;                /* the archive's mode; TAR_PENDING_DIRECTORY marks a directory */
    int64_t mtime;                /* seconds since 1970 */
    char path[1];                 /* NUL-terminated, of any length */
} TarPendingEntry;

#define TAR_PENDING_DIRECTORY 0x80000000u

/* The pending-time list: the newest entry first. */
typedef struct TarPendingList {
    TarPendingEntry* head;
} TarPendingList;

ZORVA_BEGIN_DECLS

/* Adds an entry in front; 0, or -1 with errno ENOMEM (or EINVAL for a NULL argument). */
int TarPendingPush(TarPendingList* list, const char* path, uint32_t mode,
                   int64_t mtime) ZORVA_NOEXCEPT;
/* Gives every entry, newest first, its modification time and then its mode: a file whose mode
 * has the owner's execute permission gets it, one whose mode lacks the owner's write
 * permission becomes read-only (files are made writable; directories take no read-only
 * attribute).  Frees the entries and empties the list.  0, or -1 when some entry could
 * not be set (logged; the others are set all the same). */
int TarPendingApply(TarPendingList* list) ZORVA_NOEXCEPT;

/* The value of an octal header field of `width` bytes: blanks are passed over, a NUL ends the
 * field; -1 when it holds any other character (an empty field is 0). */
int64_t TarOctal(const char* field, int width) ZORVA_NOEXCEPT;

/* Sets the last-write time of a file or directory to `seconds` since 1970 (the access time is
 * left); 0 or -1 with errno. */
int SetFileModTime(const char* path, int64_t seconds) ZORVA_NOEXCEPT;

/* Makes the directory `path` with the missing directories above it, starting at `destination`
 * when the path lies in it, else after `prefix` when the path starts with it, else at the top:
 * the directories before that point are never made.  Either may be NULL.  Non-zero when `path`
 * is a directory at the end. */
int MakeDirsUnder(const char* path, const char* prefix, const char* destination) ZORVA_NOEXCEPT;

/* The first of `name`, `name`".tar", ".tar.gz", ".taz" and ".tgz" that is a file, as a new
 * suite-heap text (free it with Afree); NULL when none is (errno ENOENT) or memory runs out. */
char* FindArchiveVariant(const char* name) ZORVA_NOEXCEPT;

/* Finds the archive (FindArchiveVariant) and extracts it with TarExtract.  0 when it was
 * extracted, -1 when no such file exists or the extraction failed, 1 when it cannot be opened. */
int TarGzExtract(const char* archive, const char* prefix, const char* destination) ZORVA_NOEXCEPT;

/* Extracts the archive read from `stream`, which it closes on every way out.  `reserved` is 0.
 * With a `destination`, a member named `prefix` plus the rest becomes `destination` plus the
 * rest; without one the member's name is the path.  0 when every member was read and written,
 * -1 otherwise (the members before a failure stay written). */
int TarExtract(gzFile stream, int reserved, const char* prefix,
               const char* destination) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
