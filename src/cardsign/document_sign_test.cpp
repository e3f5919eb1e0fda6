// Document signing on SoftHSM2 tokens, the confirmation dialog through the robot, chains of
// trust against `openssl verify`, and the fingerprint search of the user's stores.
#include "cardsign/binding_testing.h"
#include "cardsign/cardsign_testing.h"
#include "cardsign/document_sign_internal.h"

#include "platform/ui/dialog.h"
#include "testing/ui_robot.h"

#include <ctime>

using cstest::CardTest;
using zt::UiRobot;

namespace {

class DocumentSign : public CardTest {
  protected:
    SmartCardData* card_data() {
        return _GetSmartCardData(nullptr, nullptr, 0, nullptr, &cstest::Recorder::handler, &rec, 1);
    }
    std::string pubkey(const std::string& crt) {
        zt::shell(tmp.path(), "openssl x509 -in '" + crt + "' -pubkey -noout > pub.pem");
        return tmp.file("pub.pem");
    }
};

TEST_F(DocumentSign, TheCardSignsWithThePinAndWithoutAPrompt) {
    std::string crt = card("T1", "jan", "/C=PL/O=Firma/CN=Jan");
    SmartCardData* d = card_data();
    ASSERT_NE(d, nullptr);
    pubkey(crt);
    std::string doc = "Umowa nr 1\n";
    tmp.write("doc.txt", doc);
    {
        UiRobot robot;
        char* text =
            WCSignWithSmartCard(d, d->key_location, doc.data(), static_cast<int>(doc.size()),
                                nullptr, "1234", &cstest::Recorder::handler, &rec);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, 4), "clvs");
        EXPECT_TRUE(robot.shown().empty());
        signature_file(text, "md5.sig");
        EXPECT_EQ(zt::shell(tmp.path(), "openssl dgst -md5 -verify pub.pem -signature md5.sig "
                                        "doc.txt >/dev/null"),
                  0);
        Afree(text);
    }
    {
        std::string sha;
        zt::shell(tmp.path(), "openssl dgst -sha1 -binary doc.txt", &sha);
        ASSERT_EQ(sha.size(), 20u);
        UiRobot robot;
        robot.type(u"1234").key(VK_RETURN);
        char* text = WCSignWithSmartCard(d, d->key_location, sha.data(), 20, "SHA1", nullptr,
                                         &cstest::Recorder::handler, &rec);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(robot.shown().size(), 1u); // the PIN prompt
        signature_file(text, "sha.sig");
        EXPECT_EQ(zt::shell(tmp.path(), "openssl dgst -sha1 -verify pub.pem -signature sha.sig "
                                        "doc.txt >/dev/null"),
                  0);
        Afree(text);
    }
    EXPECT_TRUE(rec.list.empty());
    FreeSmartCardData(d);
}

TEST_F(DocumentSign, AWrongPinIsReportedAndAWrongLocationIsNot) {
    card("T1", "jan", "/C=PL/O=Firma/CN=Jan");
    SmartCardData* d = card_data();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(WCSignWithSmartCard(d, d->key_location, "x", 1, nullptr, "9999",
                                  &cstest::Recorder::handler, &rec),
              nullptr);
    // The failed key-provider call is named with its code, as every failed call is.
    ASSERT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_7_916"});
    const std::string& param = rec.list[0].param;
    EXPECT_EQ(param.rfind("cardsign/card_data:", 0), 0u) << param;
    // The token checks the PIN when it is handed over, or at the latest when it signs.
    EXPECT_TRUE(param.find(", CryptSetProvParam, ") != std::string::npos ||
                param.find(", CryptSignHashA, ") != std::string::npos)
        << param;
    EXPECT_EQ(param.substr(param.size() - 12), ", 0x8010006b") << param;
    rec.list.clear();
    std::string off = d->key_location;
    off.back() = off.back() == '1' ? '2' : '1';
    EXPECT_EQ(WCSignWithSmartCard(d, off.c_str(), "x", 1, nullptr, "1234",
                                  &cstest::Recorder::handler, &rec),
              nullptr);
    EXPECT_EQ(
        WCSignWithSmartCard(d, nullptr, "x", 1, nullptr, "1234", &cstest::Recorder::handler, &rec),
        nullptr);
    EXPECT_EQ(WCSignWithSmartCard(nullptr, "x", "x", 1, nullptr, "1234", &cstest::Recorder::handler,
                                  &rec),
              nullptr);
    EXPECT_TRUE(rec.list.empty());
    EXPECT_TRUE(boxes.empty());
    FreeSmartCardData(d);
}

