// Expressions of the ODBC dialect copied into the engine's query text: nested brackets and
// subqueries, the comparison of two tables' row identifiers in WHERE, the special forms
// substring, trim, extract, current_date, current_time, cast and case, and the ODBC escapes in
// braces (dates, times, timestamps, LIKE escape characters, scalar functions).
#pragma once

#include "sqlgate/sql/translation.h"

#include <stdint.h>

// Stop set: a bare SELECT ends the expression (WHERE, HAVING), a literal or name right after an
// operand ends it (GROUP BY).
constexpr int32_t EXPR_STOP_SELECT = 1;
constexpr int32_t EXPR_STOP_ADJACENT = 2;
// Result flags.
constexpr int32_t EXPR_HAS_SUBQUERY = 1;
constexpr int32_t EXPR_EMITTED = 2;

// From the current token to the first one that ends the expression, which stays current and is
// not written.  The result flags, or a negative value after a diagnostic.
int32_t TranslateExpression(TranslatorContext* context, int32_t stop) noexcept;

// Each starts at the word (or name, or "{") that selects it and leaves its construct's last
// token current; 0 or -1.
int32_t TranslateWhereName(TranslatorContext* context) noexcept;
int32_t TranslateSubstring(TranslatorContext* context) noexcept;
int32_t TranslateTrim(TranslatorContext* context) noexcept;
int32_t TranslateExtract(TranslatorContext* context) noexcept;
int32_t TranslateCast(TranslatorContext* context) noexcept;
int32_t TranslateCase(TranslatorContext* context) noexcept;
int32_t TranslateEscape(TranslatorContext* context) noexcept;
// `id` is the token whose text names the construct in messages.
int32_t TranslateCurrentDate(TranslatorContext* context, int32_t id) noexcept;
int32_t TranslateCurrentTime(TranslatorContext* context, int32_t id) noexcept;

constexpr int kDateTextSize = 40;
// Checks a date literal (with its quotes) and writes it as "date(y,m,d)" into `call` and as the
// normalised literal ("'yyyy-mm-dd'") into `literal`, each of kDateTextSize bytes when given.
// 0, or -1 after a diagnostic.
int32_t DateLiteralToText(TranslatorContext* context, const char* text, int32_t length, char* call,
                          char* literal) noexcept;

// A set query (SELECT blocks joined by UNION, EXCEPT, INTERSECT) at its first token; the token
// after it is current on success.  0 or -1.
int32_t TranslateSetQuery(TranslatorContext* context) noexcept;
