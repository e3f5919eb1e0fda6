// The number converters: texts read as numbers into the ODBC numeric C types (through the
// decimal parser), fetched SMALLINT and INTEGER values (one packed integer) into every numeric
// C type and text, and the returned texts of INTEGER and REAL output parameters as text.
// Each takes one ConvRequest and returns the result word of sqlgate/convert/convert.h; the
// fixed-size ones set `written` to the size of their C type before they start.  Diagnostics
// go to the request's handle without a message text.
#pragma once

#include "sqlgate/convert/convert.h"

#include <stdint.h>

// NUL-terminated number texts.
int32_t TextToTinyInt(ConvRequest* r) noexcept;
int32_t TextToUTinyInt(ConvRequest* r) noexcept;
int32_t TextToShort(ConvRequest* r) noexcept;
int32_t TextToUShort(ConvRequest* r) noexcept;
int32_t TextToLong(ConvRequest* r) noexcept;
int32_t TextToULong(ConvRequest* r) noexcept;
int32_t TextToSBigInt(ConvRequest* r) noexcept;
int32_t TextToUBigInt(ConvRequest* r) noexcept;
int32_t TextToBit(ConvRequest* r) noexcept;
int32_t TextToDouble(ConvRequest* r) noexcept;
int32_t TextToFloat(ConvRequest* r) noexcept;
// SQL_NUMERIC_STRUCT with the request's precision and scale.
int32_t TextToNumeric(ConvRequest* r) noexcept;

// One packed integer (the variable-length form of basekit/int_text.h).
int32_t IntToTinyInt(ConvRequest* r) noexcept;
int32_t IntToUTinyInt(ConvRequest* r) noexcept;
int32_t IntToShort(ConvRequest* r) noexcept;
int32_t IntToUShort(ConvRequest* r) noexcept;
int32_t IntToLong(ConvRequest* r) noexcept;
int32_t IntToULong(ConvRequest* r) noexcept;
int32_t IntToSBigInt(ConvRequest* r) noexcept;
int32_t IntToUBigInt(ConvRequest* r) noexcept;
int32_t IntToDouble(ConvRequest* r) noexcept;
int32_t IntToFloat(ConvRequest* r) noexcept;
int32_t IntToChar(ConvRequest* r) noexcept;
int32_t IntToWChar(ConvRequest* r) noexcept;

// Decimal texts of output parameters (and fetched REAL values) as text.
int32_t IntTextToChar(ConvRequest* r) noexcept;
int32_t IntTextToWChar(ConvRequest* r) noexcept;
int32_t RealTextToChar(ConvRequest* r) noexcept;
int32_t RealTextToWChar(ConvRequest* r) noexcept;

// NumTextToInt64 as the converters read it: a value too small to reach the units (a power of
// ten of -20 or less) is 0, inexact unless it is zero, where the parser reports it out of
// range.  Results as NumTextToInt64's.
int ConvTextToInt64(const char* text, int64_t* out) noexcept;
