// Signature texts: "clvs" and the signature bytes in the 7-bit text form, and their check
// over the MD5 digest of the signed data.
#include "certkit/signature_text.h"

#include "certkit/digest_internal.h"
#include "certkit/text7.h"

#include "basekit/heap.h"

#include <memory>

namespace certkit {
namespace {

const char kModule[] = "certlib/clvs";
#define HERE kModule, __LINE__

const char kPrefix[] = "clvs";

struct HeapFree {
    void operator()(uint8_t* p) const { Afree(p); }
};

// The bytes of a "clvs" text in a new block (none for no bytes); 1 reported when the text has
// another prefix.
int decode(const Reporter& rep, const char* text, std::unique_ptr<uint8_t, HeapFree>* bytes,
           std::size_t* n) {
    uint8_t* block = nullptr;
    if (int r = text7_decode(rep, HERE, text, kPrefix, 0, &block, n))
        return r;
    bytes->reset(block);
    return CL_OK;
}

int verify_text(CLCntx* ctx, const char* text, const void* data, int length) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (!ctx || !ctx->certificate || !text || length < 0 || (!data && length > 0))
        return rep.report(HERE, CL_ERR_GENERAL);
    std::unique_ptr<uint8_t, HeapFree> sig;
    std::size_t n = 0;
    if (int r = decode(rep, text, &sig, &n))
        return r;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(X509_get_pubkey(ctx->certificate),
                                                       EVP_PKEY_free);
    if (!key)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    return verify_maybe_reversed(rep, HERE, key.get(), sig.get(), n,
                                 [&](const uint8_t* s, std::size_t len) {
                                     EVP_MD_CTX* md = EVP_MD_CTX_new();
                                     int v = -1;
                                     if (md && EVP_VerifyInit_ex(md, EVP_md5(), nullptr) == 1 &&
                                         EVP_VerifyUpdate(md, data, std::size_t(length)) == 1)
                                         v = EVP_VerifyFinal(md, s, unsigned(len), key.get());
                                     EVP_MD_CTX_free(md);
                                     return v;
                                 });
}

int buf_to_text(CLCntx* ctx, const void* bytes, int count, char** text) {
    Reporter rep = Reporter::of(ctx);
    if (count < 0 || (!bytes && count > 0))
        return rep.report(HERE, CL_ERR_GENERAL);
    return give(rep, HERE,
                text7_encode(kPrefix, static_cast<const uint8_t*>(bytes), std::size_t(count)),
                text);
}

int text_to_buf(CLCntx* ctx, const char* text, char** out, int* length) {
    Reporter rep = Reporter::of(ctx);
    if (!text)
        return rep.report(HERE, CL_ERR_GENERAL);
    std::unique_ptr<uint8_t, HeapFree> bytes;
    std::size_t n = 0;
    if (int r = decode(rep, text, &bytes, &n))
        return r;
    if (n == 0) {
        if (length)
            *length = 0;
        return CL_OK;
    }
    return hand_out(rep, HERE, bytes.get(), n, out, length);
}

} // namespace
} // namespace certkit

using namespace certkit;

extern "C" {

int CLVerifySignData(CLCntx* ctx, const char* text, const void* data, int length) ZORVA_NOEXCEPT {
    return entry([&] { return verify_text(ctx, text, data, length); });
}

int CLSignDataBuf2Text(CLCntx* ctx, const void* bytes, int count, char** text) ZORVA_NOEXCEPT {
    if (text)
        *text = nullptr;
    return entry([&] { return buf_to_text(ctx, bytes, count, text); });
}

int CLSignDataText2Buf(CLCntx* ctx, const char* text, char** out, int* length) ZORVA_NOEXCEPT {
    if (out)
        *out = nullptr;
    return entry([&] { return text_to_buf(ctx, text, out, length); });
}

} // extern "C"
