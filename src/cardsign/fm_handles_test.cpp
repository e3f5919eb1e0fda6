// Card-data handles: PEM certificates loaded in pieces, their accessors against the openssl
// command, the misuses reported in boxes, and a card read with its signature checked.
#include "cardsign/cardsign_testing.h"

#include "testing/ui_robot.h"

#include <cstring>
#include <sstream>

using cstest::CardTest;

namespace {

class FmHandles : public CardTest {
  protected:
    std::string field(const std::string& crt, const char* opt) {
        std::string out;
        zt::shell(tmp.path(), "openssl x509 -in '" + crt + "' -noout " + opt, &out);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out.substr(out.find('=') + 1);
    }
    // The certificate loaded in three pieces; its handle.
    int32_t load_in_pieces(const std::string& pem) {
        std::size_t a = pem.size() / 3, b = 2 * pem.size() / 3;
        std::string parts[3] = {pem.substr(0, a), pem.substr(a, b - a), pem.substr(b)};
        int32_t pending = 0;
        for (int i = 0; i < 3; ++i) {
            FmLoadPEMBlock blk{-1, pending, parts[i].c_str(), i == 2, 0};
            FmLoadPEMCertificate(sizeof blk, &blk);
            if (i < 2) {
                EXPECT_NE(blk.handle, 0);
            }
            pending = blk.handle;
        }
        return pending;
    }
    std::string text(void (*fn)(int, void*), int32_t handle, int line = 0) {
        FmTextBlock b{nullptr, handle, line};
        fn(sizeof b, &b);
        return b.text ? b.text : "(null)";
    }
    int32_t date(void (*fn)(int, void*), int32_t handle) {
        FmDateBlock b{-7, handle};
        fn(sizeof b, &b);
        return b.value;
    }
    void free_handle(int32_t h) {
        FmHandleBlock b{0, h};
        FmFreeCardData(sizeof b, &b);
    }
    bool box_says(std::size_t i, const char* acr_text, const char* fn) {
        return i < boxes.size() && boxes[i].text.find(acr_text) != std::string::npos &&
               boxes[i].text.find(fn) != std::string::npos;
    }
};

TEST_F(FmHandles, APemInThreePiecesAnswersAsOpensslReadsIt) {
    std::string crt =
        pki.self_signed("pem", "/C=PL/O=Test/CN=Ala Kot", "20210304050607Z", "20970809101112Z");
    int32_t h = load_in_pieces(zt::read_whole(crt));
    ASSERT_NE(h, 0);
    EXPECT_EQ(text(FmSerialNumberCardData, h), field(crt, "-serial"));
    EXPECT_EQ(text(FmCommonNameCardData, h), "Ala Kot");
    EXPECT_NE(field(crt, "-subject -nameopt RFC2253").find("CN=Ala Kot"), std::string::npos);
    struct Row {
        void (*fn)(int, void*);
        int32_t value;
    } rows[] = {
        {FmYearNotBeforeCardData, 2021}, {FmMonthNotBeforeCardData, 3},
        {FmDayNotBeforeCardData, 4},     {FmHourNotBeforeCardData, 5},
        {FmMinuteNotBeforeCardData, 6},  {FmSecondNotBeforeCardData, 7},
        {FmYearNotAfterCardData, 2097},  {FmMonthNotAfterCardData, 8},
        {FmDayNotAfterCardData, 9},      {FmHourNotAfterCardData, 10},
        {FmMinuteNotAfterCardData, 11},  {FmSecondNotAfterCardData, 12},
    };
    for (const auto& r : rows)
        EXPECT_EQ(date(r.fn, h), r.value);
    EXPECT_EQ(field(crt, "-startdate"), "Mar  4 05:06:07 2021 GMT");
    EXPECT_EQ(field(crt, "-enddate"), "Aug  9 10:11:12 2097 GMT");
    // The PEM line by line as openssl writes it; line 0 and a line past the end are empty.
    std::string pem;
    zt::shell(tmp.path(), "openssl x509 -in '" + crt + "' -outform PEM", &pem);
    std::istringstream lines(pem);
    std::string line;
    int n = 0;
    while (std::getline(lines, line))
        EXPECT_EQ(text(FmCertTextCardData, h, ++n), line) << n;
    EXPECT_EQ(text(FmCertTextCardData, h, 1), "-----BEGIN CERTIFICATE-----");
    EXPECT_EQ(text(FmCertTextCardData, h, 0), "");
    EXPECT_EQ(text(FmCertTextCardData, h, -3), "");
    EXPECT_EQ(text(FmCertTextCardData, h, n + 1), "");
    EXPECT_TRUE(boxes.empty());
    free_handle(h);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FmHandles, AnExpiredCertificateStillLoads) {
    std::string crt =
        pki.self_signed("old", "/C=PL/O=Test/CN=Old", "20240101000000Z", "20250101000000Z");
    int32_t h = load_in_pieces(zt::read_whole(crt));
    ASSERT_NE(h, 0);
    EXPECT_EQ(date(FmYearNotAfterCardData, h), 2025);
    EXPECT_EQ(date(FmYearNotBeforeCardData, h), 2024);
    EXPECT_TRUE(boxes.empty());
    free_handle(h);
}

TEST_F(FmHandles, ABadFinalPieceLeavesNoPendingRecord) {
    FmLoadPEMBlock first{-1, 0, "-----BEGIN CERTIFICATE-----\nMIIB", 0, 0};
    FmLoadPEMCertificate(sizeof first, &first);
    ASSERT_NE(first.handle, 0);
    FmLoadPEMBlock last{-1, first.handle, "garbage\n-----END CERTIFICATE-----\n", 1, 0};
    FmLoadPEMCertificate(sizeof last, &last);
    EXPECT_EQ(last.handle, 0);
    boxes.clear();
    FmLoadPEMBlock again{-1, first.handle, "x", 1, 0};
    FmLoadPEMCertificate(sizeof again, &again);
    EXPECT_EQ(again.handle, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(box_says(0, "Niepoprawny uchwyt.", "FmLoadPEMCertificate")) << boxes[0].text;
}

TEST_F(FmHandles, MisusedHandlesAndSizesAreReportedAndWriteNothing) {
    std::string crt =
        pki.self_signed("m", "/C=PL/O=Test/CN=M", "20200101000000Z", "20990101000000Z");
    int32_t h = load_in_pieces(zt::read_whole(crt));
    ASSERT_NE(h, 0);
    FmLoadPEMBlock pend{-1, 0, "-----BEGIN", 0, 0};
    FmLoadPEMCertificate(sizeof pend, &pend);
    ASSERT_NE(pend.handle, 0);
    boxes.clear();
    // A pending record, a freed one and 0 are no certificate.
    EXPECT_EQ(text(FmCommonNameCardData, pend.handle), "");
    free_handle(h);
    EXPECT_EQ(date(FmYearNotAfterCardData, h), -7);
    EXPECT_EQ(text(FmSerialNumberCardData, 0), "");
    free_handle(pend.handle); // a pending record cannot be freed this way
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_TRUE(box_says(0, "Niepoprawny uchwyt.", "FmCommonNameCardData"));
    EXPECT_TRUE(box_says(1, "Niepoprawny uchwyt.", "FmYearNotAfterCardData"));
    EXPECT_TRUE(box_says(2, "Niepoprawny uchwyt.", "FmSerialNumberCardData"));
    EXPECT_TRUE(box_says(3, "Niepoprawny uchwyt.", "FmFreeCardData"));
    EXPECT_EQ(boxes[0].caption, "Błąd");
    // The slot is used again; the old handle still names nothing.
    int32_t h2 = load_in_pieces(zt::read_whole(crt));
    ASSERT_NE(h2, 0);
    EXPECT_NE(h2, h);
    boxes.clear();
    EXPECT_EQ(date(FmYearNotAfterCardData, h), -7);
    EXPECT_EQ(boxes.size(), 1u);
    // A block of the wrong size: reported, and the block is left as it was.
    boxes.clear();
    unsigned char block[16];
    std::memset(block, 0xAB, sizeof block);
    std::memcpy(block + 4, &h2, 4);
    FmYearNotAfterCardData(16, block);
    for (unsigned char c : {block[0], block[1], block[2], block[3], block[8], block[15]})
        EXPECT_EQ(c, 0xAB);
    FmGetCardData(8, block);
    FmCertTextCardData(24, block);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(box_says(0, "Niepoprawny rozmiar bloku danych.", "FmYearNotAfterCardData"));
    EXPECT_TRUE(box_says(1, "Niepoprawny rozmiar bloku danych.", "FmGetCardData"));
    EXPECT_TRUE(box_says(2, "Niepoprawny rozmiar bloku danych.", "FmCertTextCardData"));
    // The pending record survived the checks: it still completes.
    std::string tail = zt::read_whole(crt).substr(10);
    FmLoadPEMBlock rest{-1, pend.handle, tail.c_str(), 1, 0};
    FmLoadPEMCertificate(sizeof rest, &rest);
    EXPECT_EQ(rest.handle, pend.handle);
    free_handle(rest.handle);
    free_handle(h2);
}

TEST_F(FmHandles, ACardIsCheckedByItsSignature) {
    card("T1", "jan", "/C=PL/O=Firma/CN=Jan");
    {
        zt::UiRobot robot;
        robot.type(u"1234").key(VK_RETURN);
        FmGetCardDataBlock b{-1, 0, "Karta", 1, 0};
        FmGetCardData(sizeof b, &b);
        ASSERT_NE(b.handle, 0) << (boxes.empty() ? "" : boxes[0].text);
        EXPECT_EQ(text(FmCommonNameCardData, b.handle), "Jan");
        free_handle(b.handle);
    }
    {
        zt::UiRobot robot;
        robot.key(VK_ESCAPE);
        FmGetCardDataBlock b{-1, 0, "Karta", 1, 0};
        FmGetCardData(sizeof b, &b);
        EXPECT_EQ(b.handle, 0);
    }
    {
        // Without the check nothing is signed and no PIN is asked.
        zt::UiRobot robot;
        FmGetCardDataBlock b{-1, 0, nullptr, 0, 0};
        FmGetCardData(sizeof b, &b);
        ASSERT_NE(b.handle, 0);
        EXPECT_TRUE(robot.shown().empty());
        free_handle(b.handle);
    }
    EXPECT_TRUE(boxes.empty());
}

} // namespace
