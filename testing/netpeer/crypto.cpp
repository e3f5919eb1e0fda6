#include "testing/netpeer/crypto.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

namespace netpeer {

namespace {

struct LibCtx {
    OSSL_LIB_CTX* ctx = nullptr;
    OSSL_PROVIDER* deflt = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
    EVP_CIPHER* rc4 = nullptr;
    LibCtx() {
        ctx = OSSL_LIB_CTX_new();
        deflt = OSSL_PROVIDER_load(ctx, "default");
        legacy = OSSL_PROVIDER_load(ctx, "legacy");
        rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
        if (!ctx || !deflt || !legacy || !rc4) {
            ERR_print_errors_fp(stderr);
            std::fprintf(stderr, "netpeer: OpenSSL default and legacy providers are needed\n");
            std::abort();
        }
    }
    ~LibCtx() {
        EVP_CIPHER_free(rc4);
        OSSL_PROVIDER_unload(legacy);
        OSSL_PROVIDER_unload(deflt);
        OSSL_LIB_CTX_free(ctx);
    }
};

LibCtx& lib() {
    static LibCtx l;
    return l;
}

PKey own(EVP_PKEY* k) { return PKey(k, EVP_PKEY_free); }

Bytes cert_for(EVP_PKEY* key) {
    X509* x = X509_new_ex(peer_libctx(), nullptr);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("netpeer test server"), -1,
                               -1, 0);
    X509_set_issuer_name(x, name);
    EVP_MD* md = EVP_MD_fetch(peer_libctx(), "SHA256", nullptr);
    X509_sign(x, key, md);
    EVP_MD_free(md);
    unsigned char* der = nullptr;
    int n = i2d_X509(x, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    OPENSSL_free(der);
    X509_free(x);
    return out;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    std::string s(p, size_t(n));
    BIO_free(b);
    return s;
}

void write_file(const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data, 1, n, f);
        std::fclose(f);
    }
}

} // namespace

OSSL_LIB_CTX* peer_libctx() { return lib().ctx; }

void rc4_crypt(const SessionKey& key, uint8_t* data, size_t n) {
    if (n == 0)
        return;
    // OpenSSL runs the keystream forwards; the wire runs it from the last byte, so the bytes
    // go through it reversed.
    Bytes r(data, data + n);
    std::reverse(r.begin(), r.end());
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int out = 0;
    EVP_EncryptInit_ex2(c, lib().rc4, key.data(), nullptr, nullptr);
    EVP_EncryptUpdate(c, r.data(), &out, r.data(), int(r.size()));
    EVP_CIPHER_CTX_free(c);
    std::reverse_copy(r.begin(), r.end(), data);
}

Credentials make_credentials(const std::string& dir, const std::string& name, int bits) {
    static std::mutex m;
    static std::map<std::pair<std::string, int>, Credentials> made;
    Credentials c;
    {
        std::lock_guard<std::mutex> g(m);
        auto it = made.find({name, bits});
        if (it == made.end()) {
            Credentials n;
            n.key = own(EVP_PKEY_Q_keygen(peer_libctx(), nullptr, "RSA", size_t(bits)));
            n.key_pem = pem_of(n.key.get());
            n.cert_der = cert_for(n.key.get());
            it = made.emplace(std::make_pair(name, bits), n).first;
        }
        c = it->second;
    }
    c.key_path = dir + "/" + name + ".key.pem";
    c.cert_path = dir + "/" + name + ".cert.der";
    write_file(c.key_path, c.key_pem.data(), c.key_pem.size());
    write_file(c.cert_path, c.cert_der.data(), c.cert_der.size());
    return c;
}

PKey public_key_of_cert(const Bytes& der) {
    const unsigned char* p = der.data();
    X509* x = X509_new_ex(peer_libctx(), nullptr);
    if (!d2i_X509(&x, &p, long(der.size()))) {
        X509_free(x);
        return nullptr;
    }
    EVP_PKEY* k = X509_get_pubkey(x);
    X509_free(x);
    return k ? own(k) : nullptr;
}

size_t key_bytes(EVP_PKEY* key) { return size_t(EVP_PKEY_get_size(key)); }

std::optional<Bytes> rsa_wrap(EVP_PKEY* pub, const uint8_t* data, size_t n) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(peer_libctx(), pub, nullptr);
    std::optional<Bytes> out;
    size_t len = 0;
    if (c && EVP_PKEY_encrypt_init(c) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) > 0 &&
        EVP_PKEY_encrypt(c, nullptr, &len, data, n) > 0) {
        Bytes b(len);
        if (EVP_PKEY_encrypt(c, b.data(), &len, data, n) > 0) {
            b.resize(len);
            out = b;
        }
    }
    EVP_PKEY_CTX_free(c);
    ERR_clear_error();
    return out;
}

std::optional<Bytes> rsa_unwrap(EVP_PKEY* priv, const Bytes& wrapped) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(peer_libctx(), priv, nullptr);
    std::optional<Bytes> out;
    size_t len = 0;
    if (c && EVP_PKEY_decrypt_init(c) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) > 0) {
        // Newer OpenSSL answers a bad padding with a made-up plain text; the peer must see
        // the failure.  Older releases do not know the setting and fail plainly anyway.
        EVP_PKEY_CTX_ctrl_str(c, "rsa_pkcs1_implicit_rejection", "0");
        if (EVP_PKEY_decrypt(c, nullptr, &len, wrapped.data(), wrapped.size()) > 0) {
            Bytes b(len);
            if (EVP_PKEY_decrypt(c, b.data(), &len, wrapped.data(), wrapped.size()) > 0) {
                b.resize(len);
                out = b;
            }
        }
    }
    EVP_PKEY_CTX_free(c);
    ERR_clear_error();
    return out;
}

SessionKey random_session_key(uint32_t caller) {
    SessionKey k{};
    put32(k.data(), caller);
    RAND_bytes_ex(peer_libctx(), k.data() + 4, 12, 0);
    return k;
}

} // namespace netpeer
