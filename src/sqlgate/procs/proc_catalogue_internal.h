// The reading of one listing pass, apart from the engine request, for the fuzz target.
#pragma once

#include <stdint.h>

typedef void (*ProcListingNameFn)(void* data, const char* name);

// One answer of the listing script: the listing variable's name for the next pass into
// listing[16] (empty when the listing is used up or the answer names no "f" and 7 digits), and
// each file name that passes the name check to `name_fn`.  1 when another pass follows.
int32_t ProcListingAnswer(const char* answer, char* listing, ProcListingNameFn name_fn,
                          void* data) noexcept;
