/* Table and field acronyms.
 *
 * Tables and fields of a database definition are named by acronyms of at most eight
 * characters: an upper-case letter or "_" first, then upper-case letters, digits or "_" (the
 * classes of CharTypeTab, so the upper-case national letters count as letters).  A text
 * acronym (MAcr_) is NUL-terminated in a 9-byte buffer; a TabAcr or FldAcr is an 8-byte field
 * padded with NULs, without a terminator when all eight bytes are used.  The two field types
 * are distinct so that a table acronym cannot be passed for a field one; both are exactly eight
 * bytes with no alignment of their own, so callers may move and compare them as one 64-bit word
 * (memcpy), the empty acronym being the zero word.  None of these functions allocates. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct TabAcr {
    char b[8];
} TabAcr;
typedef struct FldAcr {
    char b[8];
} FldAcr;

/* 1 when the text is a valid acronym of 1 to 8 characters with a NUL at the latest as its
 * ninth byte, else 0. */
ZORVA_API int MAcr_Check(const char* text) ZORVA_NOEXCEPT;
/* Copies up to and with the NUL, at most eight characters and then a NUL; returns `dst` (9
 * bytes). */
ZORVA_API char* MAcr_Copy(char* dst, const char* src) ZORVA_NOEXCEPT;
/* -1, 0 or +1 by unsigned bytes over at most eight characters. */
ZORVA_API int MAcr_Cmp(const char* a, const char* b) ZORVA_NOEXCEPT;

/* 1 when the acronym's bytes up to its first NUL (at most eight) are a valid acronym. */
ZORVA_API int TabAcr_Check(const TabAcr* acr) ZORVA_NOEXCEPT;
/* 0 when all eight bytes are equal (the NUL fill included), else a[i] - b[i] of the first
 * differing bytes, unsigned. */
ZORVA_API int TabAcr_Cmp(const TabAcr* a, const TabAcr* b) ZORVA_NOEXCEPT;
/* The acronym against a text, by unsigned bytes: acr[i] - text[i] at the first difference; a
 * full acronym equal to the text's first eight characters gives 0 when the text ends there and
 * minus its ninth byte otherwise. */
ZORVA_API int TabAcr_Cmp_Str(const TabAcr* acr, const char* text) ZORVA_NOEXCEPT;
/* Stores the text's first eight characters (at most) and NUL-fills the rest. */
ZORVA_API void TabAcr_Set(TabAcr* acr, const char* text) ZORVA_NOEXCEPT;
/* The acronym as a NUL-terminated text in `dst` (9 bytes); returns `dst`. */
ZORVA_API char* TabAcr_Get(char* dst, const TabAcr* acr) ZORVA_NOEXCEPT;
/* The number of leading non-NUL bytes, 0 to 8. */
ZORVA_API int TabAcr_ByteLen(const TabAcr* acr) ZORVA_NOEXCEPT;
/* The pointer itself: writable and read-only views of an acronym field. */
ZORVA_API TabAcr* TabAcr_Self(TabAcr* acr) ZORVA_NOEXCEPT;
ZORVA_API const TabAcr* TabAcr_ConstSelf(const TabAcr* acr) ZORVA_NOEXCEPT;

/* The same for field acronyms. */
ZORVA_API int FldAcr_Check(const FldAcr* acr) ZORVA_NOEXCEPT;
ZORVA_API int FldAcr_Cmp(const FldAcr* a, const FldAcr* b) ZORVA_NOEXCEPT;
ZORVA_API int FldAcr_Cmp_Str(const FldAcr* acr, const char* text) ZORVA_NOEXCEPT;
ZORVA_API void FldAcr_Set(FldAcr* acr, const char* text) ZORVA_NOEXCEPT;
ZORVA_API char* FldAcr_Get(char* dst, const FldAcr* acr) ZORVA_NOEXCEPT;
ZORVA_API int FldAcr_ByteLen(const FldAcr* acr) ZORVA_NOEXCEPT;
ZORVA_API FldAcr* FldAcr_Self(FldAcr* acr) ZORVA_NOEXCEPT;
ZORVA_API const FldAcr* FldAcr_ConstSelf(const FldAcr* acr) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
