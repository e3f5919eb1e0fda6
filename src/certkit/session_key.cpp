// Session keys: making and wrapping one with an RSA public key, unwrapping a received one with
// the private key, exporting it as a key blob and carrying it as a key text.
#include "certkit/session_key.h"

#include "certkit/certkit_internal.h"
#include "certkit/text7.h"

#include "basekit/heap.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

namespace certkit {
namespace {

const char kModule[] = "certlib/rc4keys";
#define HERE kModule, __LINE__

constexpr uint32_t kHead = 16;       // "src4key" and "spksign": tag, length, one word
constexpr uint32_t kKeysHead = 12;   // "rc4keys": tag, length
constexpr uint32_t kSessionKey = 16; // bytes of a session key

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// The key of an "spksign" blob of `size` bytes; 1 when the blob is malformed or unreadable.
int read_spksign(const Reporter& rep, const CLBlob* blob, uint32_t size, Pkey* key) {
    const auto* b = reinterpret_cast<const uint8_t*>(blob);
    // The blob comes from the peer: its head must be there before it is read, and its length
    // word may be anything.
    if (size < kHead || !has_tag(b, CL_BLOB_SPKSIGN) || uint64_t(get_u32(b + 8)) + kHead != size)
        return rep.report(HERE, CL_ERR_GENERAL);
    const unsigned char* der = b + kHead;
    long der_len = long(size - kHead);
    key->reset(d2i_PublicKey(int(get_u32(b + 12)), nullptr, &der, der_len));
    if (!*key)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    return CL_OK;
}

// The wrapping key: the "spksign" blob's, else the certificate's.
int wrapping_key(const Reporter& rep, const CLCntx* ctx, const CLBlob* spksign,
                 uint32_t spksign_size, Pkey* key) {
    if (spksign)
        return read_spksign(rep, spksign, spksign_size, key);
    if (!ctx->certificate)
        return rep.report(HERE, CL_ERR_GENERAL);
    key->reset(X509_get_pubkey(ctx->certificate));
    if (!*key)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    return CL_OK;
}

int generate(CLCntx* ctx, CLBlob** blob_out, uint32_t* size_out, const CLBlob* spksign,
             uint32_t spksign_size, uint32_t caller_value) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (!ctx)
        return rep.report(HERE, CL_ERR_GENERAL);
    if (!start_library())
        return rep.report(HERE, CL_ERR_GENERAL);
    uint8_t fresh[kSessionKey];
    put_u32(fresh, caller_value);
    if (RAND_bytes(fresh + 4, kSessionKey - 4) != 1)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    std::memcpy(ctx->session_key, fresh, sizeof fresh);
    OPENSSL_cleanse(fresh, sizeof fresh);
    ctx->session_key_set = 1;

    Pkey key;
    if (int r = wrapping_key(rep, ctx, spksign, spksign_size, &key))
        return r;
    int n = EVP_PKEY_get_size(key.get());
    if (unsigned(n) > unsigned(kMaxKeyBytes))
        return rep.report_acr(HERE, CL_ERR_KEY_TOO_LARGE, "EVALHOST_761");
    if (n <= 0)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    auto* blob = static_cast<uint8_t*>(Amalloc(uint64_t(n) + kHead));
    if (!blob)
        return rep.no_memory(HERE);
    put_tag(blob, CL_BLOB_SRC4KEY);
    put_u32(blob + 8, uint32_t(n));
    put_u32(blob + 12, kSessionKey);
    std::size_t out_len = std::size_t(n);
    PkeyCtx pctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!pctx || EVP_PKEY_encrypt_init(pctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(pctx.get(), blob + kHead, &out_len, ctx->session_key, kSessionKey) <= 0) {
        Afree(blob);
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    }
    if (out_len != std::size_t(n)) {
        Afree(blob);
        return rep.report(HERE, CL_ERR_GENERAL);
    }
    if (size_out)
        *size_out = uint32_t(n) + kHead;
    if (blob_out)
        *blob_out = reinterpret_cast<CLBlob*>(blob);
    else
        Afree(blob);
    return CL_OK;
}

int unwrap(CLCntx* ctx, const CLBlob* blob, uint32_t size, uint32_t* caller_value) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (!ctx || !ctx->private_key)
        return rep.report(HERE, CL_ERR_GENERAL);
    const auto* b = reinterpret_cast<const uint8_t*>(blob);
    // A received blob: its head must be within the given size before it is read, and the
    // length word is compared in 64 bits so that no value wraps around.
    if (!b || size < kHead || !has_tag(b, CL_BLOB_SRC4KEY))
        return rep.report(HERE, CL_ERR_GENERAL);
    uint32_t length = get_u32(b + 8);
    if (uint64_t(length) + kHead != size || get_u32(b + 12) != kSessionKey)
        return rep.report(HERE, CL_ERR_GENERAL);
    int key_bytes = EVP_PKEY_get_size(ctx->private_key);
    std::size_t plain_len = std::size_t(key_bytes > 0 ? key_bytes : 1);
    auto* plain = static_cast<uint8_t*>(Amalloc(plain_len));
    if (!plain)
        return rep.no_memory(HERE);
    PkeyCtx pctx(EVP_PKEY_CTX_new(ctx->private_key, nullptr));
    int r = CL_OK;
    if (!pctx || EVP_PKEY_decrypt_init(pctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_decrypt(pctx.get(), plain, &plain_len, b + kHead, length) <= 0) {
        r = rep.report_openssl(HERE, CL_ERR_KEY_MISMATCH);
    } else if (plain_len != kSessionKey) {
        r = rep.report(HERE, CL_ERR_GENERAL);
    } else {
        std::memcpy(ctx->session_key, plain, kSessionKey);
        ctx->session_key_set = 1;
        if (caller_value)
            *caller_value = get_u32(ctx->session_key);
    }
    OPENSSL_cleanse(plain, plain_len);
    Afree(plain);
    return r;
}

} // namespace
} // namespace certkit

