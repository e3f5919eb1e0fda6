// The 12-byte decimal real: 16 significant decimal digits and a decimal exponent, with its
// arithmetic, rounding, comparisons and the library-wide rounding mode and error procedure.
//
// Layout (stored inside other records, so it is fixed):
//   bytes 0-3   digits_lo  digits 9..16 as packed BCD, digit 16 in the low nibble
//   bytes 4-7   digits_hi  digits 1..8 as packed BCD, digit 1 (never 0 unless zero) on top
//   bytes 8-9   sign_exp   bit 15 the sign, bits 0-14 the decimal exponent biased by 0x3FFF
//   bytes 10-11 reserved   never interpreted
// Value: (-1)^sign x d1.d2...d16 x 10^(E - 16383).  E = 0 is zero (the canonical zero has
// bytes 0-9 all zero); E = 0x7FFF with digits 1000000000000000 is the signed infinity marker
// and with digits 0 the not-a-number marker.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct real {
    uint32_t digits_lo;
    uint32_t digits_hi;
    uint16_t sign_exp;
    uint8_t reserved[2];
} real;

// Called after an operation has stored its result: 131 for a division by zero, 132 for an
// exponent overflow.
typedef void (*real_err_proc)(int code);

// a := a op b; a may be b.  Overflow and division by zero give the signed infinity marker and
// call the error procedure; underflow gives the canonical zero.
ZORVA_API real* real_add(real* a, const real* b) ZORVA_NOEXCEPT;
ZORVA_API real* real_dif(real* a, const real* b) ZORVA_NOEXCEPT;
ZORVA_API real* real_mult(real* a, const real* b) ZORVA_NOEXCEPT;
ZORVA_API real* real_div(real* a, const real* b) ZORVA_NOEXCEPT;

// d := x op y.  d may be x but not y: d is filled from x before y is read.
ZORVA_API real* real_add2(real* d, const real* x, const real* y) ZORVA_NOEXCEPT;
ZORVA_API real* real_dif2(real* d, const real* x, const real* y) ZORVA_NOEXCEPT;
ZORVA_API real* real_mult2(real* d, const real* x, const real* y) ZORVA_NOEXCEPT;
ZORVA_API real* real_div2(real* d, const real* x, const real* y) ZORVA_NOEXCEPT;

// Changes the sign of a non-zero value; zero stays as it is.
ZORVA_API real* real_neg(real* a) ZORVA_NOEXCEPT;
// -1, 0 or 1 by the sign; any value with exponent 0 is zero.
ZORVA_API int real_chk(const real* a) ZORVA_NOEXCEPT;
// 1 when every digit is 0-9 and a zero mantissa comes with a zero sign and exponent word.
ZORVA_API unsigned char real_is_ok(const real* a) ZORVA_NOEXCEPT;

// -1, 0 or 1 as a < b, a == b, a > b; values with leading zero digits are compared by value.
ZORVA_API int real_cmp2(const real* a, const real* b) ZORVA_NOEXCEPT;
// The sign of a - b as real_dif computes it (the error procedure is not called).
ZORVA_API int real_cmp1(const real* a, const real* b) ZORVA_NOEXCEPT;
// real_cmp2 of a and n, n taken through a double as to_real does.
ZORVA_API int real_cmp_long(const real* a, int n) ZORVA_NOEXCEPT;
ZORVA_API int real_cmp_ulong(const real* a, unsigned int n) ZORVA_NOEXCEPT;

// Rounds a in place to `places` decimal places (taken as a 16-bit count, -16383..16382;
// negative places round to the left of the point): with the current mode, with mode 3
// (toward zero), or to an integer with mode 1 (floor).
ZORVA_API real* real_round(real* a, int places) ZORVA_NOEXCEPT;
ZORVA_API real* real_round_chop(real* a, int places) ZORVA_NOEXCEPT;
ZORVA_API real* real_round_floor(real* a) ZORVA_NOEXCEPT;

// The library-wide rounding mode, used by real_round and the text functions:
//   0 nearest, ties to even        4 nearest, ties toward minus infinity
//   1 toward minus infinity        5 nearest, ties away from zero (the initial mode)
//   2 toward plus infinity         6 nearest, ties toward zero
//   3 toward zero                  7 nearest, ties toward plus infinity
// Any int is stored; modes 8-31 never round up, and the table repeats from 32.
ZORVA_API void real_set_rm(int mode) ZORVA_NOEXCEPT;
ZORVA_API int real_get_rm(void) ZORVA_NOEXCEPT;

// Installs the library-wide error procedure; NULL switches reporting off.
ZORVA_API void real_set_err_proc(real_err_proc proc) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
