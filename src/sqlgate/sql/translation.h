// The SQL translator's frame: the translation object that the analysis pass fills and the
// generating passes read, the state of one pass (TranslatorContext), its output buffer and the
// diagnostics every part of the translator posts.  A statement text is translated in passes
// over the same text: analysis (mode 0, counts only), describe (1) and execute (2).
#pragma once

#include "sqlgate/handle_registry.h"
#include "sqlgate/sql/sql_tokens.h"

#include <stdarg.h>
#include <stdint.h>

struct EngineContext;

// One table of a FROM clause: its name (last part, without "@", quotes or qualifiers) and its
// alias (without double quotes) or null; both heap copies.
struct TableRef {
    char* table;
    char* alias;
};

// One result column.  The three texts lie one after another in the item's own block, without
// terminators.
struct SelectItem {
    SelectItem* next;
    const char* qualifier;
    int32_t qualifier_length;
    const char* column;
    int32_t column_length;
    const char* alias;
    int32_t alias_length;
    int16_t index; // position in the select list, -1 for a column of a "*" expansion
    int16_t mark;  // 1 for a column of a bare "*"
};

// An ORDER BY item that needs a hidden column.
struct OrderItem {
    OrderItem* next;
    int32_t position;     // 1-based position of the hidden column in the block's result
    int32_t hidden_index; // letter index of the hidden column, -1 until appended
    int32_t item_number;  // 1-based within the ORDER BY clause
    int32_t same_as;      // -1, or the item number of an earlier item naming the same column
    int32_t kind;         // 1 a name, 2 an expression
    SqlToken start;
    SqlToken end; // the token after the expression (kind 2)
};

// One SELECT met by the analysis pass.
struct SelectNode {
    SelectNode* next;
    SelectItem* items;
    int32_t result_columns;
    TableRef* tables;
    int32_t table_count;
    int32_t table_capacity;
    OrderItem* order_items;
};

constexpr int kDeniedNoteSize = 72;

// The translation: one heap block, the fixed part followed by the copy of the SQL text and the
// copy of the prefix.
struct SqlTranslation {
    EngineContext* engine;
    HandleValue handle;
    const char* prefix; // null when none was given
    const char* sql;
    SelectNode* nodes;
    char note[kDeniedNoteSize]; // the first column, table or procedure the user may not use
};

// TranslateFlags.
constexpr uint32_t TRANSLATE_LEFT_JOIN = 0x01;
constexpr uint32_t TRANSLATE_RIGHT_JOIN = 0x02;
constexpr uint32_t TRANSLATE_FULL_JOIN = 0x04;
constexpr uint32_t TRANSLATE_ODBC_MARKERS = 0x08;
constexpr uint32_t TRANSLATE_NAMED_MARKERS = 0x10;
constexpr uint32_t TRANSLATE_CARRIED = 0x20;
constexpr uint32_t TRANSLATE_WARN_UNKNOWN = 0x40;
typedef uint32_t TranslateFlags;

// ContextFlags.
constexpr uint32_t CONTEXT_SUPPRESS_OUTPUT = 0x01;
constexpr uint32_t CONTEXT_COLLECT_LIST = 0x02;
constexpr uint32_t CONTEXT_MARKERS_ALLOWED = 0x04;
typedef uint32_t ContextFlags;

enum ClauseKind : int32_t {
    CLAUSE_NONE = 0,
    CLAUSE_SELECT = 1,
    CLAUSE_FROM = 2,
    CLAUSE_WHERE = 3,
    CLAUSE_GROUP_BY = 4,
    CLAUSE_HAVING = 5,
    CLAUSE_ORDER_BY = 6,
    CLAUSE_CASE = 7,
    CLAUSE_CASE_WHEN = 8,
    CLAUSE_TOP = 9,
    CLAUSE_OFFSET = 10,
};
// The clause's text for messages; "?" for a value outside the list.
const char* ClauseName(int32_t clause) noexcept;

// The record of a script callback.
enum ScriptCallbackKind : int32_t {
    SCRIPT_PARAM_TEXT = 0,
    SCRIPT_STATEMENT_HEAD = 1,
    SCRIPT_RESULT_HEAD = 2,
    SCRIPT_PARAM_START = 3,
    SCRIPT_STATEMENT_START = 4,
    SCRIPT_RESULT_START = 5,
};
constexpr int kScriptTextSize = 512;
struct ScriptCallbackRecord {
    int32_t kind;
    int32_t number;
    union {
        struct {
            int32_t position; // output length so far
            int32_t flag;
        } at;
        struct {
            int32_t flag;
            char text[kScriptTextSize]; // filled by the callback, NUL-terminated
        } text;
    };
};
// 0 to go on, nonzero fails the pass.
typedef int32_t (*ScriptCallback)(ScriptCallbackRecord* record, void* data);

