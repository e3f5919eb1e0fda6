// The card data record on SoftHSM2 tokens: card and certificate choice through the robot, the
// record's fields against the openssl command's, and the challenge signature.
#include "cardsign/card_data_internal.h"
#include "cardsign/cardsign_testing.h"

#include "certkit/cert_attr.h"
#include "certkit/signature_text.h"
#include "testing/ui_robot.h"

#include <cstring>

using cstest::CardTest;
using zt::UiRobot;

namespace {

HWND dialog(const char16_t* caption) { return UiRobot::window_by_caption(caption); }
HWND choice_tree() { return zui_get_dlg_item(dialog(u"Wybór certyfikatu"), 9001); }

// The tree's items: each root's text and its children's texts.
std::vector<std::pair<std::u16string, std::vector<std::u16string>>> tree_items(HWND tree) {
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> out;
    auto text = [&](HTREEITEM it) {
        WCHAR buf[256] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT | TVIF_HANDLE;
        item.hItem = it;
        item.pszText = buf;
        item.cchTextMax = 256;
        zui_send_message_w(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return std::u16string(reinterpret_cast<const char16_t*>(buf));
    };
    auto next = [&](HTREEITEM it, WPARAM how) {
        return reinterpret_cast<HTREEITEM>(
            zui_send_message_w(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(it)));
    };
    for (HTREEITEM r = next(nullptr, TVGN_ROOT); r; r = next(r, TVGN_NEXT)) {
        std::vector<std::u16string> kids;
        for (HTREEITEM c = next(r, TVGN_CHILD); c; c = next(c, TVGN_NEXT))
            kids.push_back(text(c));
        out.emplace_back(text(r), kids);
    }
    return out;
}

std::u16string u16(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s)
        out += static_cast<char16_t>(c);
    return out;
}

std::string openssl_field(const std::string& dir, const std::string& crt, const char* opt) {
    std::string out;
    zt::shell(dir, "openssl x509 -in '" + crt + "' -noout " + opt, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out.substr(out.find('=') + 1);
}

class CardData : public CardTest {
  protected:
    SmartCardData* get(const void* data, int length, int flags, const char* title = nullptr) {
        return _GetSmartCardData(nullptr, data, length, title, &cstest::Recorder::handler, &rec,
                                 flags);
    }
};

TEST_F(CardData, OneCertificateNeedsOnlyThePinAndTheRecordIsTheCertificate) {
    std::string crt =
        card("T1", "jan", "/C=PL/O=Firma/CN=Jan Kowalski", "20200102030405Z", "20991231235958Z");
    const unsigned char challenge[4] = {0xde, 0xad, 0x01, 0x02};
    for (int flags : {1, 0}) {
        UiRobot robot;
        robot.type(u"1234").key(VK_RETURN);
        SmartCardData* d = get(challenge, 4, flags);
        ASSERT_NE(d, nullptr) << "flags " << flags << " " << rec.acrs().size();
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_EQ(robot.shown().size(), 1u) << UiRobot::describe();
        EXPECT_TRUE(rec.list.empty());
        EXPECT_EQ(d->serial, openssl_field(tmp.path(), crt, "-serial"));
        EXPECT_STREQ(d->common_name, "Jan Kowalski");
        const int from[6] = {2020, 1, 2, 3, 4, 5}, to[6] = {2099, 12, 31, 23, 59, 58};
        EXPECT_TRUE(std::equal(from, from + 6, d->from));
        EXPECT_TRUE(std::equal(to, to + 6, d->to));
        EXPECT_EQ(std::string(d->pem), zt::read_whole(crt));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(d->der), d->der_length),
                  zt::read_whole(pki.der(crt)));
        // "%.4d" of the provider's size + 1, the token URI, the key's object URI.
        std::string loc = d->key_location;
        int n = std::stoi(loc.substr(0, 4));
        EXPECT_EQ(loc.compare(4, 7, "pkcs11:"), 0);
        EXPECT_NE(loc.find(";token=T1", 4), std::string::npos);
        EXPECT_EQ(loc.compare(4 + n - 1, 7, "pkcs11:"), 0) << loc;
        EXPECT_NE(loc.find(";id=%01;type=private"), std::string::npos) << loc;
        // The signature: its bytes reversed verify with openssl, and certkit takes it as is.
        ASSERT_NE(d->signature, nullptr);
        tmp.write("challenge.bin", std::string(reinterpret_cast<const char*>(challenge), 4));
        std::string sig = signature_file(d->signature, "challenge.sig");
        EXPECT_EQ(zt::shell(tmp.path(), "openssl x509 -in '" + crt +
                                            "' -pubkey -noout > pub.pem && openssl dgst -md5 "
                                            "-verify pub.pem -signature challenge.sig "
                                            "challenge.bin >/dev/null"),
                  0);
        CLCntx* ctx = nullptr;
        CLAllocCntx(nullptr, nullptr, &ctx);
        ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, d->pem), 0);
        EXPECT_EQ(CLVerifySignData(ctx, d->signature, challenge, 4), 0);
        CLFreeCntx(ctx);
        FreeSmartCardData(d);
    }
}

