// The result operations the ODBC layer calls that the statement half does not hold yet (the
// column and parameter questions), for this folder's test binary.  Include in one file only.
#pragma once

#include "sqlgate/engine/query.h"

int32_t QueryColumnCount(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryColumnType(QueryObject*, int32_t, int16_t*) noexcept { return -1; }
int32_t QueryColumnTextLength(QueryObject*, int32_t, int32_t*) noexcept { return -1; }
int32_t QueryColumnName(QueryObject*, int32_t, char*, int32_t) noexcept { return -1; }
int32_t QueryResultSize(QueryObject*, int32_t) noexcept { return -1; }
int32_t QueryIsOpen(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryFetch(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryHasRow(QueryObject*) noexcept { return -1; }
int32_t QueryColumn(QueryObject*, int32_t, ResultColumn**) noexcept { return -1; }
int32_t QueryParamCount(QueryObject*, int32_t*) noexcept { return -1; }
int32_t QueryParamInfo(QueryObject*, int32_t, int16_t*, int32_t*, const char**) noexcept {
    return -1;
}

// The parameter rendering the ODBC layer calls, weak so that a binary linking the real one
// uses it.
#include "sqlgate/convert/convert.h"
__attribute__((weak)) uint32_t ParamToEngineText(char*, const void*, int64_t, const AppDescRec*,
                                                 const IpdRec*, HandleValue, EngineTypeCode,
                                                 int32_t) noexcept {
    return kParamFailed;
}
