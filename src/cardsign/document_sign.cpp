// Document signing with a card: the signature itself, the confirmation dialog, the check of a
// certificate's chain of trust at a given moment, and the search of the user's stores by
// SHA-1 fingerprint.
#include "cardsign/card_data_internal.h"
#include "cardsign/document_sign_internal.h"

#include "basekit/heap.h"
#include "platform/message_box.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace cardsign {
namespace {

constexpr const char* kModule = "cardsign/document_sign";

// The chain's status bits with their names, in the order they are named.
struct StatusName {
    std::uint32_t bit;
    const char* name;
};
const StatusName kStatusNames[] = {
    {0x1, "is_not_time_valid"},
    {0x2, "is_not_time_nested"},
    {0x4, "is_revoked"},
    {0x8, "is_not_signature_valid"},
    {0x10, "is_not_valid_for_usage"},
    {0x20, "is_untrusted_root"},
    {0x40, "revocation_status_unknown"},
    {0x80, "is_cyclic"},
    {0x10000, "is_partial_chain"},
    {0x20000, "ctl_is_not_time_valid"},
    {0x40000, "ctl_is_not_signature_valid"},
    {0x80000, "ctl_is_not_valid_for_usage"},
};
constexpr std::uint32_t kIgnoredOffline = 0x1000000;
constexpr int kMostNames = 3;

// The certificate in a new memory store (NULL after a report, with nothing left open).
cs::PCCERT_CONTEXT in_memory_store(const Handler& h, const void* der, int der_length,
                                   cs::HCERTSTORE& store) {
    store = cs::cert_open_memory_store();
    cs::PCCERT_CONTEXT cert = nullptr;
    if (!store || !der || der_length <= 0 ||
        !cs::CertAddEncodedCertificateToStore(
            store, cs::kX509AsnEncoding, static_cast<const cs::BYTE*>(der),
            static_cast<cs::DWORD>(der_length), cs::kCertStoreAddAlways, &cert)) {
        failed_call(h, kModule, "CertAddEncodedCertificateToStore", __LINE__);
        cs::CertCloseStore(store, 0);
        store = nullptr;
        return nullptr;
    }
    return cert;
}

char* sign_with_card(SmartCardData* card, const char* location, const void* data, int length,
                     const char* digest, const char* pin, const Handler& h) {
    if (!card || !card->key_location || !location || !card->cert)
        return nullptr;
    if (std::strcmp(card->key_location, location) != 0)
        return nullptr;
    CLCntx* ctx = new_context(&h);
    if (!ctx)
        return nullptr;
    char* text = nullptr;
    int rc = card_sign(static_cast<cs::PCCERT_CONTEXT>(card->cert), ctx, data, length, &text, h,
                       digest, pin);
    CLFreeCntx(ctx);
    return rc == 0 ? text : nullptr;
}

int sign_ask(const Handler& h, const void* der, int der_length, const char* text, const char* title,
             const char* ok_caption, const char* cancel_caption, void* parent, int64_t* out) {
    if (out)
        *out = 0;
    if (!rich_edit_available()) {
        zplat::MessageBoxRequest box;
        box.text = "Unable to load the Rich Edit control!";
        box.caption = "RETest";
        box.type = MB_ICONWARNING;
        zplat::show_message_box(box);
        return 0;
    }
    if (bind(h) != 0)
        return 0;
    cs::HCERTSTORE store = nullptr;
    cs::PCCERT_CONTEXT cert = in_memory_store(h, der, der_length, store);
    if (!cert)
        return 0;
    int result = 0;
    CLCntx* ctx = new_context(&h);
    if (ctx && CLLoadCertificateDER(ctx, CL_CERT_REPORT_VALIDITY, der, der_length) == CL_OK) {
        HWND saved = parent_window();
        if (parent && zui_is_window(static_cast<HWND>(parent)))
            set_parent_window(static_cast<HWND>(parent));
        AskParams p{ctx, &h, false, title, text, ok_caption, cancel_caption};
        result = ask_dialog(p);
        set_parent_window(saved);
    }
    CLFreeCntx(ctx);
    cs::CertFreeCertificateContext(cert);
    cs::CertCloseStore(store, 0);
    return result;
}

void verify_certificate(const Handler& h, const void* der, int der_length, int year, int month,
                        int day, int hour, int minute, int second, char** out) {
    if (out)
        *out = nullptr;
    if (bind(h) != 0)
        return;
    cs::HCERTSTORE store = nullptr;
    cs::PCCERT_CONTEXT cert = in_memory_store(h, der, der_length, store);
    if (!cert)
        return;
    cs::SYSTEMTIME st{};
    st.wYear = static_cast<std::uint16_t>(year);
    st.wMonth = static_cast<std::uint16_t>(month);
    st.wDay = static_cast<std::uint16_t>(day);
    st.wHour = static_cast<std::uint16_t>(hour);
    st.wMinute = static_cast<std::uint16_t>(minute);
    st.wSecond = static_cast<std::uint16_t>(second);
    cs::FILETIME local{}, utc{};
    cs::PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!cs::SystemTimeToFileTime(&st, &local)) {
        failed_call(h, kModule, "SystemTimeToFileTime", __LINE__);
    } else if (!cs::LocalFileTimeToFileTime(&local, &utc)) {
        failed_call(h, kModule, "LocalFileTimeToFileTime", __LINE__);
    } else if (!cs::CertGetCertificateChain(nullptr, cert, &utc, nullptr, nullptr,
                                            cs::kCertChainRevocationCheckChain, nullptr, &chain)) {
        failed_call(h, kModule, "CertGetCertificateChain", __LINE__);
    } else {
        std::string text =
            chain_status_text(chain->TrustStatus.dwErrorStatus, chain->TrustStatus.dwInfoStatus);
        char* copy = static_cast<char*>(Amalloc(text.size() + 1));
        if (!copy) {
            out_of_memory(h, __LINE__);
        } else {
            std::memcpy(copy, text.c_str(), text.size() + 1);
            if (out)
                *out = copy;
            else
                Afree(copy);
        }
    }
    cs::CertFreeCertificateChain(chain);
    cs::CertFreeCertificateContext(cert);
    cs::CertCloseStore(store, 0);
}

