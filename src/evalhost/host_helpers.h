/* Small routines of the evaluation host that several handlers share: the cache root from
 * ZORVACACHE, the test of a workstation path, unique file names in the work directory, blank
 * trimming and the process kind; and the formatting, comparison and copying helpers that the
 * host carries for its callers.  Texts are EX_MAZOVIA; path buffers hold 388 bytes. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

#define HOST_PATH_SIZE 388
#define HOST_CACHE_ROOT_SIZE 195 /* the cache root with its separator and NUL */
#define HOST_UNIQUE_NAMES 32767

/* A date as the engine keeps it. */
typedef struct HostDate {
    uint8_t day;
    uint8_t month;
    int16_t year;
} HostDate;

/* One field of a record for SwapFieldBytes. */
typedef struct HostFieldDesc {
    int32_t offset;
    int32_t type;
} HostFieldDesc;

ZORVA_BEGIN_DECLS

/* The cache root into `buffer` (HOST_CACHE_ROOT_SIZE bytes): ZORVACACHE with a "\" appended when
 * it ends in neither separator; empty when unset, of 388 characters or more, or when it and its
 * separator would not fit (logged).  Answers the length of the value (0 when unset or too
 * long). */
int GetCacheRoot(char* buffer) ZORVA_NOEXCEPT;
/* True when the path in `path` (HOST_PATH_SIZE bytes) exists, with the three flags; false with
 * the buffer empty (missing) or holding a packed error text. */
int StatPath(char* path, int* is_dir, int* readable, int* writable) ZORVA_NOEXCEPT;
/* The terminal path expanded ("!Tmp" is the work directory), then StatPath. */
int StatTerminalPath(char* path, int* is_dir, int* readable, int* writable) ZORVA_NOEXCEPT;
/* A new suite-heap text naming a file in `directory` that does not exist:
 * prefix, the time as 8 hexadecimal digits, a counter, ".", extension.  NULL for a prefix of
 * more than 5 characters or when all 32767 names are taken. */
char* MakeUniqueFileName(const char* directory, const char* prefix,
                         const char* extension) ZORVA_NOEXCEPT;
char* MakeUniqueTmpName(const char* directory, const char* prefix) ZORVA_NOEXCEPT;
/* Test seam: the clock of MakeUniqueFileName (NULL: the time in seconds). */
void SetUniqueNameClock(uint32_t (*clock)(void)) ZORVA_NOEXCEPT;

char* SkipBlanks(const char* text) ZORVA_NOEXCEPT;
char* TrimRight(char* text) ZORVA_NOEXCEPT;
char* TrimBoth(char* text) ZORVA_NOEXCEPT;
/* As TrimRight, stopping at (and keeping) the character `stop`. */
char* TrimRightTo(char* text, char stop) ZORVA_NOEXCEPT;
int GetProcessKind(void) ZORVA_NOEXCEPT;
void SetProcessKind(int value) ZORVA_NOEXCEPT;

/* Month names of the message table: form 0 the genitive, 1 the nominative. */
const char* MonthName(int form, int month) ZORVA_NOEXCEPT;
/* Day names, 0 Monday to 6 Sunday. */
const char* DayName(int day) ZORVA_NOEXCEPT;
/* "%04d%02d%02d" in a static buffer. */
const char* FormatDateYmd(const HostDate* date) ZORVA_NOEXCEPT;
/* The same, with a leading "-" for a negative date, whose parts the record then keeps
 * positive. */
const char* FormatSignedDateYmd(HostDate* date) ZORVA_NOEXCEPT;
const char* DateMaskText(int index) ZORVA_NOEXCEPT;
const char* TimeMaskText(int index) ZORVA_NOEXCEPT;
/* -1, 0 or 1 by the engine type (low byte): 20 decimal reals, 21 and 29 dates, 22 26 30 32 33
 * 32-bit integers, 23 doubles, 27 28 texts by collation, 38 to 40 time identifiers; others 0. */
int CompareTyped(const void* a, const void* b, int type) ZORVA_NOEXCEPT;
/* True when the `count` characters are a-z, 0-9 or "_" and count is below 15. */
int IsLowerIdentifier(const char* text, int count) ZORVA_NOEXCEPT;
int IsLowerIdentifierText(const char* text) ZORVA_NOEXCEPT;
int MatchSimpleMask(const char* mask, const char* text) ZORVA_NOEXCEPT;
void SwapBytes2(void* p) ZORVA_NOEXCEPT;
void SwapBytes4(void* p) ZORVA_NOEXCEPT;
void SwapBytes4IfSet(void* p) ZORVA_NOEXCEPT; /* ignores NULL */
void SwapBytes8(void* p) ZORVA_NOEXCEPT;
void SwapFieldBytes(void* record, const HostFieldDesc* fields, int count) ZORVA_NOEXCEPT;
/* Copies a file through the virtual files; the bytes copied, or -1. */
int64_t CopyFileVirtual(const char* destination, const char* source) ZORVA_NOEXCEPT;
/* Copies at most `size` bytes and terminates at the text's end or at size - 1. */
char* StrCopyBounded(char* destination, const char* source, int size) ZORVA_NOEXCEPT;

/* The small routines. */
void* HostAllocInto(void** place, uint64_t size) ZORVA_NOEXCEPT;
void HostFreeIfSet(void* block) ZORVA_NOEXCEPT;
/* Pushes an address onto the process-wide list; 0, or -1 without memory. */
int HostPushAddress(void* address) ZORVA_NOEXCEPT;
/* The most recently pushed address, taken off the list; NULL when it is empty. */
void* HostPopAddress(void) ZORVA_NOEXCEPT;
int HostCompareInt(int32_t a, int32_t b) ZORVA_NOEXCEPT;
char* HostClearText(char* text) ZORVA_NOEXCEPT;
void* HostIdentity(void* value) ZORVA_NOEXCEPT;
void HostNothing(void) ZORVA_NOEXCEPT;
void HostNothingWith(void* value) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
