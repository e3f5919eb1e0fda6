// Keys, certificates, RSA key wrapping and the stream cipher of the socket peer, over
// OpenSSL in a library context of the peer's own (the legacy provider that the stream cipher
// needs is loaded there, never into the process default).  Keys and certificates are made
// at run time; nothing is read from a committed file.
#pragma once

#include "testing/netpeer/packet.h"

#include <memory>
#include <optional>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;

namespace netpeer {

// The peer's library context, with the default and legacy providers loaded.
OSSL_LIB_CTX* peer_libctx();

using PKey = std::shared_ptr<EVP_PKEY>;

// An RSA key with a self-signed certificate, as a server and its pinned clients use them.
struct Credentials {
    PKey key;             // private key
    std::string key_pem;  // PKCS #8 PEM text of the private key
    Bytes cert_der;       // DER certificate
    std::string key_path; // files written into the directory given
    std::string cert_path;
};
// Makes (or, for a name and size already made in this process, reuses) a key of `bits` bits,
// a certificate for it, and writes "<name>.key.pem" and "<name>.cert.der" into `dir`.
Credentials make_credentials(const std::string& dir, const std::string& name, int bits = 2048);

// The public key of a DER certificate; null when it cannot be read.
PKey public_key_of_cert(const Bytes& der);
// RSA PKCS #1 v1.5 wrapping and unwrapping; nullopt on failure.
std::optional<Bytes> rsa_wrap(EVP_PKEY* pub, const uint8_t* data, size_t n);
std::optional<Bytes> rsa_unwrap(EVP_PKEY* priv, const Bytes& wrapped);
// Size in bytes of the key's modulus.
size_t key_bytes(EVP_PKEY* key);

// A session key: `caller` in bytes 0-3, 12 random bytes after it.
SessionKey random_session_key(uint32_t caller);

} // namespace netpeer
