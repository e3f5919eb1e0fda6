// The statement half's operations that the ODBC layer calls, for test binaries of the engine
// folder, which link the ODBC layer without the statement half.  Include in one file only.
#pragma once

#include "sqlgate/engine/query.h"

QueryObject* QueryCreate(EngineContext*, HandleValue) noexcept { return nullptr; }
int32_t QueryDestroy(QueryObject*) noexcept { return -1; }
void QueryCloseResult(QueryObject*) noexcept {}
int32_t QueryColumnCount(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryColumnType(QueryObject*, int32_t, int16_t*) noexcept { return -1; }
int32_t QueryColumnTextLength(QueryObject*, int32_t, int32_t*) noexcept { return -1; }
int32_t QueryColumnName(QueryObject*, int32_t, char*, int32_t) noexcept { return -1; }
int32_t QueryResultSize(QueryObject*, int32_t) noexcept { return -1; }
int32_t QueryPrepare(QueryObject*, const char*, int32_t, uint16_t*) noexcept { return -1; }
int32_t QueryIsOpen(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryExecCall(QueryObject*, const char*, int32_t, ParamSource*) noexcept { return -1; }
int32_t QueryExecute(QueryObject*, ParamSource*, int32_t) noexcept { return -1; }
int32_t QueryFetch(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryHasRow(QueryObject*) noexcept { return -1; }
int32_t QueryColumn(QueryObject*, int32_t, ResultColumn**) noexcept { return -1; }
int32_t QueryParamCount(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryParamInfo(QueryObject*, int32_t, int16_t*, int32_t*, const char**) noexcept {
    return -1;
}
