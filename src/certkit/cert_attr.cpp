// What a loaded certificate says: serial number, validity, names and fingerprint.
#include "certkit/cert_attr.h"

#include "certkit/certkit_internal.h"

#include "basekit/heap.h"

#include <openssl/bio.h>
#include <openssl/objects.h>

#include <memory>

namespace certkit {
namespace {

const char kModule[] = "certlib/clattr";
#define HERE kModule, __LINE__

// The flags of the whole-name forms: one attribute a line, long names, " = ", control
// characters and bytes from 0x80 up escaped; the issuer's also align the values.
constexpr unsigned long kSubjectFlags = 0xA40006;
constexpr unsigned long kIssuerFlags = 0x2A40006;
// A single value converted to UTF-8 and not escaped.
constexpr unsigned long kValueFlags = ASN1_STRFLGS_UTF8_CONVERT;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// 0 when the context has a certificate, else 11 reported (1 for no context).
int need_certificate(const Reporter& rep, const CLCntx* ctx) {
    if (!ctx)
        return rep.report(HERE, CL_ERR_GENERAL);
    if (!ctx->certificate)
        return rep.report_acr(HERE, CL_ERR_NO_CERTIFICATE, "TA_TXT_NO_CERTIFICATE");
    return CL_OK;
}

// Hands a made text to the caller, or frees it when there is no output.
int give_text(const Reporter& rep, const void* data, std::size_t n, char** text) {
    return give(rep, HERE, heap_copy(data, n), text);
}

// What was printed into a memory stream, as a text.
int give_printed(const Reporter& rep, BIO* bio, char** text) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return give_text(rep, data, n > 0 ? std::size_t(n) : 0, text);
}

int serial_number(CLCntx* ctx, char** text) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (int r = need_certificate(rep, ctx))
        return r;
    if (!text)
        return CL_OK;
    const ASN1_INTEGER* serial = X509_get0_serialNumber(ctx->certificate);
    unsigned char* der = nullptr;
    int der_len = serial ? i2d_ASN1_INTEGER(serial, &der) : -1;
    if (der_len <= 0)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(
        der, [](unsigned char* p) { OPENSSL_free(p); });
    // The content bytes: the DER less its tag and length, two's complement, most significant
    // byte first.
    std::size_t at = 2;
    if (der_len >= 2 && (der[1] & 0x80))
        at += der[1] & 0x7F;
    if (std::size_t(der_len) <= at)
        return rep.report(HERE, CL_ERR_GENERAL);
    std::size_t n = std::size_t(der_len) - at;
    const unsigned char* content = der + at;
    while (n > 1 && content[0] == 0) {
        ++content;
        --n;
    }
    auto* out = static_cast<char*>(Amalloc(2 * n + 1));
    if (!out)
        return rep.no_memory(HERE);
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[content[i] >> 4];
        out[2 * i + 1] = digits[content[i] & 15];
    }
    out[2 * n] = '\0';
    *text = out;
    return CL_OK;
}

int validity_date(CLCntx* ctx, bool end, int* year, int* month, int* day, int* hour, int* minute,
                  int* second) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (int r = need_certificate(rep, ctx))
        return r;
    const ASN1_TIME* t =
        end ? X509_get0_notAfter(ctx->certificate) : X509_get0_notBefore(ctx->certificate);
    TimeFields f{};
    if (int r = decompose_time(rep, t, &f))
        return r;
    int* outs[] = {year, month, day, hour, minute, second};
    int values[] = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    for (int i = 0; i < 6; ++i)
        if (outs[i])
            *outs[i] = values[i];
    return CL_OK;
}

// The object number of an attribute name; 13 reported for one OpenSSL does not know.
int attribute_nid(const Reporter& rep, const char* attribute, int* nid) {
    *nid = OBJ_txt2nid(attribute);
    if (*nid == NID_undef)
        return rep.report_acr(HERE, CL_ERR_UNKNOWN_ATTRIBUTE, "TA_TXT_UNDEF_CERT_ATTR");
    return CL_OK;
}

int name_text(CLCntx* ctx, bool issuer, const char* attribute, char** text) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (int r = need_certificate(rep, ctx))
        return r;
    const X509_NAME* name =
        issuer ? X509_get_issuer_name(ctx->certificate) : X509_get_subject_name(ctx->certificate);
    if (!name)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);

    if (!attribute || !*attribute) {
        if (X509_NAME_print_ex(bio.get(), name, 0, issuer ? kIssuerFlags : kSubjectFlags) < 0)
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        if (issuer && BIO_pending(bio.get()) == 0)
            return rep.report(HERE, CL_ERR_GENERAL);
        return give_printed(rep, bio.get(), text);
    }

    int nid = 0;
    if (int r = attribute_nid(rep, attribute, &nid))
        return r;
    if (issuer) {
        // The stored bytes as they are.
        int n = X509_NAME_get_text_by_NID(name, nid, nullptr, 0);
        if (n < 0)
            return give_text(rep, "", 0, text);
        if (n == 0)
            return rep.report(HERE, CL_ERR_GENERAL);
        std::unique_ptr<char[]> value(new char[std::size_t(n) + 1]);
        if (X509_NAME_get_text_by_NID(name, nid, value.get(), n + 1) != n)
            return rep.report_openssl(HERE, CL_ERR_GENERAL);
        return give_text(rep, value.get(), std::size_t(n), text);
    }
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return give_text(rep, "", 0, text);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    if (!value || ASN1_STRING_print_ex(bio.get(), value, kValueFlags) < 0)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    return give_printed(rep, bio.get(), text);
}

int fingerprint(CLCntx* ctx, char** out, int* length) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (int r = need_certificate(rep, ctx))
        return r;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (X509_digest(ctx->certificate, EVP_sha1(), md, &n) != 1)
        return rep.report_openssl(HERE, CL_ERR_GENERAL);
    return hand_out(rep, HERE, md, n, out, length);
}

} // namespace
} // namespace certkit

using namespace certkit;

extern "C" {

int CLCertSerialNumber(CLCntx* ctx, char** text) ZORVA_NOEXCEPT {
    if (text)
        *text = nullptr;
    return entry([&] { return serial_number(ctx, text); });
}

int CLCertDateNotBefore(CLCntx* ctx, int* year, int* month, int* day, int* hour, int* minute,
                        int* second) ZORVA_NOEXCEPT {
    return entry([&] { return validity_date(ctx, false, year, month, day, hour, minute, second); });
}

int CLCertDateNotAfter(CLCntx* ctx, int* year, int* month, int* day, int* hour, int* minute,
                       int* second) ZORVA_NOEXCEPT {
    return entry([&] { return validity_date(ctx, true, year, month, day, hour, minute, second); });
}

int CLCertSubjectName(CLCntx* ctx, const char* attribute, char** text) ZORVA_NOEXCEPT {
    if (text)
        *text = nullptr;
    return entry([&] { return name_text(ctx, false, attribute, text); });
}

int CLCertIssuerName(CLCntx* ctx, const char* attribute, char** text) ZORVA_NOEXCEPT {
    if (text)
        *text = nullptr;
    return entry([&] { return name_text(ctx, true, attribute, text); });
}

int CLCertCommonName(CLCntx* ctx, char** text) ZORVA_NOEXCEPT {
    if (text)
        *text = nullptr;
    return entry([&] { return name_text(ctx, false, "CN", text); });
}

int CLCertSHA1(CLCntx* ctx, char** out, int* length) ZORVA_NOEXCEPT {
    if (out)
        *out = nullptr;
    return entry([&] { return fingerprint(ctx, out, length); });
}

} // extern "C"
