// Digest handles: the running digest behind an 8192-byte buffer, and reading, signing and
// verifying on copies of it.
#include "certkit/digest_internal.h"

#include "basekit/heap.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <memory>

namespace certkit {
namespace {

const char kModule[] = "certlib/clhash";
#define HERE kModule, __LINE__

constexpr int32_t kBufferSize = sizeof(CLHashCntx::buffer);

// The names CLHashInit takes and CLHashName gives, with OpenSSL's object numbers.
struct DigestName {
    const char* name;
    int nid;
};
constexpr DigestName kDigests[] = {
    {"SHA1", 64},    {"SHA", 41},     {"MD5", 4},      {"SHA224", 675},
    {"SHA256", 672}, {"SHA384", 673}, {"SHA512", 674},
};

// The DigestInfo of a SHA-0 digest (object 1.3.14.3.2.18), as RSA signatures carry it.
constexpr uint8_t kSha0DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                       0x03, 0x02, 0x12, 0x05, 0x00, 0x04, 0x14};
constexpr std::size_t kSha0Len = 20;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

bool feed(CLHashCntx* h, const uint8_t* p, std::size_t n) {
    if (!h->md) {
        h->sha0.update(p, n);
        return true;
    }
    return EVP_DigestUpdate(h->md, p, n) == 1;
}

// A copy of the running digest with the buffered bytes fed to it; nullptr on failure.
MdCtx fed_copy(const CLHashCntx* h) {
    MdCtx copy(EVP_MD_CTX_new());
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), h->md) != 1 ||
        EVP_DigestUpdate(copy.get(), h->buffer, std::size_t(h->buffered)) != 1)
        return nullptr;
    return copy;
}

// The SHA-0 digest so far.
void sha0_so_far(const CLHashCntx* h, uint8_t out[kSha0Len]) {
    Sha0 copy = h->sha0;
    copy.update(h->buffer, std::size_t(h->buffered));
    copy.final(out);
}

// The DigestInfo of the SHA-0 digest so far.
void sha0_digest_info(const CLHashCntx* h, uint8_t out[sizeof kSha0DigestInfo + kSha0Len]) {
    std::memcpy(out, kSha0DigestInfo, sizeof kSha0DigestInfo);
    sha0_so_far(h, out + sizeof kSha0DigestInfo);
}

// An RSA public-key operation context with PKCS #1 v1.5 padding and no signature digest, for
// SHA-0 signatures, whose DigestInfo OpenSSL no longer builds.
PkeyCtx sha0_pkey_ctx(EVP_PKEY* key, bool sign) {
    PkeyCtx pctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!pctx || (sign ? EVP_PKEY_sign_init(pctx.get()) : EVP_PKEY_verify_init(pctx.get())) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_PADDING) <= 0)
        return nullptr;
    return pctx;
}

int init(CLCntx* ctx, const char* name, CLHashCntx** out) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (!ctx)
        return rep.report(HERE, CL_ERR_GENERAL);
    if (!start_library())
        return rep.report(HERE, CL_ERR_GENERAL);
    if (!name)
        name = "SHA1";
    int nid = 0;
    for (const DigestName& d : kDigests)
        if (std::strcmp(d.name, name) == 0)
            nid = d.nid;
    if (!nid)
        return rep.report_acr(HERE, CL_ERR_UNKNOWN_DIGEST, "TA_TXT_UNDEF_DIGEST_ALG");
    auto* h = static_cast<CLHashCntx*>(Amalloc(sizeof(CLHashCntx)));
    if (!h)
        return rep.no_memory(HERE);
    h->buffered = 0;
    h->nid = nid;
    h->md = nullptr;
    h->sha0.init();
    if (nid != kNidSha0) {
        const EVP_MD* md = EVP_get_digestbyname(OBJ_nid2sn(nid));
        h->md = md ? EVP_MD_CTX_new() : nullptr;
        if (!h->md || EVP_DigestInit_ex(h->md, md, nullptr) != 1) {
            CLHashFree(ctx, h);
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        }
    }
    if (out)
        *out = h;
    else
        CLHashFree(ctx, h);
    return CL_OK;
}

