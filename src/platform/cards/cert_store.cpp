// Certificate contexts and stores: memory stores, "MY" from the tokens, the folder stores, the
// times, and the chain engine over OpenSSL's verifier.
#include "platform/cards/cards_internal.h"

#include "platform/user_dirs.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace zplat::cards {

struct CertCtx : CERT_CONTEXT {
    std::vector<BYTE> der;
    CERT_INFO info{};
    int refs = 0;
    bool has_prov = false;
    std::u16string container, provider;
    DWORD prov_type = 0, prov_flags = 0, prov_spec = 0;
    bool has_key_context = false;
    CERT_KEY_CONTEXT key_context{};
};

struct CertStore {
    std::vector<std::unique_ptr<CertCtx>> certs;
    std::vector<std::vector<BYTE>> crls;
    bool closed = false;
};

namespace {

constexpr std::int64_t kEpochDiff = 11644473600LL; // seconds from 1601 to 1970

FILETIME filetime_of(std::int64_t unix_seconds) {
    std::uint64_t v = static_cast<std::uint64_t>(unix_seconds + kEpochDiff) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}
std::uint64_t ticks(const FILETIME& f) {
    return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}
std::int64_t unix_of(const FILETIME& f) {
    return static_cast<std::int64_t>(ticks(f) / 10000000ULL) - kEpochDiff;
}

bool asn1_seconds(const ASN1_TIME* t, std::int64_t& out) {
    struct tm tm {};
    if (!t || !ASN1_TIME_to_tm(t, &tm))
        return false;
    out = timegm(&tm);
    return true;
}

BOOL fail(DWORD code) {
    set_last_error(code);
    return 0;
}

void maybe_free_store(CertStore* s) {
    if (!s || !s->closed)
        return;
    for (auto& c : s->certs)
        if (c->refs > 0)
            return;
    for (auto& c : s->certs)
        if (c->has_key_context && c->key_context.hCryptProv)
            CryptReleaseContext(c->key_context.hCryptProv, 0);
    delete s;
}

CertCtx* add_der(CertStore* s, const BYTE* der, DWORD length) {
    const unsigned char* p = der;
    X509* x = d2i_X509(nullptr, &p, length);
    if (!x)
        return nullptr;
    std::int64_t nb = 0, na = 0;
    bool ok = asn1_seconds(X509_get0_notBefore(x), nb) && asn1_seconds(X509_get0_notAfter(x), na);
    X509_free(x);
    if (!ok)
        return nullptr;
    auto c = std::make_unique<CertCtx>();
    c->der.assign(der, der + length);
    c->info.NotBefore = filetime_of(nb);
    c->info.NotAfter = filetime_of(na);
    c->dwCertEncodingType = kX509AsnEncoding;
    c->pbCertEncoded = c->der.data();
    c->cbCertEncoded = length;
    c->pCertInfo = &c->info;
    c->hCertStore = s;
    s->certs.push_back(std::move(c));
    return s->certs.back().get();
}

CertCtx* ctx_of(PCCERT_CONTEXT cert) {
    return const_cast<CertCtx*>(static_cast<const CertCtx*>(cert));
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void add_file(CertStore* s, const std::string& path) {
    std::string data = read_all(path);
    if (data.empty())
        return;
    if (data.find("-----BEGIN") != std::string::npos) {
        BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        STACK_OF(X509_INFO)* infos =
            bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
        for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
            X509_INFO* info = sk_X509_INFO_value(infos, i);
            unsigned char* der = nullptr;
            int n;
            if (info->x509 && (n = i2d_X509(info->x509, &der)) > 0)
                add_der(s, der, static_cast<DWORD>(n));
            OPENSSL_free(der);
            der = nullptr;
            if (info->crl && (n = i2d_X509_CRL(info->crl, &der)) > 0)
                s->crls.emplace_back(der, der + n);
            OPENSSL_free(der);
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
        BIO_free(bio);
        ERR_clear_error();
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const unsigned char* p = bytes;
    if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(data.size()))) {
        X509_free(x);
        add_der(s, bytes, static_cast<DWORD>(data.size()));
        return;
    }
    p = bytes;
    if (X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(data.size()))) {
        X509_CRL_free(crl);
        s->crls.emplace_back(bytes, bytes + data.size());
    }
    ERR_clear_error();
}

void add_folder(CertStore* s, const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20))
            add_file(s, path);
    }
}

