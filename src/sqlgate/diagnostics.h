// Diagnostics: every failure or warning that reaches the application is a record on a handle
// (a state, that is a row of DiagStateTable with its SQLSTATE and message key; a native number;
// an optional own message; the row and column it concerns).  Records are posted by the
// driver's code, ordered for reading, summarised into a return code, cleared at the start of
// each call and read through SQLGetDiagRec and SQLGetDiagField in both forms.
#pragma once

#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"

#include <stdint.h>

// Diagnostic flags of the common header (DIAG_HAS_ERROR and DIAG_HAS_WARNING: records.h).
constexpr uint32_t DIAG_POST_FAILED = 0x01;
constexpr uint32_t DIAG_HAS_NONWARNING = 0x10;

// Pseudo handle values of PostDiagByHandle.
constexpr HandleValue DIAG_HANDLE_INSTALLER = 1; // states 82-84 become installer errors
constexpr HandleValue DIAG_HANDLE_LOG = 2;       // only a log record

// One record; its message copy follows it in the same block.
struct DiagRecord {
    DiagRecord* next;
    int32_t state;
    int32_t native;
    const char* message; // own text (EX_MAZOVIA) or null: the state's key text
    int32_t row;         // -1 none
    int32_t column;      // -1 none
};

// The record readers show for a handle whose post failed for lack of memory.
extern const DiagRecord DiagOutOfMemoryRecord;

constexpr int kDiagStateCount = 85;

struct DiagStateRow {
    const char* sqlstate; // five characters
    const char* key;      // message-text key; "" for none
};

// The row of a state; the fallback row ("HY000", a key with no text) for 85 and above, logged.
const DiagStateRow* DiagStateEntry(uint32_t state) noexcept;
// 0 for class "01", 1 for "02", 2 otherwise.
int DiagStateClass(uint32_t state) noexcept;
// 3 for state 6 (01S01), else the class: 0, 1 or 2.
int DiagStatePrecedence(uint32_t state) noexcept;

// Posts on a record already locked.  State 1 is ignored; state 36 is logged too.
void PostDiag(void* record, int32_t state, int32_t native, const char* message, int32_t row,
              int32_t column, int32_t line, const char* file) noexcept;
// Posts on the handle a value names (locking it, nesting when the caller holds it); a statement
// gives its current diagnostic row and column.  The pseudo values above; anything that does not
// lock is only logged.
void PostDiagByHandle(HandleValue handle, int32_t state, int32_t native, const char* message,
                      int32_t line, const char* file) noexcept;
void ClearDiags(void* record) noexcept;
// -1 an error (or a failed post), 1 only warnings, 0 no record.
int32_t DiagReturnCode(const void* record) noexcept;

// The message of a record as delivered: the prefix and the message, at most 511 bytes, into
// out[512]; returns its length.
int32_t DiagMessageText(const DiagRecord* record, char* out) noexcept;

// The text flags of a handle's record by its type field (bit 1: texts in UTF-8).
uint16_t HandleTextFlags(const void* record, int type) noexcept;
