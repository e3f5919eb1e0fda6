// The field-access rights of a table: the engine evaluates a script over the table's field
// list in chunks of at most 113 fields, each answered as 9-character entries (a code, then the
// field name in 8 characters), and the fields are then reported one by one to the caller.
#pragma once

#include "sqlgate/handle_registry.h"

#include <stdint.h>

struct EngineContext;

// Called for each reported field: the entry count (the reported fields plus 1, "REFERENCE"),
// the entry index (0 for "REFERENCE"), the name (at most 8 characters) and the access (1 may
// read, 0 may not, -1 the table may not be read).  The result is not used.
typedef int32_t (*FieldRightsCallback)(void* record, int32_t count, int32_t index, const char* name,
                                       int32_t access);

// 0 on success (no callback for a name that is no table), -1 with a diagnostic on `handle`.
int32_t FieldRightsQuery(EngineContext* context, HandleValue handle, const char* table,
                         void* record, FieldRightsCallback callback) noexcept;
