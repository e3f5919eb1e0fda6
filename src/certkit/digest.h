/* certkit: incremental digests, signed with the context's private key and verified against
 * its public key or certificate at any point while data is still being added.
 *
 * Digest names (exact, case counts): "SHA1" (also a NULL name), "SHA" (SHA-0), "MD5",
 * "SHA224", "SHA256", "SHA384", "SHA512".  Reading, signing or verifying works on a copy of
 * the running digest: the handle stays as it was and further data may follow.
 *
 * Where a call has an output for a length, passing it selects the binary result and receives
 * its length; passing NULL selects a text of lower-case hexadecimal digits.  Outputs come from
 * the suite heap and are freed with Afree.  Statuses and reporting as in context.h; calls that
 * take a context only for reporting accept NULL there and then report to the log.  A handle
 * belongs to one thread at a time. */
#pragma once

#include "certkit/context.h"

typedef struct CLHashCntx CLHashCntx;

ZORVA_BEGIN_DECLS

/* A new digest handle in *hash (NULL: made and freed again).  0; 14 for a name not listed
 * above; 1 when the digest cannot be started or memory runs out, or for a NULL context. */
ZORVA_API int CLHashInit(CLCntx* ctx, const char* name, CLHashCntx** hash) ZORVA_NOEXCEPT;
/* The digest's name as CLHashInit takes it, "?" for any other; a constant text. */
ZORVA_API int CLHashName(CLCntx* ctx, CLHashCntx* hash, const char** name) ZORVA_NOEXCEPT;
/* Adds `count` bytes. */
ZORVA_API int CLHashUpdate(CLCntx* ctx, CLHashCntx* hash, const void* data,
                           unsigned count) ZORVA_NOEXCEPT;
/* The digest of all data so far. */
ZORVA_API int CLHashGet(CLCntx* ctx, CLHashCntx* hash, char** digest, int* length) ZORVA_NOEXCEPT;
/* The signature of the digest so far with the context's private key; 12 without one. */
ZORVA_API int CLHashSign(CLCntx* ctx, CLHashCntx* hash, char** signature,
                         int* length) ZORVA_NOEXCEPT;
/* 0 when the signature (binary, or a hexadecimal text for a length of -1) verifies against the
 * digest so far with the context's public key, else its certificate's.  An RSA signature in
 * the reverse byte order (least significant byte first, as smart-card services return it)
 * verifies too; the signature handed back is then in the order that verified.  4 when it does
 * not verify; 11 without key or certificate; 15 for a bad text or a wrong length. */
ZORVA_API int CLHashVerify(CLCntx* ctx, CLHashCntx* hash, const void* signature, int sig_length,
                           char** verified, int* length) ZORVA_NOEXCEPT;
/* Frees the handle; NULL is ignored. */
ZORVA_API int CLHashFree(CLCntx* ctx, CLHashCntx* hash) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
