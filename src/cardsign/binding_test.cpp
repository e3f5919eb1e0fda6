// The card layer's binding, its failure reports and the card service on real SoftHSM2 tokens.
#include "cardsign/binding_internal.h"
#include "cardsign/cardsign_testing.h"

#include "basekit/mazovia.h"
#include "phrasebook/messages.h"
#include "platform/last_error.h"
#include "testing/ui_robot.h"

#include <algorithm>
#include <cstring>

namespace cs = zplat::cards;
using cstest::CardTest;

namespace {

const cardsign::Handler kNoHandler{nullptr, nullptr};

TEST(CardStatusNames, AreThoseOfTheSmartCardInterface) {
    struct Row {
        uint32_t code;
        const char* name;
    } rows[] = {
        {0, "SCARD_S_SUCCESS"},
        {0x80100001, "SCARD_F_INTERNAL_ERROR"},
        {0x80100002, "SCARD_E_CANCELLED"},
        {0x8010000C, "SCARD_E_NO_SMARTCARD"},
        {0x80100017, "SCARD_E_READER_UNAVAILABLE"},
        {0x8010001D, "SCARD_E_NO_SERVICE"},
        {0x8010001E, "SCARD_E_SERVICE_STOPPED"},
        {0x80100065, "SCARD_W_UNSUPPORTED_CARD"},
        {0x80100069, "SCARD_W_REMOVED_CARD"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(cardsign::scard_status_name(r.code), r.name) << std::hex << r.code;
    EXPECT_EQ(cardsign::scard_status_name(0x8010001F), nullptr);
    EXPECT_EQ(cardsign::scard_status_name(0x80100064), nullptr);
    EXPECT_EQ(cardsign::scard_status_name(0x8010006A), nullptr);
}

TEST(CardErrorMap, GivesTheSystemCodesCallersTellApart) {
    // PKCS#11 results the tokens give, and what the card layer records for them.
    struct Row {
        unsigned long rv;
        uint32_t code;
    } rows[] = {
        {0xA0, 0x8010006B}, // CKR_PIN_INCORRECT
        {0xA4, 0x8010006C}, // CKR_PIN_LOCKED
        {0xE0, 0x80100069}, // CKR_TOKEN_NOT_PRESENT
        {0x32, 0x80100069}, // CKR_DEVICE_REMOVED
        {0x50, 0x8010006E}, // CKR_FUNCTION_CANCELED
        {0x30, 0x30},       // CKR_DEVICE_ERROR is kept
        {0x101, 0x101},     // CKR_USER_NOT_LOGGED_IN is kept
    };
    for (const auto& r : rows)
        EXPECT_EQ(cs::last_error_of_ckr(r.rv), r.code) << std::hex << r.rv;
    EXPECT_STREQ(cs::ckr_name(0xA0), "CKR_PIN_INCORRECT");
}

TEST_F(CardTest, AHandlerGetsTheReportAndNoBoxIsShown) {
    cardsign::Handler h{&cstest::Recorder::handler, &rec};
    cardsign::report(h, "x", "DIAL_5_916");
    ASSERT_EQ(rec.list.size(), 1u);
    EXPECT_EQ(rec.list[0].acr, "DIAL_5_916");
    EXPECT_EQ(rec.list[0].param, "x");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CardTest, WithoutAHandlerABoxShowsTheMessageText) {
    cardsign::report(kNoHandler, "", "DIAL_6_916");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Błąd");
    EXPECT_NE(boxes[0].text.find("Błędny PIN."), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].type & 0xF0, MB_ICONERROR);
    // The parameter goes in place of the context text's marker.
    cardsign::report(kNoHandler, "ab:12, Call, 0x5", "DIAL_7_916");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("ab:12, Call, 0x5"), std::string::npos) << boxes[1].text;
}

TEST_F(CardTest, TheBoxBelongsToTheLibLoadWindowWhileItIsOne) {
    HWND w = zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"STATIC"),
                                    reinterpret_cast<const WCHAR*>(u"main"), WS_POPUP, 0, 0, 100,
                                    100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    LibLoad(w);
    cardsign::report(kNoHandler, "", "DIAL_5_916");
    zui_destroy_window(w);
    cardsign::report(kNoHandler, "", "DIAL_5_916");
    LibLoad(nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, w);
    EXPECT_EQ(boxes[1].owner, nullptr);
}

