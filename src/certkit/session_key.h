/* certkit: the session key of an enciphered socket session and the packet cipher.
 *
 * The client makes a 16-byte key (bytes 0-3 the caller value, little-endian, bytes 4-15
 * random), wraps it with the server's RSA public key under PKCS #1 v1.5 padding and sends the
 * "src4key" blob; the server unwraps it with its private key.  Both sides export the key as
 * an "rc4keys" blob and run every packet through CLRC4Crypt, which restarts the keystream on
 * every call and applies it from the buffer's last byte to its first: that is the wire form
 * the application server speaks too.  A key handed to another process travels as the key
 * text: "rc4keys" and the key bytes in the library's 7-bit text form.
 *
 * Statuses and reporting as in context.h.  Blobs and texts come from the suite heap and are
 * freed with Afree. */
#pragma once

#include "certkit/context.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* Makes a new session key in the context (kept even when a later step fails) and returns it
 * wrapped as an "src4key" blob with its total size.  The wrapping key is the "spksign" blob's
 * key when one is given (its total size must be its length + 16), else the public key of the
 * context's certificate.  0; 9 when that key is larger than 1024 bytes; 1 otherwise. */
ZORVA_API int CLRC4KeyGenerate(CLCntx* ctx, CLBlob** blob, uint32_t* blob_size,
                               const CLBlob* spksign, uint32_t spksign_size,
                               uint32_t caller_value) ZORVA_NOEXCEPT;
/* Unwraps a received "src4key" blob of `size` bytes with the context's private key into the
 * context's session key and gives back the caller value it carries.  0; 5 when RSA decryption
 * fails; 1 for a blob that is short, malformed or not "src4key", or without a private key. */
ZORVA_API int CLServerRC4KeyCryptedSet(CLCntx* ctx, const CLBlob* blob, uint32_t size,
                                       uint32_t* caller_value) ZORVA_NOEXCEPT;
/* The context's session key as a new 28-byte "rc4keys" blob; 1 without a session key. */
ZORVA_API int CLExportRC4Key(CLCntx* ctx, CLBlob** blob) ZORVA_NOEXCEPT;
/* Enciphers or deciphers `count` bytes in place with the key of an "rc4keys" blob.  Always 0;
 * a NULL blob, an empty key or a count of 0 or less leaves the buffer untouched.  No state
 * outside the call: any number of threads may run it at once. */
ZORVA_API int CLRC4Crypt(const CLBlob* keys, void* buffer, int count) ZORVA_NOEXCEPT;
/* The key text of an "rc4keys" blob, and the blob of a key text.  1 for a NULL or foreign blob,
 * a text that does not start with "rc4keys" (case counts) or holds no key bytes, or no memory;
 * failures are reported only through the callback given here (NULL: not at all). */
ZORVA_API int CLRC4Key2Text(const CLBlob* keys, char** text, void* user,
                            CLErrorCallback callback) ZORVA_NOEXCEPT;
ZORVA_API int CLRC4Text2Key(const char* text, CLBlob** keys, void* user,
                            CLErrorCallback callback) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