TEST_F(CardData, WithoutDataNothingIsSignedAndNoPinAsked) {
    card("T1", "jan", "/C=PL/O=Firma/CN=Jan");
    UiRobot robot;
    SmartCardData* d = get(nullptr, 0, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->signature, nullptr);
    EXPECT_TRUE(robot.shown().empty());
    FreeSmartCardData(d);
}

TEST_F(CardData, TwoValidCertificatesAreChosenInTheTree) {
    card("T1", "a", "/C=PL/O=Alfa/CN=Anna", "20200101000000Z", "20991231000000Z", "01");
    std::string b =
        card("T1", "b", "/C=DE/O=Beta/CN=Bert", "20210203040506Z", "20980102030405Z", "02");
    std::string serial_b = openssl_field(tmp.path(), b, "-serial");
    for (int flags : {1, 0}) {
        UiRobot robot;
        std::vector<std::pair<std::u16string, std::vector<std::u16string>>> items;
        bool ok_enabled = false;
        robot
            .then("read the tree",
                  [&] {
                      items = tree_items(choice_tree());
                      ok_enabled =
                          UiRobot::enabled(zui_get_dlg_item(dialog(u"Wybór certyfikatu"), IDOK));
                  })
            .choose_tree_item(choice_tree, u"Numer seryjny: " + u16(serial_b))
            .click_window([] { return zui_get_dlg_item(dialog(u"Wybór certyfikatu"), IDOK); });
        SmartCardData* d = get(nullptr, 0, flags);
        ASSERT_NE(d, nullptr) << flags;
        EXPECT_EQ(d->serial, serial_b);
        EXPECT_TRUE(ok_enabled);
        ASSERT_EQ(items.size(), 2u);
        // The token keeps its objects in an order of its own.
        if (items[0].first != u"C=PL, O=Alfa, CN=Anna")
            std::swap(items[0], items[1]);
        EXPECT_EQ(items[0].first, u"C=PL, O=Alfa, CN=Anna");
        EXPECT_EQ(items[1].first, u"C=DE, O=Beta, CN=Bert");
        ASSERT_EQ(items[1].second.size(), 4u);
        EXPECT_EQ(items[1].second[0], u"Wystawca: C=DE, O=Beta, CN=Bert");
        EXPECT_EQ(items[1].second[1], u"Numer seryjny: " + u16(serial_b));
        EXPECT_EQ(items[1].second[2], u"Ważny od: 2021/02/03 04:05:06");
        EXPECT_EQ(items[1].second[3], u"Ważny do: 2098/01/02 03:04:05");
        EXPECT_EQ(items[0].second.size(), 4u);
        FreeSmartCardData(d);
    }
}

TEST_F(CardData, AnExpiredCertificateIsNotOffered) {
    card("T1", "old", "/C=PL/O=Test/CN=Old", "20100101000000Z", "20110101000000Z", "01");
    card("T1", "new", "/C=PL/O=Test/CN=New", "20200101000000Z", "20991231000000Z", "02");
    UiRobot robot;
    SmartCardData* d = get(nullptr, 0, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->common_name, "New");
    EXPECT_TRUE(robot.shown().empty());
    FreeSmartCardData(d);
}

