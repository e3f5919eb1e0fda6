/* certkit: the text forms of digests and binary data: SHA-1 values as 20 bytes or 40
 * hexadecimal digits, and base64 in lines of 64 characters ended by LF, without armour lines.
 * Statuses and reporting as in context.h; the context is only for reporting and may be NULL.
 * Outputs come from the suite heap. */
#pragma once

#include "certkit/context.h"

ZORVA_BEGIN_DECLS

/* Checks a SHA-1 value: 40 hexadecimal digits for a length of -1, 20 bytes for 20.  0 with the
 * value as 20 bytes (with a length output, set to 20 first) or 40 lower-case digits; 16 for
 * any other length or a bad digit.  A NULL value output only checks. */
ZORVA_API int CLCheckAndConvertSHA1(CLCntx* ctx, const void* value, int length, char** out,
                                    int* out_length) ZORVA_NOEXCEPT;
/* The base64 text of `count` bytes; a negative count means the data is a NUL-terminated
 * hexadecimal text whose bytes are encoded (17 for an odd length or a bad digit). */
ZORVA_API int CLBinaryToPem(CLCntx* ctx, const void* data, int count, char** text) ZORVA_NOEXCEPT;
/* The bytes of a base64 text (with a length output) or their hexadecimal text; 18 when the
 * text does not decode. */
ZORVA_API int CLPemToBinary(CLCntx* ctx, const char* text, char** out, int* length) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
