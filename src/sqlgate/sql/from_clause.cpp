// The FROM clause: qualified table names and the table-reference list of a block.
#include "sqlgate/sql/from_clause.h"

#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/sql/emit.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/sql/from_clause";
constexpr int32_t kListStep = 10;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        ++p;
    return p;
}

// The length of a word character at p: letters, digits, "_", "@", bytes of 128 and up (a
// 3-byte character whole); 0 for any other.
int word_char(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '@')
        return 1;
    if (c >= 252) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return (u[1] & 0x80) != 0 && (u[2] & 0x80) != 0 ? 3 : 0;
    }
    return c >= 128 ? 1 : 0;
}

// One part at p; its end, or null when it is left open or starts with no word character.
const char* scan_part(const char* p) {
    if (*p == '"') {
        for (++p; *p != '\0'; ++p) {
            if (*p == '"') {
                if (p[1] != '"')
                    return p + 1;
                ++p;
            }
        }
        return nullptr;
    }
    if (*p == '[') {
        const char* close = strchr(p, ']');
        return close != nullptr ? close + 1 : nullptr;
    }
    if (*p == '*')
        return p + 1;
    int n = word_char(p);
    if (n == 0)
        return nullptr;
    do
        p += n;
    while ((n = word_char(p)) != 0);
    return p;
}

void fail(TranslatorContext* c, const char* at) {
    c->token.start = at;
    c->token.id = TOKEN_END;
    c->token.length = 0;
    c->token.soft_id = TOKEN_END;
}

char* copy(const char* text, int32_t length) {
    auto* p = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(length) + 1));
    if (p != nullptr) {
        memcpy(p, text, length);
        p[length] = '\0';
    }
    return p;
}

SelectNode* current_node(TranslatorContext* c) {
    return c->levels != nullptr ? c->levels->node : nullptr;
}

} // namespace

void ScanTableName(TranslatorContext* c) noexcept {
    const char* start = c->token.start;
    const char* p = start + c->token.length;
    const char* parts[4] = {start, nullptr, nullptr, nullptr};
    int32_t lengths[4] = {c->token.length, 0, 0, 0};
    int dots = 0;
    for (;;) {
        const char* q = skip_blanks(p);
        if (*q != '.')
            break;
        if (++dots == 4) {
            ReportKey(c, "TA_ERR_ILEGAL_USAGE_CNTX", ".");
            return fail(c, q);
        }
        q = skip_blanks(q + 1);
        if (*q == '@')
            ++q;
        const char* end = scan_part(q);
        if (end == nullptr) {
            ReportKey(c, "TA_ERR_SQL_TEXT_NOT_END");
            return fail(c, q);
        }
        parts[dots] = q;
        lengths[dots] = static_cast<int32_t>(end - q);
        p = end;
        if (*q == '*')
            break;
    }
    if (lengths[dots] == 1 && parts[dots][0] == '*') {
        ReportKey(c, "TA_ERR_ILEGAL_USAGE_CNTX", "*");
        return fail(c, start);
    }
    const auto whole = static_cast<int32_t>(p - start);
    if (dots == 0)
        return;
    const bool schema = (dots == 1 && IsSchemaQualifier(parts[0], lengths[0]) == 0) ||
                        (dots == 2 && IsSchemaQualifier(parts[1], lengths[1]) == 0);
    if (!schema) {
        ReportTableUndefined(c, start, whole);
        return fail(c, start);
    }
    const char* from = dots == 2 ? parts[1] : start;
    c->token.start = from;
    c->token.length = static_cast<int32_t>(p - from);
    c->token.id = TOKEN_IDENT;
    c->token.soft_id = TOKEN_IDENT;
}