bool store_root(std::string& out) {
    if (!user_data_dir(out, PathForm::native))
        return false;
    out += "/zorva/certstore";
    return true;
}

std::string upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every folder name of the store root, in name order.
std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    std::string root;
    if (!store_root(root))
        return names;
    DIR* d = opendir(root.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        if (stat((root + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

HCERTSTORE cert_open_memory_store() { return new (std::nothrow) CertStore; }

HCERTSTORE open_folder_store(const std::string& name) {
    auto* s = new (std::nothrow) CertStore;
    if (!s)
        return nullptr;
    std::string root;
    std::string want = upper(name);
    if (store_root(root))
        for (const auto& n : folder_names())
            if (upper(n) == want)
                add_folder(s, root + "/" + n);
    if (want == "ROOT")
        add_folder(s, X509_get_default_cert_dir());
    return s;
}

HCERTSTORE open_my_store() {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    auto* s = new (std::nothrow) CertStore;
    if (!s)
        return nullptr;
    if (!modules_acquire())
        return s; // no service: an empty store, as on a machine without cards
    std::vector<Token> tokens;
    list_tokens(tokens);
    for (const auto& t : tokens) {
        CK_SESSION_HANDLE session;
        if (!open_session(t, session))
            continue;
        std::vector<Container> containers;
        list_containers(t, session, containers);
        t.module->C_CloseSession(session);
        for (const auto& c : containers) {
            CertCtx* cc = add_der(s, c.cert_der.data(), static_cast<DWORD>(c.cert_der.size()));
            if (!cc)
                continue;
            cc->has_prov = true;
            cc->container = utf8_to_u16(c.uri);
            cc->provider = utf8_to_u16(t.uri);
            cc->prov_type = kProvRsaFull;
            cc->prov_spec = c.kind;
        }
    }
    modules_release();
    return s;
}

HCERTSTORE CertOpenSystemStoreW(std::uintptr_t, const WCHAR* name) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    std::u16string n;
    for (const WCHAR* p = name; p && *p; ++p)
        n += *p;
    std::string s = upper(u16_to_utf8(n));
    if (s.empty()) {
        set_last_error(kErrorInvalidParameter);
        return nullptr;
    }
    if (s == "MY") {
        HCERTSTORE my = open_my_store();
        if (my) {
            // The folder "MY" may hold further certificates of the user, without keys.
            HCERTSTORE extra = open_folder_store("MY");
            if (extra) {
                for (auto& c : extra->certs)
                    add_der(my, c->der.data(), static_cast<DWORD>(c->der.size()));
                my->crls = extra->crls;
                extra->closed = true;
                maybe_free_store(extra);
            }
        }
        return my;
    }
    return open_folder_store(s);
}

BOOL CertCloseStore(HCERTSTORE store, DWORD) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!store)
        return 1;
    store->closed = true;
    maybe_free_store(store);
    return 1;
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!store) {
        set_last_error(kErrorInvalidParameter);
        return nullptr;
    }
    std::size_t next = 0;
    if (previous) {
        for (std::size_t i = 0; i < store->certs.size(); ++i)
            if (store->certs[i].get() == previous)
                next = i + 1;
    }
    CertCtx* out = next < store->certs.size() ? store->certs[next].get() : nullptr;
    if (out)
        ++out->refs;
    if (previous)
        CertFreeCertificateContext(previous);
    if (!out)
        set_last_error(kCryptENotFound);
    return out;
}

PCCERT_CONTEXT CertCreateCertificateContext(DWORD, const BYTE* der, DWORD length) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!der || !length) {
        set_last_error(kErrorInvalidParameter);
        return nullptr;
    }
    auto* s = new (std::nothrow) CertStore;
    if (!s) {
        set_last_error(kErrorNotEnoughMemory);
        return nullptr;
    }
    s->closed = true;
    CertCtx* c = add_der(s, der, length);
    if (!c) {
        delete s;
        set_last_error(0x8009310B); // CRYPT_E_ASN1_BADTAG
        return nullptr;
    }
    c->refs = 1;
    return c;
}

PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT cert) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (cert)
        ++ctx_of(cert)->refs;
    return cert;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!cert)
        return 1;
    CertCtx* c = ctx_of(cert);
    if (c->refs > 0)
        --c->refs;
    maybe_free_store(c->hCertStore);
    return 1;
}

