// AES-128 on single 16-byte blocks, in place: a key expansion into a caller-held schedule and
// the cipher and inverse cipher over it.  No mode of operation and no padding: callers chain
// blocks themselves.  Nothing is validated; every pointer must be valid.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Writes the 176-byte schedule of `key`: the 11 round keys of 16 bytes, round key 0 being the
// key itself (the expanded key words w[0]..w[43], each word's bytes in order).
ZORVA_API void AESKeyExpand(const uint8_t key[16], uint8_t schedule[176]) ZORVA_NOEXCEPT;
// Encrypts `block` in place.  Note the order: schedule first, block second.
ZORVA_API void AESEncode128(const uint8_t schedule[176], uint8_t block[16]) ZORVA_NOEXCEPT;
// Decrypts `block` in place with the same schedule as AESEncode128.
ZORVA_API void AESDecode128(const uint8_t schedule[176], uint8_t block[16]) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
