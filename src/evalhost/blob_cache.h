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
