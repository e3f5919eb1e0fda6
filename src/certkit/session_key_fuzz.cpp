// Fuzz target of the readers of peer input among the session-key calls: a received "src4key"
// blob, an "spksign" blob and a key text.  The input is used as each of them in turn.
#include "certkit/session_key.h"

#include "basekit/heap.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A context with a small RSA private key, so that unwrapping gets as far as decrypting.
CLCntx* server_context() {
    static CLCntx* ctx = [] {
        CLCntx* c = nullptr;
        CLAllocCntx(nullptr, nullptr, &c);
        EVP_PKEY* key = EVP_RSA_gen(1024);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* pem = nullptr;
        long n = BIO_get_mem_data(bio, &pem);
        std::string text(pem, std::size_t(n));
        CLLoadPrivateKeyPEM(c, text.c_str(), nullptr, 0);
        BIO_free(bio);
        EVP_PKEY_free(key);
        std::atexit([] { CLFreeCntx(server_context()); });
        return c;
    }();
    return ctx;
}

void quiet(void*, const char*, int, const char*, int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CLCntx* server = server_context();
    // A copy of exactly `size` bytes, so that any read past the given size is caught.
    auto* blob = static_cast<uint8_t*>(Amalloc(size ? size : 1));
    if (!blob)
        return 0;
    if (size)
        std::memcpy(blob, data, size);
    uint32_t value = 0;
    CLServerRC4KeyCryptedSet(server, reinterpret_cast<const CLBlob*>(blob), uint32_t(size), &value);

    CLCntx* client = nullptr;
    if (CLAllocCntx(nullptr, quiet, &client) == 0) {
        CLBlob* wrapped = nullptr;
        CLRC4KeyGenerate(client, &wrapped, nullptr, reinterpret_cast<const CLBlob*>(blob),
                         uint32_t(size), 1);
        Afree(wrapped);
        CLFreeCntx(client);
    }
    Afree(blob);

    std::string text(reinterpret_cast<const char*>(data), size);
    CLBlob* keys = nullptr;
    if (CLRC4Text2Key(text.c_str(), &keys, nullptr, nullptr) == 0) {
        uint8_t buf[64] = {};
        CLRC4Crypt(keys, buf, sizeof buf);
        char* back = nullptr;
        CLRC4Key2Text(keys, &back, nullptr, nullptr);
        Afree(back);
    }
    Afree(keys);
    return 0;
}
