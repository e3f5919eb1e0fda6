// Random numbers: one drawn from the C library's process-wide generator, and one from a
// linear congruential generator whose seed the caller keeps.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// A number from 0 to n - 1 from the C library's generator (seeded with srand).  Each draw
// gives 15 bits; a bound above 32767 sums (n - 32768) / 32767 + 2 draws before the modulo, so
// large bounds are not uniform.  n below 1 gives 0.
ZORVA_API int Random(int n) ZORVA_NOEXCEPT;
// Advances *seed (seed * 1103515245 + 12345, modulo 2^32) and returns (seed >> 16) modulo n;
// 0 when n is 0.  Reentrant: each caller or thread keeps its own seed.
ZORVA_API uint32_t MtRandom(uint32_t* seed, uint32_t n) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