TEST(BoxText, IsCutAtAWholeCharacter) {
    // A 3-byte EX_MAZOVIA character after a run of padding: wherever byte 255 falls, the copy
    // keeps whole characters only.
    const char kChar[] = "\xfc\xa5\x85";
    struct Row {
        int pad;
        int kept;
    } rows[] = {{252, 255}, {253, 253}, {254, 254}, {255, 255}, {10, 16}};
    for (const auto& r : rows) {
        std::string text = std::string(static_cast<std::size_t>(r.pad), 'x') + kChar + kChar;
        char out[cardsign::kBoxTextMax + 1];
        EXPECT_EQ(cardsign::cut_whole(text.c_str(), out), r.kept) << r.pad;
        EXPECT_EQ(std::string(out), text.substr(0, std::strlen(out)));
    }
}

TEST_F(CardTest, TheBridgeNamesTheLibraryExceptForValidity) {
    cardsign::Handler h{&cstest::Recorder::handler, &rec};
    cardsign::certkit_bridge(&h, "c/context", 77, "bad thing", 1);
    cardsign::certkit_bridge(&h, "c/context", 78, "Certyfikat wygasł 2020-01-01", 3);
    ASSERT_EQ(rec.list.size(), 2u);
    EXPECT_EQ(rec.list[0].acr, "DIAL_916");
    EXPECT_EQ(rec.list[0].param, "libcertkit.so\nc/context:77 - bad thing");
    EXPECT_EQ(rec.list[1].acr, "DIAL_916");
    EXPECT_EQ(rec.list[1].param, "Certyfikat wygasł 2020-01-01");
}

TEST_F(CardTest, FailedCallsNameTheCallAndTheLastError) {
    cardsign::Handler h{&cstest::Recorder::handler, &rec};
    zplat::set_last_error(0x5);
    cardsign::failed_call(h, "m", "CertOpenSystemStoreW", 12);
    zplat::set_last_error(127);
    cardsign::failed_call(h, "m", "GetProcAddress(\"x\")", 13);
    zplat::set_last_error(cs::kScardWRemovedCard);
    cardsign::failed_call(h, "m", "CryptSignHashA", 14);
    cardsign::scard_status(h, "m", "SCardListReadersA", 0x8010002E, 15);
    cardsign::scard_status(h, "m", "F", 0x80100017, 16);
    cardsign::scard_status(h, "m", nullptr, 0x12345, 17);
    cardsign::out_of_memory(h, 42);
    ASSERT_EQ(rec.list.size(), 7u);
    EXPECT_EQ(rec.list[0].acr, "DIAL_7_916");
    EXPECT_EQ(rec.list[0].param, "m:12, CertOpenSystemStoreW, 0x5");
    EXPECT_EQ(rec.list[1].acr, "DIAL_923");
    EXPECT_EQ(rec.list[2].param, GetZorvaText("TA_TXT_SMARDCARD_REMOVED"));
    EXPECT_EQ(rec.list[3].acr, "DIAL_5_916");
    EXPECT_EQ(rec.list[3].param, "");
    EXPECT_EQ(rec.list[4].param, "m:16, F, SCARD_E_READER_UNAVAILABLE");
    EXPECT_EQ(rec.list[5].param, "m:17, <<NULL>>, 0x12345");
    EXPECT_EQ(rec.list[6].acr, "DIAL_8_916");
    EXPECT_EQ(rec.list[6].param, "42");
}