// One procedure parameter as the procedure-call translation describes it to its caller: its
// number, engine type, name, value text (the default or the literal passed), the OUTPUT flag
// and the marker flag (1 for "?").
struct ParamDescription {
    int16_t number;
    int16_t engine_type;
    const char* name;
    const char* text;
    int32_t length;
    int32_t output;
    int32_t marker;
};

// Describes one procedure parameter to the caller; the record's first member is the function.
struct ParamDescCallback;
typedef int32_t (*ParamDescFunc)(ParamDescCallback* self, const void* description);
struct ParamDescCallback {
    ParamDescFunc describe;
};

// One open SELECT: its outer level and its node (null while an enclosing select list is being
// collected).
struct SelectLevel {
    SelectLevel* outer;
    SelectNode* node;
};

typedef int32_t (*ColumnCallback)(void* data, const char* qualifier, int32_t qualifier_length,
                                  const char* table, int32_t table_length, const char* column,
                                  int32_t column_length);

constexpr int kMaxParamSlots = 26;

struct TranslatorContext {
    int32_t mode; // 0 analysis, 1 describe, 2 execute
    SqlToken token;
    const char* sql;
    HandleValue handle;
    const char* prefix;
    SelectLevel* levels;
    SelectNode** node_tail;
    EngineContext* engine;
    TranslateFlags flags;
    int32_t depth;
    ContextFlags context_flags;
    int32_t clause;
    char* output;
    int32_t capacity;
    int32_t length;
    int32_t token_written;
    int32_t last_token_id;
    ColumnCallback column_callback;
    void* column_data;
    ParamDescCallback* param_desc;
    ScriptCallback script_callback;
    void* script_data;
    int16_t statement_number;
    int16_t odbc_markers;
    int16_t named_marker_bound;
    int16_t slot_count;
    int16_t slots[kMaxParamSlots];
    char* note;
    char last_table[9];
    char last_column[10];
    int32_t nesting; // brackets, CASEs and subqueries the parser has entered and not left
};

// Frees every node (items, order items, both texts of each table reference, the arrays) and
// the translation; null is ignored.
void SqlTranslationFree(SqlTranslation* translation) noexcept;
// Copies the denied-name note, cut to size - 1 bytes and terminated.
void SqlTranslationNote(const SqlTranslation* translation, char* buffer, int32_t size) noexcept;
// Allocates a translation with the copies of the text and the prefix (null when none); null
// after posting index 35 when no memory can be had.
SqlTranslation* SqlTranslationCreate(const char* sql, EngineContext* engine, HandleValue handle,
                                     const char* prefix) noexcept;

void TranslatorContextInit(TranslatorContext* context, SqlTranslation* translation) noexcept;
void TranslatorContextDone(TranslatorContext* context) noexcept;

// The parser recurses on every bracket, CASE and subquery; a statement may open at most this
// many of them at once, so no statement text can exhaust the calling thread's stack.
constexpr int32_t kMaxNesting = 256;
// Enters one level: 0, or -1 with index 37 posted when the statement opens too many.
int32_t EnterNesting(TranslatorContext* context) noexcept;
void LeaveNesting(TranslatorContext* context) noexcept;

// Appends to the output; 0, or -1 with index 35.
int32_t EmitText(TranslatorContext* context, const char* bytes, int32_t length) noexcept;

// Syntax diagnostics (index 22) on the translation's handle: the prefix cut to 32 bytes, then
// the formatted message, or the key's parameterised text and its plain text; at most 200 bytes.
void ReportMessage(TranslatorContext* context, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));
void ReportMessageV(TranslatorContext* context, const char* format, va_list args) noexcept;
void ReportKey(TranslatorContext* context, const char* key, ...) noexcept;
void ReportExpectedSelect(TranslatorContext* context) noexcept;
// An internal inconsistency: index 36 without a text.
void ReportInternal(TranslatorContext* context, int32_t line) noexcept;

// The three naming diagnostics, the name cut to 31 bytes of whole characters.
void ReportNoColumn(TranslatorContext* context, const char* name, int32_t length) noexcept;
void ReportTableUndefined(TranslatorContext* context, const char* name, int32_t length) noexcept;
void ReportAmbiguousColumn(TranslatorContext* context, const char* name, int32_t length) noexcept;
