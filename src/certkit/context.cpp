// Contexts, the loading and export of keys and certificates, the key-pair and validity checks
// and the calendar fields of certificate times.
#include "certkit/certkit_internal.h"

#include "basekit/heap.h"
#include "basekit/str_alloc.h"
#include "phrasebook/zorva_param.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace certkit {
namespace {

const char kModule[] = "certlib/clcntx";
#define HERE kModule, __LINE__

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Pass phrases always go to OpenSSL as text, so that it never asks on a terminal.
void* pass_phrase(const char* pass) { return const_cast<char*>(pass ? pass : ""); }

// 0 when the context's private key belongs to the certificate, 5 when it does not; 12 and 1
// are reported here.
int check_key_pair(const Reporter& rep, CLCntx* ctx) {
    if (!ctx->private_key)
        return rep.report_acr(HERE, CL_ERR_NO_PRIVATE_KEY, "TA_TXT_NO_PRIVATE_KEY");
    std::unique_ptr<EVP_PKEY, PkeyFree> cert_key(X509_get_pubkey(ctx->certificate));
    if (!cert_key)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    if (EVP_PKEY_get_size(cert_key.get()) != EVP_PKEY_get_size(ctx->private_key))
        return CL_ERR_KEY_MISMATCH;
    // The keys fit when a signature of the private key verifies with the certificate's.
    static const unsigned char probe[] = {'x'};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md)
        return rep.no_memory(HERE);
    int size = EVP_PKEY_get_size(ctx->private_key);
    std::unique_ptr<unsigned char[]> sig(new (std::nothrow) unsigned char[size > 0 ? size : 1]);
    if (!sig)
        return rep.no_memory(HERE);
    unsigned int sig_len = 0;
    if (EVP_SignInit_ex(md.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_SignUpdate(md.get(), probe, sizeof probe) != 1 ||
        EVP_SignFinal(md.get(), sig.get(), &sig_len, ctx->private_key) != 1)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    if (EVP_VerifyInit_ex(md.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_VerifyUpdate(md.get(), probe, sizeof probe) != 1)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    int v = EVP_VerifyFinal(md.get(), sig.get(), sig_len, cert_key.get());
    if (v == 1)
        return CL_OK;
    if (v == 0)
        return CL_ERR_KEY_MISMATCH;
    return rep.report_openssl(HERE, CL_ERR_GENERAL);
}

// Reports a time outside the validity period with its date.
int report_validity(const Reporter& rep, const char* acr, const ASN1_TIME* when) {
    TimeFields f{};
    if (decompose_time(rep, when, &f) != CL_OK)
        return CL_ERR_NOT_VALID;
    char year[16], month[16], day[16];
    std::snprintf(year, sizeof year, "%04d", f.year);
    std::snprintf(month, sizeof month, "%02d", f.month);
    std::snprintf(day, sizeof day, "%02d", f.day);
    char* text = AllocZorvaParamTextEx(acr, 1, year, month, day);
    if (!text)
        return rep.no_memory(HERE, CL_ERR_NOT_VALID);
    rep.report(HERE, CL_ERR_NOT_VALID, text);
    Afree(text);
    return CL_ERR_NOT_VALID;
}

// The checks after a certificate load.
int check_loaded_certificate(const Reporter& rep, CLCntx* ctx, int flags) {
    if ((flags & CL_CERT_CHECK_KEY_PAIR) && check_key_pair(rep, ctx) == CL_ERR_KEY_MISMATCH)
        rep.report_acr(HERE, CL_ERR_KEY_MISMATCH, "EVALHOST_749");
    const ASN1_TIME* not_before = X509_get0_notBefore(ctx->certificate);
    const ASN1_TIME* not_after = X509_get0_notAfter(ctx->certificate);
    if (!not_before || !not_after)
        return rep.report(HERE, CL_ERR_GENERAL);
    const bool tell = flags & CL_CERT_REPORT_VALIDITY;
    int c = X509_cmp_current_time(not_before);
    if (c == 0)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    if (c > 0)
        return tell ? report_validity(rep, "TA_TXT_CERTIFICATE_NOT_VALID_BEFORE", not_before)
                    : CL_ERR_NOT_VALID;
    c = X509_cmp_current_time(not_after);
    if (c == 0)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    if (c < 0)
        return tell ? report_validity(rep, "TA_TXT_CERTIFICATE_NOT_VALID_AFTER", not_after)
                    : CL_ERR_NOT_VALID;
    return CL_OK;
}

// The key size of the context, or 0 when it holds no key.
int key_size(const CLCntx* ctx) {
    if (ctx->private_key)
        return EVP_PKEY_get_size(ctx->private_key);
    if (ctx->public_key)
        return EVP_PKEY_get_size(ctx->public_key);
    if (!ctx->certificate)
        return 0;
    EVP_PKEY* k = X509_get_pubkey(ctx->certificate);
    int n = k ? EVP_PKEY_get_size(k) : 0;
    EVP_PKEY_free(k);
    return n;
}

} // namespace

int decompose_time(const Reporter& rep, const ASN1_TIME* time, TimeFields* out) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return CL_OK;
}

} // namespace certkit

