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
