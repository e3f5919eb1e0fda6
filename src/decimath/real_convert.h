// Conversions of the decimal real (real.h) to and from int, unsigned int, the 64-bit int8,
// double and text.
#pragma once

#include "decimath/real.h"

ZORVA_BEGIN_DECLS

// The suite's signed 64-bit integer, passed by pointer.
typedef int64_t int8;

// r := x.  Infinities give the infinity marker, NaN the not-a-number marker.
ZORVA_API real* to_real(real* r, double x) ZORVA_NOEXCEPT;
// r := n exactly.
ZORVA_API real* int_to_real(real* r, int n) ZORVA_NOEXCEPT;
ZORVA_API real* uint_to_real(real* r, unsigned int n) ZORVA_NOEXCEPT;
// r := *n exactly while abs(*n) < 10^16; otherwise 9999999999999999 with the sign of *n and
// NULL.
ZORVA_API real* t_int8_to_real(real* r, const int8* n) ZORVA_NOEXCEPT;

// The integer part (toward zero), saturated to the int range.
ZORVA_API int real_to_int(const real* r) ZORVA_NOEXCEPT;
// *out := the integer part (toward zero), saturated for abs(r) of 10^16 and more.
ZORVA_API int8* real_to_t_int8(int8* out, const real* r) ZORVA_NOEXCEPT;
// The nearest double; the markers give infinities and a NaN.
ZORVA_API double real_to_double(const real* r) ZORVA_NOEXCEPT;

// Reads a decimal number ("  -12.5e3 "; the exponent letter may be E, e or @) into r, which
// always receives a value.  The result is the number of characters taken; it equals the
// text's length exactly when the whole text was a valid number in range.
ZORVA_API int string_to_real(real* r, const char* text) ZORVA_NOEXCEPT;

// The text functions below return a pointer into one library buffer of 512 bytes, valid
// until the next call of any of them on any thread; it must not be freed.

// The value right-aligned in abs(width) columns (at most 255; 30 when width is 0) with
// `places` decimals (modulo 256), the low byte of `separator` between digit groups (0 for
// none) and the low byte of `point` as the decimal point; the exponent form (1.23e4) when
// the fixed form does not fit.  Width 0 returns the text without leading blanks; a negative
// width fills with zeros (continuing the digit grouping).
ZORVA_API char* real_to_string(const real* r, int width, int places, int separator,
                               int point) ZORVA_NOEXCEPT;
// real_to_string without the leading blanks.
ZORVA_API char* real_to_string3(const real* r, int width, int places, int separator,
                                int point) ZORVA_NOEXCEPT;
// Up to 16 decimals without trailing zeros, or the exponent form beyond 30 characters.
ZORVA_API char* real_to_string1(const real* r) ZORVA_NOEXCEPT;
// The exponent form with every significant digit (1.25e1, 0e0).
ZORVA_API char* real_to_string2(const real* r) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
