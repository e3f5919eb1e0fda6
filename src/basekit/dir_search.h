/* Directory search: the entries of one directory whose names match a wildcard pattern, handed
 * back one at a time with EX_MAZOVIA names.
 *
 * A search belongs to the caller's FindRecord, found by its address: FindFirst2 starts it,
 * FindNext2 goes on, ZorvaFindClose ends it early.  The pattern is a directory (either
 * separator; none for the current directory) and a mask of its last component, matched without
 * regard to case: "*" any run of characters, "?" one character, and a mask ending in ".*" also
 * takes names without an extension ("*.*" takes every name).  A pattern holding "[" lists the
 * whole directory and leaves the filtering to the caller.  Entries with the directory, hidden
 * (a name starting with a dot) or system attribute come only when the attribute mask shares one
 * of those bits with them; "." and ".." are directories like any other.  A name that has no
 * EX_MAZOVIA form, or one of 388 bytes or more, is never returned.
 *
 * Failures give -1 with errno: EINVAL for a pattern that is not EX_MAZOVIA text (logged),
 * ENOENT for a search that cannot start, finds nothing or has ended, ENOMEM. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

struct SearchNode;

typedef struct FindRecord {
    struct SearchNode* node;
    uint32_t size;       /* the low 32 bits */
    uint32_t attributes; /* Windows attributes */
    uint16_t time;       /* last write, DOS form, local time */
    uint16_t date;
    char name[388];
} FindRecord;

/* FindRecord.attributes bits. */
#define FIND_ATTR_READ_ONLY 0x01
#define FIND_ATTR_HIDDEN 0x02
#define FIND_ATTR_SYSTEM 0x04
#define FIND_ATTR_DIRECTORY 0x10

ZORVA_BEGIN_DECLS

/* Starts a search on `record` (closing one it still has) and delivers the first entry.  With
 * the low byte of `lower` set, the ASCII letters of each name are lowered. */
ZORVA_API int FindFirst2(const char* pattern, FindRecord* record, int attribute_mask,
                         int lower) ZORVA_NOEXCEPT;
ZORVA_API int FindFirst(const char* pattern, FindRecord* record, int attribute_mask) ZORVA_NOEXCEPT;
/* The next entry; ENOENT at the end, after which the search is closed. */
ZORVA_API int FindNext2(FindRecord* record, int lower) ZORVA_NOEXCEPT;
ZORVA_API int FindNext(FindRecord* record) ZORVA_NOEXCEPT;
/* Closes the record's search, if one is open; always 0. */
ZORVA_API int ZorvaFindClose(FindRecord* record) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