TEST_F(CardData, AllExpiredGiveAnEmptyListAndCancelIsSilent) {
    card("T1", "old", "/C=PL/O=Test/CN=Old", "20100101000000Z", "20110101000000Z", "01");
    card("T1", "older", "/C=PL/O=Test/CN=Older", "20080101000000Z", "20090101000000Z", "02");
    UiRobot robot;
    bool ok_enabled = true;
    std::size_t count = 99;
    robot
        .then("read",
              [&] {
                  count = tree_items(choice_tree()).size();
                  ok_enabled =
                      UiRobot::enabled(zui_get_dlg_item(dialog(u"Wybór certyfikatu"), IDOK));
              })
        .key(VK_ESCAPE);
    EXPECT_EQ(get(nullptr, 0, 1), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ok_enabled);
    EXPECT_TRUE(rec.list.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CardData, TwoTokensAskForTheCardAndTheSecondIsTaken) {
    card("T1", "first", "/C=PL/O=Test/CN=First");
    card("T2", "second", "/C=PL/O=Test/CN=Second");
    {
        UiRobot robot;
        robot.choose_index([] { return zui_get_dlg_item(dialog(u"Logowanie"), 9101); }, 1)
            .click_window([] { return zui_get_dlg_item(dialog(u"Logowanie"), IDOK); });
        SmartCardData* d = get(nullptr, 0, 1, "Logowanie");
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->common_name, "Second");
        FreeSmartCardData(d);
    }
    {
        UiRobot robot;
        robot.key(VK_ESCAPE);
        EXPECT_EQ(get(nullptr, 0, 1, "Logowanie"), nullptr);
        EXPECT_TRUE(rec.list.empty());
    }
}

TEST_F(CardData, ACardWithoutCertificatesIsReported) {
    hsm.token("T1");
    EXPECT_EQ(get(nullptr, 0, 1), nullptr);
    EXPECT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_10_916"});
    rec.list.clear();
    EXPECT_EQ(get(nullptr, 0, 0), nullptr);
    EXPECT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_10_916"});
}

TEST_F(CardData, ThePinPromptsCancelIsSilent) {
    card("T1", "jan", "/C=PL/O=Firma/CN=Jan");
    UiRobot robot;
    robot.key(VK_ESCAPE);
    const char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(get(data, 4, 1), nullptr);
    EXPECT_TRUE(rec.list.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CardData, TheParentWindowIsRestoredOnEveryWayOut) {
    LibLoad(reinterpret_cast<void*>(0x1234));
    hsm.token("T1");
    EXPECT_EQ(get(nullptr, 0, 1), nullptr);
    EXPECT_EQ(cardsign::parent_window(), reinterpret_cast<HWND>(0x1234));
    LibLoad(nullptr);
}

TEST(KeyLocation, CountsTheProviderNameAndItsEnd) {
    EXPECT_EQ(cardsign::key_location("0123456789abc", "cont"), "00140123456789abccont");
    EXPECT_EQ(cardsign::key_location("", ""), "0001");
}

TEST_F(CardData, TheSigningRoutineTakesMd5OrAFinishedSha1Only) {
    std::string crt = card("T1", "jan", "/C=PL/O=Firma/CN=Jan");
    SmartCardData* d = get(nullptr, 0, 1);
    ASSERT_NE(d, nullptr);
    cardsign::Handler h{&cstest::Recorder::handler, &rec};
    auto cert = static_cast<zplat::cards::PCCERT_CONTEXT>(d->cert);
    char* text = nullptr;
    EXPECT_EQ(cardsign::card_sign(cert, nullptr, "x", 1, &text, h, "SHA256", "1234"), -1);
    EXPECT_EQ(rec.acrs(), std::vector<std::string>{"DIAL_2_930"});
    tmp.write("doc.txt", "a document to sign\n");
    std::string sha;
    zt::shell(tmp.path(), "openssl dgst -sha1 -binary doc.txt", &sha);
    CLCntx* ctx = nullptr;
    CLAllocCntx(nullptr, nullptr, &ctx);
    ASSERT_EQ(cardsign::card_sign(cert, ctx, sha.data(), 20, &text, h, "SHA", "1234"), 0);
    signature_file(text, "doc.sig");
    EXPECT_EQ(zt::shell(tmp.path(), "openssl x509 -in '" + crt +
                                        "' -pubkey -noout > pub.pem && openssl dgst -sha1 "
                                        "-verify pub.pem -signature doc.sig doc.txt >/dev/null"),
              0);
    Afree(text);
    CLFreeCntx(ctx);
    FreeSmartCardData(d);
}

} // namespace

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

