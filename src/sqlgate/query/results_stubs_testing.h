// The parameter rendering the ODBC layer calls, for this folder's binaries, which link the
// converters without it: weak, so that a binary linking the real one uses it.  Include in one
// file only.
#pragma once

#include "sqlgate/convert/convert.h"
#include "sqlgate/engine/query.h"

__attribute__((weak)) uint32_t ParamToEngineText(char*, const void*, int64_t, const AppDescRec*,
                                                 const IpdRec*, HandleValue, EngineTypeCode,
                                                 int32_t) noexcept {
    return kParamFailed;
}