int update(CLCntx* ctx, CLHashCntx* h, const uint8_t* p, std::size_t n) {
    Reporter rep = Reporter::of(ctx);
    if (n == 0)
        return CL_OK;
    if (!h || !p)
        return rep.report(HERE, CL_ERR_GENERAL);
    std::size_t room = std::size_t(kBufferSize - h->buffered);
    // Small updates only collect: this path stays clear of OpenSSL, error queue included.
    if (n < room) {
        std::memcpy(h->buffer + h->buffered, p, n);
        h->buffered += int32_t(n);
        return CL_OK;
    }
    OpenSslCall call;
    // A partly filled buffer is completed and fed first.  An empty one would only be a copy
    // of the input's first block, which then goes to the digest straight from the input.
    std::size_t lead = 0;
    if (h->buffered) {
        std::memcpy(h->buffer + h->buffered, p, room);
        p += room;
        n -= room;
        if (!feed(h, h->buffer, kBufferSize))
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        h->buffered = 0;
    } else {
        lead = kBufferSize;
    }
    // Then whole blocks, as long as more than a block remains; the rest (up to a full block)
    // waits in the buffer.
    std::size_t more = n - lead;
    std::size_t direct =
        lead + (more > std::size_t(kBufferSize) ? (more - 1) / kBufferSize * kBufferSize : 0);
    if (direct && !feed(h, p, direct))
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    std::memcpy(h->buffer, p + direct, n - direct);
    h->buffered = int32_t(n - direct);
    return CL_OK;
}

int get(CLCntx* ctx, CLHashCntx* h, char** out, int* length) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (!h)
        return rep.report(HERE, CL_ERR_GENERAL);
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!h->md) {
        sha0_so_far(h, digest);
        n = kSha0Len;
    } else {
        MdCtx copy = fed_copy(h);
        if (!copy || EVP_DigestFinal_ex(copy.get(), digest, &n) != 1)
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
    }
    return hand_out(rep, HERE, digest, n, out, length);
}

int sign(CLCntx* ctx, CLHashCntx* h, char** out, int* length) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (!ctx || !h)
        return rep.report(HERE, CL_ERR_GENERAL);
    if (!ctx->private_key)
        return rep.report_acr(HERE, CL_ERR_NO_PRIVATE_KEY, "TA_TXT_NO_PRIVATE_KEY");
    int size = EVP_PKEY_get_size(ctx->private_key);
    if (size <= 0)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    std::unique_ptr<uint8_t[]> sig(new uint8_t[std::size_t(size)]);
    std::size_t n = std::size_t(size);
    if (!h->md) {
        // SHA-0 signatures exist only for RSA keys.
        if (EVP_PKEY_get_base_id(ctx->private_key) != EVP_PKEY_RSA)
            return rep.report(HERE, CL_ERR_GENERAL);
        uint8_t info[sizeof kSha0DigestInfo + kSha0Len];
        sha0_digest_info(h, info);
        PkeyCtx pctx = sha0_pkey_ctx(ctx->private_key, true);
        if (!pctx || EVP_PKEY_sign(pctx.get(), sig.get(), &n, info, sizeof info) <= 0)
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
    } else {
        MdCtx copy = fed_copy(h);
        unsigned len = 0;
        if (!copy || EVP_SignFinal(copy.get(), sig.get(), &len, ctx->private_key) != 1)
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        n = len;
    }
    return hand_out(rep, HERE, sig.get(), n, out, length);
}

// The signature bytes of a binary signature or a hexadecimal text; 15 reported when the text
// is malformed.
int signature_bytes(const Reporter& rep, const void* signature, int sig_length,
                    std::unique_ptr<uint8_t[]>* sig, std::size_t* n) {
    if (!signature || sig_length < -1)
        return rep.report_acr(HERE, CL_ERR_SIGNATURE_TEXT, "TA_TXT_BADFORMAT_SIGNTXT");
    if (sig_length == -1) {
        const char* text = static_cast<const char*>(signature);
        std::size_t len = std::strlen(text);
        if (len == 0 || len % 2)
            return rep.report_acr(HERE, CL_ERR_SIGNATURE_TEXT, "TA_TXT_BADFORMAT_SIGNTXT");
        *n = len / 2;
        sig->reset(new uint8_t[*n]);
        if (!hex_decode(text, *n, sig->get()))
            return rep.report_acr(HERE, CL_ERR_SIGNATURE_TEXT, "TA_TXT_BADFORMAT_SIGNTXT");
        return CL_OK;
    }
    *n = std::size_t(sig_length);
    sig->reset(new uint8_t[*n ? *n : 1]);
    std::memcpy(sig->get(), signature, *n);
    return CL_OK;
}

