// Wildcard masks of directory searches and definition files.
//
// A mask covers the whole name:
//   *          any run of characters, none included (a row of stars acts as one)
//   ?          exactly one character
//   [set]      one character of the set; "[]" is an empty set that matches nothing, and "!"
//              and "^" are plain members (there is no negation)
//   \c         the character c itself
//   c          c itself
// In a set, "\c" is the member c (also "]", "-" and "\"); "-" first or right before the
// closing "]" is a plain member, anywhere else it makes a range from the character before it
// to the one character after it, taken as it stands.  A malformed mask simply fails to match.
// Masks and names are NUL-terminated EX_MAZOVIA texts; characters compare by code value, and
// the NoCase forms compare upper-case forms as well.
//
// Matching uses no heap; nesting of star runs that still have characters to match is limited
// to 64 levels, and a match that needs more fails.  So does a match whose star runs need to try
// more than about 4 million places, which only long names (beyond a few hundred characters)
// with many star runs can need.
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

// 1 when the name matches the mask, else 0.
ZORVA_API int TstMskCase(const char* mask, const char* name) ZORVA_NOEXCEPT;
ZORVA_API int TstMskNoCase(const char* mask, const char* name) ZORVA_NOEXCEPT;

// 1 when the two masks may match a common name, else 0.  Exact for masks without stars; with
// stars, the parts before the first star are compared element by element and the parts after
// the last star aligned at their ends.  Outside sets "\" is a plain character here.
ZORVA_API int TstMskMskCase(const char* mask1, const char* mask2) ZORVA_NOEXCEPT;
ZORVA_API int TstMskMskNoCase(const char* mask1, const char* mask2) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
