// The driver's version note, readable by a program that loads the driver.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Writes the six 16-bit numbers of the driver's version, 120, 37, 20, 32, 1, 0, into `buffer`
// when it is not null (the same 120.37.20.32 that SQLGetInfo reports); returns `buffer`.
ZORVA_API uint16_t* OdbcFileVersion(uint16_t* buffer) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