BOOL CertAddCertificateContextToStore(HCERTSTORE store, PCCERT_CONTEXT cert, DWORD,
                                      PCCERT_CONTEXT* added) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (added)
        *added = nullptr;
    if (!store || !cert)
        return fail(kErrorInvalidParameter);
    CertCtx* c = add_der(store, cert->pbCertEncoded, cert->cbCertEncoded);
    if (!c)
        return fail(kErrorNotEnoughMemory);
    if (added) {
        ++c->refs;
        *added = c;
    }
    return 1;
}

BOOL CertAddEncodedCertificateToStore(HCERTSTORE store, DWORD, const BYTE* der, DWORD length, DWORD,
                                      PCCERT_CONTEXT* added) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (added)
        *added = nullptr;
    if (!store || !der || !length)
        return fail(kErrorInvalidParameter);
    CertCtx* c = add_der(store, der, length);
    if (!c)
        return fail(0x8009310B);
    if (added) {
        ++c->refs;
        *added = c;
    }
    return 1;
}

BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT cert, DWORD prop, void* data, DWORD* length) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!cert || !length)
        return fail(kErrorInvalidParameter);
    CertCtx* c = ctx_of(cert);
    if (prop == kCertKeyProvInfoPropId) {
        if (!c->has_prov)
            return fail(kCryptENotFound);
        std::size_t need = sizeof(CRYPT_KEY_PROV_INFO) +
                           (c->container.size() + 1 + c->provider.size() + 1) * sizeof(WCHAR);
        DWORD room = *length;
        *length = static_cast<DWORD>(need);
        if (!data)
            return 1;
        if (room < need)
            return fail(kErrorMoreData);
        auto* info = static_cast<CRYPT_KEY_PROV_INFO*>(data);
        auto* text = reinterpret_cast<WCHAR*>(info + 1);
        info->pwszContainerName = text;
        std::copy(c->container.begin(), c->container.end(), text);
        text += c->container.size();
        *text++ = 0;
        info->pwszProvName = text;
        std::copy(c->provider.begin(), c->provider.end(), text);
        text[c->provider.size()] = 0;
        info->dwProvType = c->prov_type;
        info->dwFlags = c->prov_flags;
        info->cProvParam = 0;
        info->rgProvParam = nullptr;
        info->dwKeySpec = c->prov_spec;
        return 1;
    }
    if (prop == kCertKeyContextPropId) {
        if (!c->has_key_context)
            return fail(kCryptENotFound);
        DWORD room = *length;
        *length = sizeof(CERT_KEY_CONTEXT);
        if (!data)
            return 1;
        if (room < sizeof(CERT_KEY_CONTEXT))
            return fail(kErrorMoreData);
        std::memcpy(data, &c->key_context, sizeof c->key_context);
        return 1;
    }
    return fail(kCryptENotFound);
}

BOOL CertSetCertificateContextProperty(PCCERT_CONTEXT cert, DWORD prop, DWORD, const void* data) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!cert)
        return fail(kErrorInvalidParameter);
    CertCtx* c = ctx_of(cert);
    if (prop == kCertKeyProvInfoPropId) {
        if (!data) {
            c->has_prov = false;
            return 1;
        }
        const auto* info = static_cast<const CRYPT_KEY_PROV_INFO*>(data);
        c->container.clear();
        c->provider.clear();
        for (const WCHAR* p = info->pwszContainerName; p && *p; ++p)
            c->container += *p;
        for (const WCHAR* p = info->pwszProvName; p && *p; ++p)
            c->provider += *p;
        c->prov_type = info->dwProvType;
        c->prov_flags = info->dwFlags;
        c->prov_spec = info->dwKeySpec;
        c->has_prov = true;
        return 1;
    }
    if (prop == kCertKeyContextPropId) {
        if (c->has_key_context && c->key_context.hCryptProv)
            CryptReleaseContext(c->key_context.hCryptProv, 0);
        c->has_key_context = data != nullptr;
        if (data)
            std::memcpy(&c->key_context, data, sizeof c->key_context);
        return 1;
    }
    return fail(kErrorInvalidParameter);
}

LONG CertVerifyTimeValidity(const FILETIME* time, const CERT_INFO* info) {
    if (!info)
        return 0;
    FILETIME now = filetime_of(static_cast<std::int64_t>(std::time(nullptr)));
    std::uint64_t t = ticks(time ? *time : now);
    if (t < ticks(info->NotBefore))
        return -1;
    if (t > ticks(info->NotAfter))
        return 1;
    return 0;
}

