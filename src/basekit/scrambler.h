// The 128-bit block scrambler: a light keyed add-and-XOR transform of one 16-byte block in
// place, chained forward and then backward so that every output byte depends on every input
// byte.  It hides data from casual reading; it is not a cipher (use AES-128 for secrecy).
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Scrambles `block` in place under `key`.  Note the order: block first, key second.
ZORVA_API void ZorvaBlockXOREncode128(uint8_t block[16], const uint8_t key[16]) ZORVA_NOEXCEPT;
// Restores a block scrambled with the same key.
ZORVA_API void ZorvaBlockXORDecode128(uint8_t block[16], const uint8_t key[16]) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
