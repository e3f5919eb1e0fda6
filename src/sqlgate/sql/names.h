// Name resolution of the translator: the columns a statement names, checked against the tables
// of the open SELECT levels (innermost first, so a subquery may use an outer query's columns),
// the table of an unqualified column, and the result columns of "*" and "t.*".
#pragma once

#include "sqlgate/sql/translation.h"

#include <stdint.h>

// 0 when the table has the column ("*" and "REFERENCE" too), 2 when it has no such column, -1
// after a diagnostic.
int32_t CheckTableColumn(TranslatorContext* context, const TableRef* table, const char* column,
                         int32_t length) noexcept;
// Resolves a column as written in a statement; 0 or -1.
int32_t CheckColumnReference(TranslatorContext* context, const char* text, int32_t length) noexcept;
// The qualifier (alias, or the table name as written) of the one table that has an unqualified
// column; 0 or -1.
int32_t FindColumnTable(TranslatorContext* context, const char* column, int32_t length,
                        const char** qualifier, int32_t* qualifier_length) noexcept;

// A result column with its three texts in its own block; 0 or -1.
int32_t SelectItemCreate(TranslatorContext* context, SelectItem** out, const char* qualifier,
                         int32_t qualifier_length, const char* column, int32_t column_length,
                         const char* alias, int32_t alias_length, int16_t index,
                         int16_t mark) noexcept;
// The chain of "*" over every table of the innermost level, and of "qualifier.*"; 0 or -1.
int32_t ExpandStarAll(TranslatorContext* context, SelectItem** first) noexcept;
int32_t ExpandStarTable(TranslatorContext* context, SelectItem** first, const char* qualifier,
                        int32_t length) noexcept;
// The column callback of the expansions: appends one item.
int32_t ExpandColumnCallback(void* data, const char* qualifier, int32_t qualifier_length,
                             const char* table, int32_t table_length, const char* column,
                             int32_t column_length) noexcept;

// 0 when equal (letter case ignored): the alias and the qualifier; the table name as written
// ("@" and double quotes left out) and the qualifier (its double quotes left out).
int32_t AliasEquals(const char* alias, const char* qualifier, int32_t length) noexcept;
int32_t TableNameEquals(const char* table, const char* qualifier, int32_t length) noexcept;
