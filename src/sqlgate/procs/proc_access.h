// Whether the user may call a procedure: the engine decides (the application's proc_acc, the
// privileged user of the driver's settings, ODBCInfo.a_proc); the driver only asks.  Also the
// quoting of free text in engine string literals.
#pragma once

#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/procs/proc_files.h"

#include <stdint.h>

constexpr int32_t kProcRightsAnswer = 272; // result limit of the rights question

// Asks the engine whether the user may call the procedure of `record`: 0 with *allowed set (1
// may call, 0 not), or -1 with a diagnostic posted.  Called under the slot-2 lock.
int32_t ProcAccessCheck(EngineContext* context, HandleValue handle, const ProcRecord* record,
                        int32_t* allowed) noexcept;

// Copies `text` to `destination` with a backslash before every single quote, backslash and
// double quote; returns destination, which needs 2 * strlen(text) + 1 bytes.
char* ScriptEscape(char* destination, const char* text) noexcept;
// The length of `text` with every single quote and backslash counted twice.
int32_t ScriptEscapedLength(const char* text) noexcept;

// The one user to whom the rights question grants every procedure: the "ProcPrivilegedUser"
// key of this driver's own section of the system odbcinst.ini (the section whose "Driver" is
// this library's file), read once per process; empty by default.  EX_MAZOVIA.
const char* ProcPrivilegedUser() noexcept;
