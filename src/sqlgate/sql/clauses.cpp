// WHERE, GROUP BY, HAVING and ORDER BY.
#include "sqlgate/sql/clauses.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/names.h"
#include "sqlgate/sql/parse_helpers.h"
#include "sqlgate/sql/select.h"
#include "sqlgate/sql/token_ids.h"

#include <string.h>

using namespace sqlparse;

namespace {

constexpr const char* kSource = "sqlgate/sql/clauses";

// Tokens that end a block's clauses.
bool ends_block(int32_t id) {
    return id == TOKEN_END || id == tok::RPAREN || id == tok::SEMICOLON || id == tok::EXCEPT ||
           id == tok::INTERSECT || id == tok::UNION;
}

bool is_soft(const SqlToken& t, int32_t soft) {
    return t.id == TOKEN_IDENT && t.soft_id == soft;
}

// A word whose soft id is one of the soft keywords.
bool is_context_keyword(const SqlToken& t) {
    return t.id == TOKEN_IDENT && t.soft_id >= tok::SOFT_CALL && t.soft_id <= tok::SOFT_OVER;
}

bool is_value(int32_t id) { return id == tok::MARKER || id == TOKEN_NAMED_MARKER || id == TOKEN_NUMBER; }

int32_t emit_number(TranslatorContext* c, int32_t value) {
    char text[16];
    zsnprintf(text, sizeof text, "%d", value);
    return EmitToken(c, TOKEN_NUMBER, text, static_cast<int32_t>(strlen(text)), 0);
}

// Restores the context flags when the clause ends.
class FlagsKept {
  public:
    explicit FlagsKept(TranslatorContext* c) : c_(c), flags_(c->context_flags) {}
    ~FlagsKept() { c_->context_flags = flags_; }
    FlagsKept(const FlagsKept&) = delete;
    FlagsKept& operator=(const FlagsKept&) = delete;