PCCERT_CONTEXT find_certificate_by_sha1(HCERTSTORE store, const BYTE* sha1, DWORD length,
                                        PCCERT_CONTEXT previous) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    PCCERT_CONTEXT c = previous;
    while ((c = CertEnumCertificatesInStore(store, c)) != nullptr) {
        unsigned char md[SHA_DIGEST_LENGTH];
        SHA1(c->pbCertEncoded, c->cbCertEncoded, md);
        if (sha1 && length == SHA_DIGEST_LENGTH && std::memcmp(md, sha1, SHA_DIGEST_LENGTH) == 0)
            return c;
    }
    set_last_error(kCryptENotFound);
    return nullptr;
}

BOOL CertEnumSystemStore(DWORD, void*, void* arg, SystemStoreCallback callback) {
    if (!callback)
        return fail(kErrorInvalidParameter);
    std::vector<std::string> names = {"MY", "ROOT"};
    for (const auto& n : folder_names())
        if (upper(n) != "MY" && upper(n) != "ROOT")
            names.push_back(n);
    for (const auto& n : names) {
        std::u16string w = utf8_to_u16(n);
        if (!callback(w.c_str(), kCertSystemStoreCurrentUser, arg))
            break;
    }
    return 1;
}

void store_certificates(HCERTSTORE store, std::vector<std::vector<unsigned char>>& out) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (store)
        for (auto& c : store->certs)
            out.push_back(c->der);
}

void all_folder_crls(std::vector<std::vector<unsigned char>>& out) {
    for (const auto& n : folder_names()) {
        HCERTSTORE s = open_folder_store(n);
        if (!s)
            continue;
        out.insert(out.end(), s->crls.begin(), s->crls.end());
        CertCloseStore(s, 0);
    }
}

// ---- times ----
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft)
        return fail(kErrorInvalidParameter);
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = st->wYear, m = st->wMonth, d = st->wDay;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1601 || y > 30827 || m < 1 || m > 12 || d < 1 ||
        d > mdays[m - 1] + (m == 2 && leap ? 1 : 0) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999)
        return fail(kErrorInvalidParameter);
    // Days from 1970-01-01 of a civil date.
    int yy = y - (m <= 2);
    long era = (yy >= 0 ? yy : yy - 399) / 400;
    long yoe = yy - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = era * 146097 + doe - 719468;
    std::int64_t secs =
        static_cast<std::int64_t>(days) * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    std::uint64_t v = static_cast<std::uint64_t>(secs + kEpochDiff) * 10000000ULL +
                      static_cast<std::uint64_t>(st->wMilliseconds) * 10000ULL;
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
    return 1;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    if (!local || !utc)
        return fail(kErrorInvalidParameter);
    // The local wall time of the process's time zone at that date, as mktime reads it.
    time_t wall = static_cast<time_t>(unix_of(*local));
    struct tm tm {};
    if (!gmtime_r(&wall, &tm))
        return fail(kErrorInvalidParameter);
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mday == 31))
        return fail(kErrorInvalidParameter);
    std::uint64_t sub = ticks(*local) % 10000000ULL;
    std::uint64_t v =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(t) + kEpochDiff) * 10000000ULL + sub;
    utc->dwLowDateTime = static_cast<DWORD>(v);
    utc->dwHighDateTime = static_cast<DWORD>(v >> 32);
    return 1;
}

