// The procedure catalogue: an engine temporary table, made once per engine context, that lists
// every compiled procedure with its parameters and result columns; the catalog functions query
// it.  Procedures compiled later are added by the next preparation; a failed fill empties the
// table so that the next preparation fills it whole.
#pragma once

#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/procs/proc_files.h"

#include <stdint.h>

constexpr int32_t kProcBatchMax = 3133;    // characters of one batch of row calls
constexpr int32_t kProcRowReserve = 449;   // room kept for the next row
constexpr int32_t kProcCatalogueKeyMax = 48;

// Makes the table current (the file list registered once, every file read and every procedure
// compiled in the catalogue mode, the new procedures added) and writes its variable name into
// name[9]: 0, or -1 with a diagnostic (the name as far as it exists).
int32_t ProcCatalogPrepare(EngineContext* context, HandleValue handle, char* name) noexcept;

// Registers "odbc" and every file the engine lists: 0, or -1 when a registration failed (the
// other names are still registered) or the engine failed (posted).
int32_t ProcFileListLoad(EngineContext* context, HandleValue handle) noexcept;

// Creates the table: 0 with its variable name in name[9], or -1 with the engine error posted.
int32_t ProcCatalogCreateTable(EngineContext* context, HandleValue handle, char* name) noexcept;

// Adds the rows of every compiled procedure of the cache not yet in the table: 0 or -1 (the
// table then emptied and every procedure's in-catalogue flag cleared).
int32_t ProcCatalogFill(EngineContext* context, HandleValue handle, ProcCache* cache) noexcept;

// Runs one batch (result limit 64, discarded): 0, or -1 with the engine status posted.
int32_t ProcCatalogRun(EngineContext* context, HandleValue handle, const char* batch) noexcept;
