// A copy of a text in a new suite-heap block.
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

// A new copy of `text` with its NUL, freed by the caller with Afree; NULL when the heap has no
// block, or when `text` is NULL.
ZORVA_API char* StrAlloc(const char* text) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
