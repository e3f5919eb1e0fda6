/* certkit: the certificate library's contexts, keys and certificates.
 *
 * A caller works through a CLCntx: it holds at most one private key, one public key and one
 * certificate, plus the 16-byte session key of an enciphered socket session (session_key.h).
 * Every function returns one of the CL_* status codes below (0 is success) and reports each
 * failure once: through the context's CLErrorCallback when it has one, else as a record of
 * the diagnostic log, "<module>(<line>) <code> <text>".  An OpenSSL failure gives one report
 * per error OpenSSL raised during the call, with OpenSSL's text.  On failure errno is set as
 * well (ENOMEM when memory ran out, EINVAL otherwise).
 *
 * Texts and buffers handed out come from the suite heap (basekit/heap.h) and are freed by the
 * caller with Afree.  An output pointer may be NULL: the result is then made, checked and
 * dropped.  A context is used by one thread at a time; different contexts are independent.
 * Pass phrases are only ever taken from the caller: OpenSSL never prompts on a terminal. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* Status codes. */
#define CL_OK 0
#define CL_ERR_GENERAL 1            /* argument missing, no memory, OpenSSL failure, no key */
#define CL_ERR_ALLOC 2              /* the context or a working copy of a text */
#define CL_ERR_NOT_VALID 3          /* the certificate is outside its validity period */
#define CL_ERR_BAD_SIGNATURE 4      /* the signature does not verify */
#define CL_ERR_KEY_MISMATCH 5       /* key pair mismatch; a wrapped session key did not unwrap */
#define CL_ERR_PEM_PRIVATE_KEY 6    /* the PEM private key could not be read */
#define CL_ERR_PEM_CERTIFICATE 7    /* the PEM certificate could not be read */
#define CL_ERR_DER_CERTIFICATE 8    /* the DER certificate could not be read */
#define CL_ERR_KEY_TOO_LARGE 9      /* the key is larger than 1024 bytes */
#define CL_ERR_KEY_TYPE 10          /* not an RSA key (when asked for); bad public key */
#define CL_ERR_NO_CERTIFICATE 11    /* no certificate (for verifying: nor public key) */
#define CL_ERR_NO_PRIVATE_KEY 12    /* no private key */
#define CL_ERR_UNKNOWN_ATTRIBUTE 13 /* unknown certificate attribute name */
#define CL_ERR_UNKNOWN_DIGEST 14    /* unknown digest name */
#define CL_ERR_SIGNATURE_TEXT 15    /* a signature text of the wrong format or length */
#define CL_ERR_SHA1_VALUE 16        /* a SHA-1 value of the wrong format or length */
#define CL_ERR_HEX_TEXT 17          /* a hexadecimal text of odd length or with a bad digit */
#define CL_ERR_BASE64_TEXT 18       /* a base64 text that does not decode */

/* Flags of the certificate loads. */
#define CL_CERT_REPORT_VALIDITY 1 /* report a validity failure with its message */
#define CL_CERT_CHECK_KEY_PAIR 2  /* check that the context's private key fits the certificate */
/* Flag of CLLoadPrivateKeyPEM. */
#define CL_KEY_REQUIRE_RSA 1

typedef struct CLCntx CLCntx;

/* Receives every report of a context: its user value, the reporting module, a line that
 * identifies the place, the text (empty for plain failures, OpenSSL's error string, or a
 * message text in EX_MAZOVIA) and the status code. */
typedef void (*CLErrorCallback)(void* user, const char* module, int line, const char* text,
                                int code);

/* A tagged record that crosses processes and the network as laid out here, numbers
 * little-endian: the tag text padded with NULs to 8 bytes (matched on all 8), the length word,
 * then per tag:
 *   "src4key"  u32 16, then `length` bytes: the session key wrapped with an RSA public key
 *              (total length + 16);
 *   "spksign"  u32 OpenSSL key type (6 RSA), then `length` bytes of DER public key in the form
 *              d2i_PublicKey reads (RSA: PKCS #1 RSAPublicKey) (total length + 16);
 *   "rc4keys"  the `length` key bytes at once (total length + 12, 28 for a session key).
 * A blob may sit at any address: the library reads it byte-wise. */
typedef struct CLBlob {
    char tag[8];
    uint32_t length;
} CLBlob;

#define CL_BLOB_SRC4KEY "src4key"
#define CL_BLOB_SPKSIGN "spksign"
#define CL_BLOB_RC4KEYS "rc4keys"

ZORVA_BEGIN_DECLS

/* A new context in *out with the callback (or NULL: the log) and the user value, no keys, no
 * certificate and no session key.  0, or 2 when the heap is exhausted (*out NULL).  The first
 * call of the process starts OpenSSL. */
ZORVA_API int CLAllocCntx(void* user, CLErrorCallback callback, CLCntx** out) ZORVA_NOEXCEPT;
/* Frees the keys, the certificate and the context; NULL is ignored. */
ZORVA_API void CLFreeCntx(CLCntx* ctx) ZORVA_NOEXCEPT;
/* Frees and clears the private key, the public key and the certificate; the session key
 * stays.  0, or 1 for a NULL context. */
ZORVA_API int CLClearPKeyAndCert(CLCntx* ctx) ZORVA_NOEXCEPT;
/* The size in bytes (for RSA the modulus size) of the private key, else of the public key,
 * else of the certificate's key; 1 when the context holds none of them. */
ZORVA_API int CLGetKeySize(CLCntx* ctx, int* size) ZORVA_NOEXCEPT;
/* Reads a PEM private key in any form OpenSSL reads, decrypting it with the pass phrase (NULL:
 * none); drops the private key, public key and certificate first.  With CL_KEY_REQUIRE_RSA
 * another key type gives 10.  6 when the key cannot be read, 9 for a key over 1024 bytes; a
 * refused key is not kept. */
ZORVA_API int CLLoadPrivateKeyPEM(CLCntx* ctx, const char* pem, const char* pass,
                                  int flags) ZORVA_NOEXCEPT;
/* Read a public key (DER SubjectPublicKeyInfo, or PEM), dropping the public key and the
 * certificate first; the private key stays.  10 when it cannot be read; 1 for no data. */
ZORVA_API int CLLoadPublicKeyDER(CLCntx* ctx, const void* der, int count) ZORVA_NOEXCEPT;
ZORVA_API int CLLoadPublicKeyPEM(CLCntx* ctx, const char* pem) ZORVA_NOEXCEPT;
/* Read an X.509 certificate in place of the context's certificate (the keys stay): 7 or 8 when
 * it cannot be read.  Then, with CL_CERT_CHECK_KEY_PAIR, a private key that does not fit is
 * reported with code 5 (the load goes on); and 3 when the certificate is not yet or no longer
 * valid, reported with its date only with CL_CERT_REPORT_VALIDITY.  After 3 the certificate
 * stays loaded. */
ZORVA_API int CLLoadCertificatePEM(CLCntx* ctx, int flags, const char* pem) ZORVA_NOEXCEPT;
ZORVA_API int CLLoadCertificateDER(CLCntx* ctx, int flags, const void* der,
                                   int count) ZORVA_NOEXCEPT;
/* The certificate as a PEM "CERTIFICATE" block (64-character lines, LF ends), or as DER with
 * its byte count.  11 without a certificate.  The outputs are set to NULL first. */
ZORVA_API int CLGetCertificatePEM(CLCntx* ctx, char** pem) ZORVA_NOEXCEPT;
ZORVA_API int CLGetCertificateDER(CLCntx* ctx, unsigned char** der, int* count) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
