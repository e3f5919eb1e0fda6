// Base64 of RFC 4648: the alphabet A-Z, a-z, 0-9, "+" and "/" with "=" padding (the URL-safe
// letters "-" and "_" are not accepted).
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Writes the base64 text of `len` bytes into `dst` of `dstSize` bytes.  With a line length
// above 0 a CR LF follows every `lineLen` characters, also after the last one when the text
// ends exactly at a line end.  Output stops silently when the destination is full, and the NUL
// is written only when room is left: the whole text needs 4 * ceil(len / 3) characters, 2 per
// CR LF and 1.
ZORVA_API void base64_encode(const void* src, uint64_t len, char* dst, uint64_t dstSize,
                             int lineLen) ZORVA_NOEXCEPT;
// Decodes `len` characters into `dst` (NULL only counts).  *size holds the room on entry and
// the bytes decoded on success.  With `skip` not 0, characters outside the alphabet and "="
// (line ends, blanks) are passed over; otherwise they are an error.  Returns 0, or -1 for
// malformed text or too little room (*size then keeps its value, and bytes of earlier groups
// may have been written).  Never writes more than the room given.
ZORVA_API int base64_decode_ex(const char* src, uint64_t len, void* dst, uint64_t* size,
                               int skip) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
