// Compiled procedures on demand: a name as a call writes it is found in the procedure cache,
// its file read when that has not happened yet, the procedure compiled on first use, the
// messages of reading reported on every use, and the user's right to call it asked once.
#pragma once

#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/procs/proc_compiler.h"
#include "sqlgate/procs/proc_files.h"

#include <stdint.h>

// ProcLookup with the .m variant of a file refused, as calls do.
int32_t ProcLookupForCall(EngineContext* context, HandleValue handle, const char* name,
                          CompiledProc** compiled, int32_t* allowed, uint8_t* is_signed) noexcept;

// 0 with *compiled the procedure (null when there is none), *allowed 1 when the user may call
// it and *is_signed 1 when its file is signed; or -1 with a diagnostic.  With a procedure the
// slot-2 lock stays held until ProcLookupRelease, so no other user of the engine context can
// change it while it is read.
int32_t ProcLookup(EngineContext* context, HandleValue handle, const char* name, int32_t refuse_m,
                   CompiledProc** compiled, int32_t* allowed, uint8_t* is_signed) noexcept;
// Releases the lock a lookup left held (nothing for a null procedure).
void ProcLookupRelease(EngineContext* context, const CompiledProc* compiled) noexcept;

// Under the slot-2 lock: the record of `key`, read, compiled and with its rights known, or null
// when there is no such procedure; 0, or -1 with a diagnostic.
int32_t ProcFindOrCompile(EngineContext* context, HandleValue handle, const char* key,
                          ProcCache* cache, ProcRecord** record) noexcept;

// Reads every registered file not read yet and compiles every procedure not compiled yet
// (catalogue: unknown tables and columns of SQL sections are warnings); one failing procedure
// does not stop the others.  0, or -1 when anything failed.
int32_t ProcCompileAll(EngineContext* context, HandleValue handle, uint8_t catalogue) noexcept;
