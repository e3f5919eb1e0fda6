// The store folders' reader takes whatever files the user's folders hold: PEM with any mix of
// certificates and CRLs, or DER of either.  Every certificate it keeps must answer its calls.
#include "platform/cards/card_service.h"
#include "testing/fuzz_env.h"

#include <filesystem>

namespace cs = zplat::cards;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = [] {
        std::error_code ec;
        std::filesystem::create_directories(zf::scratch_dir() + "/zorva/certstore/FUZZ", ec);
        return !ec;
    }();
    ZF_CHECK(made);
    ZF_CHECK(!zf::write_scratch("zorva/certstore/FUZZ/input", data, size).empty());
    cs::HCERTSTORE store = cs::CertOpenSystemStoreW(0, u"FUZZ");
    ZF_CHECK(store != nullptr);
    for (cs::PCCERT_CONTEXT c = nullptr; (c = cs::CertEnumCertificatesInStore(store, c));) {
        ZF_CHECK(c->cbCertEncoded > 0 && c->pbCertEncoded != nullptr);
        cs::CertVerifyTimeValidity(nullptr, c->pCertInfo);
        cs::DWORD n = 0;
        ZF_CHECK(
            !cs::CertGetCertificateContextProperty(c, cs::kCertKeyProvInfoPropId, nullptr, &n));
    }
    cs::CertCloseStore(store, 0);
    return 0;
}
