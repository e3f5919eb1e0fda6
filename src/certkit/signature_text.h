/* certkit: signature texts: "clvs" and the signature bytes in the library's 7-bit text form
 * (the form of the session-key texts, session_key.h).  Statuses and reporting as in
 * context.h; outputs come from the suite heap. */
#pragma once

#include "certkit/context.h"

ZORVA_BEGIN_DECLS

/* 0 when the signature text verifies, with the public key of the context's certificate, over
 * the MD5 digest of the data; an RSA signature in the reverse byte order verifies too.  4 when
 * it does not; 1 without a certificate, for a text that does not start with "clvs", or when
 * OpenSSL fails. */
ZORVA_API int CLVerifySignData(CLCntx* ctx, const char* text, const void* data,
                               int length) ZORVA_NOEXCEPT;
/* The signature text of `count` bytes. */
ZORVA_API int CLSignDataBuf2Text(CLCntx* ctx, const void* bytes, int count,
                                 char** text) ZORVA_NOEXCEPT;
/* The bytes of a signature text (with a length output) or their hexadecimal text (without);
 * 1 for a text that does not start with "clvs".  A text with no bytes gives a NULL output and
 * the length 0. */
ZORVA_API int CLSignDataText2Buf(CLCntx* ctx, const char* text, char** out,
                                 int* length) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