using namespace certkit;

extern "C" {

int CLAllocCntx(void* user, CLErrorCallback callback, CLCntx** out) ZORVA_NOEXCEPT {
    return entry([&] {
        if (out)
            *out = nullptr;
        Reporter rep{callback, user, true};
        if (!start_library())
            return rep.report(HERE, CL_ERR_GENERAL);
        auto* ctx = static_cast<CLCntx*>(Amalloc(sizeof(CLCntx)));
        if (!ctx)
            return rep.no_memory(HERE, CL_ERR_ALLOC);
        *ctx = CLCntx{callback, user, nullptr, nullptr, nullptr, 0, {}};
        if (out)
            *out = ctx;
        else
            CLFreeCntx(ctx);
        return CL_OK;
    });
}

void CLFreeCntx(CLCntx* ctx) ZORVA_NOEXCEPT {
    if (!ctx)
        return;
    drop_private_key(ctx);
    drop_public_key(ctx);
    drop_certificate(ctx);
    OPENSSL_cleanse(ctx->session_key, sizeof ctx->session_key);
    Afree(ctx);
}

int CLClearPKeyAndCert(CLCntx* ctx) ZORVA_NOEXCEPT {
    return entry([&] {
        if (!ctx)
            return Reporter{}.report(HERE, CL_ERR_GENERAL);
        drop_private_key(ctx);
        drop_public_key(ctx);
        drop_certificate(ctx);
        return CL_OK;
    });
}

int CLGetKeySize(CLCntx* ctx, int* size) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        Reporter rep = Reporter::of(ctx);
        int n = ctx ? key_size(ctx) : 0;
        if (n <= 0)
            return rep.report(HERE, CL_ERR_GENERAL);
        if (size)
            *size = n;
        return CL_OK;
    });
}

int CLLoadPrivateKeyPEM(CLCntx* ctx, const char* pem, const char* pass, int flags) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        Reporter rep = Reporter::of(ctx);
        if (!ctx || !pem)
            return rep.report(HERE, CL_ERR_GENERAL);
        char* copy = StrAlloc(pem);
        if (!copy)
            return rep.no_memory(HERE, CL_ERR_ALLOC);
        drop_private_key(ctx);
        drop_public_key(ctx);
        drop_certificate(ctx);
        std::size_t len = std::strlen(copy);
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(copy, static_cast<int>(len)));
        EVP_PKEY* key =
            bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, pass_phrase(pass)) : nullptr;
        bio.reset();
        // The text may hold the key unencrypted.
        OPENSSL_cleanse(copy, len);
        Afree(copy);
        if (!key)
            return rep.report_openssl(HERE, CL_ERR_PEM_PRIVATE_KEY);
        if ((flags & CL_KEY_REQUIRE_RSA) && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
            EVP_PKEY_free(key);
            return rep.report_acr(HERE, CL_ERR_KEY_TYPE, "EVALHOST_762");
        }
        if (EVP_PKEY_get_size(key) > kMaxKeyBytes) {
            EVP_PKEY_free(key);
            return rep.report_acr(HERE, CL_ERR_KEY_TOO_LARGE, "EVALHOST_761");
        }
        ctx->private_key = key;
        return CL_OK;
    });
}

