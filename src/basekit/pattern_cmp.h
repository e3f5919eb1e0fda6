// Comparison of a text with a wildcard pattern that has character sets, exact (no case
// folding), with an optional cache of the parsed pattern for testing many texts.
//
//   a run of "*" and "?"   at least as many characters as it has "?"; with a "*", any more
//   [members]              one character that is a member: "c", "\c", and ranges "c-d" whose
//                          bounds may be escaped too; codes from the first to the second
//   \c                     the character c
//   c                      c itself, except an unescaped "]"
// An unescaped "-" or "[" where a member should start, a range bound that is missing or an
// unescaped "-", "[" or "]", a range that runs downwards, an empty set, an unclosed set and an
// unescaped "]" outside a set make the pattern invalid; such a pattern matches nothing, and
// the fault is written to the diagnostic log.  A "\" at the very end is dropped.  Texts and
// patterns are NUL-terminated EX_MAZOVIA.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// One element of a parsed pattern, held in the caller's cache.
typedef struct RStringNode RStringNode;

// 1 when the text matches the pattern, 0 when it does not or the pattern is invalid.  An empty
// text matches an empty pattern.
ZORVA_API uint8_t CompareRString(const char* text, const char* pattern) ZORVA_NOEXCEPT;

// As CompareRString with the parsed pattern kept in *cache: an empty cache (NULL) is filled
// from `pattern` (unless the pattern is invalid); a filled one is used as it is and `pattern`
// is not read.  One thread at a time may use a cache.
ZORVA_API uint8_t CompareRStringEx(const char* text, const char* pattern,
                                   RStringNode** cache) ZORVA_NOEXCEPT;

// Frees a cache and sets it to NULL; nothing happens when it is NULL already.
ZORVA_API void CompareRStringExFree(RStringNode** cache) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
