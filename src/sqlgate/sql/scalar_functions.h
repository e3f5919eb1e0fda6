// The ODBC scalar-function escape "{fn name(arguments)}": the name looked up among the escape's
// vocabulary of the token table and the call rewritten into the engine's own function or
// expression form.
#pragma once

#include "sqlgate/sql/sql_tokens.h"
#include "sqlgate/sql/translation.h"

#include <stdint.h>

// At the word "fn"; on success the escape's "}" is current.  0 or -1.
int32_t TranslateScalarFunction(TranslatorContext* context) noexcept;
// The row of a scalar-function name (ASCII capitals folded), or null.
const SqlTokenRow* FindScalarFunction(const char* name, int32_t length) noexcept;
// dayofmonth, month, year, hour, minute and second at the function's name: "extract(field from
// x)" with the field word `field`.  0 or -1.
int32_t TranslateFieldFunction(TranslatorContext* context, int32_t field) noexcept;