int CLLoadPublicKeyDER(CLCntx* ctx, const void* der, int count) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        Reporter rep = Reporter::of(ctx);
        if (!ctx || !der || count <= 0)
            return rep.report(HERE, CL_ERR_GENERAL);
        drop_public_key(ctx);
        drop_certificate(ctx);
        std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[count]);
        if (!copy)
            return rep.no_memory(HERE, CL_ERR_ALLOC);
        std::memcpy(copy.get(), der, count);
        const unsigned char* p = copy.get();
        ctx->public_key = d2i_PUBKEY(nullptr, &p, count);
        if (!ctx->public_key)
            return rep.report_openssl(HERE, CL_ERR_KEY_TYPE);
        return CL_OK;
    });
}

int CLLoadPublicKeyPEM(CLCntx* ctx, const char* pem) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        Reporter rep = Reporter::of(ctx);
        if (!ctx || !pem)
            return rep.report(HERE, CL_ERR_GENERAL);
        drop_public_key(ctx);
        drop_certificate(ctx);
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem, -1));
        if (bio)
            ctx->public_key =
                PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, pass_phrase(nullptr));
        if (!ctx->public_key)
            return rep.report_openssl(HERE, CL_ERR_KEY_TYPE);
        return CL_OK;
    });
}

int CLLoadCertificatePEM(CLCntx* ctx, int flags, const char* pem) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        Reporter rep = Reporter::of(ctx);
        if (!ctx || !pem)
            return rep.report(HERE, CL_ERR_GENERAL);
        drop_certificate(ctx);
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem, -1));
        if (bio)
            ctx->certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, pass_phrase(nullptr));
        if (!ctx->certificate)
            return rep.report_openssl(HERE, CL_ERR_PEM_CERTIFICATE);
        return check_loaded_certificate(rep, ctx, flags);
    });
}

int CLLoadCertificateDER(CLCntx* ctx, int flags, const void* der, int count) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        Reporter rep = Reporter::of(ctx);
        if (!ctx || !der || count <= 0)
            return rep.report(HERE, CL_ERR_GENERAL);
        drop_certificate(ctx);
        const auto* p = static_cast<const unsigned char*>(der);
        ctx->certificate = d2i_X509(nullptr, &p, count);
        if (!ctx->certificate)
            return rep.report_openssl(HERE, CL_ERR_DER_CERTIFICATE);
        return check_loaded_certificate(rep, ctx, flags);
    });
}

int CLGetCertificatePEM(CLCntx* ctx, char** pem) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        if (pem)
            *pem = nullptr;
        Reporter rep = Reporter::of(ctx);
        if (!ctx)
            return rep.report(HERE, CL_ERR_GENERAL);
        if (!ctx->certificate)
            return rep.report_acr(HERE, CL_ERR_NO_CERTIFICATE, "TA_TXT_NO_CERTIFICATE");
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        if (!bio || PEM_write_bio_X509(bio.get(), ctx->certificate) != 1)
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio.get(), &data);
        return give(rep, HERE, heap_copy(data, n > 0 ? std::size_t(n) : 0), pem);
    });
}

int CLGetCertificateDER(CLCntx* ctx, unsigned char** der, int* count) ZORVA_NOEXCEPT {
    return entry([&] {
        OpenSslCall call;
        if (der)
            *der = nullptr;
        Reporter rep = Reporter::of(ctx);
        if (!ctx)
            return rep.report(HERE, CL_ERR_GENERAL);
        if (!ctx->certificate)
            return rep.report_acr(HERE, CL_ERR_NO_CERTIFICATE, "TA_TXT_NO_CERTIFICATE");
        int n = i2d_X509(ctx->certificate, nullptr);
        if (n <= 0)
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        auto* buf = static_cast<unsigned char*>(Amalloc(n));
        if (!buf)
            return rep.no_memory(HERE);
        unsigned char* p = buf;
        if (i2d_X509(ctx->certificate, &p) != n) {
            Afree(buf);
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        }
        if (count)
            *count = n;
        if (der)
            *der = buf;
        else
            Afree(buf);
        return CL_OK;
    });
}

} // extern "C"
