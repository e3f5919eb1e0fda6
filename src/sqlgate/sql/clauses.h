// The clauses of a SELECT block after its FROM clause: WHERE, GROUP BY, HAVING and ORDER BY
// (with OFFSET and FETCH).  ORDER BY items are written as result-column numbers; an item that
// is not in the select list is carried by a hidden result column of the block.
#pragma once

#include "sqlgate/sql/translation.h"

#include <stdint.h>

// Each starts at the token after the previous clause, returns 0 at once when its keyword is
// absent (WHERE in the describe pass excepted, which adds "where 1=2") and leaves the token
// after its clause current.  0 or -1.
int32_t TranslateWhereClause(TranslatorContext* context) noexcept;
int32_t TranslateGroupByClause(TranslatorContext* context) noexcept;
int32_t TranslateHavingClause(TranslatorContext* context) noexcept;
int32_t TranslateOrderByClause(TranslatorContext* context) noexcept;

// Mode 0: creates the entry of an ORDER BY item (kind 1 a name, 2 an expression) and appends it
// to the current block's list; modes 1 and 2: finds the entry of the item number.  0 or -1.
int32_t OrderItemAdd(TranslatorContext* context, int32_t item_number, OrderItem** out,
                     int32_t kind, const SqlToken* start) noexcept;
// 1 when both names denote the same column, 0 when not, -1 after a diagnostic.
int32_t OrderItemSameColumn(TranslatorContext* context, const char* name1, int32_t length1,
                            const char* name2, int32_t length2) noexcept;
