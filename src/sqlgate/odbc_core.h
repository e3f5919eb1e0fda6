// What the engine and conversion halves of the driver use of its ODBC layer: the heap, the
// handle locks, diagnostics, the lengths of argument texts, descriptors, connection strings and
// the statement's parameter callbacks.
#pragma once

#include "sqlgate/conn_string.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/records.h"

#include <stdint.h>

// Diagnostics and text arguments: sqlgate/diagnostics.h, sqlgate/odbc_text.h.

// Sets a descriptor's record count, growing its array of entries; -1 with index 35.
int32_t DescSetRecordCount(void* descriptor, int32_t count, HandleValue handle) noexcept;

// Connection strings: sqlgate/conn_string.h.

// The statement's record behind its ParamSource: the three functions, then the statement.
struct ParamCallbacks {
    ParamSource source; // ParamValueText, ParamLiteralToSpool, ParamSpoolPathText
    HandleValue statement;
    StmtRecord* record;
};
