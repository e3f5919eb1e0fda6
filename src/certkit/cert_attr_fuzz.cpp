// Fuzz target of the certificate and key readers and of the queries over what they read: the
// input is tried as a DER and a PEM certificate, then as a private and a public key.
#include "certkit/cert_attr.h"
#include "certkit/context.h"

#include "basekit/heap.h"

#include <cstdint>
#include <string>

namespace {

void quiet(void*, const char*, int, const char*, int) {}

// Every query of a loaded certificate; none may read outside what OpenSSL made of the input.
void query(CLCntx* ctx) {
    char* text = nullptr;
    int n = 0, f[6];
    CLCertSerialNumber(ctx, &text);
    Afree(text);
    CLCertDateNotBefore(ctx, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    CLCertDateNotAfter(ctx, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    for (const char* name : {static_cast<const char*>(nullptr), "O", "CN", "C"}) {
        CLCertSubjectName(ctx, name, &text);
        Afree(text);
        CLCertIssuerName(ctx, name, &text);
        Afree(text);
    }
    CLCertSHA1(ctx, &text, &n);
    Afree(text);
    CLGetCertificatePEM(ctx, &text);
    Afree(text);
    unsigned char* der = nullptr;
    CLGetCertificateDER(ctx, &der, &n);
    Afree(der);
    CLGetKeySize(ctx, &n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CLCntx* ctx = nullptr;
    if (CLAllocCntx(nullptr, quiet, &ctx) != 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    int count = size > 1 << 20 ? 1 << 20 : int(size);
    if (CLLoadCertificateDER(ctx, CL_CERT_REPORT_VALIDITY | CL_CERT_CHECK_KEY_PAIR, data, count) !=
        CL_ERR_DER_CERTIFICATE)
        query(ctx);
    if (CLLoadCertificatePEM(ctx, CL_CERT_REPORT_VALIDITY, text.c_str()) != CL_ERR_PEM_CERTIFICATE)
        query(ctx);
    CLLoadPrivateKeyPEM(ctx, text.c_str(), nullptr, 0);
    CLLoadPublicKeyDER(ctx, data, count);
    CLLoadPublicKeyPEM(ctx, text.c_str());
    CLGetKeySize(ctx, &count);
    CLFreeCntx(ctx);
    return 0;
}
