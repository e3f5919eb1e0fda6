// The card data record: the user picks a card and one of its certificates, the card signs the
// caller's challenge, and the record carries the certificate, its key location and attributes.
#include "cardsign/card_data_internal.h"

#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "certkit/cert_attr.h"
#include "certkit/signature_text.h"
#include "platform/last_error.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace cardsign {
namespace {

constexpr const char* kModule = "cardsign/card_data";

std::u16string u16(const cs::WCHAR* w) {
    std::u16string s;
    for (; w && *w; ++w)
        s += *w;
    return s;
}

std::string utf8(const std::u16string& s) {
    std::string out;
    int n = UTF16_To_UTF8(nullptr, reinterpret_cast<const uint16_t*>(s.data()),
                          static_cast<int>(s.size()));
    if (n <= 0)
        return out;
    out.resize(static_cast<std::size_t>(n));
    UTF16_To_UTF8(out.data(), reinterpret_cast<const uint16_t*>(s.data()),
                  static_cast<int>(s.size()));
    return out;
}

bool get_text_param(cs::HCRYPTPROV prov, cs::DWORD param, std::string& out) {
    cs::DWORD n = 0;
    if (!cs::CryptGetProvParam(prov, param, nullptr, &n, 0))
        return false;
    std::vector<cs::BYTE> buf(n + 1);
    if (!cs::CryptGetProvParam(prov, param, buf.data(), &n, 0))
        return false;
    out.assign(reinterpret_cast<char*>(buf.data()));
    return true;
}

bool valid_now(cs::PCCERT_CONTEXT c) {
    return cs::CertVerifyTimeValidity(nullptr, c->pCertInfo) == 0;
}

// Everything _GetSmartCardData holds, let go on every way out.
struct CardRun {
    Handler h;
    HWND saved_parent;
    SmartCardData* rec = nullptr;
    cs::SCARDCONTEXT sc = 0;
    cs::HCERTSTORE store = nullptr;
    cs::HCRYPTPROV default_prov = 0;
    CLCntx* ctx = nullptr;
    ~CardRun() {
        if (rec)
            FreeSmartCardData(rec);
        CLFreeCntx(ctx);
        if (default_prov)
            cs::CryptReleaseContext(default_prov, 0);
        if (store)
            cs::CertCloseStore(store, 0);
        if (sc)
            bound().release(sc);
        set_parent_window(saved_parent);
    }
};

// The card's certificates through its key containers, each with its key context.
bool containers_store(CardRun& r, const std::u16string& provider) {
    if (!cs::CryptAcquireContextW(&r.default_prov, nullptr, provider.c_str(), cs::kProvRsaFull,
                                  0)) {
        r.default_prov = 0;
        if (zplat::last_error() == cs::kNteKeysetNotDef)
            report(r.h, "", "DIAL_10_916");
        else
            crypt_failed(r.h, "CryptAcquireContextW", __LINE__);
        return false;
    }
    r.store = cs::cert_open_memory_store();
    if (!r.store) {
        out_of_memory(r.h, __LINE__);
        return false;
    }
    cs::DWORD flag = cs::kCryptFirst;
    for (;;) {
        std::string name;
        cs::DWORD n = 0;
        if (!cs::CryptGetProvParam(r.default_prov, cs::kPpEnumContainers, nullptr, &n, flag)) {
            if (zplat::last_error() == cs::kErrorNoMoreItems)
                break;
            failed_call(r.h, kModule, "CryptGetProvParam", __LINE__);
            return false;
        }
        std::vector<cs::BYTE> buf(n + 1);
        if (!cs::CryptGetProvParam(r.default_prov, cs::kPpEnumContainers, buf.data(), &n, flag)) {
            failed_call(r.h, kModule, "CryptGetProvParam", __LINE__);
            return false;
        }
        flag = 0;
        name.assign(reinterpret_cast<char*>(buf.data()));
        std::u16string wname = u16_of_utf8(name);
        cs::HCRYPTPROV prov = 0;
        if (!cs::CryptAcquireContextW(&prov, wname.c_str(), provider.c_str(), cs::kProvRsaFull,
                                      0)) {
            crypt_failed(r.h, "CryptAcquireContextW", __LINE__);
            return false;
        }
        cs::HCRYPTKEY key = 0;
        cs::DWORD kind = cs::kAtSignature;
        if (!cs::CryptGetUserKey(prov, kind, &key)) {
            kind = cs::kAtKeyExchange;
            if (!cs::CryptGetUserKey(prov, kind, &key)) {
                cs::CryptReleaseContext(prov, 0);
                continue;
            }
        }
        cs::DWORD len = 0;
        std::vector<cs::BYTE> der;
        bool have = cs::CryptGetKeyParam(key, cs::kKpCertificate, nullptr, &len, 0);
        if (have) {
            der.resize(len);
            have = cs::CryptGetKeyParam(key, cs::kKpCertificate, der.data(), &len, 0);
        }
        cs::CryptDestroyKey(key);
        if (!have) {
            cs::DWORD e = zplat::last_error();
            cs::CryptReleaseContext(prov, 0);
            if (e == cs::kNteBadUid || e == cs::kScardENoSuchCertificate)
                continue;
            zplat::set_last_error(e);
            failed_call(r.h, kModule, "CryptGetKeyParam", __LINE__);
            return false;
        }
        cs::PCCERT_CONTEXT added = nullptr;
        if (!cs::CertAddEncodedCertificateToStore(r.store, cs::kX509AsnEncoding, der.data(), len,
                                                  cs::kCertStoreAddAlways, &added)) {
            cs::CryptReleaseContext(prov, 0);
            failed_call(r.h, kModule, "CertAddEncodedCertificateToStore", __LINE__);
            return false;
        }
        cs::CERT_KEY_CONTEXT kc{sizeof(cs::CERT_KEY_CONTEXT), prov, kind};
        // From here the provider belongs to the certificate.
        cs::CertSetCertificateContextProperty(added, cs::kCertKeyContextPropId, 0, &kc);
        cs::CertFreeCertificateContext(added);
    }
    return true;
}

// The certificates of "MY" whose key is on the card.
bool my_store(CardRun& r, const std::u16string& provider) {
    r.store = cs::cert_open_memory_store();
    if (!r.store) {
        out_of_memory(r.h, __LINE__);
        return false;
    }
    cs::HCERTSTORE my = cs::CertOpenSystemStoreW(0, u"MY");
    if (!my) {
        failed_call(r.h, kModule, "CertOpenSystemStoreW", __LINE__);
        return false;
    }
    cs::PCCERT_CONTEXT c = nullptr;
    bool ok = true;
    while (ok && (c = cs::CertEnumCertificatesInStore(my, c)) != nullptr) {
        cs::DWORD n = 0;
        if (!cs::CertGetCertificateContextProperty(c, cs::kCertKeyProvInfoPropId, nullptr, &n))
            continue;
        std::vector<unsigned char> buf(n);
        if (!cs::CertGetCertificateContextProperty(c, cs::kCertKeyProvInfoPropId, buf.data(), &n))
            continue;
        auto* info = reinterpret_cast<cs::CRYPT_KEY_PROV_INFO*>(buf.data());
        if (u16(info->pwszProvName) != provider)
            continue;
        cs::PCCERT_CONTEXT copy = nullptr;
        if (!cs::CertAddCertificateContextToStore(r.store, c, cs::kCertStoreAddAlways, &copy)) {
            failed_call(r.h, kModule, "CertAddCertificateContextToStore", __LINE__);
            ok = false;
            break;
        }
        cs::CertSetCertificateContextProperty(copy, cs::kCertKeyProvInfoPropId, 0, info);
        cs::CertFreeCertificateContext(copy);
    }
    if (c)
        cs::CertFreeCertificateContext(c);
    cs::CertCloseStore(my, 0);
    return ok;
}

// The certificate chosen, with a reference of its own; NULL for none (reported or cancelled).
cs::PCCERT_CONTEXT choose(CardRun& r, const char* title) {
    int valid = 0;
    cs::PCCERT_CONTEXT only = nullptr;
    bool any = false;
    for (cs::PCCERT_CONTEXT c = nullptr; (c = cs::CertEnumCertificatesInStore(r.store, c));) {
        any = true;
        if (valid_now(c)) {
            ++valid;
            if (!only)
                only = cs::CertDuplicateCertificateContext(c);
        }
    }
    if (!any) {
        report(r.h, "", "DIAL_10_916");
        return nullptr;
    }
    if (valid == 1)
        return only;
    if (only)
        cs::CertFreeCertificateContext(only);
    std::string chosen_fp;
    int number = choose_certificate_dialog(r.h, r.store, title);
    if (number < 1)
        return nullptr;
    // Found again by its fingerprint among the valid ones.
    int i = 0;
    std::string want;
    for (cs::PCCERT_CONTEXT c = nullptr; (c = cs::CertEnumCertificatesInStore(r.store, c));) {
        if (++i == number) {
            want = fingerprint(c);
            cs::CertFreeCertificateContext(c);
            break;
        }
    }
    for (cs::PCCERT_CONTEXT c = nullptr; (c = cs::CertEnumCertificatesInStore(r.store, c));)
        if (valid_now(c) && !want.empty() && fingerprint(c) == want)
            return c;
    return nullptr;
}

char* heap_copy(const std::string& s) {
    char* p = static_cast<char*>(Amalloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

SmartCardData* get_card_data(void* parent, const void* data, int length, const char* title,
                             CardErrorFunc func, void* user, int flags) {
    CardRun r{{func, user}, parent_window()};
    set_parent_window(static_cast<HWND>(parent));
    r.rec = static_cast<SmartCardData*>(Acalloc(1, sizeof(SmartCardData)));
    if (!r.rec) {
        out_of_memory(r.h, __LINE__);
        return nullptr;
    }
    if (bind(r.h) != 0)
        return nullptr;
    cs::LONG st = bound().establish(cs::kScardScopeUser, nullptr, nullptr, &r.sc);
    if (st != 0) {
        r.sc = 0;
        scard_status(r.h, kModule, "SCardEstablishContext", static_cast<uint32_t>(st), __LINE__);
        return nullptr;
    }
    std::vector<uint16_t> wtitle;
    if (title) {
        wtitle.resize(static_cast<std::size_t>(CP1250_To_UTF16(nullptr, title)) + 1);
        CP1250_To_UTF16(wtitle.data(), title);
    }
    cs::DWORD rlen = 0;
    st = bound().list_readers(r.sc, nullptr, nullptr, &rlen);
    std::vector<char> readers(rlen + 1);
    if (st == 0)
        st = bound().list_readers(r.sc, nullptr, readers.data(), &rlen);
    if (st != 0) {
        scard_status(r.h, kModule, "SCardListReadersA", static_cast<uint32_t>(st), __LINE__);
        return nullptr;
    }
    int reader_count = 0;
    for (const char* p = readers.data(); *p; p += std::strlen(p) + 1)
        ++reader_count;
    WCHAR reader[256] = {0};
    WCHAR card[256] = {0};
    OpenCardName ocn{};
    ocn.context = r.sc;
    ocn.owner = zui_is_window(parent_window()) ? parent_window() : nullptr;
    ocn.flags = reader_count <= 1 ? kScDlgMinimalUi : kScDlgForceUi;
    ocn.title = title ? reinterpret_cast<const WCHAR*>(wtitle.data()) : nullptr;
    ocn.reader = reader;
    ocn.reader_size = 256;
    ocn.card = card;
    ocn.card_size = 256;
    st = bound().select_card(&ocn);
    if (static_cast<uint32_t>(st) == cs::kScardWCancelledByUser)
        return nullptr;
    if (st != 0) {
        scard_status(r.h, kModule, "SCardUIDlgSelectCardW", static_cast<uint32_t>(st), __LINE__);
        return nullptr;
    }
    if (ocn.card_handle)
        bound().disconnect(ocn.card_handle, cs::kScardLeaveCard);
    cs::DWORD plen = 0;
    st = bound().get_provider_name(r.sc, reinterpret_cast<const cs::WCHAR*>(card),
                                   cs::kScardProviderCsp, nullptr, &plen);
    std::vector<cs::WCHAR> pbuf(plen + 1);
    if (st == 0)
        st = bound().get_provider_name(r.sc, reinterpret_cast<const cs::WCHAR*>(card),
                                       cs::kScardProviderCsp, pbuf.data(), &plen);
    if (st != 0) {
        scard_status(r.h, kModule, "SCardGetCardTypeProviderNameW", static_cast<uint32_t>(st),
                     __LINE__);
        return nullptr;
    }
    bound().release(r.sc);
    r.sc = 0;
    std::u16string provider = u16(pbuf.data());
    if (!((flags & 1) ? my_store(r, provider) : containers_store(r, provider)))
        return nullptr;
    cs::PCCERT_CONTEXT cert = choose(r, title);
    if (!cert)
        return nullptr;
    SmartCardData* rec = r.rec;
    rec->cert = cert;
    // The key location: from the key-provider information, else from the key context.
    std::string location;
    cs::DWORD n = 0;
    if (cs::CertGetCertificateContextProperty(cert, cs::kCertKeyProvInfoPropId, nullptr, &n)) {
        std::vector<unsigned char> buf(n);
        cs::CertGetCertificateContextProperty(cert, cs::kCertKeyProvInfoPropId, buf.data(), &n);
        auto* info = reinterpret_cast<cs::CRYPT_KEY_PROV_INFO*>(buf.data());
        location = key_location(utf8(u16(info->pwszProvName)), utf8(u16(info->pwszContainerName)));
    } else {
        cs::CERT_KEY_CONTEXT kc{};
        n = sizeof kc;
        std::string container;
        if (!cs::CertGetCertificateContextProperty(cert, cs::kCertKeyContextPropId, &kc, &n) ||
            !get_text_param(kc.hCryptProv, cs::kPpContainer, container)) {
            failed_call(r.h, kModule, "CryptGetProvParam", __LINE__);
            return nullptr;
        }
        location = key_location(utf8(provider), container);
    }
    rec->key_location = heap_copy(location);
    rec->der = static_cast<unsigned char*>(Amalloc(cert->cbCertEncoded));
    if (!rec->key_location || !rec->der) {
        out_of_memory(r.h, __LINE__);
        return nullptr;
    }
    std::memcpy(rec->der, cert->pbCertEncoded, cert->cbCertEncoded);
    rec->der_length = cert->cbCertEncoded;
    r.ctx = new_context(&r.h);
    if (!r.ctx)
        return nullptr;
    if (CLLoadCertificateDER(r.ctx, CL_CERT_REPORT_VALIDITY, rec->der,
                             static_cast<int>(rec->der_length)) != CL_OK ||
        CLCertSerialNumber(r.ctx, &rec->serial) != CL_OK ||
        CLCertDateNotBefore(r.ctx, &rec->from[0], &rec->from[1], &rec->from[2], &rec->from[3],
                            &rec->from[4], &rec->from[5]) != CL_OK ||
        CLCertDateNotAfter(r.ctx, &rec->to[0], &rec->to[1], &rec->to[2], &rec->to[3], &rec->to[4],
                           &rec->to[5]) != CL_OK ||
        CLCertCommonName(r.ctx, &rec->common_name) != CL_OK ||
        CLGetCertificatePEM(r.ctx, &rec->pem) != CL_OK)
        return nullptr;
    if (data && length > 0 &&
        card_sign(cert, r.ctx, data, length, &rec->signature, r.h, nullptr, nullptr) != 0)
        return nullptr;
    r.rec = nullptr;
    return rec;
}

} // namespace

std::u16string u16_of_utf8(const std::string& s) {
    std::vector<uint16_t> buf(s.size() + 2);
    UTF8_To_UTF16(buf.data(), s.c_str(), nullptr);
    std::u16string out;
    for (uint16_t* p = buf.data(); *p; ++p)
        out += static_cast<char16_t>(*p);
    return out;
}

std::string key_location(const std::string& provider, const std::string& container) {
    char head[16];
    std::snprintf(head, sizeof head, "%.4d", static_cast<int>(provider.size() + 1));
    return head + provider + container;
}

std::string fingerprint(cs::PCCERT_CONTEXT cert) {
    std::string out;
    CLCntx* ctx = nullptr;
    if (CLAllocCntx(nullptr, nullptr, &ctx) != CL_OK)
        return out;
    char* text = nullptr;
    if (CLLoadCertificateDER(ctx, 0, cert->pbCertEncoded, static_cast<int>(cert->cbCertEncoded)) <=
            CL_ERR_NOT_VALID &&
        CLCertSHA1(ctx, &text, nullptr) == CL_OK && text)
        out = text;
    Afree(text);
    CLFreeCntx(ctx);
    return out;
}

int crypt_failed(const Handler& h, const char* call, int line) {
    // A wrong PIN is a failed key-provider call like any other: the report names the call and
    // its code. The smart-card status texts belong to the card service's own calls.
    if (zplat::last_error() == cs::kScardWCancelledByUser)
        return -1;
    failed_call(h, kModule, call, line);
    return -1;
}

int card_sign(cs::PCCERT_CONTEXT cert, CLCntx* ctx, const void* data, int length, char** out,
              const Handler& h, const char* digest, const char* pin) {
    if (out)
        *out = nullptr;
    bool with_pin = pin && *pin;
    cs::HCRYPTPROV prov = 0;
    cs::HCRYPTPROV own = 0; // acquired here, released at the end
    cs::DWORD kind = 0;
    cs::HCRYPTHASH hash = 0;
    std::vector<cs::BYTE> sig;
    int rc = -1;
    cs::DWORD n = 0;
    if (cs::CertGetCertificateContextProperty(cert, cs::kCertKeyProvInfoPropId, nullptr, &n)) {
        std::vector<unsigned char> buf(n);
        cs::CertGetCertificateContextProperty(cert, cs::kCertKeyProvInfoPropId, buf.data(), &n);
        auto* info = reinterpret_cast<cs::CRYPT_KEY_PROV_INFO*>(buf.data());
        if (!cs::CryptAcquireContextW(&own, info->pwszContainerName, info->pwszProvName,
                                      cs::kProvRsaFull, with_pin ? cs::kCryptSilent : 0))
            return crypt_failed(h, "CryptAcquireContextW", __LINE__);
        prov = own;
        kind = info->dwKeySpec;
    } else if (zplat::last_error() == cs::kCryptENotFound) {
        cs::CERT_KEY_CONTEXT kc{};
        n = sizeof kc;
        if (!cs::CertGetCertificateContextProperty(cert, cs::kCertKeyContextPropId, &kc, &n))
            return failed_call(h, kModule, "CertGetCertificateContextProperty", __LINE__), -1;
        kind = kc.dwKeySpec;
        if (!with_pin) {
            prov = kc.hCryptProv;
        } else {
            std::string container, name;
            if (!get_text_param(kc.hCryptProv, cs::kPpContainer, container) ||
                !get_text_param(kc.hCryptProv, cs::kPpName, name))
                return failed_call(h, kModule, "CryptGetProvParam", __LINE__), -1;
            if (!cs::CryptAcquireContextA(&own, container.c_str(), name.c_str(), cs::kProvRsaFull,
                                          cs::kCryptSilent))
                return crypt_failed(h, "CryptAcquireContextA", __LINE__);
            prov = own;
        }
    } else {
        return failed_call(h, kModule, "CertGetCertificateContextProperty", __LINE__), -1;
    }
    do {
        cs::ALG_ID alg;
        if (!digest) {
            alg = cs::kCalgMd5;
        } else if (std::strcmp(digest, "SHA1") == 0 || std::strcmp(digest, "SHA") == 0) {
            alg = cs::kCalgSha1;
        } else {
            report(h, "", "DIAL_2_930");
            break;
        }
        if (with_pin && !cs::CryptSetProvParam(prov, cs::kPpSignaturePin,
                                               reinterpret_cast<const cs::BYTE*>(pin), 0)) {
            crypt_failed(h, "CryptSetProvParam", __LINE__);
            break;
        }
        if (!cs::CryptCreateHash(prov, alg, 0, 0, &hash)) {
            hash = 0;
            failed_call(h, kModule, "CryptCreateHash", __LINE__);
            break;
        }
        if (alg == cs::kCalgMd5) {
            if (!cs::CryptHashData(hash, static_cast<const cs::BYTE*>(data),
                                   static_cast<cs::DWORD>(length), 0)) {
                failed_call(h, kModule, "CryptHashData", __LINE__);
                break;
            }
        } else if (length != 20) {
            // Only a finished SHA-1 value can be handed to the card.
            zplat::set_last_error(cs::kNteBadHash);
            failed_call(h, kModule, "CryptSetHashParam", __LINE__);
            break;
        } else if (!cs::CryptSetHashParam(hash, cs::kHpHashVal, static_cast<const cs::BYTE*>(data),
                                          0)) {
            failed_call(h, kModule, "CryptSetHashParam", __LINE__);
            break;
        }
        cs::DWORD size = 0;
        bool sized = cs::CryptSignHashA(hash, kind, nullptr, 0, nullptr, &size);
        if (!sized) {
            if (zplat::last_error() == cs::kScardWCancelledByUser)
                break;
            if (kind == cs::kAtKeyExchange || kind == cs::kAtSignature) {
                crypt_failed(h, "CryptSignHashA", __LINE__);
                break;
            }
            const cs::DWORD tries[] = {cs::kAtSignature, cs::kAtKeyExchange, kind};
            for (cs::DWORD k : tries)
                if ((sized = cs::CryptSignHashA(hash, k, nullptr, 0, nullptr, &size))) {
                    kind = k;
                    break;
                }
            if (!sized) {
                crypt_failed(h, "CryptSignHashA", __LINE__);
                break;
            }
        }
        sig.assign(size + 1, 0);
        if (!cs::CryptSignHashA(hash, kind, nullptr, 0, sig.data(), &size)) {
            crypt_failed(h, "CryptSignHashA", __LINE__);
            break;
        }
        // Kept in the service's order, least significant byte first: certkit's verifiers
        // take that order too.
        if (out && CLSignDataBuf2Text(ctx, sig.data(), static_cast<int>(size), out) != CL_OK)
            break;
        rc = 0;
    } while (false);
    if (hash)
        cs::CryptDestroyHash(hash);
    if (own)
        cs::CryptReleaseContext(own, 0);
    return rc;
}

} // namespace cardsign

extern "C" ZORVA_API SmartCardData* _GetSmartCardData(void* parent, const void* data, int length,
                                                      const char* title, CardErrorFunc func,
                                                      void* user, int flags) noexcept {
    try {
        return cardsign::get_card_data(parent, data, length, title, func, user, flags);
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" ZORVA_API void FreeSmartCardData(SmartCardData* card) noexcept {
    if (!card)
        return;
    Afree(card->serial);
    Afree(card->common_name);
    Afree(card->pem);
    Afree(card->signature);
    Afree(card->key_location);
    Afree(card->der);
    if (card->cert)
        zplat::cards::CertFreeCertificateContext(
            static_cast<zplat::cards::PCCERT_CONTEXT>(card->cert));
    Afree(card);
}
