// Resolution of table and column names against the table definitions (table_defs).
#include "sqlgate/sql/names.h"

#include "basekit/chartab.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/sql/table_defs.h"

#include <string.h>

namespace {

char upper(char c) { return static_cast<char>(ToUpperTab[static_cast<unsigned char>(c)]); }

void copy_upper(char* dst, const char* src, int32_t length) {
    for (int32_t i = 0; i < length; ++i)
        dst[i] = upper(src[i]);
    dst[length] = '\0';
}

bool names_table(const TableRef& ref, const char* qualifier, int32_t length) {
    return ref.alias != nullptr ? AliasEquals(ref.alias, qualifier, length) == 0
                                : TableNameEquals(ref.table, qualifier, length) == 0;
}

// The table reference among the open levels that a qualifier names, innermost first.
const TableRef* find_table(TranslatorContext* c, const char* qualifier, int32_t length,
                           bool innermost_only) {
    for (SelectLevel* level = c->levels; level != nullptr; level = level->outer) {
        if (level->node != nullptr) {
            for (int32_t i = 0; i < level->node->table_count; ++i)
                if (names_table(level->node->tables[i], qualifier, length))
                    return &level->node->tables[i];
        }
        if (innermost_only)
            break;
    }
    return nullptr;
}

// Step 3 of the resolution: the one table of the innermost level that has the column.  0 with
// *found set, 1 when no level has it, -1 after a diagnostic.
int32_t find_unqualified(TranslatorContext* c, const char* name, int32_t length,
                         bool innermost_only, const TableRef** found) {
    for (SelectLevel* level = c->levels; level != nullptr; level = level->outer) {
        int matches = 0;
        if (level->node != nullptr) {
            for (int32_t i = 0; i < level->node->table_count; ++i) {
                const int32_t r = CheckTableColumn(c, &level->node->tables[i], name, length);
                if (r < 0)
                    return -1;
                if (r == 0) {
                    ++matches;
                    *found = &level->node->tables[i];
                }
            }
        }
        if (matches == 1)
            return 0;
        if (matches > 1) {
            ReportAmbiguousColumn(c, name, length);
            return -1;
        }
        if (innermost_only)
            break;
    }
    return 1;
}

struct ExpandState {
    TranslatorContext* context;
    SelectItem** tail;
    int16_t mark;
};

void free_items(SelectItem* item) {
    while (item != nullptr) {
        SelectItem* next = item->next;
        OdbcHeapFree(item);
        item = next;
    }
}

// Checks "*" in one table with the expansion callback set; 0 or -1.
int32_t expand(TranslatorContext* c, ExpandState* s, const TableRef* ref) {
    const int32_t r = CheckTableColumn(c, ref, "*", 1);
    if (r == 0)
        return 0;
    if (r == 2)
        ReportNoColumn(c, "*", 1);
    else if (r != -1)
        ReportInternal(c, __LINE__);
    (void)s;
    return -1;
}

} // namespace

int32_t CheckTableColumn(TranslatorContext* c, const TableRef* ref, const char* column,
                         int32_t length) noexcept {
    const char* table = ref->table != nullptr ? ref->table : "";
    auto table_length = static_cast<int32_t>(strlen(table));
    if (table_length > 0 && table[0] == '@') {
        ++table;
        --table_length;
    }
    if (table_length > 0 && table[0] == '"') {
        ++table;
        table_length = table_length >= 2 ? table_length - 2 : 0;
    }
    if (table_length <= 0 || table_length >= 9) {
        ReportTableUndefined(c, table, table_length);
        return -1;
    }
    char table_upper[9];
    copy_upper(table_upper, table, table_length);

    if (length > 0 && column[0] == '"') {
        ++column;
        length = length >= 2 ? length - 2 : 0;
    }
    if (length <= 0 || length >= 10) {
        ReportNoColumn(c, column, length);
        return -1;
    }
    char column_upper[10];
    copy_upper(column_upper, column, length);

    const char* qualifier = ref->alias != nullptr ? ref->alias : table_upper;
    switch (ColumnAccessLookup(c, qualifier, table_upper, column_upper)) {
    case LOOKUP_FAILED:
        return -1;
    case LOOKUP_NO_TABLE:
        ReportTableUndefined(c, table, table_length);
        return -1;
    case LOOKUP_NO_COLUMN:
        return 2;
    case LOOKUP_FOUND:
        return 0;
    default:
        ReportInternal(c, __LINE__);
        return -1;
    }
}