using namespace certkit;

extern "C" {

int CLRC4KeyGenerate(CLCntx* ctx, CLBlob** blob, uint32_t* blob_size, const CLBlob* spksign,
                     uint32_t spksign_size, uint32_t caller_value) ZORVA_NOEXCEPT {
    if (blob)
        *blob = nullptr;
    return entry(
        [&] { return generate(ctx, blob, blob_size, spksign, spksign_size, caller_value); });
}

int CLServerRC4KeyCryptedSet(CLCntx* ctx, const CLBlob* blob, uint32_t size,
                             uint32_t* caller_value) ZORVA_NOEXCEPT {
    return entry([&] { return unwrap(ctx, blob, size, caller_value); });
}

int CLExportRC4Key(CLCntx* ctx, CLBlob** blob) ZORVA_NOEXCEPT {
    return entry([&] {
        if (blob)
            *blob = nullptr;
        Reporter rep = Reporter::of(ctx);
        if (!ctx || !ctx->session_key_set)
            return rep.report(HERE, CL_ERR_GENERAL);
        auto* b = static_cast<uint8_t*>(Amalloc(kKeysHead + kSessionKey));
        if (!b)
            return rep.no_memory(HERE);
        put_tag(b, CL_BLOB_RC4KEYS);
        put_u32(b + 8, kSessionKey);
        std::memcpy(b + kKeysHead, ctx->session_key, kSessionKey);
        return give(rep, HERE, reinterpret_cast<CLBlob*>(b), blob);
    });
}

int CLRC4Key2Text(const CLBlob* keys, char** text, void* user,
                  CLErrorCallback callback) ZORVA_NOEXCEPT {
    return entry([&] {
        if (text)
            *text = nullptr;
        Reporter rep = Reporter::callback_only(user, callback);
        if (!keys || !has_tag(keys, CL_BLOB_RC4KEYS))
            return rep.report(HERE, CL_ERR_GENERAL);
        const auto* b = reinterpret_cast<const uint8_t*>(keys);
        return give(rep, HERE, text7_encode(CL_BLOB_RC4KEYS, b + kKeysHead, get_u32(b + 8)), text);
    });
}

int CLRC4Text2Key(const char* text, CLBlob** keys, void* user,
                  CLErrorCallback callback) ZORVA_NOEXCEPT {
    return entry([&] {
        if (keys)
            *keys = nullptr;
        Reporter rep = Reporter::callback_only(user, callback);
        if (!text)
            return rep.report(HERE, CL_ERR_GENERAL);
        uint8_t* block = nullptr;
        std::size_t n = 0;
        if (int r = text7_decode(rep, HERE, text, CL_BLOB_RC4KEYS, kKeysHead, &block, &n))
            return r;
        // A key text without key bytes would give a key the cipher cannot schedule.
        if (n == 0 || n > UINT32_MAX) {
            Afree(block);
            return rep.report(HERE, CL_ERR_GENERAL);
        }
        put_tag(block, CL_BLOB_RC4KEYS);
        put_u32(block + 8, uint32_t(n));
        return give(rep, HERE, reinterpret_cast<CLBlob*>(block), keys);
    });
}

} // extern "C"
