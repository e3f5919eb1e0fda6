// CRC-32 of the suite: the reflected CRC-32 of IEEE 802.3 (the CRC of zip archives), with a
// caller-held state so that a checksum can be built over several pieces.
//
// The library never sets the initial value: the caller stores it in the state before the
// first call.  The suite's own checksums start from 0; starting from 0xFFFFFFFF gives the
// usual CRC-32 of the catalogues.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Runs the update over `length` bytes (none when length <= 0), then complements the state in
// place and returns it: the finished CRC.
ZORVA_API uint32_t TableCrc32(const void* data, int length, uint32_t* state) ZORVA_NOEXCEPT;
// Runs the update over `length` bytes (none when length <= 0); the state stays open for more.
ZORVA_API void TableCrc32Con(const void* data, int length, uint32_t* state) ZORVA_NOEXCEPT;
// Complements the state in place and returns it.  Con over the pieces followed by End equals
// one TableCrc32 over their concatenation from the same initial state.
ZORVA_API uint32_t TableCrc32End(uint32_t* state) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