// ---- chains ----
namespace {

struct ChainRun {
    DWORD errors = 0;
    int top_depth = -1; // the depth of a self-signed top, where no CRL is ever asked
};

int chain_ex_index() {
    static int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

DWORD bits_of(int err) {
    switch (err) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return kTrustIsNotTimeValid;
    case X509_V_ERR_CERT_REVOKED:
        return kTrustIsRevoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return kTrustIsNotSignatureValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return kTrustIsUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
        return kTrustRevocationStatusUnknown | kTrustIsOfflineRevocation;
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
        return kTrustRevocationStatusUnknown;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return kTrustIsPartialChain;
    default:
        // A failure without a status of its own still fails the chain: a bit outside the
        // known ones makes the caller show the whole status.
        return 0x80000000u;
    }
}

int verify_callback(int ok, X509_STORE_CTX* ctx) {
    if (ok)
        return 1;
    auto* run = static_cast<ChainRun*>(X509_STORE_CTX_get_ex_data(ctx, chain_ex_index()));
    int err = X509_STORE_CTX_get_error(ctx);
    int depth = X509_STORE_CTX_get_error_depth(ctx);
    if (err == X509_V_ERR_UNABLE_TO_GET_CRL) {
        // A self-signed top is never asked for its revocation.
        X509* cert = X509_STORE_CTX_get_current_cert(ctx);
        if (cert && X509_self_signed(cert, 0) == 1)
            return 1;
    }
    (void)depth;
    if (run)
        run->errors |= bits_of(err);
    return 1;
}

X509* x509_of(const std::vector<unsigned char>& der) {
    const unsigned char* p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

} // namespace

BOOL CertGetCertificateChain(void*, PCCERT_CONTEXT cert, const FILETIME* time, HCERTSTORE,
                             const void*, DWORD flags, void*, PCCERT_CHAIN_CONTEXT* chain) {
    if (!cert || !chain)
        return fail(kErrorInvalidParameter);
    *chain = nullptr;
    std::vector<std::vector<unsigned char>> trusted, untrusted, crls;
    {
        std::lock_guard<std::recursive_mutex> g(service_lock());
        HCERTSTORE root = open_folder_store("ROOT");
        store_certificates(root, trusted);
        CertCloseStore(root, 0);
        HCERTSTORE ca = open_folder_store("CA");
        store_certificates(ca, untrusted);
        CertCloseStore(ca, 0);
        HCERTSTORE my = CertOpenSystemStoreW(0, u"MY");
        store_certificates(my, untrusted);
        CertCloseStore(my, 0);
        store_certificates(cert->hCertStore, untrusted);
        all_folder_crls(crls);
    }
    std::vector<unsigned char> leaf_der(cert->pbCertEncoded,
                                        cert->pbCertEncoded + cert->cbCertEncoded);
    X509* leaf = x509_of(leaf_der);
    X509_STORE* store = X509_STORE_new();
    STACK_OF(X509)* chain_certs = sk_X509_new_null();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    auto* out = new (std::nothrow) CERT_CHAIN_CONTEXT{sizeof(CERT_CHAIN_CONTEXT), {0, 0}};
    bool ok = leaf && store && chain_certs && ctx && out;
    if (ok) {
        for (const auto& d : trusted)
            if (X509* x = x509_of(d)) {
                X509_STORE_add_cert(store, x);
                X509_free(x);
            }
        for (const auto& d : untrusted)
            if (X509* x = x509_of(d))
                sk_X509_push(chain_certs, x);
        for (const auto& d : crls) {
            const unsigned char* p = d.data();
            if (X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(d.size()))) {
                X509_STORE_add_crl(store, crl);
                X509_CRL_free(crl);
            }
        }
        ERR_clear_error();
        ok = X509_STORE_CTX_init(ctx, store, leaf, chain_certs) == 1;
    }
    if (ok) {
        ChainRun run;
        X509_STORE_CTX_set_ex_data(ctx, chain_ex_index(), &run);
        X509_STORE_CTX_set_verify_cb(ctx, verify_callback);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        unsigned long vflags = X509_V_FLAG_USE_CHECK_TIME;
        if (flags & kCertChainRevocationCheckChain)
            vflags |= X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
        X509_VERIFY_PARAM_set_flags(param, vflags);
        std::int64_t when = time ? unix_of(*time) : static_cast<std::int64_t>(std::time(nullptr));
        X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(when));
        X509_verify_cert(ctx);
        out->TrustStatus.dwErrorStatus = run.errors;
        STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx);
        if (built && sk_X509_num(built) == 1 && X509_self_signed(leaf, 0) == 1)
            out->TrustStatus.dwInfoStatus = kTrustInfoIsSelfSigned;
        else if (!built && X509_self_signed(leaf, 0) == 1)
            out->TrustStatus.dwInfoStatus = kTrustInfoIsSelfSigned;
        ERR_clear_error();
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(chain_certs, X509_free);
    X509_STORE_free(store);
    X509_free(leaf);
    if (!ok) {
        delete out;
        return fail(leaf ? kErrorNotEnoughMemory : 0x8009310B);
    }
    *chain = out;
    return 1;
}

void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain) { delete chain; }

} // namespace zplat::cards