TEST_F(CardTest, AMissingDialogLibraryFailsTheCardOperationOnly) {
    card("T1", "one", "/C=PL/O=Test/CN=Jan");
    cardsign::testing_mark_library_missing("scarddlg");
    EXPECT_EQ(_GetSmartCardData(nullptr, nullptr, 0, nullptr, &cstest::Recorder::handler, &rec, 1),
              nullptr);
    ASSERT_EQ(rec.list.size(), 1u);
    EXPECT_EQ(rec.list[0].acr, "DIAL_923");
    EXPECT_NE(rec.list[0].param.find("LoadLibrary(\"scarddlg\")"), std::string::npos);
    EXPECT_TRUE(cardsign::testing_library_bound("winscard"));
    EXPECT_FALSE(cardsign::testing_library_bound("scarddlg"));
}

TEST_F(CardTest, AMissingFunctionIsReportedAndTheLibraryTriedAgain) {
    cs::testing_mark_card_function_missing("SCardReleaseContext");
    cardsign::Handler h{&cstest::Recorder::handler, &rec};
    EXPECT_EQ(cardsign::bind(h), -1);
    ASSERT_EQ(rec.list.size(), 1u);
    EXPECT_EQ(rec.list[0].acr, "DIAL_923");
    EXPECT_NE(rec.list[0].param.find("GetProcAddress(\"SCardReleaseContext\")"), std::string::npos);
    EXPECT_FALSE(cardsign::testing_library_bound("winscard"));
    cs::testing_mark_card_function_missing(nullptr);
    EXPECT_EQ(cardsign::bind(h), 0);
    EXPECT_TRUE(cardsign::testing_library_bound("comctl32"));
}

TEST_F(CardTest, ACardLibraryThatDoesNotLoadIsReported) {
    cs::testing_set_card_library("libno-such-card-layer.so.0");
    cardsign::Handler h{&cstest::Recorder::handler, &rec};
    EXPECT_EQ(cardsign::bind(h), -1);
    cs::testing_set_card_library(nullptr);
    ASSERT_EQ(rec.list.size(), 1u);
    EXPECT_EQ(rec.list[0].acr, "DIAL_923");
    EXPECT_NE(rec.list[0].param.find("LoadLibrary(\"winscard\")"), std::string::npos)
        << rec.list[0].param;
    EXPECT_NE(rec.list[0].param.find("0x7e"), std::string::npos) << rec.list[0].param;
}

TEST_F(CardTest, NoModuleMeansNoService) {
    setenv("ZORVA_PKCS11_MODULE", "/nonexistent/module.so", 1);
    EXPECT_EQ(_GetSmartCardData(nullptr, nullptr, 0, nullptr, &cstest::Recorder::handler, &rec, 1),
              nullptr);
    EXPECT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_4_916"});
}

TEST_F(CardTest, NoInitialisedTokenMeansNoReader) {
    // SoftHSM2 offers its spare uninitialised token only.
    EXPECT_EQ(_GetSmartCardData(nullptr, nullptr, 0, nullptr, &cstest::Recorder::handler, &rec, 1),
              nullptr);
    EXPECT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_5_916"});
}

// The service's own calls on a token: containers, key kind, signing, the PIN.
struct Signed {
    bool ok;
    uint32_t error;
    std::string signature; // the service's order
};

