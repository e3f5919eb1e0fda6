// int8: the suite's signed 64-bit integer, always passed by pointer (file positions and sizes,
// the wide intermediates of decimal arithmetic).  The helpers that change a value change it in
// place and return the same pointer, so calls nest.  Arithmetic wraps modulo 2^64; division
// truncates towards zero and a remainder has the sign of the dividend.
//
// Nothing is checked: divisors must not be zero, the smallest value must not be divided by -1,
// and the pointers must be valid.
#pragma once

#include "platform/api.h"

#include <stdint.h>

typedef int64_t int8;

ZORVA_BEGIN_DECLS

ZORVA_API int8* int8CastInt(int8* x, int i) ZORVA_NOEXCEPT;    // x = i
ZORVA_API int8* int8Mul(int8* x, int i, int j) ZORVA_NOEXCEPT; // x = i * j, without 32-bit overflow
ZORVA_API int8* int8AddInt(int8* x, int i) ZORVA_NOEXCEPT;     // x += i
ZORVA_API int8* int8Add(int8* x, const int8* y) ZORVA_NOEXCEPT;     // x += y
ZORVA_API int8* int8Sub(int8* x, const int8* y) ZORVA_NOEXCEPT;     // x -= y
ZORVA_API int8* int8Neg(int8* x) ZORVA_NOEXCEPT;                    // x = -x
ZORVA_API int8* int8MulInt4(int8* x, int i) ZORVA_NOEXCEPT;         // x *= i
ZORVA_API int8* int8MulInt8(int8* x, const int8* y) ZORVA_NOEXCEPT; // x *= y
ZORVA_API int8* int8DivInt4(int8* x, int i) ZORVA_NOEXCEPT;         // x /= i
ZORVA_API int8* int8DivInt8(int8* x, const int8* y) ZORVA_NOEXCEPT; // x /= y
// x /= i; returns the remainder of the old x divided by i.
ZORVA_API int int8DivAndModInt4(int8* x, int i) ZORVA_NOEXCEPT;
// x /= y and y = the remainder of the old x divided by the old y; x and y must differ.
ZORVA_API int8* int8DivAndModInt8(int8* x, int8* y) ZORVA_NOEXCEPT;
ZORVA_API int64_t int8Div(const int8* x, uint32_t u) ZORVA_NOEXCEPT; // x / u
ZORVA_API int int8Mod(const int8* x, uint32_t u) ZORVA_NOEXCEPT;     // the low 32 bits of x mod u
ZORVA_API int64_t int8RShift(const int8* x,
                             uint32_t u) ZORVA_NOEXCEPT; // x >> (u mod 64), arithmetic
// 1, 0 or -1 as x is greater than, equal to or less than the other value.
ZORVA_API int int8Cmp(const int8* x, const int8* y) ZORVA_NOEXCEPT;
ZORVA_API int int8CmpInt(const int8* x, int i) ZORVA_NOEXCEPT;
ZORVA_API int int8CmpZero(const int8* x) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
