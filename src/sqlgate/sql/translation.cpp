// The translation object, the pass context, its output buffer and the translator's
// diagnostics.  Every diagnostic goes to the translation's handle value with native code 0.
#include "sqlgate/sql/translation.h"

#include "basekit/format.h"
#include "phrasebook/zorva_param.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/sql/translation";
constexpr int kMessageSize = 200;
constexpr int kPrefixLimit = 32;
constexpr int kNameLimit = 31;
constexpr int32_t kOutputStep = 200;

constexpr int32_t kStateSyntax = 22;
constexpr int32_t kStateAmbiguous = 24;
constexpr int32_t kStateNoTable = 25;
constexpr int32_t kStateNoColumn = 26;
constexpr int32_t kStateNoTableWarning = 9;
constexpr int32_t kStateNoColumnWarning = 10;
constexpr int32_t kStateNoMemory = 35;
constexpr int32_t kStateInternal = 36;
constexpr int32_t kStateTooDeep = 37;

void post(const TranslatorContext* c, int32_t state, const char* text, int32_t line) {
    PostDiagByHandle(c->handle, state, 0, text, line, kSource);
}

// Writes the prefix, cut to 32 bytes of whole characters; returns its length.
int32_t put_prefix(const TranslatorContext* c, char* buffer) {
    if (c->prefix == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    return SqlCopyWhole(buffer, c->prefix, static_cast<int32_t>(strlen(c->prefix)), kPrefixLimit);
}

// One of the three naming diagnostics: the key's text with the prefix and the cut name.
void report_name(TranslatorContext* c, const char* key, int size, int32_t state, const char* name,
                 int32_t length, int32_t line) {
    char cut[kNameLimit + 1];
    SqlCopyWhole(cut, name != nullptr ? name : "", name != nullptr && length > 0 ? length : 0,
                 kNameLimit);
    char buffer[256];
    PutZorvaParamTextEx(buffer, size, key, 1, c->prefix != nullptr ? c->prefix : "", cut);
    post(c, state, buffer, line);
}

void free_node(SelectNode* node) {
    for (SelectItem* item = node->items; item != nullptr;) {
        SelectItem* next = item->next;
        OdbcHeapFree(item);
        item = next;
    }
    for (OrderItem* order = node->order_items; order != nullptr;) {
        OrderItem* next = order->next;
        OdbcHeapFree(order);
        order = next;
    }
    for (int32_t i = 0; i < node->table_count; ++i) {
        OdbcHeapFree(node->tables[i].table);
        OdbcHeapFree(node->tables[i].alias);
    }
    OdbcHeapFree(node->tables);
    OdbcHeapFree(node);
}

} // namespace

const char* ClauseName(int32_t clause) noexcept {
    static const char* const kNames[] = {"",          "select", "from",     "where",
                                         "group by",  "having", "order by", "case",
                                         "case when", "top",    "offset"};
    if (clause < 0 || clause >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0]))
        return "?";
    return kNames[clause];
}

SqlTranslation* SqlTranslationCreate(const char* sql, EngineContext* engine, HandleValue handle,
                                     const char* prefix) noexcept {
    const size_t sql_size = strlen(sql) + 1;
    const size_t prefix_size = prefix != nullptr ? strlen(prefix) + 1 : 0;
    auto* t = static_cast<SqlTranslation*>(
        OdbcHeapAlloc(sizeof(SqlTranslation) + sql_size + prefix_size));
    if (t == nullptr) {
        PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        return nullptr;
    }
    memset(t, 0, sizeof *t);
    char* text = reinterpret_cast<char*>(t + 1);
    memcpy(text, sql, sql_size);
    t->sql = text;
    if (prefix != nullptr) {
        memcpy(text + sql_size, prefix, prefix_size);
        t->prefix = text + sql_size;
    }
    t->engine = engine;
    t->handle = handle;
    return t;
}

void SqlTranslationFree(SqlTranslation* translation) noexcept {
    if (translation == nullptr)
        return;
    for (SelectNode* node = translation->nodes; node != nullptr;) {
        SelectNode* next = node->next;
        free_node(node);
        node = next;
    }
    OdbcHeapFree(translation);
}

