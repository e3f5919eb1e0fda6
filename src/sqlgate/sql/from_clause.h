// The FROM clause's table references: the scanner of a qualified table name and the list of a
// block's tables, which name resolution searches.
#pragma once

#include "sqlgate/sql/translation.h"

#include <stdint.h>

// Extends the current name token over the whole qualified table name ("t", "S.t", "c.S.t");
// after a reported error the current token is the end token.
void ScanTableName(TranslatorContext* context) noexcept;
// Appends a table to the current block's list / sets the alias of the one appended last (its
// double quotes dropped); 0 or -1.
int32_t TableRefAdd(TranslatorContext* context, const char* name, int32_t length) noexcept;
int32_t TableRefSetAlias(TranslatorContext* context, const char* alias, int32_t length) noexcept;

// The FROM clause at its "from" token: with `collect` (the block's analysis pre-pass) nothing is
// written and the tables are recorded; else the clause is written.  On success the current
// token is the one that ended the clause.  0 or -1.
int32_t TranslateFromClause(TranslatorContext* context, int32_t collect) noexcept;
// One table reference at its name; on success the current token is its last token.
int32_t TranslateTableRef(TranslatorContext* context, int32_t collect) noexcept;
// "on a = b" (with or without parentheses) written as "using(a,b)"; "using (...)" as written.
int32_t TranslateOnCondition(TranslatorContext* context) noexcept;
int32_t TranslateUsingClause(TranslatorContext* context) noexcept;
