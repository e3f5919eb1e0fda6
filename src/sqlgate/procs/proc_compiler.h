// The procedure compiler: the body lines of one procedure (DESC, PARAMS, FORMULA, SQL and a
// FORMULA on the query's result, in that order) become a CompiledProc: the description, the
// parameters with types, defaults and descriptions, and engine code with the places where a
// call puts parameter values, the result set and the query start.
#pragma once

#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/procs/proc_files.h"

#include <stdint.h>

struct SqlTranslation;

// Kinds of a place in the code.
enum : uint32_t { PROC_ITEM_VALUE = 0, PROC_ITEM_RESULT_SET = 1, PROC_ITEM_QUERY = 3 };

// A place where text is inserted when the procedure is used: bits 0-28 of `word` the parameter
// ordinal, bits 29-30 the kind, bit 31 set on parameter places the SQL translator made.
struct ProcSubstItem {
    uint32_t position; // byte offset into the code
    uint32_t word;
};
constexpr uint32_t ProcItemWord(uint32_t ordinal, uint32_t kind, bool flag) {
    return (ordinal & 0x1FFFFFFFu) | ((kind & 3u) << 29) | (flag ? 0x80000000u : 0u);
}
constexpr uint32_t ProcItemOrdinal(uint32_t word) { return word & 0x1FFFFFFFu; }
constexpr uint32_t ProcItemKind(uint32_t word) { return (word >> 29) & 3u; }
constexpr bool ProcItemFlag(uint32_t word) { return (word & 0x80000000u) != 0; }

enum : uint16_t { PROC_PARAM_OUTPUT = 1, PROC_PARAM_RESULT_SET = 2 };

// One declared parameter while compiling.
struct ProcParam {
    ProcParam* next;
    char name[9];
    char* default_text; // engine form, or null
    char* description;  // or null
    uint16_t flags;
    int16_t type; // EngineTypeCode; -1 for the result-set pseudo-parameter RS
    int32_t year;
    uint16_t month, day, hour, minute, second;
};

struct ProcParamDesc {
    uint16_t flags; // PROC_PARAM_OUTPUT
    int16_t type;
    const char* description; // or null
    const char* name;
    const char* default_text; // or null
    int32_t year;
    uint16_t month, day, hour, minute, second;
};

// One block, sized before it is filled; the description and the query description are owned
// texts of their own.
struct CompiledProc {
    int16_t param_count; // real parameters
    ProcParamDesc* params;
    char* key;
    ProcSubstItem* code_items;
    ProcSubstItem* query_items;
    uint16_t code_item_count;
    uint16_t query_item_count;
    char* code;
    char* query_description; // or null
    char* description;       // or null
    uint8_t key_length;
    uint32_t code_length; // bytes with the terminating NUL
};

// Describes a translated SQL section: the description text between "('" and "')" in a heap
// block the caller frees, or null after a diagnostic.
typedef char* (*ProcDescribeFunc)(EngineContext* context, HandleValue handle,
                                  SqlTranslation* translation);

struct ProcCompileState {
    HandleValue handle;
    EngineContext* context;
    ProcRecord* record;
    const ProcLine* line;
    uint32_t line_number;
    ProcSubstItem* items; // the caller frees them (OdbcHeapFree) in either case
    uint32_t item_count;
    uint32_t item_capacity;
    char file[40];     // for messages: the key's file and ".prc"
    uint8_t catalogue; // unknown tables and columns of the SQL are warnings
    ProcDescribeFunc describe;
};

// A state for `record`: its body, its file name, no items, the describer the driver uses.
void ProcCompileStateInit(ProcCompileState* state, EngineContext* context, HandleValue handle,
                          ProcRecord* record, uint8_t catalogue) noexcept;

// Compiles the record's body into record->compiled: 0, or -1 with every message posted and
// nothing kept.
int32_t ProcCompile(ProcCompileState* state) noexcept;

// "[FILE:LINE]" and the text: an error (44), or a warning with index 1 or 2.
void ProcCompileError(ProcCompileState* state, const char* text) noexcept;
void ProcCompileWarning(ProcCompileState* state, int32_t index, const char* text) noexcept;

// The describer ProcCompileStateInit gives: the statement layer's QueryDescribeTranslation
// (null in a binary without the statement layer: SQL sections then fail with
// TA_ERR_SQL_SYNTAX_ERROR).
extern ProcDescribeFunc g_proc_describe;