namespace {

// Takes the verify right from the token's public keys through SoftHSM2's own module, so that
// the container's key is an exchange key (kind 1).
void make_exchange_keys(const char* pin) {
    void* lib = dlopen(zt::kSoftHsmModule, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto get_list =
        reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(dlsym(lib, "C_GetFunctionList"));
    ASSERT_NE(get_list, nullptr);
    CK_FUNCTION_LIST_PTR f = nullptr;
    ASSERT_EQ(get_list(&f), CKR_OK);
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
    CK_SLOT_ID slots[8];
    CK_ULONG n = 8;
    ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slots, &n), CKR_OK);
    for (CK_ULONG i = 0; i < n; ++i) {
        CK_TOKEN_INFO ti;
        if (f->C_GetTokenInfo(slots[i], &ti) != CKR_OK || !(ti.flags & CKF_TOKEN_INITIALIZED))
            continue;
        CK_SESSION_HANDLE s;
        ASSERT_EQ(
            f->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s),
            CKR_OK);
        ASSERT_EQ(f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin)),
                             std::strlen(pin)),
                  CKR_OK);
        CK_OBJECT_CLASS pc = CKO_PUBLIC_KEY;
        CK_ATTRIBUTE t[] = {{CKA_CLASS, &pc, sizeof pc}};
        ASSERT_EQ(f->C_FindObjectsInit(s, t, 1), CKR_OK);
        CK_OBJECT_HANDLE objs[8];
        CK_ULONG got = 0;
        f->C_FindObjects(s, objs, 8, &got);
        f->C_FindObjectsFinal(s);
        CK_BBOOL no = CK_FALSE;
        CK_ATTRIBUTE off[] = {{CKA_VERIFY, &no, sizeof no}};
        for (CK_ULONG k = 0; k < got; ++k)
            EXPECT_EQ(f->C_SetAttributeValue(s, objs[k], off, 1), CKR_OK);
        f->C_Logout(s);
        f->C_CloseSession(s);
    }
    f->C_Finalize(nullptr);
    dlclose(lib);
}

TEST_F(CardData, AnExchangeKeySignsWithItsOwnKind) {
    std::string crt = card("T1", "ex", "/C=PL/O=Firma/CN=Exchange");
    make_exchange_keys("1234");
    const unsigned char challenge[4] = {9, 8, 7, 6};
    for (int flags : {0, 1}) {
        zt::UiRobot robot;
        robot.type(u"1234").key(VK_RETURN);
        SmartCardData* d = get(challenge, 4, flags);
        ASSERT_NE(d, nullptr) << flags << " " << (rec.list.empty() ? "" : rec.list[0].param);
        namespace cs = zplat::cards;
        auto cert = static_cast<cs::PCCERT_CONTEXT>(d->cert);
        cs::DWORD kind = 0;
        if (flags == 1) {
            unsigned char buf[2048];
            cs::DWORD n = sizeof buf;
            ASSERT_TRUE(
                cs::CertGetCertificateContextProperty(cert, cs::kCertKeyProvInfoPropId, buf, &n));
            kind = reinterpret_cast<cs::CRYPT_KEY_PROV_INFO*>(buf)->dwKeySpec;
        } else {
            cs::CERT_KEY_CONTEXT kc{};
            cs::DWORD n = sizeof kc;
            ASSERT_TRUE(
                cs::CertGetCertificateContextProperty(cert, cs::kCertKeyContextPropId, &kc, &n));
            kind = kc.dwKeySpec;
        }
        EXPECT_EQ(kind, cs::kAtKeyExchange);
        CLCntx* ctx = nullptr;
        CLAllocCntx(nullptr, nullptr, &ctx);
        ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, d->pem), 0);
        EXPECT_EQ(CLVerifySignData(ctx, d->signature, challenge, 4), 0);
        CLFreeCntx(ctx);
        FreeSmartCardData(d);
    }
}

} // namespace