Signed sign_on_token(const std::u16string& provider, const char* pin, cs::ALG_ID alg,
                     const std::string& data) {
    Signed out{false, 0, {}};
    cs::HCRYPTPROV prov = 0;
    if (!cs::CryptAcquireContextW(&prov, nullptr, provider.c_str(), cs::kProvRsaFull,
                                  pin ? cs::kCryptSilent : 0)) {
        out.error = zplat::last_error();
        return out;
    }
    cs::HCRYPTHASH hash = 0;
    cs::DWORD n = 0;
    bool ok = (!pin || cs::CryptSetProvParam(prov, cs::kPpSignaturePin,
                                             reinterpret_cast<const cs::BYTE*>(pin), 0)) &&
              cs::CryptCreateHash(prov, alg, 0, 0, &hash) &&
              (alg == cs::kCalgMd5
                   ? cs::CryptHashData(hash, reinterpret_cast<const cs::BYTE*>(data.data()),
                                       static_cast<cs::DWORD>(data.size()), 0)
                   : cs::CryptSetHashParam(hash, cs::kHpHashVal,
                                           reinterpret_cast<const cs::BYTE*>(data.data()), 0)) &&
              cs::CryptSignHashA(hash, cs::kAtSignature, nullptr, 0, nullptr, &n);
    if (ok) {
        out.signature.resize(n);
        ok = cs::CryptSignHashA(hash, cs::kAtSignature, nullptr, 0,
                                reinterpret_cast<cs::BYTE*>(out.signature.data()), &n);
    }
    out.ok = ok;
    out.error = ok ? 0 : zplat::last_error();
    if (hash)
        cs::CryptDestroyHash(hash);
    cs::CryptReleaseContext(prov, 0);
    return out;
}

std::u16string token_uri() {
    cs::SCARDCONTEXT sc = 0;
    EXPECT_EQ(cs::SCardEstablishContext(0, nullptr, nullptr, &sc), 0);
    cs::DWORD n = 0;
    EXPECT_EQ(cs::SCardGetCardTypeProviderNameW(sc, u"T1", cs::kScardProviderCsp, nullptr, &n), 0);
    std::u16string uri(n, 0);
    EXPECT_EQ(cs::SCardGetCardTypeProviderNameW(sc, u"T1", cs::kScardProviderCsp, uri.data(), &n),
              0);
    uri.resize(n - 1);
    cs::SCardReleaseContext(sc);
    return uri;
}

TEST_F(CardTest, TheTokenSignsAndOpensslVerifies) {
    std::string crt = card("T1", "signer", "/C=PL/O=Test/CN=Signer");
    std::u16string uri = token_uri();
    EXPECT_EQ(uri.rfind(u"pkcs11:", 0), 0u);
    EXPECT_NE(uri.find(u";token=T1"), std::u16string::npos);
    std::string data = "data to sign";
    tmp.write("data.txt", data);
    Signed md5 = sign_on_token(uri, "1234", cs::kCalgMd5, data);
    ASSERT_TRUE(md5.ok) << std::hex << md5.error;
    tmp.write("md5.sig", std::string(md5.signature.rbegin(), md5.signature.rend()));
    EXPECT_EQ(zt::shell(tmp.path(), "openssl x509 -in '" + crt +
                                        "' -pubkey -noout > pub.pem && "
                                        "openssl dgst -md5 -verify pub.pem -signature md5.sig "
                                        "data.txt >/dev/null"),
              0);
    std::string sha;
    zt::shell(tmp.path(), "openssl dgst -sha1 -binary data.txt", &sha);
    ASSERT_EQ(sha.size(), 20u);
    Signed s1 = sign_on_token(uri, "1234", cs::kCalgSha1, sha);
    ASSERT_TRUE(s1.ok) << std::hex << s1.error;
    tmp.write("sha.sig", std::string(s1.signature.rbegin(), s1.signature.rend()));
    tmp.write("sha.bin", sha);
    EXPECT_EQ(zt::shell(tmp.path(), "openssl pkeyutl -verify -pubin -inkey pub.pem -in sha.bin "
                                    "-sigfile sha.sig -pkeyopt digest:sha1 >/dev/null"),
              0);
}

TEST_F(CardTest, AWrongPinOnTheTokenIsTheWrongPinError) {
    card("T1", "signer", "/C=PL/O=Test/CN=Signer");
    Signed s = sign_on_token(token_uri(), "0000", cs::kCalgMd5, "x");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, 0x8010006Bu);
}

