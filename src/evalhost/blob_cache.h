/* The blob cache's store: the cache directory of one application, the index "bl_cache.ndx"
 * with its 52-byte head, the named mutex "BlobCache_synch_sem_name" shared by every host of
 * the user, and the eviction pass that removes entries unused for 48 hours, at most once an
 * hour across all those hosts.  The copy-out (the blob fetch) takes the mutex, runs the
 * eviction schedule, and works on the entries under BlobCacheDirectory().
 *
 * Only the host's terminal thread comes here.  Log records carry the source "blobbuff". */
#pragma once

#include "platform/api.h"

#include <stdint.h>

#define BLOB_CACHE_PATH_SIZE 388
#define BLOB_CACHE_SHORT_PATH 195 /* the directory text at most */
#define BLOB_CACHE_HEAD_SIZE 52
#define BLOB_CACHE_HEAD_TEXT "Kestrovane Blob Cache Index File #000003"
#define BLOB_CACHE_INDEX "bl_cache.ndx"
#define BLOB_CACHE_MUTEX "BlobCache_synch_sem_name"
#define BLOB_CACHE_KEEP_HOURS 48

ZORVA_BEGIN_DECLS

/* Opens the cache of the application: root (the request's, else ZORVACACHE's, else the user's
 * data directory), "ZorvaBASE", the server address, the group, the application, "blobs".
 * 1 opened or already open; 0 failed, the cache closed.  `path_out` (388 bytes, may be NULL)
 * receives the directory text as far as it was built.  An empty address, group or application
 * is "default"; one that is "." or ".." or holds "\", "/" or ":" fails the open. */
int BlobCacheOpen(const char* root, const char* address, const char* group, const char* application,
                  char* path_out) ZORVA_NOEXCEPT;
/* Closes the cache (the index descriptor stays open until the process ends). */
void BlobCacheClose(void) ZORVA_NOEXCEPT;
int BlobCacheIsOpen(void) ZORVA_NOEXCEPT;
/* The cache directory; empty while closed. */
const char* BlobCacheDirectory(void) ZORVA_NOEXCEPT;

/* Takes the mutex, waiting without time-out (a nested take is logged); 1, or 0. */
int BlobCacheLock(void) ZORVA_NOEXCEPT;
void BlobCacheUnlock(void) ZORVA_NOEXCEPT;
int BlobCacheInLock(void) ZORVA_NOEXCEPT;

/* The head of the index: 1 when it is valid (another process's next eviction hour is taken
 * over), 0 otherwise.  Writing truncates the index and writes the head with the next own
 * counter (never 0) and `next_hour`; 1, or 0 (logged). */
int BlobCacheReadHead(void) ZORVA_NOEXCEPT;
int BlobCacheWriteHead(uint32_t next_hour) ZORVA_NOEXCEPT;
uint32_t BlobCacheNextEvictionHour(void) ZORVA_NOEXCEPT;
int32_t BlobCacheOwnCounter(void) ZORVA_NOEXCEPT;
/* Test seam: the own counter. */
void BlobCacheSetOwnCounter(int32_t counter) ZORVA_NOEXCEPT;

/* The eviction schedule, run by a copy while it holds the mutex: when the next eviction hour
 * is below the current hour, the head is read again and, when still due, the pass runs and
 * its answer is written into the head.  Answers 1 when the pass ran. */
int BlobCacheRunSchedule(const char* key_in_use) ZORVA_NOEXCEPT;
/* The pass at hour `hour` (hours since 1970): entries in two-character folders whose hour plus
 * 48 is below `hour` are erased (never the entry of `key_in_use`), emptied folders removed.
 * Answers the next eviction hour: the oldest kept hour plus 48 when that is above `hour`,
 * else `hour` + 1. */
uint32_t BlobCacheEvict(uint32_t hour, const char* key_in_use) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

/* ---- Copying blobs out of the cache, fetching them from the logic ---- */

#define BLOB_KEY_MIN 3        /* two characters name the folder, at least one the file */
#define BLOB_GET_TEXT_MAX 399 /* BlobID and FileName of the logic's blob request */
#define BLOB_DECODE_LIMIT 0x7FFFFFFEFFFFFFFFLL

ZORVA_BEGIN_DECLS

/* The destination of a copy: a file-layer descriptor and the system errno of its last failed
 * write (ENOSPC for a short one), 0 when none failed. */
typedef struct BlobSink {
    int32_t descriptor;
    int32_t error;
} BlobSink;

/* The reader and writer handed to ContainerRead: `descriptor` points at an int32_t
 * descriptor; the writer takes a BlobSink and answers non-zero only when it wrote all. */
int BlobFileRead(void* descriptor, void* buffer, int count) ZORVA_NOEXCEPT;
int BlobFileWrite(void* sink, const void* data, int count) ZORVA_NOEXCEPT;

/* Whether a key may name a cache entry: 3 characters or more, none of "/", "\", ":" or a
 * control character, and neither its folder part nor its file part "." or "..". */
int BlobKeyUsable(const char* key) ZORVA_NOEXCEPT;
/* The entry path of a usable key (letters folded to lower case) into `path` (388 bytes); 0
 * when the cache is closed, the key is refused or the path would not fit. */
int BlobCacheEntryPath(const char* key, char* path) ZORVA_NOEXCEPT;

/* Writes the decoded blob of `key` into the sink, from the cache, fetching it from the logic
 * when it is missing or cannot be decoded; `name` is what failure reports call the sink.
 * 1 when the whole blob was written (*size_out its length), 0 otherwise. */
int BlobCacheCopyOut(const char* key, BlobSink* sink, const char* name,
                     int64_t* size_out) ZORVA_NOEXCEPT;
/* The caller's request: the blob into `descriptor` at `start`, the descriptor positioned at
 * `start` again; NULL `name` is "temporary".  0, or -1. */
int BlobCacheReadToDescriptor(const char* key, int32_t descriptor, const char* name,
                              int64_t start, int64_t* size_out) ZORVA_NOEXCEPT;
/* The blob into a new file of the owner only at `path`; 0, or -1 with the file erased. */
int BlobCacheSaveToFile(const char* key, const char* path) ZORVA_NOEXCEPT;
/* The fetch's request and reply alone: -1 when the logic answers ErrorCode 7, 1 when its size
 * is not negative, 0 otherwise. */
int BlobCacheRequestCopy(const char* key, int32_t descriptor, int32_t* to_cache_out,
                         int64_t* size_out) ZORVA_NOEXCEPT;
/* The replies that end a stream of blocks (6009) and of raw data (6012). */
void BlobSendChunkEndReply(void) ZORVA_NOEXCEPT;
void BlobSendDataEndReply(void) ZORVA_NOEXCEPT;

/* The logic's blob messages 6005 to 6012: 1 when the message was one of them. */
int BlobMessageDispatch(uint8_t* message) ZORVA_NOEXCEPT;

/* The stream state (tests): the error flag and the suite error number of the replies. */
int BlobStreamWasError(void) ZORVA_NOEXCEPT;
int32_t BlobStreamErrorNumber(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
