// SHA-1 with a caller-held state, in the reference form: a message is digested by
// SHA1Reset, any number of SHA1Input calls and SHA1Result; errors are sticky until the next
// SHA1Reset.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Result codes.
enum {
    SHA1_OK = 0,
    SHA1_BAD_ARGUMENT = 1, // NULL state, data or digest; negative length; message over 2^64-1 bits
    SHA1_INPUT_AFTER_RESULT = 3,
};

// Allocated by the caller, usually on its stack; the fields are public so that the state can
// be copied to digest a common prefix once.
typedef struct SHA1State {
    uint32_t hash[5];   // chaining words H0..H4
    uint32_t bits_low;  // message length in bits, low word
    uint32_t bits_high; // message length in bits, high word
    int32_t fill;       // bytes waiting in block, 0..63
    uint8_t block[64];  // the block being filled
    int32_t finished;   // non-zero once SHA1Result has padded the message
    int32_t status;     // 0 or the sticky error code
} SHA1State;

// Starts a new message.  0, or 1 for a NULL state.
ZORVA_API int SHA1Reset(SHA1State* state) ZORVA_NOEXCEPT;
// Adds `length` bytes.  Length 0 returns 0 at once; then 1 for a NULL state or data or a
// negative length, 3 after SHA1Result, the sticky status when one is set, else 0.  A message
// that passes 2^64-1 bits sets the status to 1, reported by the next call.
ZORVA_API int SHA1Input(SHA1State* state, const void* data, int length) ZORVA_NOEXCEPT;
// Pads the message (first call only) and writes the 20-byte digest, each word most
// significant byte first.  0, 1 for a NULL argument, or the sticky status.
ZORVA_API int SHA1Result(SHA1State* state, uint8_t digest[20]) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
