// Benchmark support: an RSA key and a self-signed certificate for it, made once per process,
// for the enciphered sessions of the benchmarks.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

namespace shub_bench {

// The server's key as PEM text and its self-signed certificate as DER.
struct ServerKey {
    std::string pem;
    std::vector<std::uint8_t> cert;
};
inline const ServerKey& server_key() {
    static const ServerKey k = [] {
        ServerKey out;
        EVP_PKEY* key = EVP_RSA_gen(2048);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* p = nullptr;
        long n = BIO_get_mem_data(bio, &p);
        out.pem.assign(p, static_cast<std::size_t>(n));
        BIO_free(bio);
        X509* x = X509_new();
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
        X509_set_issuer_name(x, X509_get_subject_name(x));
        X509_sign(x, key, EVP_sha256());
        unsigned char* der = nullptr;
        int len = i2d_X509(x, &der);
        out.cert.assign(der, der + (len > 0 ? len : 0));
        OPENSSL_free(der);
        X509_free(x);
        EVP_PKEY_free(key);
        return out;
    }();
    return k;
}

} // namespace shub_bench
