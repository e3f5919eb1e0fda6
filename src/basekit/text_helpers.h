// The check of a file name before it goes into a path, and temporary user passwords.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Flags of CheckExFileNameForPth and the kinds it reports.
#define EXFILENAME_MAY_BE_PATH 1 // the text may hold directories
#define EXFILENAME_WILDCARDS 2   // "*" and "?" are allowed in the last part
#define EXFILENAME_KIND_PATH 1   // the text holds a directory separator
#define EXFILENAME_KIND_MASK 2   // the checked part holds "[", "*" or "?"

// 0 when the ZorvaString may be used as a file name (or, with EXFILENAME_MAY_BE_PATH, as a
// path); otherwise 32 when the name or the path's last part is empty or ends in a space, 256
// when it is longer than 192 bytes (387 for a path), else the code of the first character that
// is not allowed there (a control character, '"', '<', '>', '|', in a name also '/', ':', '\',
// and '*' or '?' without EXFILENAME_WILDCARDS or before a separator).  An invalid sequence is
// logged and gives its first byte.  *kind (when not NULL) receives the EXFILENAME_KIND bits.
ZORVA_API int CheckExFileNameForPth(const char* name, int flags, int* kind) ZORVA_NOEXCEPT;

// A temporary password of size - 1 characters of A-Z, a-z, 0-9 and a NUL: the user number in
// three base-62 digits (A = 0 ... 9 = 61), a random character, the kind ("K" for 1, "A" for 2,
// "H" for any other) and random characters, drawn from the system's secure source.  A number
// outside 0-238327 is logged and taken modulo 238328.  Returns the size; 0 (with an empty
// destination when size is at least 1) for a size below 6 or when no random bytes can be had.
ZORVA_API int32_t GenerateTmpPsw(char* dst, int32_t size, int32_t userNo,
                                 int32_t kind) ZORVA_NOEXCEPT;
// The user number of a temporary password, or -1 (logged) when one of its first three
// characters is not an alphabet character.  *kind (when not NULL) receives 2 for "A" and 1 for
// "K" at position 4 and is left as it is otherwise.
ZORVA_API int32_t ReadUserNoFromTmpPsw(const char* password, int32_t* kind) ZORVA_NOEXCEPT;
// Writes a check string of n - 1 alphabet characters and a NUL derived from `len` bytes of
// `src`; returns the character the last position would have held.  A size below 1 writes
// nothing and returns 0.  Every producer and checker of these strings uses the same weights.
ZORVA_API int32_t CrcTmpPsw(char* dst, int32_t n, const char* src, int32_t len) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
