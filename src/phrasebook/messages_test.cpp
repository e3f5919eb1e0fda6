// Lookups by acronym: texts, missing texts and their log records, error numbers, errno
// acronyms, the terminal-text walk, hot keys, formatted texts and the caller's error sink.
#include "phrasebook/messages.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "phrasebook/phrasebook_testing.h"
#include "phrasebook/zorva_param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using phrasebook_test::maz;

namespace {

class Lookups : public zt::TempDirTest {
  protected:
    // The records that name `text`.
    static int records_naming(const logtest::LogCapture& log, const std::string& text) {
        int n = 0;
        for (const std::string& r : log.records())
            if (r.find(text) != std::string::npos)
                ++n;
        return n;
    }
};

TEST_F(Lookups, MissingMessageTextGivesQuestionMarksAndOneRecordNamingTheAcronym) {
    logtest::LogCapture log(tmp);
    EXPECT_EQ(std::string(GetZorvaText("UNX_002")), maz("Brak takiego pliku lub katalogu."));
    EXPECT_EQ(log.records().size(), 0u);

    EXPECT_STREQ(GetZorvaText("NO_SUCH_ACRONYM"), "???");
    EXPECT_EQ(records_naming(log, "err0_txt(23910) Nieznany akronim tekstu: NO_SUCH_ACRONYM"), 1);

    // A record with a context text only: no message text, but the context is there.
    EXPECT_STREQ(GetZorvaTextBase("ADMTRN_FIELD_LEN_CHNG"), "???");
    EXPECT_EQ(records_naming(log, "err0_txt(23933) Nieznany akronim tekstu: ADMTRN_FIELD_LEN_CHNG"),
              1);
    EXPECT_EQ(std::string(Err0Cntx("ADMTRN_FIELD_LEN_CHNG")),
              maz("pole %0l - zmiana długości: %1d ---> %2d"));

    // An empty message text is a text: no record.
    std::size_t before = log.records().size();
    EXPECT_STREQ(GetZorvaText("ACC_LOCK_1"), "");
    EXPECT_EQ(log.records().size(), before);

    EXPECT_EQ(Err0Sense("NO_SUCH_ACRONYM"), nullptr);
    EXPECT_EQ(Err0Cntx("NO_SUCH_ACRONYM"), nullptr);
    EXPECT_EQ(Err0Flags("NO_SUCH_ACRONYM"), 0xFFFFFFFFu);
    EXPECT_EQ(Err0Flags(nullptr), 0xFFFFFFFFu);
}

TEST_F(Lookups, FormulaAndReportErrorsAreFoundByTheirOffsetNumbers) {
    EXPECT_EQ(GetFormulaErrText(0), Err0Sense("FORM_500"));
    EXPECT_EQ(std::string(GetFormulaErrText(0)), maz("Bez błędu."));
    EXPECT_EQ(GetReportErrText(1), Err0Sense("REP_601"));
    logtest::LogCapture log(tmp);
    EXPECT_STREQ(GetFormulaErrText(-400), "???"); // "FORM_100" does not exist
    EXPECT_EQ(records_naming(log, "Nieznany akronim tekstu: FORM_100"), 1);
}

TEST(ErrorNumbers, ComeFromTheDigitsOfNumberedRecordsOnly) {
    EXPECT_EQ(Err0ZorvaErrno("ACC_1_324"), 324);
    EXPECT_EQ(Err0ZorvaErrno("DIAL_m3_1262"), 1262);
    EXPECT_EQ(Err0ZorvaErrno("UNX_002"), 2);
    EXPECT_EQ(Err0ZorvaErrno("ACC_ANY"), 0);
    EXPECT_EQ(Err0ZorvaErrno("ACC_LOCK_1"), 0); // ends in a digit, but is no error
    EXPECT_EQ(Err0ZorvaErrno("NO_SUCH_1"), 0);
}

TEST_F(Lookups, ErrnoValuesWithoutTheirOwnRecordFallBackToUnx008WithARecord) {
    logtest::LogCapture log(tmp);
    const char* two = GetErrnoErrAcr(2);
    EXPECT_STREQ(two, "UNX_002");
    bool in_table = false;
    for (int i = 0; i < getAcrErrSize(); ++i)
        in_table = in_table || getAcrErr_acr(i) == two;
    EXPECT_TRUE(in_table) << "the table's own string";
    EXPECT_STREQ(GetErrnoErrAcr(145), "UNX_145");
    EXPECT_EQ(log.records().size(), 0u);

    struct Case {
        int value;
        int place;
    } cases[] = {{0, 23692}, {100, 23700}, {146, 23692}, {-1, 23692}, {90, 23700}};
    for (const Case& c : cases) {
        EXPECT_STREQ(GetErrnoErrAcr(c.value), "UNX_008") << c.value;
        std::string text = "err0_txt(" + std::to_string(c.place) + ") " + std::to_string(c.value);
        EXPECT_EQ(records_naming(log, text), 1) << text;
    }
}

TEST(TerminalTexts, TheWalkVisitsEachFlaggedRecordOnceInTableOrder) {
    int expected = 0;
    for (int i = 0; i < getAcrErrSize(); ++i)
        expected += (getAcrErr_uiFlags(i) & ZORVA_MSG_TERMINAL) != 0;
    ASSERT_GT(expected, 0);

    int pos = -1, visited = 0, last = -1;
    while (const char* acr = GetTermTextAcr(&pos)) {
        ASSERT_GT(pos, last);
        ASSERT_EQ(acr, getAcrErr_acr(pos));
        ASSERT_TRUE(getAcrErr_uiFlags(pos) & ZORVA_MSG_TERMINAL);
        last = pos;
        ++visited;
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(pos, getAcrErrSize());

    pos = -5;
    EXPECT_EQ(GetTermTextAcr(&pos), nullptr);
    EXPECT_EQ(pos, -4);
}

TEST(HotKeys, TheMarkIsRemovedAndItsPlaceAndLetterReported) {
    int pos = 99, key = 99;
    const char* text = GetZorvaHotKeyText("TA_APP_LOG_MORE_SMALL", &pos, &key, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), maz("Rozwiń"));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(key, 'z');

    // Without a mark; without the optional pointers.
    text = GetZorvaHotKeyText("UNX_002", &pos, &key, 0);
    EXPECT_EQ(std::string(text), maz("Brak takiego pliku lub katalogu."));
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(key, 0);
    EXPECT_STREQ(GetZorvaHotKeyText("NO_SUCH_ACRONYM", nullptr, nullptr, 1), "???");
    // A longer text after a short one grows the shared buffer.
    std::string long_text = GetZorvaHotKeyText("TA_TXT_DRVSETUP32_ERR_LIB", nullptr, nullptr, 0);
    EXPECT_EQ(long_text, Err0Sense("TA_TXT_DRVSETUP32_ERR_LIB"));
}

TEST_F(Lookups, VariableTextFormatsTheMessageTextIntoANewBlock) {
    char* text = GetZorvaVariableText("TA_TXT_DRVSETUP32_ERR_LINK", "SQLConfigDriver");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), maz("Błąd linkowania z funkcją SQLConfigDriver\n"
                                     "Operacja zakończona niepowodzeniem.\n"));
    Afree(text);

    logtest::LogCapture log(tmp);
    text = GetZorvaVariableText("NO_SUCH_ACRONYM", 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "???");
    Afree(text);
    EXPECT_EQ(records_naming(log, "err0_txt(23961) Nieznany akronim tekstu: NO_SUCH_ACRONYM"), 1);
}

// A sink as a library that reports errors would receive it: it packs what it is given.
struct PackingSink {
    Err0Sink base;
    char packed[128];
};

int64_t pack_into_sink(Err0Sink* sink, const char* acr, va_list values) {
    PackingSink* s = reinterpret_cast<PackingSink*>(sink);
    return PutZorvaParamExV(s->packed, sizeof s->packed, acr, values);
}

TEST(ErrorSink, ReceivesTheAcronymAndTheValuesAsSlots) {
    PackingSink sink{{pack_into_sink}, {}};
    int64_t r = Err0TxtCall(&sink.base, "FILE_12_701", err0help_return_char_ptr("defs.txt"),
                            err0help_return_int(-12));
    EXPECT_STREQ(sink.packed, "FILE_12_701;8;-12;defs.txt");
    EXPECT_EQ(r, static_cast<int64_t>(std::strlen(sink.packed) + 1));
    EXPECT_EQ(err0help_return_int(-7), -7);
    EXPECT_EQ(Err0TxtCall(nullptr, "FILE_12_701"), 0);
}

} // namespace
