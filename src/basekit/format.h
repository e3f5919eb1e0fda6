// The suite's own printf engine: one walk over the format text that writes either into a
// bounded buffer (zsnprintf, zvsnprintf, dsnprintf) or hands the output to a callback piece by
// piece (func_sprintf, func_vsprintf).
//
// It converts only integers, pointers, single characters and strings:
//   flags      "-" "+" " " "#" "0", and "'" which is accepted and ignored
//   width      digits or "*" (a negative "*" width left-justifies)
//   precision  "." then digits, "*" (negative: no precision) or nothing (0)
//   modifiers  "h" (prints the low 16 bits), "l" and "ll" (both the same 32-bit value)
//   d i u o x X  a 32-bit value; D O U are d o u with "l"
//   p          16 upper-case hexadecimal digits, no prefix
//   c s %      one byte (a zero byte too), text (NULL prints nothing), "%"
// Every integer conversion prints a 32-bit value, whatever its modifier: a 64-bit argument
// prints its low 32 bits.  Any other conversion character prints itself and takes no argument
// ("%5.2f" gives "f"); a format that ends inside a conversion ends the output there.
//
// The names differ from the C library's own snprintf and vsnprintf on purpose: this engine's
// conversions are not the C library's, and both must be callable in one process.
#pragma once

#include "platform/api.h"

#include <stdarg.h>
#include <stdint.h>

ZORVA_BEGIN_DECLS

// Receives one piece of output: `len` (at least 1) bytes at `piece`, not NUL-terminated and
// valid only during the call; `user` is passed through unchanged.  The result is ignored:
// a callback cannot stop the formatting.  The suite's callbacks return the bytes they took.
typedef int (*FormatOutputFunc)(void* user, const char* piece, int len);

// Formats into `buf`, which has room for `size` bytes: it holds the first size - 1 bytes of
// the output and a NUL.  With size 0 nothing is written and `buf` may be NULL, which counts the
// output.  A NULL format is an empty one.  Returns the length of the whole output without the
// NUL, so a result of `size` or more means the output was cut.  An output longer than INT_MAX
// returns INT_MAX with errno set to EOVERFLOW.
ZORVA_API int zsnprintf(char* buf, uint64_t size, const char* format, ...) ZORVA_NOEXCEPT;
ZORVA_API int zvsnprintf(char* buf, uint64_t size, const char* format, va_list args) ZORVA_NOEXCEPT;

// The whole output in a new suite-heap block with a NUL after it; the caller frees it with
// Afree.  The output's length is stored through `len` (when not NULL) before the block is
// allocated, so also when that fails.  Returns NULL when no block can be had, and also, with
// errno set to EOVERFLOW and INT_MAX stored as the length, when the output is longer than
// INT_MAX.  The arguments are read twice.
ZORVA_API char* dsnprintf(int* len, const char* format, ...) ZORVA_NOEXCEPT;

// Hands the output to `out` in output order: each literal run of the format as one piece,
// each padding blank or zero as a piece of its own, the sign or "0x" before zero padding as one
// piece and the rest of a conversion as one piece.  A NULL or empty format makes no call.
ZORVA_API void func_sprintf(FormatOutputFunc out, void* user, const char* format,
                            ...) ZORVA_NOEXCEPT;
ZORVA_API void func_vsprintf(FormatOutputFunc out, void* user, const char* format,
                             va_list args) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
