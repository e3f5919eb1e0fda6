// Unsigned 32-bit numbers written as 1 to 6 bytes that never contain a zero byte, so that a
// number can sit inside NUL-terminated text.  The first byte tells the length; the following
// bytes carry 7 bits each, plus 1.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Writes `value` to `out` (room for 6 bytes, no NUL added); returns the bytes written, 1 to 6.
ZORVA_API int EncodeInt32AsMTxt(char* out, uint32_t value) ZORVA_NOEXCEPT;
// Reads the number at *text and moves *text past it.  The following bytes are not validated
// (CheckInt32AsMTxt does that); an invalid first byte gives 0xFFFFFFFF and moves one byte.  A
// NUL where a following byte belongs also gives 0xFFFFFFFF, and *text stops on that NUL
// instead of running past the end of the text.
ZORVA_API uint32_t DecodeInt32AsMTxt(const char** text) ZORVA_NOEXCEPT;
// The length of the number at `text` (1 to 6) when its first byte is valid and each following
// byte lies in 1..128; 0 otherwise.
ZORVA_API int CheckInt32AsMTxt(const char* text) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
