// The translator's entry points: the analysis pass that checks a statement text and records
// what the generating passes need, the two generating passes that build the describe and the
// execute script, and the pass driver over a list of statements.
#pragma once

#include "sqlgate/sql/proc_call.h"
#include "sqlgate/sql/translation.h"

#include <stdint.h>

// The analysis pass.  `flags` gives 8, 0x10, 0x20 and 0x40 (other bits ignored) and receives
// them with the join bits of the top-level SELECT; `count` receives the number of parameters.
// Null after the diagnostics were posted.
SqlTranslation* SqlTranslate(const char* sql, int32_t* count, uint32_t* flags,
                             EngineContext* engine, HandleValue handle, const char* prefix,
                             ParamDescCallback* describe) noexcept;
// The scripts in a heap block the caller frees (OdbcHeapFree), or null (posted).
char* SqlBuildDescribeScript(SqlTranslation* translation, ScriptCallback callback,
                             void* data) noexcept;
char* SqlBuildExecScript(SqlTranslation* translation, ScriptCallback callback,
                         void* data) noexcept;

// One pass over the statement list / one query statement; 0 or -1.
int32_t TranslateStatementList(TranslatorContext* context) noexcept;
int32_t TranslateQueryStatement(TranslatorContext* context) noexcept;
