// Alignment of record field offsets by field type: the types stored as 32-bit or wider
// values start on a multiple of 4.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// `offset` rounded up to a multiple of 4 for the field types that need it, else unchanged.
// Only the low 8 bits of `type` count.
ZORVA_API uint32_t AO(uint32_t offset, uint32_t type) ZORVA_NOEXCEPT;
// As AO at pointer width.
ZORVA_API uintptr_t AOPtr(uintptr_t offset, uint32_t type) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
