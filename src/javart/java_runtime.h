/* The private Java runtime beside the suite's programs.
 *
 * A client directory carries the runtime as the archive "jre-windows.tar.gz"; it is unpacked
 * into the directory "miscw" beside it, whose "jrew" holds the runtime and "jrew/bin/java" its
 * launcher.  The status file "miscw.sta" beside them records which archive, by its SHA-1
 * digest, was unpacked completely; "cdback.miscw" holds the previous runtime while a new one
 * is unpacked.  Every program that unpacks (terminal, console, evaluation host, launcher) takes
 * the byte-range lock of "miscw.sta" first, so one of them unpacks and the others find the
 * record complete.  The lock belongs to the open file: a process that ends, however it ends,
 * releases it.
 *
 * Paths are EX_MAZOVIA texts in any form the file layer takes.  Failures are logged under
 * "zupdate/mjreupd" and "t/m_java". */
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* The whole content of "miscw.sta". */
typedef struct RuntimeStatusRecord {
    uint8_t magic;         /* 'w' */
    uint8_t state;         /* RUNTIME_STATE_UNPACKING or RUNTIME_STATE_COMPLETE */
    uint8_t reserved;      /* 0 */
    uint8_t formatVersion; /* 1 */
    uint8_t digest[20];    /* SHA-1 of the archive unpacked */
} RuntimeStatusRecord;

#define RUNTIME_STATUS_MAGIC 'w'
#define RUNTIME_STATE_UNPACKING 0
#define RUNTIME_STATE_COMPLETE 1
#define RUNTIME_FORMAT_VERSION 1
#define RUNTIME_DIGEST_SIZE 20

struct RuntimeRetryContext;
/* Asked when the old runtime cannot be moved aside or removed: with the path that failed and,
 * for a failed move, the path it was to be moved to (else NULL).  Non-zero tries the whole
 * unpacking again. */
typedef int (*RuntimeRetryFn)(struct RuntimeRetryContext* context, const char* first,
                              const char* second);
/* The callback is called through the context's first member; a caller's context may carry
 * more members after it. */
typedef struct RuntimeRetryContext {
    RuntimeRetryFn callback;
} RuntimeRetryContext;

ZORVA_BEGIN_DECLS

/* Non-zero when `data` (of `length` bytes) is a complete record for `digest`: 24 bytes, magic
 * 'w', state complete and the same digest; bytes 2 and 3 are not looked at. */
int RuntimeStatusComplete(const void* data, int length, const uint8_t* digest) ZORVA_NOEXCEPT;

/* The runtime's launcher beside the running program, in double quotes for a command line:
 * the program directory's "miscw\jrew\bin\java".  When "miscw\jrew" is missing there, the
 * directory's archive is unpacked first.  Found once, the text is kept for the process (do not
 * free it); NULL when there is none, and the next call looks again. */
const char* FindJavaExe(void) ZORVA_NOEXCEPT;

/* Digests `directory`'s "jre-windows.tar.gz" and unpacks it with UnpackJavaRuntime (without a
 * retry callback).  The directory ends with its separator.  0 or -1. */
int UnpackJavaRuntimeFromDir(const char* directory) ZORVA_NOEXCEPT;

/* Makes sure that the runtime of the archive `archive` (a path ending in the file name
 * "jre-windows.tar.gz", shorter than 388 characters) with the SHA-1 `digest` is unpacked
 * completely beside it.  0 when it is (or was already), -1 otherwise.  A runtime recorded
 * complete is only read: the folder needs no write permission then.  An unpacked runtime and
 * its record get the read and search permissions that their folder gives its group and others.
 * errno after -1 tells the failures a user can mend apart:
 *   ENOENT     there is no archive (no status record is made for it);
 *   EACCES     the status record cannot be made or written: the folder is not the caller's to
 *              write (the folder's owner unpacks the runtime first);
 *   ENODATA    the archive holds no member under "miscw/" (nothing is recorded complete, and a
 *              runtime unpacked before stays);
 *   ECANCELED  the retry callback declined. */
int UnpackJavaRuntime(const char* archive, const uint8_t* digest,
                      RuntimeRetryContext* retry) ZORVA_NOEXCEPT;

/* Removes a directory with everything in it, clearing read-only attributes on the way;
 * symbolic links inside are removed, never followed.  A missing directory counts as removed.
 * 0 or -1. */
int RemoveTree(const char* path) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
