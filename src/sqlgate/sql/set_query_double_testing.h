// A stand-in for the SELECT translation while only the expression half of the parser is built:
// "select" followed by one expression, ended where that expression ends.  Each call is counted.
// Include in one file of a binary only.
#pragma once

#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/parse_helpers.h"
#include "sqlgate/sql/token_ids.h"

namespace sql_test {
inline int set_query_calls = 0;
inline int32_t set_query_deepest = 0; // the deepest nesting a call was made at
} // namespace sql_test

int32_t TranslateSetQuery(TranslatorContext* c) noexcept {
    ++sql_test::set_query_calls;
    if (c->nesting > sql_test::set_query_deepest)
        sql_test::set_query_deepest = c->nesting;
    if (c->token.id != tok::SELECT || sqlparse::EmitWord(c, tok::SELECT, 0) != 0)
        return -1;
    sqlparse::Advance(c);
    return TranslateExpression(c, 0) < 0 ? -1 : 0;
}
