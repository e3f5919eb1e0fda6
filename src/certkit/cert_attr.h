/* certkit: what a loaded certificate says: its serial number, validity, subject and issuer
 * names and SHA-1 fingerprint.  Every call needs a certificate in the context (11 without) and
 * leaves the context as it is.  Texts are NUL-terminated, from the suite heap; a NULL text
 * output makes the text and frees it.  Attribute names are OpenSSL's object names: short ("C",
 * "O", "CN"), long, or dotted numbers; 13 for one OpenSSL does not know. */
#pragma once

#include "certkit/context.h"

ZORVA_BEGIN_DECLS

/* The serial number in upper-case hexadecimal, most significant byte first, without leading
 * zero bytes ("00" for zero).  With a NULL output only the certificate is checked. */
ZORVA_API int CLCertSerialNumber(CLCntx* ctx, char** text) ZORVA_NOEXCEPT;
/* The start or end of validity in UTC; any output may be NULL. */
ZORVA_API int CLCertDateNotBefore(CLCntx* ctx, int* year, int* month, int* day, int* hour,
                                  int* minute, int* second) ZORVA_NOEXCEPT;
ZORVA_API int CLCertDateNotAfter(CLCntx* ctx, int* year, int* month, int* day, int* hour,
                                 int* minute, int* second) ZORVA_NOEXCEPT;
/* With a name: the value of the subject's first attribute of that kind in UTF-8 (empty when
 * there is none).  Without (NULL or empty): the whole subject, one "long name = value" a line
 * in stored order, control characters and bytes from 0x80 up escaped. */
ZORVA_API int CLCertSubjectName(CLCntx* ctx, const char* attribute, char** text) ZORVA_NOEXCEPT;
/* The same for the issuer, except: by name the attribute's stored bytes unconverted (an empty
 * value gives 1); the whole issuer with its names padded so that the values line up. */
ZORVA_API int CLCertIssuerName(CLCntx* ctx, const char* attribute, char** text) ZORVA_NOEXCEPT;
/* The subject's common name. */
ZORVA_API int CLCertCommonName(CLCntx* ctx, char** text) ZORVA_NOEXCEPT;
/* The SHA-1 digest of the certificate's DER form: 20 bytes with a length output, else 40
 * lower-case hexadecimal digits. */
ZORVA_API int CLCertSHA1(CLCntx* ctx, char** out, int* length) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