// ---- the confirmation dialog ----
class SignAsk : public CardTest {
  protected:
    std::string der;
    void SetUp() override {
        CardTest::SetUp();
        std::string crt = pki.issued("signer", make_ca(), "/C=PL/O=Firma Sp/CN=Jan Nowak",
                                     "20200101000000Z", "20991231000000Z");
        der = zt::read_whole(pki.der(crt));
        serial_ = field(crt);
    }
    std::string make_ca() {
        pki.self_signed("ca", "/C=PL/O=Centrum/CN=Test CA", "20200101000000Z", "20991231000000Z");
        return "ca";
    }
    std::string field(const std::string& crt) {
        std::string out;
        zt::shell(tmp.path(), "openssl x509 -in '" + crt + "' -noout -serial", &out);
        return out.substr(7, out.size() - 8);
    }
    int ask(const char* text, const char* ok = nullptr, int64_t* out = nullptr) {
        return WCSignAsk(&cstest::Recorder::handler, &rec, der.data(), static_cast<int>(der.size()),
                         text, "Podpis", ok, "Nie", nullptr, out);
    }
    std::string serial_;
};

HWND ask_dialog() { return UiRobot::window_by_caption(u"Podpis"); }

std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST_F(SignAsk, OkConfirmsCancelRefusesAndTheDialogShowsTheCertificate) {
    {
        UiRobot robot2;
        robot2.click_window([] { return zui_get_dlg_item(ask_dialog(), IDCANCEL); });
        EXPECT_EQ(ask(nullptr), 0);
    }
    UiRobot robot;
    std::u16string description, notice, to_sign, ok_text, cancel_text;
    std::vector<std::pair<std::u16string, bool>> runs;
    robot
        .then("read the dialog",
              [&] {
                  HWND d = ask_dialog();
                  description = UiRobot::text(zui_get_dlg_item(d, 9002));
                  runs = UiRobot::rich_runs(zui_get_dlg_item(d, 9002));
                  notice = UiRobot::text(zui_get_dlg_item(d, 9005));
                  to_sign = UiRobot::text(zui_get_dlg_item(d, 9004));
                  ok_text = UiRobot::text(zui_get_dlg_item(d, IDOK));
                  cancel_text = UiRobot::text(zui_get_dlg_item(d, IDCANCEL));
              })
        .click_window([] { return zui_get_dlg_item(ask_dialog(), IDOK); });
    int64_t out = 77;
    EXPECT_EQ(ask("Kwota: 100 z\xb3", "Podpisz", &out), 1); // "zł" in Windows-1250
    EXPECT_EQ(out, 0);
    std::u16string want = u"Właściciel certyfikatu\nC= PL\nO= Firma Sp\nCN= Jan Nowak"
                          u"\n\nWystawca certyfikatu\nC= PL\nO= Centrum\nCN= Test CA"
                          u"\n\nNumer seryjny certyfikatu\n" +
                          ascii16(serial_) +
                          u"\n\nAdres pocztowy\n\n\nStanowisko\n\n\nUpoważnienie\n"
                          u"\n\nDeklaracja wystawcy\n";
    EXPECT_EQ(description, want);
    std::vector<std::u16string> bold;
    for (const auto& r : runs)
        if (r.second)
            bold.push_back(r.first);
    EXPECT_EQ(bold, (std::vector<std::u16string>{u"Właściciel certyfikatu", u"Wystawca certyfikatu",
                                                 u"Numer seryjny certyfikatu", u"Adres pocztowy",
                                                 u"Stanowisko", u"Upoważnienie",
                                                 u"Deklaracja wystawcy"}));
    EXPECT_NE(notice.find(u"bezpiecznego podpisu elektronicznego"), std::u16string::npos)
        << std::string(notice.begin(), notice.end());
    EXPECT_EQ(to_sign, u"Kwota: 100 zł");
    EXPECT_EQ(ok_text, u"Podpisz");
    EXPECT_EQ(cancel_text, u"Nie");
    EXPECT_TRUE(rec.list.empty());
}

