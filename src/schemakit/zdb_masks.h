/* Database path masks and path-file lines.
 *
 * Database files have names of up to 8 characters and the extension ".zdb".  A line of a path
 * file tells which directory holds which of them: a directory text and file-name masks.  This
 * module packs such a line into its compact form and back, builds, checks and matches packed
 * mask lists, and holds the small tests of 8-character database names.
 *
 * Packed number: 1 to 3 bytes of 7 bits, most significant first, bit 7 set on all but the
 * last (values up to 2097151).
 * Packed mask list: entries of a length byte (bits 0-6 the length of the mask text; bit 7 set:
 * matched against the name with ".zdb", clear: against the bare name), the text and a 0 byte;
 * the entry that ends the list needs no 0 byte.  A 0 byte where an entry would start ends a
 * group; groups are numbered from 0.  Masks are at most 127 bytes.
 * Packed line: the directory text's length, the masks part's length (0: every file), the text
 * (no NUL), the masks part (one group). */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* An 8-byte database-name field, NUL-terminated only when shorter than 8. */
typedef struct ZdbFileNameNoZero {
    char b[8];
} ZdbFileNameNoZero;

/* Packs the directory `text` with `masks` (NUL-terminated texts closed by an empty one) into
 * `dst`.  A mask ending in ".zdb" is stored without it (bit 7 clear), any other whole (bit 7
 * set); "*" or "*.zdb" anywhere makes the masks part empty.  Returns the packed size; when
 * `dst` is NULL or smaller, nothing is written and the result is the size needed.  -1 (logged)
 * for a mask over 127 bytes.  *masks_size (may be NULL) receives the masks part's length + 2,
 * or 0 when a catch-all mask emptied it. */
ZORVA_API int AccEncodePthZdbLine(uint8_t* dst, int dst_size, int* masks_size, const char* text,
                                  const char* masks) ZORVA_NOEXCEPT;
/* The size of the packed line at `data`, with the outputs that are not NULL pointing into the
 * data.  Nothing beyond `length` bytes is read: a line longer than the data gives the negative
 * difference and fills nothing; incomplete numbers, or one of more than three bytes (logged),
 * give 0. */
ZORVA_API int AccDecodePthZdbLine(const uint8_t* data, int length, const char** text,
                                  int* text_length, const uint8_t** masks,
                                  int* masks_length) ZORVA_NOEXCEPT;
/* The number of groups when every entry lies within `length` and is followed by its 0 byte
 * (or ends the list exactly), else 0 (logged with the offending position). */
ZORVA_API int CheckFormatZdbPthMasks(const uint8_t* masks, int length) ZORVA_NOEXCEPT;

/* The source of BuildZdbPthMasks: its first member gives the next mask text (NULL at the
 * end); an empty text ends a group. */
typedef struct ZdbMaskSource ZdbMaskSource;
struct ZdbMaskSource {
    const char* (*next)(ZdbMaskSource* self);
};
/* Writes each non-empty text as an entry (bit 7 clear, the text, its 0; texts are cut to 127
 * bytes) and each empty one as a group end, each only when it ends within `dst_size`.  Returns
 * the size of the whole list. */
ZORVA_API int BuildZdbPthMasks(uint8_t* dst, int dst_size, ZdbMaskSource* source) ZORVA_NOEXCEPT;
/* The number of the group whose mask first matches `name` (wildcards, ASCII case ignored), or
 * the number of groups when none does; 0 for an empty list.  Nothing at or beyond `length` is
 * read; an entry that runs past it ends the match as "no group". */
ZORVA_API int MatchZdbPthMasks(const uint8_t* masks, int length, const char* name) ZORVA_NOEXCEPT;

/* 1 when mask and name have the same length and each mask character equals the name's or is
 * "?". */
ZORVA_API int ZdbTestMask(const char* mask, const char* name) ZORVA_NOEXCEPT;
/* The same with the name an 8-byte field; after eight characters the mask must end. */
ZORVA_API int ZdbTestMask2(const char* mask, const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
/* The same with both 8-byte fields. */
ZORVA_API int ZdbTestMask3(const ZdbFileNameNoZero* mask,
                           const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
/* The field against a text by unsigned bytes: the difference at the first unequal byte; a
 * full field equal to the text's first eight gives 0 when the text ends there, else a negative
 * number. */
ZORVA_API int ZdbFileNameNoZero_Cmp_Str(const ZdbFileNameNoZero* name,
                                        const char* text) ZORVA_NOEXCEPT;
ZORVA_API ZdbFileNameNoZero* ZdbFileNameNoZero_Self(ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API const ZdbFileNameNoZero*
ZdbFileNameNoZero_ConstSelf(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
/* Its argument. */
ZORVA_API int AccRet(int value) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