void SqlTranslationNote(const SqlTranslation* translation, char* buffer, int32_t size) noexcept {
    if (buffer == nullptr || size <= 0)
        return;
    const char* note = translation != nullptr ? translation->note : "";
    size_t n = strnlen(note, kDeniedNoteSize - 1);
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    memcpy(buffer, note, n);
    buffer[n] = '\0';
}

void TranslatorContextInit(TranslatorContext* context, SqlTranslation* translation) noexcept {
    memset(context, 0, sizeof *context);
    context->handle = translation->handle;
    context->prefix = translation->prefix;
    context->engine = translation->engine;
    context->sql = translation->sql;
    context->token.start = translation->sql;
    context->note = translation->note;
    context->node_tail = &translation->nodes;
}

void TranslatorContextDone(TranslatorContext* context) noexcept {
    if (context->output != nullptr) {
        OdbcHeapFree(context->output);
        context->output = nullptr;
    }
    context->capacity = 0;
    context->length = 0;
}

int32_t EnterNesting(TranslatorContext* c) noexcept {
    if (c->nesting >= kMaxNesting) {
        post(c, kStateTooDeep, nullptr, __LINE__);
        return -1;
    }
    ++c->nesting;
    return 0;
}

void LeaveNesting(TranslatorContext* c) noexcept {
    if (c->nesting > 0)
        --c->nesting;
}

int32_t EmitText(TranslatorContext* c, const char* bytes, int32_t length) noexcept {
    if (length <= 0)
        return 0;
    const int64_t needed = static_cast<int64_t>(c->length) + length;
    if (needed >= c->capacity) {
        int64_t capacity = c->capacity;
        while (capacity <= needed)
            capacity += kOutputStep;
        if (capacity > INT32_MAX) {
            post(c, kStateNoMemory, nullptr, __LINE__);
            return -1;
        }
        auto* grown = static_cast<char*>(OdbcHeapRealloc(c->output, capacity));
        if (grown == nullptr) {
            post(c, kStateNoMemory, nullptr, __LINE__);
            return -1;
        }
        c->output = grown;
        c->capacity = static_cast<int32_t>(capacity);
    }
    memcpy(c->output + c->length, bytes, length);
    c->length += length;
    return 0;
}

void ReportMessageV(TranslatorContext* c, const char* format, va_list args) noexcept {
    char buffer[kMessageSize];
    const int32_t n = put_prefix(c, buffer);
    zvsnprintf(buffer + n, kMessageSize - n, format, args);
    post(c, kStateSyntax, buffer, __LINE__);
}

void ReportMessage(TranslatorContext* c, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    ReportMessageV(c, format, args);
    va_end(args);
}

void ReportKey(TranslatorContext* c, const char* key, ...) noexcept {
    char buffer[kMessageSize];
    const int32_t n = put_prefix(c, buffer);
    va_list args;
    va_start(args, key);
    // The result is the size the whole text needs, not what was written: the buffer itself
    // is what is posted.
    PutZorvaParamTextExV(buffer + n, kMessageSize - n, key, 1, args);
    va_end(args);
    post(c, kStateSyntax, buffer, __LINE__);
}

void ReportExpectedSelect(TranslatorContext* c) noexcept {
    ReportKey(c, "TA_ERR_SQL_EXPECTED_ITEM", "select");
}

void ReportInternal(TranslatorContext* c, int32_t line) noexcept {
    post(c, kStateInternal, nullptr, line);
}

void ReportNoColumn(TranslatorContext* c, const char* name, int32_t length) noexcept {
    const bool warn = (c->flags & TRANSLATE_WARN_UNKNOWN) != 0;
    report_name(c, "TA_ERR_NO_COLUMN", 96, warn ? kStateNoColumnWarning : kStateNoColumn, name,
                length, __LINE__);
}

void ReportTableUndefined(TranslatorContext* c, const char* name, int32_t length) noexcept {
    const bool warn = (c->flags & TRANSLATE_WARN_UNKNOWN) != 0;
    report_name(c, "TA_ERR_TABLE_UNDEFINED", 112, warn ? kStateNoTableWarning : kStateNoTable, name,
                length, __LINE__);
}

void ReportAmbiguousColumn(TranslatorContext* c, const char* name, int32_t length) noexcept {
    report_name(c, "TA_ERR_TABLE_FOR_FIELD_DISAMBIQUATE", 256, kStateAmbiguous, name, length,
                __LINE__);
}
