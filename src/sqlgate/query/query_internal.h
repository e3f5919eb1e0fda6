// The statement half's own view of a QueryObject: the record and its script buffer, the
// parameter markers, and the steps that preparation, execution and the result operations
// share.
#pragma once

#include "sqlgate/engine/query.h"
#include "sqlgate/sql/translation.h"

#include <stdint.h>

struct SqlTranslation;

constexpr int32_t kScriptBufferSize = 3134;
constexpr int32_t kDescriptionPiece = 1022;
constexpr int32_t kMaxDescribedColumns = 264;

// ParamMarker flags.
constexpr uint8_t MARKER_OUTPUT = 0x01;
constexpr uint8_t MARKER_HIDDEN = 0x02;
constexpr uint8_t MARKER_DECLARED = 0x20;

struct ParamMarker {
    char* name;
    char* own_text;
    int32_t own_length;
    int16_t engine_type; // -1 until declared
    uint8_t flags;
};

// QueryObject state flags.
constexpr uint8_t QUERY_OPEN = 0x01;
constexpr uint8_t QUERY_DESCRIBED = 0x02;
constexpr uint8_t QUERY_ROW_TEXT = 0x04;
constexpr uint8_t QUERY_FILLERS = 0x10;
constexpr uint8_t QUERY_UPLOADED = 0x20;

// One block: the record, then the script buffer.
struct QueryObject {
    EngineContext* engine;
    HandleValue handle;
    char* script; // kScriptBufferSize bytes behind the record
    ResultColumn* columns;
    ParamMarker* markers;
    char* exec_script;
    char* describe_script;
    SqlTranslation* translation;
    char* long_text;
    uint16_t marker_count;
    uint16_t resume_index;
    uint16_t row_position;
    uint16_t column_count;
    uint8_t flags;
    char name[9]; // "o" and 7 digits; empty while no engine object exists
};

// The ParamDescCallback record that binds QueryParamDesc to a QueryObject.
struct QueryParamDescRecord {
    ParamDescCallback base;
    QueryObject* query;
};

int32_t QueryRun(QueryObject* query, ParamSource* params) noexcept;
int32_t QueryReset(QueryObject* query) noexcept;
int32_t ParamMarkersResize(QueryObject* query, int32_t count) noexcept;
int32_t QueryParamDesc(ParamDescCallback* self, const void* description) noexcept;
int32_t QueryScriptCallback(ScriptCallbackRecord* record, void* data) noexcept;
// "_a[2](n)" (flag set) or "_a[n]" with the number + 10; the length written.
int32_t ParamRefText(char* out, int32_t size, int32_t number, int32_t literal) noexcept;

// Reads row text for a column (or null-bitmap index) from a byte offset into the script
// buffer; 0, or -1 after the status was posted.
int32_t RowTextRead(QueryObject* query, int32_t column, int32_t offset) noexcept;

// The description at the start of `text` into the query's columns; 0 or -1 (index 35 or 36).
int32_t QueryReadDescription(QueryObject* query, const char* text) noexcept;

int32_t OutputParamsFetch(QueryObject* query, int32_t position, int32_t first_marker,
                          const char* object, const char* prefix) noexcept;
int32_t OutputParamsRead(QueryObject* query, ParamSource* params, int32_t start,
                         int32_t* marker, int32_t* visible) noexcept;
void ReportParamBadType(HandleValue handle, int32_t visible, const char* name) noexcept;

// The engine object and its texts.
int32_t EngineObjectCreate(EngineContext* engine, char* name, int32_t markers) noexcept;
int32_t ReadEngineReport(EngineContext* engine, HandleValue handle, const char* text) noexcept;
char* QueryDescribeTranslation(EngineContext* engine, HandleValue handle,
                               SqlTranslation* translation) noexcept;
struct DescribeCallbackData {
    EngineContext* engine;
    HandleValue handle;
};
int32_t DescribeScriptCallback(ScriptCallbackRecord* record, void* data) noexcept;