TEST_F(SignAsk, AnExpiredCertificateIsReportedWithoutADialog) {
    std::string crt =
        pki.issued("gone", "ca", "/C=PL/O=Firma/CN=Gone", "20150101000000Z", "20160101000000Z");
    der = zt::read_whole(pki.der(crt));
    UiRobot robot;
    EXPECT_EQ(ask("x"), 0);
    EXPECT_TRUE(robot.shown().empty());
    ASSERT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_916"});
    EXPECT_EQ(rec.list[0].param.find("libcertkit.so"), std::string::npos) << rec.list[0].param;
}

TEST_F(SignAsk, WithoutTheRichEditControlAWarningIsShown) {
    cardsign::testing_set_rich_edit_missing(true);
    int64_t out = 5;
    EXPECT_EQ(ask("x", nullptr, &out), 0);
    cardsign::testing_set_rich_edit_missing(false);
    EXPECT_EQ(out, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "RETest");
    EXPECT_EQ(boxes[0].text, "Unable to load the Rich Edit control!");
    EXPECT_EQ(boxes[0].owner, nullptr);
}

// ---- chains ----
TEST(ChainStatusText, NamesAtMostThreeBitsAndShowsUnknownOnesWhole) {
    struct Row {
        uint32_t error, info;
        const char* text;
    } rows[] = {
        {0, 0, "no_error"},
        {0, 0x8, "is_self_signed"},
        {0, 0x9, "no_error"},
        {0x21, 0, "is_not_time_valid,is_untrusted_root"},
        {0x1 | 0x4 | 0x8 | 0x20 | 0x40, 0, "is_not_time_valid,is_revoked,is_not_signature_valid"},
        {0x40 | 0x1000000, 0, "revocation_status_unknown"},
        {0x10000, 0, "is_partial_chain"},
        {0x80000, 0, "ctl_is_not_valid_for_usage"},
        {0x1 | 0x100, 0, "0x101"},
        {0x80000000u, 0, "0x80000000"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(cardsign::chain_status_text(r.error, r.info), r.text) << std::hex << r.error;
}

class Chains : public CardTest {
  protected:
    std::string verify(const std::string& crt, const struct tm& local) {
        std::string der = zt::read_whole(pki.der(crt));
        char* out = nullptr;
        WCVerifyCertificate(&cstest::Recorder::handler, &rec, der.data(),
                            static_cast<int>(der.size()), local.tm_year + 1900, local.tm_mon + 1,
                            local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, &out);
        std::string s = out ? out : "(null)";
        Afree(out);
        return s;
    }
    static struct tm at(int y, int mo, int d) {
        struct tm t {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = 12;
        return t;
    }
    // What `openssl verify` says at the same moment (UTC in these tests).
    std::string openssl_verify(const std::string& crt, struct tm t) {
        long epoch = static_cast<long>(timegm(&t));
        std::string out;
        zt::shell(tmp.path(),
                  "openssl verify -attime " + std::to_string(epoch) +
                      " -crl_check_all -CAfile pki/root.crt -untrusted pki/inter.crt "
                      "-CRLfile pki/root.crl -CRLfile pki/inter.crl '" +
                      crt + "' 2>&1 || true",
                  &out);
        return out;
    }
    void SetUp() override {
        CardTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
        CardTest::TearDown();
    }
};

TEST_F(Chains, AgreeWithOpensslVerify) {
    std::string root =
        pki.self_signed("root", "/C=PL/O=Root/CN=Root CA", "20200101000000Z", "20991231000000Z");
    std::string inter = pki.issued("inter", "root", "/C=PL/O=Root/CN=Inter CA", "20200101000000Z",
                                   "20981231000000Z", true);
    std::string valid =
        pki.issued("valid", "inter", "/C=PL/O=Leaf/CN=Valid", "20210101000000Z", "20970101000000Z");
    std::string expired = pki.issued("expired", "inter", "/C=PL/O=Leaf/CN=Expired",
                                     "20210101000000Z", "20220101000000Z");
    std::string later =
        pki.issued("later", "inter", "/C=PL/O=Leaf/CN=Later", "20900101000000Z", "20950101000000Z");
    std::string revoked = pki.issued("revoked", "inter", "/C=PL/O=Leaf/CN=Revoked",
                                     "20210101000000Z", "20970101000000Z");
    pki.revoke("revoked", "inter");
    std::string root_crl = pki.crl("root"), inter_crl = pki.crl("inter");
    zt::shell(tmp.path(), "cp '" + root + "' '" + root_crl + "' '" + store_dir("ROOT") +
                              "/' && cp '" + inter + "' '" + inter_crl + "' '" + store_dir("CA") +
                              "/'");
    // The CRLs were made now: the moment is within their thirty days.
    std::time_t now = std::time(nullptr) + 3600;
    struct tm t;
    gmtime_r(&now, &t);
    struct Row {
        std::string crt;
        const char* ours;
        const char* theirs;
    } rows[] = {
        {valid, "no_error", ": OK"},
        {expired, "is_not_time_valid", "certificate has expired"},
        {later, "is_not_time_valid", "certificate is not yet valid"},
        {revoked, "is_revoked", "certificate revoked"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(verify(r.crt, t), r.ours) << r.crt;
        EXPECT_NE(openssl_verify(r.crt, t).find(r.theirs), std::string::npos)
            << openssl_verify(r.crt, t);
    }
    // The root alone: trusted and self-signed.  openssl asks its CRL, which is never asked
    // of a self-signed root here.
    EXPECT_EQ(verify(root, t), "is_self_signed");
    EXPECT_TRUE(rec.list.empty());
}

TEST_F(Chains, WithoutCrlsTheRevocationIsUnknown) {
    pki.self_signed("root", "/C=PL/O=Root/CN=Root CA", "20200101000000Z", "20991231000000Z");
    std::string leaf =
        pki.issued("leaf", "root", "/C=PL/O=Leaf/CN=Leaf", "20210101000000Z", "20970101000000Z");
    zt::shell(tmp.path(), "cp pki/root.crt '" + store_dir("ROOT") + "/'");
    EXPECT_EQ(verify(leaf, at(2050, 6, 1)), "revocation_status_unknown");
    // No issuer anywhere: the chain is partial, and nothing can say whether it was revoked.
    zt::shell(tmp.path(), "rm -f '" + store_dir("ROOT") + "/root.crt'");
    EXPECT_EQ(verify(leaf, at(2050, 6, 1)), "revocation_status_unknown,is_partial_chain");
}

TEST_F(Chains, SelfSignedCertificatesOutsideTheRoots) {
    std::string old =
        pki.self_signed("old", "/C=PL/O=Self/CN=Old", "20200101000000Z", "20210101000000Z", false);
    EXPECT_EQ(verify(old, at(2030, 1, 1)), "is_not_time_valid,is_untrusted_root");
    std::string trusted =
        pki.self_signed("trusted", "/C=PL/O=Self/CN=Trusted", "20300101000000Z", "20400101000000Z");
    zt::shell(tmp.path(), "cp '" + trusted + "' '" + store_dir("ROOT") + "/'");
    EXPECT_EQ(verify(trusted, at(2035, 1, 1)), "is_self_signed");
    std::string before = verify(trusted, at(2029, 12, 1));
    EXPECT_EQ(before.rfind("is_not_time_valid", 0), 0u) << before;
}

TEST_F(Chains, TheMomentIsLocalTime) {
    // One second before the start in UTC is within the validity one hour east of it.
    std::string trusted =
        pki.self_signed("t", "/C=PL/O=Self/CN=T", "20300101120000Z", "20400101000000Z");
    zt::shell(tmp.path(), "cp '" + trusted + "' '" + store_dir("ROOT") + "/'");
    struct tm t = at(2030, 1, 1);
    t.tm_hour = 12;
    t.tm_min = 30;
    EXPECT_EQ(verify(trusted, t), "is_self_signed");
    setenv("TZ", "XYZ-1", 1); // one hour east: 12:30 local is 11:30 UTC
    tzset();
    EXPECT_EQ(verify(trusted, t), "is_not_time_valid");
}

TEST_F(Chains, AnImpossibleDateIsAFailedConversion) {
    std::string c = pki.self_signed("c", "/C=PL/O=Self/CN=C", "20200101000000Z", "20400101000000Z");
    struct tm t = at(2030, 2, 30);
    EXPECT_EQ(verify(c, t), "(null)");
    ASSERT_EQ(rec.list.size(), 1u);
    EXPECT_EQ(rec.list[0].acr, "DIAL_7_916");
    EXPECT_NE(rec.list[0].param.find("SystemTimeToFileTime"), std::string::npos);
}

// ---- fingerprint search ----
TEST_F(DocumentSign, CertificatesAreFoundByFingerprintInFoldersAndOnTokens) {
    std::string on_card = card("T1", "jan", "/C=PL/O=Firma/CN=Jan");
    std::string in_ca =
        pki.self_signed("ca1", "/C=PL/O=CA/CN=Folder", "20200101000000Z", "20991231000000Z");
    zt::shell(tmp.path(), "cp '" + in_ca + "' '" + store_dir("CA") + "/'");
    for (const std::string& crt : {in_ca, on_card}) {
        std::string fp;
        zt::shell(tmp.path(), "openssl x509 -in '" + crt + "' -noout -fingerprint -sha1", &fp);
        std::string hex;
        for (char c : fp.substr(fp.find('=') + 1))
            if (std::isxdigit(static_cast<unsigned char>(c)))
                hex += c;
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        ASSERT_EQ(bytes.size(), 20u);
        unsigned char* der = nullptr;
        int n = 0;
        int rc =
            WCFindCertificateWithSHA1(&cstest::Recorder::handler, &rec, &der, &n, bytes.data(), 20);
        std::string want = zt::read_whole(pki.der(crt));
        EXPECT_EQ(rc, static_cast<int>(want.size()));
        EXPECT_EQ(n, rc);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(n)), want);
        Afree(der);
        // Only the whole 20 bytes match.
        EXPECT_EQ(
            WCFindCertificateWithSHA1(&cstest::Recorder::handler, &rec, &der, &n, bytes.data(), 19),
            0);
    }
    unsigned char* der = reinterpret_cast<unsigned char*>(1);
    int n = 9;
    const char unknown[20] = {1, 2, 3};
    EXPECT_EQ(WCFindCertificateWithSHA1(&cstest::Recorder::handler, &rec, &der, &n, unknown, 20),
              0);
    EXPECT_EQ(der, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(rec.list.empty());
}

} // namespace

namespace {

TEST_F(DocumentSign, BadInputAndAMissingCardLayerAreReported) {
    char* out = reinterpret_cast<char*>(1);
    const char junk[] = "not a certificate";
    WCVerifyCertificate(&cstest::Recorder::handler, &rec, junk, sizeof junk, 2030, 1, 1, 0, 0, 0,
                        &out);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_7_916"});
    EXPECT_NE(rec.list[0].param.find("CertAddEncodedCertificateToStore"), std::string::npos);
    rec.list.clear();
    int64_t asked = 3;
    EXPECT_EQ(WCSignAsk(&cstest::Recorder::handler, &rec, junk, sizeof junk, nullptr, nullptr,
                        nullptr, nullptr, nullptr, &asked),
              0);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_7_916"});
    rec.list.clear();
    cardsign::testing_reset_binding();
    cardsign::testing_mark_library_missing("crypt32");
    unsigned char* der = nullptr;
    int n = 0;
    const char fp[20] = {0};
    EXPECT_EQ(WCFindCertificateWithSHA1(&cstest::Recorder::handler, &rec, &der, &n, fp, 20), -1);
    ASSERT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_923"});
    EXPECT_NE(rec.list[0].param.find("LoadLibrary(\"crypt32\")"), std::string::npos);
}

} // namespace

namespace {

TEST_F(Chains, ACrlWithAForgedSignatureLeavesRevocationUnknown) {
    std::string root =
        pki.self_signed("root", "/C=PL/O=Root/CN=Root CA", "20200101000000Z", "20991231000000Z");
    std::string leaf =
        pki.issued("leaf", "root", "/C=PL/O=Leaf/CN=Leaf", "20210101000000Z", "20970101000000Z");
    // A CRL in the root's name, signed by another key.
    pki.self_signed("forger", "/C=PL/O=Root/CN=Root CA", "20200101000000Z", "20991231000000Z");
    std::string forged = pki.crl("forger");
    zt::shell(tmp.path(), "cp '" + root + "' '" + forged + "' '" + store_dir("ROOT") + "/'");
    std::time_t now = std::time(nullptr) + 3600;
    struct tm t;
    gmtime_r(&now, &t);
    EXPECT_EQ(verify(leaf, t), "revocation_status_unknown");
    // The root's own CRL settles it.
    std::string real = pki.crl("root");
    zt::shell(tmp.path(), "rm -f '" + store_dir("ROOT") + "/forger.crl' && cp '" + real + "' '" +
                              store_dir("ROOT") + "/'");
    EXPECT_EQ(verify(leaf, t), "no_error");
}

} // namespace