TEST_F(CardTest, WithoutAPinThePromptAsksAndMayBeCancelled) {
    card("T1", "signer", "/C=PL/O=Test/CN=Signer");
    std::u16string uri = token_uri();
    {
        zt::UiRobot robot;
        robot.type(u"1234").key(VK_RETURN);
        Signed s = sign_on_token(uri, nullptr, cs::kCalgMd5, "x");
        EXPECT_TRUE(s.ok) << std::hex << s.error;
        EXPECT_EQ(robot.steps_left(), 0u);
    }
    {
        zt::UiRobot robot;
        robot.key(VK_ESCAPE);
        Signed s = sign_on_token(uri, nullptr, cs::kCalgMd5, "x");
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.error, 0x8010006Eu);
    }
}

TEST_F(CardTest, ATokenWithoutKeysHasNoDefaultContainer) {
    hsm.token("T1");
    cs::HCRYPTPROV prov = 0;
    EXPECT_FALSE(
        cs::CryptAcquireContextW(&prov, nullptr, token_uri().c_str(), cs::kProvRsaFull, 0));
    EXPECT_EQ(zplat::last_error(), 0x80090019u);
}

TEST_F(CardTest, ContainersAreListedWithoutAPin) {
    card("T1", "a", "/C=PL/O=Test/CN=A", "20200101000000Z", "20991231000000Z", "01");
    card("T1", "b", "/C=PL/O=Test/CN=B", "20200101000000Z", "20991231000000Z", "02");
    cs::HCRYPTPROV prov = 0;
    ASSERT_TRUE(cs::CryptAcquireContextW(&prov, nullptr, token_uri().c_str(), cs::kProvRsaFull, 0));
    std::vector<std::string> names;
    cs::DWORD flag = cs::kCryptFirst;
    for (;;) {
        char buf[512];
        cs::DWORD n = sizeof buf;
        if (!cs::CryptGetProvParam(prov, cs::kPpEnumContainers, reinterpret_cast<cs::BYTE*>(buf),
                                   &n, flag))
            break;
        flag = 0;
        names.emplace_back(buf);
    }
    EXPECT_EQ(zplat::last_error(), 259u);
    ASSERT_EQ(names.size(), 2u);
    std::sort(names.begin(), names.end());
    EXPECT_NE(names[0].find(";id=%01"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find(";id=%02"), std::string::npos) << names[1];
    cs::CryptReleaseContext(prov, 0);
}

} // namespace

#ifdef ZORVA_SANITIZED
// SoftHSM2 and p11-kit keep a few blocks of their own until the process ends; only their
// leaks are let pass.
// Exported: the build hides symbols by default, and the sanitizer runtime looks the hook up by
// name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libsofthsm2.so\nleak:libp11-kit.so\n";
}
#endif

#include <dlfcn.h>

namespace {

TEST(Library, LoadsAndExportsItsNames) {
    void* lib = dlopen(CARDSIGN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"LibLoad",
                             "_GetSmartCardData",
                             "FreeSmartCardData",
                             "WCSignWithSmartCard",
                             "WCSignAsk",
                             "WCVerifyCertificate",
                             "WCFindCertificateWithSHA1",
                             "FmGetCardData",
                             "FmLoadPEMCertificate",
                             "FmFreeCardData",
                             "FmSerialNumberCardData",
                             "FmCommonNameCardData",
                             "FmCertTextCardData",
                             "FmYearNotBeforeCardData",
                             "FmMonthNotBeforeCardData",
                             "FmDayNotBeforeCardData",
                             "FmHourNotBeforeCardData",
                             "FmMinuteNotBeforeCardData",
                             "FmSecondNotBeforeCardData",
                             "FmYearNotAfterCardData",
                             "FmMonthNotAfterCardData",
                             "FmDayNotAfterCardData",
                             "FmHourNotAfterCardData",
                             "FmMinuteNotAfterCardData",
                             "FmSecondNotAfterCardData"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // The card layer is not among what it needs to load.
    EXPECT_EQ(dlsym(lib, "p11_kit_modules_load_and_initialize"), nullptr);
    dlclose(lib);
}

} // namespace