int verify(CLCntx* ctx, CLHashCntx* h, const void* signature, int sig_length, char** out,
           int* length) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (!ctx || !h)
        return rep.report(HERE, CL_ERR_GENERAL);
    if (!ctx->public_key && !ctx->certificate)
        return rep.report_acr(HERE, CL_ERR_NO_CERTIFICATE, "TA_TXT_NO_CERTIFICATE");
    std::unique_ptr<uint8_t[]> sig;
    std::size_t n = 0;
    if (int r = signature_bytes(rep, signature, sig_length, &sig, &n))
        return r;
    Pkey cert_key;
    EVP_PKEY* key = ctx->public_key;
    if (!key) {
        cert_key.reset(X509_get_pubkey(ctx->certificate));
        key = cert_key.get();
    }
    if (!key)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    // An RSA signature is exactly as long as the key; the DER signatures of other key types
    // vary in length, up to the key's size.
    const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
    std::size_t size = std::size_t(EVP_PKEY_get_size(key));
    if (n == 0 || (rsa ? n != size : n > size))
        return rep.report_acr(HERE, CL_ERR_SIGNATURE_TEXT, "TA_TXT_BADFORMAT_SIGNTXT");
    if (!h->md && !rsa)
        return rep.report(HERE, CL_ERR_GENERAL);

    int r =
        verify_maybe_reversed(rep, HERE, key, sig.get(), n, [&](const uint8_t* s, std::size_t len) {
            if (!h->md) {
                uint8_t info[sizeof kSha0DigestInfo + kSha0Len];
                sha0_digest_info(h, info);
                PkeyCtx pctx = sha0_pkey_ctx(key, false);
                return pctx ? EVP_PKEY_verify(pctx.get(), s, len, info, sizeof info) : -1;
            }
            MdCtx copy = fed_copy(h);
            return copy ? EVP_VerifyFinal(copy.get(), s, unsigned(len), key) : -1;
        });
    if (r != CL_OK)
        return r;
    return hand_out(rep, HERE, sig.get(), n, out, length);
}

} // namespace
} // namespace certkit

using namespace certkit;

extern "C" {

int CLHashInit(CLCntx* ctx, const char* name, CLHashCntx** hash) ZORVA_NOEXCEPT {
    if (hash)
        *hash = nullptr;
    return entry([&] { return init(ctx, name, hash); });
}

int CLHashName(CLCntx* ctx, CLHashCntx* hash, const char** name) ZORVA_NOEXCEPT {
    return entry([&] {
        if (!hash)
            return Reporter::of(ctx).report(HERE, CL_ERR_GENERAL);
        const char* found = "?";
        for (const DigestName& d : kDigests)
            if (d.nid == hash->nid)
                found = d.name;
        if (name)
            *name = found;
        return CL_OK;
    });
}

int CLHashUpdate(CLCntx* ctx, CLHashCntx* hash, const void* data, unsigned count) ZORVA_NOEXCEPT {
    // The common small update only collects; it cannot fail, so it skips the guard.
    if (hash && data && count < unsigned(kBufferSize - hash->buffered)) {
        std::memcpy(hash->buffer + hash->buffered, data, count);
        hash->buffered += int32_t(count);
        return CL_OK;
    }
    return entry([&] { return update(ctx, hash, static_cast<const uint8_t*>(data), count); });
}

int CLHashGet(CLCntx* ctx, CLHashCntx* hash, char** digest, int* length) ZORVA_NOEXCEPT {
    if (digest)
        *digest = nullptr;
    return entry([&] { return get(ctx, hash, digest, length); });
}

int CLHashSign(CLCntx* ctx, CLHashCntx* hash, char** signature, int* length) ZORVA_NOEXCEPT {
    if (signature)
        *signature = nullptr;
    return entry([&] { return sign(ctx, hash, signature, length); });
}

int CLHashVerify(CLCntx* ctx, CLHashCntx* hash, const void* signature, int sig_length,
                 char** verified, int* length) ZORVA_NOEXCEPT {
    if (verified)
        *verified = nullptr;
    return entry([&] { return verify(ctx, hash, signature, sig_length, verified, length); });
}

int CLHashFree(CLCntx*, CLHashCntx* hash) ZORVA_NOEXCEPT {
    if (hash) {
        EVP_MD_CTX_free(hash->md);
        Afree(hash);
    }
    return CL_OK;
}

} // extern "C"
