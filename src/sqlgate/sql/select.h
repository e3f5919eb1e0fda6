// Set queries and SELECT blocks: the block's level and node, the select list with DISTINCT,
// TOP, aliases, ROW_NUMBER() OVER and the optimizer hints, then the clauses.  The analysis pass
// records each block's result columns and tables in its node; later passes reuse the nodes in
// the same order.
#pragma once

#include "sqlgate/sql/translation.h"

#include <stdint.h>

// A SELECT block at its first token (tokens before SELECT, a bracketed query); 0 or -1.
int32_t TranslateSelectBlock(TranslatorContext* context) noexcept;
// The select list at SELECT; with a tail the items are collected into it and nothing is
// written.  On success FROM is current.  0 or -1.
int32_t TranslateSelectList(TranslatorContext* context, SelectItem** tail) noexcept;
// The hint comment [start, end) right after SELECT; 0 or -1.
int32_t TranslateHints(TranslatorContext* context, const char* start, const char* end) noexcept;
// A hint's arguments at *cursor (the comment ends at `end`): with check only the form is
// tested, else they are written and *cursor moves past them.  0 accepted, 1 not this form, -1
// failure (posted).
int32_t HintArgsMaskFilter(TranslatorContext* context, const char** cursor, const char* end,
                           int32_t check) noexcept;
int32_t HintArgsIndex(TranslatorContext* context, const char** cursor, const char* end,
                      int32_t check) noexcept;
int32_t HintArgsAvoidIndex(TranslatorContext* context, const char** cursor, const char* end,
                           int32_t check) noexcept;
int32_t HintArgsNone(TranslatorContext* context, const char** cursor, const char* end,
                     int32_t check) noexcept;

// 0, or -1 after TA_ERR_BAD_SQL_ALIAS.
int32_t CheckAlias(TranslatorContext* context, const char* text, int32_t length) noexcept;
// Splits the source into qualifier and column and appends an item at *tail (moved on); 0 or -1.
int32_t SelectItemAdd(TranslatorContext* context, SelectItem*** tail, const char* source,
                      int32_t source_length, const char* alias, int32_t alias_length,
                      int16_t index, int16_t mark) noexcept;
// 0 with the item (null when none names it), 1 when the name is ambiguous.
int32_t FindSelectItemByName(SelectItem* items, const char* text, int32_t length,
                             SelectItem** out) noexcept;
// The item at a 1-based position given as digits, or null.
void FindSelectItemByNumber(SelectItem* items, int32_t count, const char* digits, int32_t length,
                            SelectItem** out) noexcept;
// The node of the innermost open block, or null.
SelectNode* CurrentSelectNode(const TranslatorContext* context) noexcept;
