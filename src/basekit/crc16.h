// CRC-16 with a caller-held state: the bitwise reflected CRC-16 of the ARC family, eight
// shifts per byte, no table and no final complement.  Starting from 0 gives CRC-16/ARC,
// from 0xFFFF CRC-16/MODBUS.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Runs the update over `length` bytes (none when length <= 0) and stores the state.
ZORVA_API void TableCrc16(const void* data, int length, uint16_t* state) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