struct Search {
    const Handler* h;
    const cs::BYTE* sha1;
    cs::DWORD length;
    unsigned char* der = nullptr;
    int der_length = 0;
    bool found = false;
};

cs::BOOL search_store(const cs::WCHAR* name, cs::DWORD, void* arg) {
    auto* s = static_cast<Search*>(arg);
    cs::HCERTSTORE store = cs::CertOpenSystemStoreW(0, name);
    if (!store) {
        failed_call(*s->h, kModule, "CertOpenSystemStoreW", __LINE__);
        return 1;
    }
    cs::PCCERT_CONTEXT c = cs::find_certificate_by_sha1(store, s->sha1, s->length, nullptr);
    if (c) {
        s->found = true;
        s->der = static_cast<unsigned char*>(Amalloc(c->cbCertEncoded));
        if (!s->der) {
            out_of_memory(*s->h, __LINE__);
        } else {
            std::memcpy(s->der, c->pbCertEncoded, c->cbCertEncoded);
            s->der_length = static_cast<int>(c->cbCertEncoded);
        }
        cs::CertFreeCertificateContext(c);
    }
    cs::CertCloseStore(store, 0);
    return s->found ? 0 : 1;
}

int find_with_sha1(const Handler& h, unsigned char** der, int* der_length, const void* sha1,
                   int sha1_length) {
    if (der)
        *der = nullptr;
    if (der_length)
        *der_length = 0;
    if (bind(h) != 0)
        return -1;
    // Only a whole SHA-1 value names a certificate.
    if (!sha1 || sha1_length != 20)
        return 0;
    Search s{&h, static_cast<const cs::BYTE*>(sha1), static_cast<cs::DWORD>(sha1_length)};
    cs::CertEnumSystemStore(cs::kCertSystemStoreCurrentUser, nullptr, &s, &search_store);
    if (!s.der)
        return 0;
    if (der)
        *der = s.der;
    else
        Afree(s.der);
    if (der_length)
        *der_length = s.der_length;
    return s.der_length;
}

} // namespace

std::string chain_status_text(std::uint32_t error, std::uint32_t info) {
    if (error == 0)
        return info == 0x8 ? "is_self_signed" : "no_error";
    std::string text;
    int named = 0;
    std::uint32_t left = error & ~kIgnoredOffline;
    for (const auto& s : kStatusNames) {
        if (!(left & s.bit))
            continue;
        left &= ~s.bit;
        if (named++ < kMostNames) {
            if (!text.empty())
                text += ',';
            text += s.name;
        }
    }
    if (left) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", error);
        return hex;
    }
    return text;
}

} // namespace cardsign

using cardsign::Handler;

extern "C" ZORVA_API char* WCSignWithSmartCard(SmartCardData* card, const char* key_location,
                                               const void* data, int length, const char* digest,
                                               const char* pin, CardErrorFunc func,
                                               void* user) noexcept {
    try {
        return cardsign::sign_with_card(card, key_location, data, length, digest, pin,
                                        Handler{func, user});
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" ZORVA_API int WCSignAsk(CardErrorFunc func, void* user, const void* der, int der_length,
                                   const char* text, const char* title, const char* ok_caption,
                                   const char* cancel_caption, void* parent,
                                   int64_t* out) noexcept {
    try {
        return cardsign::sign_ask(Handler{func, user}, der, der_length, text, title, ok_caption,
                                  cancel_caption, parent, out);
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

extern "C" ZORVA_API void WCVerifyCertificate(CardErrorFunc func, void* user, const void* der,
                                              int der_length, int year, int month, int day,
                                              int hour, int minute, int second,
                                              char** out) noexcept {
    try {
        cardsign::verify_certificate(Handler{func, user}, der, der_length, year, month, day, hour,
                                     minute, second, out);
    } catch (...) {
        errno = ENOMEM;
    }
}

extern "C" ZORVA_API int WCFindCertificateWithSHA1(CardErrorFunc func, void* user,
                                                   unsigned char** der, int* der_length,
                                                   const void* sha1, int sha1_length) noexcept {
    try {
        return cardsign::find_with_sha1(Handler{func, user}, der, der_length, sha1, sha1_length);
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}
