// The stand-in of the system's smart-card service, key provider and certificate library, over
// PKCS#11 modules that p11-kit loads at run time.
//
//   card context   p11-kit's configured modules, or only the module named by the setting
//                  ZORVA_PKCS11_MODULE; initialised while any context, provider or
//                  certificate uses them
//   reader         a slot holding an initialised token, of a module that is not a trust policy
//   card           that token; its name is the token label, its provider name the token's
//                  PKCS#11 URI
//   container      a CKA_ID that holds a certificate and an RSA public key; its name is the
//                  key's object URI
//   key provider   an open session on the token; a PIN handed over is a C_Login
//   "MY"           the certificates of present tokens that have a container, with their
//                  key-provider information; other system stores are folders
//                  zorva/certstore/<NAME>/ under the user's data directory ("ROOT" also takes
//                  OpenSSL's default trust folder)
//
// The calls keep the system's names, arguments and results, and record the system's last
// error (last_error.h) on every failure; a PKCS#11 code without a mapping is kept as it is.
// Nothing here shows anything: the PIN prompt is a hook that the window layer's user installs.
#pragma once

#include "platform/last_error.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zplat::cards {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using BYTE = unsigned char;
using WCHAR = char16_t;
using ALG_ID = std::uint32_t;
using SCARDCONTEXT = std::uintptr_t;
using SCARDHANDLE = std::uintptr_t;
using HCRYPTPROV = std::uintptr_t;
using HCRYPTKEY = std::uintptr_t;
using HCRYPTHASH = std::uintptr_t;
struct CertStore;
using HCERTSTORE = CertStore*;

// Statuses and last errors.
inline constexpr LONG kScardSuccess = 0;
inline constexpr DWORD kScardFInternalError = 0x80100001;
inline constexpr DWORD kScardEInsufficientBuffer = 0x80100008;
inline constexpr DWORD kScardEUnknownReader = 0x80100009;
inline constexpr DWORD kScardEInvalidParameter = 0x80100004;
inline constexpr DWORD kScardEInvalidHandle = 0x80100003;
inline constexpr DWORD kScardENoMemory = 0x80100006;
inline constexpr DWORD kScardEUnknownCard = 0x8010000D;
inline constexpr DWORD kScardENoService = 0x8010001D;
inline constexpr DWORD kScardENoSuchCertificate = 0x8010002C;
inline constexpr DWORD kScardENoReadersAvailable = 0x8010002E;
inline constexpr DWORD kScardWRemovedCard = 0x80100069;
inline constexpr DWORD kScardWWrongChv = 0x8010006B;
inline constexpr DWORD kScardWChvBlocked = 0x8010006C;
inline constexpr DWORD kScardWCancelledByUser = 0x8010006E;
inline constexpr DWORD kNteBadKeyset = 0x80090016;
inline constexpr DWORD kNteNoKey = 0x8009000D;
inline constexpr DWORD kNteBadUid = 0x80090001;
inline constexpr DWORD kNteBadAlgid = 0x80090008;
inline constexpr DWORD kNteBadHash = 0x80090002;
inline constexpr DWORD kNteKeysetNotDef = 0x80090019;
inline constexpr DWORD kCryptENotFound = 0x80092004;
inline constexpr DWORD kErrorMoreData = 234;
inline constexpr DWORD kErrorNoMoreItems = 259;
inline constexpr DWORD kErrorInvalidTime = 1901;

// The system's last error for a PKCS#11 return value (the value itself when none fits).
DWORD last_error_of_ckr(unsigned long rv);
// The PKCS#11 name of a return value ("CKR_0x..." for an unknown one); a constant text.
const char* ckr_name(unsigned long rv);

// ---- Binding ----
// The service's library as the system loads it: p11-kit, by dlopen.  NULL with the last error
// 126 when it cannot be loaded.  Held until the process ends.
void* load_card_library();
// Whether the p11-kit calls that the service function `name` needs are in the library (the
// five smart-card calls); 127 recorded when not.
bool card_function_available(void* library, const char* name);

// ---- Smart-card service ----
inline constexpr DWORD kScardScopeUser = 0;
inline constexpr DWORD kScardLeaveCard = 0;
inline constexpr DWORD kScardProviderCsp = 2;
LONG SCardEstablishContext(DWORD scope, const void* reserved1, const void* reserved2,
                           SCARDCONTEXT* context);
