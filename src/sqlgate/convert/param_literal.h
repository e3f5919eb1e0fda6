// Input parameter values as engine literal text.  ParamToEngineText (declared in
// sqlgate/convert/convert.h) checks the declared SQL type against the engine type of the
// marker's place, renders the bound value of its C type, and tells whether the text is a
// string literal that the caller encloses in single quotes.  The two below render character
// values: quotes and backslashes escaped, converted to EX_MAZOVIA, and texts declared as
// numbers, dates or times validated by the converters.
//
// Every call can run without a destination: it then only measures, with the same result word
// (bits 0-25 the length, bit 30 a string literal, bit 31 failure after a posted diagnostic).
// The validation and its diagnostics run in both passes.
#pragma once

#include "sqlgate/convert/convert.h"

#include <stdint.h>

// An 8-bit text (Windows-1250, or UTF-8 when `utf8` is set); `length` in bytes or SQL_NTS.
uint32_t CharParamToEngineText(char* dest, const char* text, int64_t length,
                               const AppDescRec* app, const IpdRec* impl, HandleValue handle,
                               EngineTypeCode engine_type, int32_t utf8) noexcept;
// A UTF-16 text in the host's byte order; `length` in bytes or SQL_NTS.
uint32_t WCharParamToEngineText(char* dest, const void* text, int64_t length,
                                const AppDescRec* app, const IpdRec* impl, HandleValue handle,
                                EngineTypeCode engine_type) noexcept;