  private:
    TranslatorContext* c_;
    ContextFlags flags_;
};

// OFFSET n ROW[S] [FETCH FIRST|NEXT n ROW[S] ONLY] at the word offset.
int32_t translate_offset(TranslatorContext* c) {
    c->clause = CLAUSE_OFFSET;
    if (c->mode == 1)
        c->context_flags |= CONTEXT_SUPPRESS_OUTPUT;
    c->context_flags |= CONTEXT_MARKERS_ALLOWED;
    if (EmitWord(c, tok::SOFT_OFFSET, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_value(c->token.id))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_ARGUMENT", "offset");
    if (EmitCurrent(c, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_soft(c->token, tok::SOFT_ROW) && !is_soft(c->token, tok::SOFT_ROWS))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "offset", "row/rows");
    if (EmitWord(c, c->token.soft_id, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_soft(c->token, tok::SOFT_FETCH))
        return 0;
    if (EmitWord(c, tok::SOFT_FETCH, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_soft(c->token, tok::SOFT_FIRST) && !is_soft(c->token, tok::SOFT_NEXT))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "fetch", "first/next");
    if (EmitWord(c, c->token.soft_id, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_value(c->token.id))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_ARGUMENT", "fetch");
    if (EmitCurrent(c, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_soft(c->token, tok::SOFT_ROW) && !is_soft(c->token, tok::SOFT_ROWS))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "fetch", "row/rows");
    if (EmitWord(c, c->token.soft_id, 0) != 0)
        return -1;
    NextToken(c);
    if (!is_soft(c->token, tok::SOFT_ONLY))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "fetch", "only");
    if (EmitWord(c, tok::SOFT_ONLY, 0) != 0)
        return -1;
    NextToken(c);
    return 0;
}

// The entry an item of a generating pass writes: its own, or the one it repeats.
OrderItem* position_entry(TranslatorContext* c, OrderItem* entry) {
    if (entry->same_as == -1)
        return entry;
    OrderItem* first = nullptr;
    if (OrderItemAdd(c, entry->same_as, &first, entry->kind, nullptr) != 0)
        return nullptr;
    return first;
}

// A lookup of the select list that gave neither of its results.
int32_t lookup_failed(TranslatorContext* c, int32_t line, int32_t code) {
    SaveToLog(0, "zbsql(%d) %d\n", line, code);
    ReportInternal(c, line);
    return -1;
}

void report_token(TranslatorContext* c, const char* key) {
    char text[32];
    TokenTextForMessage(&c->token, text);
    ReportKey(c, key, text);
}

// One ORDER BY item at its first token; on success the token after it is current.
int32_t order_item(TranslatorContext* c, int32_t number) {
    const SqlToken first = c->token;
    if (first.id == tok::MINUS || first.id == tok::SEMICOLON || first.id == tok::COMMA)
        return Fail(c, "TA_TXT_SQL_ORDER_BY_8");
    NextToken(c);
    if (PostedEnd(c))
        return -1;
    const SqlToken ahead = c->token;
    const bool value = first.id == TOKEN_NUMBER || first.id == TOKEN_IDENT;
    if (value && (ahead.id == TOKEN_NUMBER || (ahead.id == TOKEN_IDENT && !is_context_keyword(ahead)))) {
        c->token = first;
        return Fail(c, "TA_TXT_SQL_ORDER_BY_10");
    }
    const bool simple = value && (ends_block(ahead.id) || ahead.id == tok::ASC ||
                                  ahead.id == tok::DESC || ahead.id == tok::COMMA ||
                                  is_soft(ahead, tok::SOFT_OFFSET));
    c->token = first;
    const bool collecting = (c->context_flags & CONTEXT_COLLECT_LIST) != 0;
    SelectNode* node = CurrentSelectNode(c);
    // An item that writes nothing (the clause ends, or a bracket closes, where an item should
    // be) names no column either.
    auto scan_item = [&]() {
        const int32_t r = TranslateExpression(c, 0);
        if (r >= 0 && (r & EXPR_EMITTED) == 0)
            return Fail(c, "TA_TXT_SQL_ORDER_BY_8");
        return r < 0 ? -1 : 0;
    };
    if (!simple) {
        if (collecting)
            return scan_item();
        if (node == nullptr) {
            ReportInternal(c, __LINE__);
            return -1;
        }
        if (node->items != nullptr && node->items->mark == 1) {
            ReportKey(c, "TA_TXT_SQL_ORDER_BY_7");
            return -1;
        }
        OrderItem* entry = nullptr;
        if (c->mode == 0) {
            if (OrderItemAdd(c, number, &entry, 2, &first) != 0 || scan_item() != 0)
                return -1;
            entry->end = c->token;
            return 0;
        }
        if (OrderItemAdd(c, number, &entry, 2, nullptr) != 0)
            return -1;
        OrderItem* shown = position_entry(c, entry);
        if (shown == nullptr)
            return -1;
        c->token = entry->end;
        return emit_number(c, shown->position);
    }
    if (collecting || node == nullptr) {
        if (!collecting) {
            ReportInternal(c, __LINE__);
            return -1;
        }
        if (EmitCurrent(c, 0) != 0)
            return -1;
        NextToken(c);
        return 0;
    }
    SelectItem* item = nullptr;
    if (first.id == TOKEN_IDENT) {
        const int32_t r = FindSelectItemByName(node->items, first.start, first.length, &item);
        if (r == 1) {
            ReportKey(c, "TA_TXT_SQL_ORDER_BY_9");
            return -1;
        }
        if (r != 0)
            return lookup_failed(c, __LINE__, r);
    } else {
        FindSelectItemByNumber(node->items, node->result_columns, first.start, first.length, &item);
        if (item == nullptr) {
            ReportKey(c, "TA_TXT_SQL_ORDER_BY_2");
            return -1;
        }
    }
    int32_t r = 0;
    if (item != nullptr) {
        r = item->index >= 0 ? emit_number(c, item->index + 1)
                             : EmitToken(c, TOKEN_RAW_TEXT, first.start, first.length, 0);
    } else {
        OrderItem* entry = nullptr;
        if (OrderItemAdd(c, number, &entry, 1, c->mode == 0 ? &first : nullptr) != 0)
            return -1;
        if (c->mode == 0) {
            // The name is checked as a column of the block's tables.
            r = EmitCurrent(c, 0);
        } else {
            OrderItem* shown = position_entry(c, entry);
            r = shown != nullptr ? emit_number(c, shown->position) : -1;
        }
    }
    if (r != 0)
        return -1;
    NextToken(c);
    return 0;
}

} // namespace

int32_t TranslateWhereClause(TranslatorContext* c) noexcept {
    const bool present = c->token.id == tok::WHERE;
    if (!present && c->mode != 1)
        return 0;
    FlagsKept kept(c);
    if ((present ? EmitCurrent(c, 1) : EmitWord(c, tok::WHERE, 1)) != 0)
        return -1;
    c->clause = CLAUSE_WHERE;
    c->context_flags |= CONTEXT_MARKERS_ALLOWED;
    if (c->mode == 1) {
        // The describe script's block has the result's structure and no rows.
        if (EmitToken(c, TOKEN_NUMBER, "1", 1, 1) != 0 || EmitToken(c, tok::EQUAL, "=", 1, 1) != 0 ||
            EmitToken(c, TOKEN_NUMBER, "2", 1, 1) != 0)
            return -1;
        c->context_flags |= CONTEXT_SUPPRESS_OUTPUT;
    }
    if (!present)
        return 0;
    for (;;) {
        NextToken(c);
        if (c->token.id == TOKEN_END)
            return PostedEnd(c) ? -1 : 0;
        if (TranslateExpression(c, EXPR_STOP_SELECT) < 0)
            return -1;
        const int32_t id = c->token.id;
        if (id == TOKEN_END)
            return PostedEnd(c) ? -1 : 0;
        if (ends_block(id) || id == tok::GROUP || id == tok::GROUPBY || id == tok::HAVING ||
            id == tok::ORDER || id == tok::ORDERBY)
            return 0;
        if (id == tok::SELECT) {
            ReportKey(c, "TA_TXT_SQL_WHERE_1");
            return -1;
        }
        if (EmitCurrent(c, 1) != 0)
            return -1;
    }
}

int32_t TranslateGroupByClause(TranslatorContext* c) noexcept {
    if (c->token.id != tok::GROUP && c->token.id != tok::GROUPBY)
        return 0;
    if (EmitCurrent(c, 0) != 0)
        return -1;
    if (c->token.id == tok::GROUP) {
        NextToken(c);
        if (c->token.id != tok::BY)
            return Fail(c, "TA_TXT_SQL_GROUP_BY_1");
    }
    c->clause = CLAUSE_GROUP_BY;
    for (;;) {
        NextToken(c);
        if (c->token.id == TOKEN_END)
            return Fail(c, "TA_TXT_SQL_GROUP_BY_2");
        const int32_t r = TranslateExpression(c, EXPR_STOP_ADJACENT);
        if (r < 0)
            return -1;
        if ((r & EXPR_EMITTED) == 0)
            return Fail(c, "TA_TXT_SQL_GROUP_BY_2");
        const int32_t id = c->token.id;
        if (id == TOKEN_END)
            return PostedEnd(c) ? -1 : 0;
        if (id == tok::COMMA) {
            if (EmitCurrent(c, 0) != 0)
                return -1;
            continue;
        }
        if (ends_block(id) || id == tok::HAVING || id == tok::ORDER || id == tok::ORDERBY)
            return 0;
        ReportKey(c, "TA_TXT_SQL_GROUP_BY_3");
        return -1;
    }
}

int32_t TranslateHavingClause(TranslatorContext* c) noexcept {
    if (c->token.id != tok::HAVING)
        return 0;
    FlagsKept kept(c);
    if (c->mode == 1)
        c->context_flags |= CONTEXT_SUPPRESS_OUTPUT;
    if (EmitCurrent(c, 0) != 0)
        return -1;
    c->clause = CLAUSE_HAVING;
    c->context_flags |= CONTEXT_MARKERS_ALLOWED;
    for (;;) {
        NextToken(c);
        if (c->token.id == TOKEN_END)
            return PostedEnd(c) ? -1 : 0;
        if (TranslateExpression(c, EXPR_STOP_SELECT) < 0)
            return -1;
        const int32_t id = c->token.id;
        if (id == TOKEN_END)
            return PostedEnd(c) ? -1 : 0;
        if (ends_block(id) || id == tok::ORDER || id == tok::ORDERBY)
            return 0;
        if (id == tok::SELECT) {
            ReportKey(c, "TA_TXT_SQL_HAVING_1");
            return -1;
        }
        if (EmitCurrent(c, 1) != 0)
            return -1;
    }
}

int32_t TranslateOrderByClause(TranslatorContext* c) noexcept {
    if (c->token.id != tok::ORDER && c->token.id != tok::ORDERBY)
        return 0;
    FlagsKept kept(c);
    if (EmitCurrent(c, 1) != 0)
        return -1;
    if (c->token.id == tok::ORDER) {
        NextToken(c);
        if (c->token.id != tok::BY) {
            if (!PostedEnd(c))
                ReportMessage(c, "%s", "order spodziewane s\222owo kluczowe by");
            return -1;
        }
    }
    c->clause = CLAUSE_ORDER_BY;
    for (int32_t number = 1;; ++number) {
        NextToken(c);
        if (order_item(c, number) != 0)
            return -1;
        if (c->token.id == tok::ASC || c->token.id == tok::DESC) {
            if (EmitCurrent(c, 0) != 0)
                return -1;
            NextToken(c);
        }
        if (is_soft(c->token, tok::SOFT_OFFSET)) {
            if (translate_offset(c) != 0)
                return -1;
            break;
        }
        if (c->token.id != tok::COMMA)
            break;
        if (EmitCurrent(c, 0) != 0)
            return -1;
    }
    if (PostedEnd(c))
        return -1;
    if (ends_block(c->token.id)) {
        c->clause = CLAUSE_NONE;
        return 0;
    }
    report_token(c, "TA_TXT_SQL_ORDER_BY_6");
    return -1;
}

int32_t OrderItemAdd(TranslatorContext* c, int32_t item_number, OrderItem** out, int32_t kind,
                     const SqlToken* start) noexcept {
    *out = nullptr;
    SelectNode* node = CurrentSelectNode(c);
    if (node == nullptr) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (c->mode != 0) {
        for (OrderItem* e = node->order_items; e != nullptr; e = e->next) {
            if (e->item_number == item_number) {
                *out = e;
                return 0;
            }
        }
        ReportInternal(c, __LINE__);
        return -1;
    }
    auto* entry = static_cast<OrderItem*>(OdbcHeapCalloc(1, sizeof(OrderItem)));
    if (entry == nullptr) {
        PostDiagByHandle(c->handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    entry->hidden_index = -1;
    entry->same_as = -1;
    entry->item_number = item_number;
    entry->kind = kind;
    if (start != nullptr)
        entry->start = *start;
    OrderItem** tail = &node->order_items;
    int32_t highest = 0;
    for (OrderItem* e = node->order_items; e != nullptr; e = e->next, tail = &(*tail)->next) {
        if (e->same_as != -1)
            continue;
        if (e->position > highest)
            highest = e->position;
        if (kind == 1 && start != nullptr && e->kind == 1 && entry->same_as == -1) {
            const int32_t r = OrderItemSameColumn(c, e->start.start, e->start.length, start->start,
                                                  start->length);
            if (r < 0) {
                OdbcHeapFree(entry);
                return -1;
            }
            if (r == 1) {
                entry->same_as = e->item_number;
                entry->position = e->position;
            }
        }
    }
    if (entry->same_as == -1)
        entry->position = highest > 0 ? highest + 1 : node->result_columns + 1;
    *tail = entry;
    *out = entry;
    return 0;
}

int32_t OrderItemSameColumn(TranslatorContext* c, const char* name1, int32_t length1,
                            const char* name2, int32_t length2) noexcept {
    QualifiedName a{}, b{};
    if (SplitQualifiedName(name1, length1, &a) != 0 || SplitQualifiedName(name2, length2, &b) != 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (a.name_length != b.name_length)
        return 0;
    for (int32_t i = 0; i < a.name_length; ++i)
        if (ToUpperTab[static_cast<unsigned char>(a.name[i])] !=
            ToUpperTab[static_cast<unsigned char>(b.name[i])])
            return 0;
    if (a.qualifier == nullptr || b.qualifier == nullptr) {
        if (CheckColumnReference(c, name1, length1) != 0)
            return -1;
        char table[sizeof c->last_table];
        memcpy(table, c->last_table, sizeof table);
        if (CheckColumnReference(c, name2, length2) != 0)
            return -1;
        return ExMazStrICmp(table, c->last_table) == 0 ? 1 : 0;
    }
    return a.qualifier_length == b.qualifier_length &&
                   memcmp(a.qualifier, b.qualifier, a.qualifier_length) == 0
               ? 1
               : 0;
}