LONG SCardReleaseContext(SCARDCONTEXT context);
// The readers as a list of NUL-ended names ended by one more NUL; `readers` NULL measures.
LONG SCardListReadersA(SCARDCONTEXT context, const char* groups, char* readers, DWORD* length);
LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition);
LONG SCardGetCardTypeProviderNameW(SCARDCONTEXT context, const WCHAR* card_name, DWORD provider_id,
                                   WCHAR* provider, DWORD* length);
// What the card selection dialog offers: the cards present, each as a reader name (UTF-8) and
// a card name, in reader order.  0, or the status of the failure (an index past the last
// card: SCARD_E_UNKNOWN_CARD; a buffer too small: SCARD_E_INSUFFICIENT_BUFFER).
LONG card_count(SCARDCONTEXT context, DWORD* count);
LONG card_at(SCARDCONTEXT context, DWORD index, char* reader, DWORD reader_size, WCHAR* card,
             DWORD card_size);

// ---- Key provider ----
inline constexpr DWORD kProvRsaFull = 1;
inline constexpr DWORD kCryptSilent = 0x40;
inline constexpr DWORD kCryptFirst = 1;
inline constexpr DWORD kPpEnumContainers = 2;
inline constexpr DWORD kPpName = 4;
inline constexpr DWORD kPpContainer = 6;
inline constexpr DWORD kPpSignaturePin = 33;
inline constexpr DWORD kAtKeyExchange = 1;
inline constexpr DWORD kAtSignature = 2;
inline constexpr DWORD kKpCertificate = 26;
inline constexpr DWORD kHpHashVal = 2;
inline constexpr ALG_ID kCalgMd5 = 0x8003;
inline constexpr ALG_ID kCalgSha1 = 0x8004;

// Container NULL or empty: the token's default container (its first).  Provider: the token's
// URI.  Without kCryptSilent the provider may ask for the PIN when a key is first used.
BOOL CryptAcquireContextW(HCRYPTPROV* prov, const WCHAR* container, const WCHAR* provider,
                          DWORD type, DWORD flags);
BOOL CryptAcquireContextA(HCRYPTPROV* prov, const char* container, const char* provider, DWORD type,
                          DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);
// PP_ENUMCONTAINERS (kCryptFirst, then 0, until ERROR_NO_MORE_ITEMS), PP_CONTAINER and PP_NAME
// as NUL-ended ANSI (UTF-8) texts; NULL data measures; too small a buffer gives ERROR_MORE_DATA.
BOOL CryptGetProvParam(HCRYPTPROV prov, DWORD param, BYTE* data, DWORD* length, DWORD flags);
// PP_SIGNATURE_PIN: the NUL-ended PIN; the caller wipes its own copy.
BOOL CryptSetProvParam(HCRYPTPROV prov, DWORD param, const BYTE* data, DWORD flags);
BOOL CryptGetUserKey(HCRYPTPROV prov, DWORD key_spec, HCRYPTKEY* key);
// KP_CERTIFICATE: the DER of the key's certificate.
BOOL CryptGetKeyParam(HCRYPTKEY key, DWORD param, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyKey(HCRYPTKEY key);
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD flags);
// The PKCS #1 v1.5 signature of the hash by the container's key, least significant byte
// first; NULL measures.
BOOL CryptSignHashA(HCRYPTHASH hash, DWORD key_spec, const char* description, DWORD flags,
                    BYTE* signature, DWORD* length);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// The PIN prompt of providers acquired without kCryptSilent: fills `pin` (NUL-ended, at most
// `size` bytes) and returns true, or false for a cancel.  Without a hook every prompt is a
// cancel.  The provider wipes the buffer after the login.
using PinPrompt = bool (*)(void* user, const char* token_label, char* pin, std::size_t size);
// Installs the prompt only when none is installed: the first library to load keeps it.
void offer_pin_prompt(PinPrompt prompt, void* user);
// Removes the prompt only when it is still `prompt` (a library that installed it unloads).
void clear_pin_prompt(PinPrompt prompt);

