// Writing single tokens into the engine script of a pass: the check of each token in its
// context, parameter markers numbered into slots, keywords replaced by their engine text, the
// spacing rule, and the escaping of everything inside the quoted statement text.  The analysis
// pass (mode 0) only checks and counts.
#pragma once

#include "sqlgate/sql/translation.h"

#include <stdint.h>

// 0 or -1.  An empty text writes the token's engine text (how keywords are written); strict is
// 1 where a column or a select item is expected.
int32_t EmitToken(TranslatorContext* context, int32_t id, const char* text, int32_t length,
                  int32_t strict) noexcept;
// Writes a text escaped for the quoted statement text; converting, a single-quoted text becomes
// a double-quoted name.  0 or -1.
int32_t EmitLiteral(TranslatorContext* context, const char* text, int32_t length,
                    int32_t convert) noexcept;
// Checks a token's row flags; 0 with *row (null for an id without a row) or -1.
int32_t CheckTokenUsage(TranslatorContext* context, int32_t id, int32_t strict,
                        const SqlTokenRow** row) noexcept;
// The slot (0 to 25) of a parameter number, taking the next one on first use; -1 posted.
int32_t ParamSlot(TranslatorContext* context, int32_t number) noexcept;
// The parameter number of a named marker (its letter), raising the named marker bound; -1.
int32_t NamedMarkerNumber(TranslatorContext* context, const char* marker) noexcept;
void ReportNamedMarkerContext(TranslatorContext* context, const char* marker) noexcept;
void ReportTooManyParams(TranslatorContext* context) noexcept;
// An ODBC timestamp literal ('yyyy-mm-dd hh:mm:ss[.f]') as the engine's time text: seconds
// and six digits of microseconds.  0 with the text in `out` (at least 24 bytes) when given, or
// -1; a malformed literal posts nothing.
int32_t TimestampLiteralToIdent(const char* text, int32_t length, char* out,
                                HandleValue handle) noexcept;
