// Decimal text to numbers the way the driver's number converters need it: the text becomes a
// packed-BCD number of at most 16 significant digits and a power of ten, which is then scaled
// in 80-bit extended precision (or, for integers, exactly) and stored as a 64-bit integer, a
// double or a float.  The conversions report what happened with the x87 exception flags
// below, and the converters build their diagnostics on those flags.
#pragma once

#include <stdint.h>

// The 12-byte packed decimal; bytes 0 to 9 are the x87 80-bit packed-decimal operand.
struct PackedDecimal {
    uint8_t digits[9]; // 18 digits, two per byte, least significant byte first, low nibble low
    uint8_t sign;      // 0x80 negative, 0 positive
    int16_t power;     // the value is digits x 10^power, signed by `sign`
};
static_assert(sizeof(PackedDecimal) == 12, "PackedDecimal is 12 bytes");
static_assert(__builtin_offsetof(PackedDecimal, power) == 10, "the power of ten is at offset 10");

// The x87 exception flags the conversions return.
constexpr unsigned kBcdInvalid = 0x01;
constexpr unsigned kBcdDenormal = 0x02;
constexpr unsigned kBcdZeroDivide = 0x04;
constexpr unsigned kBcdOverflow = 0x08;
constexpr unsigned kBcdUnderflow = 0x10;
constexpr unsigned kBcdPrecision = 0x20;

// Results of NumTextToBcd.
constexpr int kBcdExact = 0;
constexpr int kBcdDigitsDropped = -1;
constexpr int kBcdNotANumber = -2;

// Parses a NUL-terminated 8-bit text: blanks (spaces), an optional "-", digits with an
// optional "." and fraction, an optional exponent ("e" or "E", optional sign, digits), blanks.
// Returns 0 when the number was taken exactly, -1 when significant digits beyond the
// sixteenth were dropped (the value keeps its magnitude), -2 when the text is not a number.
// `out` is always written; for a non-number it holds zero.  Nothing past the NUL is read.
int NumTextToBcd(const char* text, PackedDecimal* out);

// Parses the text and rounds it to a signed 64-bit integer, ties to even.  Returns 0 exact,
// -1 inexact (rounded, or digits dropped; the value is stored), -2 not a number or outside
// the 64-bit range (in range: nothing stored; outside: 0x8000000000000000 stored), -3 out of
// range (power of ten of 20 or more; nothing stored).
int NumTextToInt64(const char* text, int64_t* out);

// The packed decimal rounded to a signed 64-bit integer, ties to even, by exact arithmetic.
// Returns the flags: 0x20 when a fraction was dropped; 0x01 outside the 64-bit range (stores
// 0x8000000000000000); 0x08 when the power of ten is 20 or more in magnitude (stores nothing).
unsigned BcdToInt64(const PackedDecimal* d, int64_t* out);

// The packed decimal times 10^power in 80-bit extended precision, stored as a double (a
// float) with rounding.  Returns the flags 0x01 to 0x10 (precision is never reported); for a
// power of 4932 or more 0x08 and for one below -4931 0x10, storing nothing in either case.
unsigned BcdToDouble(const PackedDecimal* d, double* out);
unsigned BcdToFloat(const PackedDecimal* d, float* out);

// 10^n in 80-bit extended precision, formed from exact powers up to 10^7 and the correctly
// rounded factors 10^8, 10^16, ... 10^4096 (one rounding per multiplication, and a final
// division for a negative n).  Below -4932 it is 0, above 4932 infinity.
long double PowerOfTenExt(int n);

// value[0] is the low half and value[1] the high half of an unsigned 64-bit number, which is
// replaced by its quotient by `divisor`; returns the remainder.  A divisor of 0 leaves the
// value as it is and returns 0.
uint32_t DivU64By32(uint32_t value[2], uint32_t divisor);

// value[0] low, value[1] high half of a 64-bit number, replaced by its two's complement
// negation.
void NegateI64(uint32_t value[2]);
