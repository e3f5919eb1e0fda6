// The FROM clause: qualified table names and the table-reference list of a block.
#include "sqlgate/sql/from_clause.h"

#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"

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