int32_t TableRefAdd(TranslatorContext* c, const char* name, int32_t length) noexcept {
    SelectNode* node = current_node(c);
    if (node == nullptr || length < 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (node->table_count == node->table_capacity) {
        const int32_t capacity = node->table_capacity + kListStep;
        auto* grown = static_cast<TableRef*>(
            OdbcHeapRealloc(node->tables, static_cast<uint64_t>(capacity) * sizeof(TableRef)));
        if (grown == nullptr) {
            PostDiagByHandle(c->handle, 35, 0, nullptr, __LINE__, kSource);
            return -1;
        }
        memset(grown + node->table_capacity, 0, kListStep * sizeof(TableRef));
        node->tables = grown;
        node->table_capacity = capacity;
    }
    char* text = copy(name, length);
    if (text == nullptr) {
        PostDiagByHandle(c->handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    node->tables[node->table_count].table = text;
    node->tables[node->table_count].alias = nullptr;
    ++node->table_count;
    return 0;
}

int32_t TableRefSetAlias(TranslatorContext* c, const char* alias, int32_t length) noexcept {
    SelectNode* node = current_node(c);
    if (node == nullptr || node->table_count == 0 ||
        node->tables[node->table_count - 1].alias != nullptr || length < 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (length > 1 && alias[0] == '"' && alias[length - 1] == '"') {
        ++alias;
        length -= 2;
    }
    char* text = copy(alias, length);
    if (text == nullptr) {
        PostDiagByHandle(c->handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    node->tables[node->table_count - 1].alias = text;
    return 0;
}

namespace {

int32_t keyword(const char* word) {
    const SqlTokenRow* row = FindKeyword(word, static_cast<int32_t>(strlen(word)));
    return row != nullptr ? row->id : -1;
}

int32_t emit_current(TranslatorContext* c, int32_t strict) {
    return EmitToken(c, c->token.id, c->token.start, c->token.length, strict);
}

int32_t emit_keyword(TranslatorContext* c, const char* word, int32_t strict) {
    return EmitToken(c, keyword(word), "", 0, strict);
}

void next_raw(TranslatorContext* c) {
    do
        ScanRawToken(c);
    while (c->token.id == TOKEN_COMMENT);
}

bool ends_clause(int32_t id) {
    static const char* const kEnds[] = {"except", "group",   "groupby", "having", "intersect",
                                        "order",  "orderby", "union",   "where"};
    if (id == TOKEN_END || id == 18)
        return true;
    for (const char* w : kEnds)
        if (id == keyword(w))
            return true;
    return false;
}

} // namespace

int32_t TranslateTableRef(TranslatorContext* c, int32_t collect) noexcept {
    if (c->token.id != TOKEN_IDENT) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    ScanTableName(c);
    if (c->token.id != TOKEN_IDENT)
        return -1;
    const SqlToken table = c->token;
    NextToken(c);
    QualifiedName q{};
    if (SplitQualifiedName(table.start, table.length, &q) != 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (collect && TableRefAdd(c, q.name, q.name_length) != 0)
        return -1;
    if (EmitToken(c, TOKEN_TABLE_NAME, q.name, q.name_length, 1) != 0)
        return -1;
    if (c->token.id == keyword("as")) {
        NextToken(c);
        if (c->token.id != TOKEN_IDENT) {
            ReportKey(c, "TA_TXT_SQL_AS_BRAK_PRAWEGO");
            return -1;
        }
    }
    if (c->token.id == 31) {
        ReportKey(c, "TA_ERR_ILEGAL_USAGE_CNTX", "$");
        return -1;
    }
    if (c->token.id != TOKEN_IDENT) {
        c->token = table;
        return 0;
    }
    if (collect && TableRefSetAlias(c, c->token.start, c->token.length) != 0)
        return -1;
    return EmitToken(c, TOKEN_RAW_TEXT, c->token.start, c->token.length, 0);
}

int32_t TranslateOnCondition(TranslatorContext* c) noexcept {
    NextToken(c);
    if (c->token.id == TOKEN_END) {
        ReportKey(c, "TA_TXT_SQL_ON_1");
        return -1;
    }
    SqlToken names[2] = {};
    int held = 0, depth = 0;
    for (;;) {
        if (c->token.id == 11) {
            ++depth;
        } else if (c->token.id == 12) {
            if (--depth == 0 && held == 2)
                break;
        } else if (c->token.id == TOKEN_IDENT && held == 0) {
            names[0] = c->token;
            NextToken(c);
            if (c->token.id != 22) {
                ReportKey(c, "TA_TXT_SQL_ON_1");
                return -1;
            }
            NextToken(c);
            if (c->token.id != TOKEN_IDENT) {
                ReportKey(c, "TA_TXT_SQL_ON_1");
                return -1;
            }
            names[1] = c->token;
            held = 2;
            if (depth == 0)
                break;
        } else if (c->token.id == TOKEN_IDENT) {
            // A name after the pair while a parenthesis is still open.
            ReportKey(c, "TA_TXT_SQL_ON_2");
            return -1;
        } else {
            ReportKey(c, depth > 0 && c->token.id == TOKEN_END ? "TA_TXT_SQL_ON_2"
                                                               : "TA_TXT_SQL_ON_1");
            return -1;
        }
        NextToken(c);
    }
    if (depth != 0) {
        ReportKey(c, "TA_TXT_SQL_ON_2");
        return -1;
    }
    if (held != 2) {
        ReportKey(c, "TA_TXT_SQL_ON_3");
        return -1;
    }
    if (emit_keyword(c, "using", 1) != 0 || EmitToken(c, 11, "(", 1, 1) != 0 ||
        EmitToken(c, TOKEN_IDENT, names[0].start, names[0].length, 1) != 0 ||
        EmitToken(c, 15, ",", 1, 1) != 0 ||
        EmitToken(c, TOKEN_IDENT, names[1].start, names[1].length, 1) != 0 ||
        EmitToken(c, 12, ")", 1, 1) != 0)
        return -1;
    return 0;
}

int32_t TranslateUsingClause(TranslatorContext* c) noexcept {
    if (emit_keyword(c, "using", 1) != 0)
        return -1;
    NextToken(c);
    if (c->token.id != 11) {
        ReportKey(c, "TA_ERR_IN_P1_EXPECTED_P2", "using", "(");
        return -1;
    }
    int depth = 0;
    for (;;) {
        if (c->token.id == TOKEN_END || c->token.id == 18) {
            ReportKey(c, "TA_ERR_IN_P1_EXPECTED_P2", "using", ")");
            return -1;
        }
        if (c->token.id == 11)
            ++depth;
        else if (c->token.id == 12)
            --depth;
        if (emit_current(c, 1) != 0)
            return -1;
        if (depth == 0)
            return 0;
        NextToken(c);
    }
}

int32_t TranslateFromClause(TranslatorContext* c, int32_t collect) noexcept {
    const int32_t from = keyword("from"), select = keyword("select");
    if (c->token.id != from) {
        ReportKey(c, "TA_ERR_SQL_EXPECTED_ITEM", "from");
        return -1;
    }
    const ContextFlags saved = c->context_flags;
    if (collect)
        c->context_flags |= CONTEXT_SUPPRESS_OUTPUT;
    auto done = [&](int32_t result) {
        c->context_flags = saved;
        return result;
    };
    if (emit_current(c, 0) != 0)
        return done(-1);
    c->clause = CLAUSE_FROM;
    int open = 0, escapes = 0, tables = 0;
    const int32_t full = keyword("full"), left = keyword("left"), right = keyword("right");
    const int32_t on = keyword("on"), using_id = keyword("using");
    for (;;) {
        next_raw(c);
        const int32_t id = c->token.id;
        if (ends_clause(id))
            break;
        int32_t r = 0;
        if (id == 11) {
            ++open;
            r = emit_current(c, 1);
        } else if (id == 12) {
            if (open == 0)
                break;
            --open;
            r = emit_current(c, 1);
        } else if (id == TOKEN_IDENT) {
            r = TranslateTableRef(c, collect);
            ++tables;
        } else if (id == 28) {
            NextToken(c);
            if (c->token.soft_id != 242) {
                ReportKey(c, "TA_TXT_SQL_ODBC_ESC");
                return done(-1);
            }
            ++escapes;
            r = EmitToken(c, 11, "(", 1, 1);
        } else if (id == 30) {
            --escapes;
            r = EmitToken(c, 12, ")", 1, 1);
        } else if (id == from || id == select) {
            ReportKey(c, "TA_ERR_SQL_EXPECTED_ITEM", id == from ? "from" : "select");
            return done(-1);
        } else if (id == full || id == left || id == right) {
            if (c->depth == 1)
                c->flags |= id == full   ? TRANSLATE_FULL_JOIN
                            : id == left ? TRANSLATE_LEFT_JOIN
                                         : TRANSLATE_RIGHT_JOIN;
            r = emit_current(c, 1);
        } else if (id == on) {
            r = TranslateOnCondition(c);
        } else if (id == using_id) {
            r = TranslateUsingClause(c);
        } else {
            r = emit_current(c, 1);
        }
        if (r != 0)
            return done(-1);
    }
    if (open != 0) {
        ReportKey(c, "TA_ERR_IN_P1_EXPECTED_P2", "from", ")");
        return done(-1);
    }
    if (escapes != 0) {
        ReportKey(c, "TA_ERR_IN_P1_EXPECTED_P2", "from", ",");
        return done(-1);
    }
    if (tables == 0) {
        ReportKey(c, "TA_ERR_SQL_FROM_NO_TABLE");
        return done(-1);
    }
    return done(0);
}
