// The seam to statement execution in the engine half: a QueryObject is the driver's state of
// one statement (translation, scripts, parameter markers, the description of its result);
// the ODBC layer holds one per statement and drives it through these operations.  Every
// operation posts its own diagnostic on the statement's handle value before it fails.
#pragma once

#include "sqlgate/handle_registry.h"

#include <stdint.h>

struct EngineContext;
struct QueryObject; // opaque to the ODBC layer

// One column of the current row.  The fetch stores the address of `value` as the IRD
// record's value location; `value` points at the current value text, null for SQL NULL.
struct ResultColumn {
    const char* value;
    union {
        char inline_text[16]; // up to 14 bytes and a NUL
        char* heap_text;
    } storage;
    int32_t heap_capacity; // 0 while the inline storage is used
    int16_t engine_type;   // EngineTypeCode
    char name[9];
};

// How the caller hands parameter values to an execution.  The three functions come first
// and take the record itself; the caller's own data follows them.
struct ParamSource;
// Measures (dest null) or writes the engine text of a visible marker; answers the code bits
// below, the same for both calls.
typedef uint32_t (*ParamValueFn)(ParamSource* self, char* dest, int32_t visible_ordinal,
                                 uint32_t request, int16_t engine_type);
// Stores a hidden long-text marker's own text in the caller's spool file; negative on failure.
typedef int32_t (*ParamSpoolTextFn)(ParamSource* self, const char* text, int32_t length);
// The spool file's path as it must stand inside a quoted engine string; its length, or
// kParamFailed when there is no spool file.
typedef uint32_t (*ParamSpoolPathFn)(ParamSource* self, char* dest);

struct ParamSource {
    ParamValueFn value;
    ParamSpoolTextFn spool_text;
    ParamSpoolPathFn spool_path;
};

// Code bits of a ParamValueFn's answer, and its request bits.
constexpr uint32_t kParamFailed = 0x80000000u;
constexpr uint32_t kParamQuote = 0x40000000u;
constexpr uint32_t kParamOwnText = 0x20000000u;  // also a request bit: the marker has one
constexpr uint32_t kParamOutput = 0x10000000u;   // request: store an output value
constexpr uint32_t kParamAtExec = 0x08000000u;   // data at execution, not supplied yet
constexpr uint32_t kParamFileNull = 0x04000000u; // long types: wrap in fclose( )
constexpr uint32_t kParamLengthMask = 0x03FFFFFFu;

// A new QueryObject, or null with index 35 posted on `handle`; the context may be null.
QueryObject* QueryCreate(EngineContext* context, HandleValue handle) noexcept;
// 0 after dropping the engine object and freeing the block; -1 with index 36 for none.
int32_t QueryDestroy(QueryObject* query) noexcept;
int32_t QueryPrepare(QueryObject* query, const char* text, int32_t length,
                     uint16_t* visible_markers) noexcept;
// 0 executed, 1 a parameter's data is needed (resume with `resume` 1), -1 failed.
int32_t QueryExecute(QueryObject* query, ParamSource* params, int32_t resume) noexcept;
int32_t QueryExecSql(QueryObject* query, const char* text, int32_t param_count,
                     ParamSource* params) noexcept;
int32_t QueryExecCall(QueryObject* query, const char* function, int32_t arg_count,
                      ParamSource* params) noexcept;
void QueryCloseResult(QueryObject* query) noexcept;
int32_t QueryFetch(QueryObject* query, int32_t* end) noexcept;
int32_t QueryColumn(QueryObject* query, int32_t column, ResultColumn** out) noexcept;
int32_t QueryColumnCount(QueryObject* query, int32_t* count) noexcept;
int32_t QueryColumnType(QueryObject* query, int32_t column, int16_t* type) noexcept;
int32_t QueryColumnTextLength(QueryObject* query, int32_t column, int32_t* length) noexcept;
int32_t QueryColumnName(QueryObject* query, int32_t column, char* buffer,
                        int32_t capacity) noexcept;
int32_t QueryParamCount(QueryObject* query, int32_t* count) noexcept;
int32_t QueryParamInfo(QueryObject* query, int32_t visible_ordinal, int16_t* engine_type,
                       int32_t* output, const char** name) noexcept;
// Receives one piece of a long text (its bytes and length); non-zero asks for the next piece.
typedef int32_t (*QueryTextPieceFn)(void* data, const char* piece, int32_t length);
// Reads the long text `memo` from piece `first_piece` on, handing each piece to `callback`:
// 0 when the callback stopped or the text ended; -1 after a diagnostic.
int32_t QueryReadText(QueryObject* query, int32_t memo, int32_t first_piece,
                      QueryTextPieceFn callback, void* data) noexcept;
struct BlobTransfer;
// Reads at most `length` bytes of a blob into `dest`, continuing where the previous read of
// the same value stopped: the number of bytes that remained before this read (2147483647 when
// that does not fit), or -1 after a diagnostic.
int32_t QueryReadBlob(QueryObject* query, BlobTransfer* blob, void* dest,
                      int32_t length) noexcept;
int32_t QueryResultSize(QueryObject* query, int32_t post) noexcept;
int32_t QueryIsOpen(QueryObject* query, int32_t* open) noexcept;
int32_t QueryHasRow(QueryObject* query) noexcept;