int32_t CheckColumnReference(TranslatorContext* c, const char* text, int32_t length) noexcept {
    QualifiedName q{};
    if (SplitQualifiedName(text, length, &q) != 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    const bool innermost_only = c->clause == CLAUSE_ORDER_BY;
    if (q.qualifier != nullptr) {
        const TableRef* ref = find_table(c, q.qualifier, q.qualifier_length, innermost_only);
        if (ref == nullptr) {
            ReportTableUndefined(c, q.qualifier, q.qualifier_length);
            return -1;
        }
        const int32_t r = CheckTableColumn(c, ref, q.name, q.name_length);
        if (r == 2)
            ReportNoColumn(c, q.name, q.name_length);
        return r == 0 ? 0 : -1;
    }
    const TableRef* found = nullptr;
    const int32_t r = find_unqualified(c, q.name, q.name_length, innermost_only, &found);
    if (r == 1)
        ReportNoColumn(c, q.name, q.name_length);
    return r == 0 ? 0 : -1;
}

int32_t FindColumnTable(TranslatorContext* c, const char* column, int32_t length,
                        const char** qualifier, int32_t* qualifier_length) noexcept {
    const TableRef* found = nullptr;
    const int32_t r = find_unqualified(c, column, length, false, &found);
    if (r == 1)
        ReportNoColumn(c, column, length);
    if (r != 0)
        return -1;
    *qualifier = found->alias != nullptr ? found->alias : found->table;
    *qualifier_length = static_cast<int32_t>(strlen(*qualifier));
    return 0;
}

int32_t SelectItemCreate(TranslatorContext* c, SelectItem** out, const char* qualifier,
                         int32_t qualifier_length, const char* column, int32_t column_length,
                         const char* alias, int32_t alias_length, int16_t index,
                         int16_t mark) noexcept {
    *out = nullptr;
    qualifier_length = qualifier != nullptr && qualifier_length > 0 ? qualifier_length : 0;
    column_length = column != nullptr && column_length > 0 ? column_length : 0;
    alias_length = alias != nullptr && alias_length > 0 ? alias_length : 0;
    const bool quoted = alias_length > 0 && (alias[0] == '"' || alias[0] == '\'');
    if (quoted && (alias_length < 2 || alias[alias_length - 1] != alias[0])) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    auto* item = static_cast<SelectItem*>(
        OdbcHeapAlloc(sizeof(SelectItem) + qualifier_length + column_length + alias_length));
    if (item == nullptr) {
        PostDiagByHandle(c->handle, 35, 0, nullptr, __LINE__, "sqlgate/sql/names");
        return -1;
    }
    char* text = reinterpret_cast<char*>(item + 1);
    item->next = nullptr;
    item->qualifier = text;
    item->qualifier_length = qualifier_length;
    if (qualifier_length > 0)
        memcpy(text, qualifier, qualifier_length);
    text += qualifier_length;
    item->column = text;
    item->column_length = column_length;
    if (column_length > 0)
        memcpy(text, column, column_length);
    text += column_length;
    item->alias = text;
    item->alias_length = alias_length;
    if (alias_length > 0)
        memcpy(text, alias, alias_length);
    if (quoted && alias[0] == '\'') {
        text[0] = '"';
        text[alias_length - 1] = '"';
    }
    item->index = index;
    item->mark = mark;
    *out = item;
    return 0;
}

int32_t ExpandColumnCallback(void* data, const char* qualifier, int32_t qualifier_length,
                             const char*, int32_t, const char* column,
                             int32_t column_length) noexcept {
    auto* s = static_cast<ExpandState*>(data);
    SelectItem* item = nullptr;
    if (SelectItemCreate(s->context, &item, qualifier, qualifier_length, column, column_length,
                         nullptr, 0, -1, s->mark) != 0)
        return -1;
    *s->tail = item;
    s->tail = &item->next;
    return 0;
}

int32_t ExpandStarAll(TranslatorContext* c, SelectItem** first) noexcept {
    *first = nullptr;
    ExpandState s{c, first, 1};
    const ColumnCallback saved = c->column_callback;
    void* saved_data = c->column_data;
    c->column_callback = ExpandColumnCallback;
    c->column_data = &s;
    int32_t result = 0;
    if (c->levels != nullptr && c->levels->node != nullptr) {
        for (int32_t i = 0; i < c->levels->node->table_count && result == 0; ++i) {
            const int32_t r = CheckTableColumn(c, &c->levels->node->tables[i], "*", 1);
            if (r != 0) {
                if (r != -1)
                    ReportInternal(c, __LINE__);
                result = -1;
            }
        }
    }
    c->column_callback = saved;
    c->column_data = saved_data;
    if (result != 0) {
        free_items(*first);
        *first = nullptr;
    }
    return result;
}

int32_t ExpandStarTable(TranslatorContext* c, SelectItem** first, const char* qualifier,
                        int32_t length) noexcept {
    *first = nullptr;
    const TableRef* ref = find_table(c, qualifier, length, false);
    if (ref == nullptr) {
        ReportTableUndefined(c, qualifier, length);
        return -1;
    }
    ExpandState s{c, first, 0};
    const ColumnCallback saved = c->column_callback;
    void* saved_data = c->column_data;
    c->column_callback = ExpandColumnCallback;
    c->column_data = &s;
    const int32_t result = expand(c, &s, ref);
    c->column_callback = saved;
    c->column_data = saved_data;
    if (result != 0) {
        free_items(*first);
        *first = nullptr;
    }
    return result;
}

int32_t AliasEquals(const char* alias, const char* qualifier, int32_t length) noexcept {
    for (int32_t i = 0; i < length; ++i)
        if (alias[i] == '\0' || upper(alias[i]) != upper(qualifier[i]))
            return 1;
    return alias[length] == '\0' ? 0 : 1;
}

int32_t TableNameEquals(const char* table, const char* qualifier, int32_t length) noexcept {
    if (*table == '@')
        ++table;
    const bool quoted = *table == '"';
    if (quoted)
        ++table;
    if (length >= 2 && qualifier[0] == '"' && qualifier[length - 1] == '"') {
        ++qualifier;
        length -= 2;
    }
    for (int32_t i = 0; i < length; ++i)
        if (table[i] == '\0' || upper(table[i]) != upper(qualifier[i]))
            return 1;
    if (table[length] == '\0')
        return 0;
    return quoted && table[length] == '"' && table[length + 1] == '\0' ? 0 : 1;
}
