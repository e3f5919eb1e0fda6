// What the engine and conversion halves of the driver use of its ODBC layer: the heap, the
// handle locks, diagnostics, the lengths of argument texts, descriptors, connection strings and
// the statement's parameter callbacks.
#pragma once

#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"

#include <stdint.h>

// Diagnostics: post a record by its DiagStateTable row on the handle the value names (a value
// that names no live handle only writes the log record).
void PostDiagByHandle(HandleValue handle, int32_t index, int32_t native, const char* message,
                      int32_t line, const char* file) noexcept;
void PostDiag(void* record, int32_t index, int32_t native, const char* message, int32_t row,
              int32_t column, int32_t line, const char* file) noexcept;
void ClearDiags(void* record) noexcept;
// -1 an error is posted, 1 only warnings, 0 none.
int32_t DiagReturnCode(const void* record) noexcept;

struct DiagStateRow {
    const char* sqlstate;
    const char* text_key;
};
// The row of a state index; the fallback row for 85 and above (never null).
const DiagStateRow* DiagStateEntry(uint32_t index) noexcept;

// Argument texts: -1 for a null text; SQL_NTS (-3) to the terminator; otherwise up to the
// first NUL within the length.  The UTF-8 form gives -2 for invalid UTF-8.
int32_t OdbcTextLength(const char* text, int64_t length) noexcept;
int32_t OdbcUtf8TextLength(const char* text, int64_t length) noexcept;
int32_t OdbcWideTextLength(const uint16_t* text, int64_t length) noexcept;

// Sets a descriptor's record count, growing its array of entries; -1 with index 35.
int32_t DescSetRecordCount(void* descriptor, int32_t count, HandleValue handle) noexcept;

// The 19 connection-string keys, each a value into the text, a length (-1 absent) and a
// braced flag.
constexpr int kConnStrKeyCount = 19;
struct ConnStrKey {
    const char* value;
    int32_t length;
    int32_t braced;
};
struct ConnStrKeys {
    ConnStrKey key[kConnStrKeyCount];
};
int32_t ConnStrParse(ConnStrKeys* keys, const char* text) noexcept;
int32_t ConnStrBuild(char* dest, const ConnStrKeys* keys) noexcept;

// The statement's record behind its ParamSource: the three functions, then the statement.
struct ParamCallbacks {
    ParamSource source; // ParamValueText, ParamLiteralToSpool, ParamSpoolPathText
    HandleValue statement;
    StmtRecord* record;
};