// ---- Certificates ----
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
struct SYSTEMTIME {
    std::uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
struct CERT_INFO {
    FILETIME NotBefore;
    FILETIME NotAfter;
};
struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    CERT_INFO* pCertInfo;
    HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;
struct CRYPT_KEY_PROV_INFO {
    WCHAR* pwszContainerName;
    WCHAR* pwszProvName;
    DWORD dwProvType;
    DWORD dwFlags;
    DWORD cProvParam;
    void* rgProvParam;
    DWORD dwKeySpec;
};
struct CERT_KEY_CONTEXT {
    DWORD cbSize;
    HCRYPTPROV hCryptProv;
    DWORD dwKeySpec;
};
inline constexpr DWORD kX509AsnEncoding = 1;
inline constexpr DWORD kPkcs7AsnEncoding = 0x10000;
inline constexpr DWORD kCertKeyProvInfoPropId = 2;
inline constexpr DWORD kCertKeyContextPropId = 5;
inline constexpr DWORD kCertStoreAddAlways = 4;
inline constexpr DWORD kCertSystemStoreCurrentUser = 0x10000;

HCERTSTORE cert_open_memory_store();
HCERTSTORE CertOpenSystemStoreW(std::uintptr_t reserved, const WCHAR* name);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous);
PCCERT_CONTEXT CertCreateCertificateContext(DWORD encoding, const BYTE* der, DWORD length);
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT cert);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert);
BOOL CertAddCertificateContextToStore(HCERTSTORE store, PCCERT_CONTEXT cert, DWORD disposition,
                                      PCCERT_CONTEXT* added);
BOOL CertAddEncodedCertificateToStore(HCERTSTORE store, DWORD encoding, const BYTE* der,
                                      DWORD length, DWORD disposition, PCCERT_CONTEXT* added);
// Properties 2 (key-provider information: a CRYPT_KEY_PROV_INFO with its texts after it) and
// 5 (a CERT_KEY_CONTEXT).  Setting property 5 gives the provider handle to the certificate.
BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT cert, DWORD prop, void* data, DWORD* length);
BOOL CertSetCertificateContextProperty(PCCERT_CONTEXT cert, DWORD prop, DWORD flags,
                                       const void* data);
// -1 before the validity, 1 after it, 0 within; `time` NULL is now.
LONG CertVerifyTimeValidity(const FILETIME* time, const CERT_INFO* info);
// The first certificate after `previous` whose SHA-1 digest is the 20 bytes given.
PCCERT_CONTEXT find_certificate_by_sha1(HCERTSTORE store, const BYTE* sha1, DWORD length,
                                        PCCERT_CONTEXT previous);
// The current user's system stores: "MY" and "ROOT", then the other store folders in name
// order.  The callback returns false to stop.
using SystemStoreCallback = BOOL (*)(const WCHAR* name, DWORD flags, void* arg);
BOOL CertEnumSystemStore(DWORD flags, void* location, void* arg, SystemStoreCallback callback);

// ---- Times ----
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

// ---- Chains ----
inline constexpr DWORD kCertChainRevocationCheckChain = 0x20000000;
inline constexpr DWORD kTrustIsNotTimeValid = 0x1;
inline constexpr DWORD kTrustIsRevoked = 0x4;
inline constexpr DWORD kTrustIsNotSignatureValid = 0x8;
inline constexpr DWORD kTrustIsUntrustedRoot = 0x20;
inline constexpr DWORD kTrustRevocationStatusUnknown = 0x40;
inline constexpr DWORD kTrustIsPartialChain = 0x10000;
inline constexpr DWORD kTrustIsOfflineRevocation = 0x1000000;
inline constexpr DWORD kTrustInfoIsSelfSigned = 0x8;
struct CERT_TRUST_STATUS {
    DWORD dwErrorStatus;
    DWORD dwInfoStatus;
};
struct CERT_CHAIN_CONTEXT {
    DWORD cbSize;
    CERT_TRUST_STATUS TrustStatus;
};
using PCCERT_CHAIN_CONTEXT = const CERT_CHAIN_CONTEXT*;
// The chain of `cert` at `time` (NULL: now): trust anchors from "ROOT", intermediates from "CA"
// and "MY" and the certificate's own store, CRLs from the store folders.  No network is used.
BOOL CertGetCertificateChain(void* engine, PCCERT_CONTEXT cert, const FILETIME* time,
                             HCERTSTORE additional, const void* para, DWORD flags, void* reserved,
                             PCCERT_CHAIN_CONTEXT* chain);
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain);

} // namespace zplat::cards
