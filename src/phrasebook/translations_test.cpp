// Translation files: reading, selecting a language, the lookups and renderings that use it, and
// the files that must be refused.
#include "phrasebook/translations.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "phrasebook/messages.h"
#include "phrasebook/phrasebook_testing.h"
#include "phrasebook/zorva_param.h"

#include "testing/child.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using phrasebook_test::load;
using phrasebook_test::maz;
using phrasebook_test::one_language;

namespace {

const char kHeader[] = "#Kestrovane (c) Language Translation File O\n";

// Two languages; the English one translates ACC_1_324 (both texts) and UNX_002.
std::string two_languages() {
    return std::string(kHeader) +
           "made for the tests\r\n"
           "#LANGUAGES#\n"
           " 2\n"
           "lang.LIST=en,de\n"
           "#LANG#\n"
           " en English\n"
           " 2\n"
           "en.ACC_1_324=Record already changed.\n"
           "en.ACC_1_324.ECNTX=Changing a record of table %0r that another user changed first.\n"
           "\n\n"
           "this line is not read\n"
           "en.UNX_002=No such file or directory.\r\n"
           "#LANG#\n"
           " de Deutsch\n"
           " 1\n"
           "de.UNX_002=Datei oder Verzeichnis nicht gefunden.\n"
           "#END#\n";
}

class Translations : public zt::TempDirTest {
  protected:
    phrasebook_test::TranslationsReset reset;
};

TEST_F(Translations, ASelectedLanguageAnswersWhereItHasTextsAndTheTableElsewhere) {
    ASSERT_EQ(load(two_languages()), 1);
    LangSys* set = GetLangSysTranslations();
    ASSERT_EQ(set->count, 2);
    EXPECT_STREQ(set->languages[0].code, "en");
    EXPECT_STREQ(set->languages[0].name, "English");
    EXPECT_EQ(set->languages[0].count, 2);
    EXPECT_STREQ(set->languages[1].name, "Deutsch");

    // Loaded but not selected: the table's texts.
    EXPECT_STREQ(LangSysGetLanguage(), "");
    EXPECT_EQ(std::string(GetZorvaText("UNX_002")), maz("Brak takiego pliku lub katalogu."));

    ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    EXPECT_STREQ(LangSysGetLanguage(), "en");
    EXPECT_STREQ(GetZorvaText("UNX_002"), "No such file or directory.");
    EXPECT_EQ(std::string(Err0Sense("FORM_500")), maz("Bez błędu.")); // not translated
    EXPECT_EQ(std::string(Err0Cntx("UNX_002")), Err0Cntx("UNX_003")); // no context given

    char* text = AllocZorvaParamTextEx("ACC_1_324", 1, "KLIENCI");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Changing a record of table KLIENCI that another user changed first.\n"
                       "Record already changed.");
    Afree(text);
    char buf[64];
    PutZorvaParamEx(buf, sizeof buf, "ACC_1_324", "KLIENCI");
    EXPECT_STREQ(buf, "ACC_1_324;7;KLIENCI");

    ASSERT_EQ(LangSysSetRuntimeLanguage("de"), 1);
    EXPECT_STREQ(GetZorvaText("UNX_002"), "Datei oder Verzeichnis nicht gefunden.");
    EXPECT_EQ(std::string(GetZorvaText("ACC_1_324")), maz("Rekord został już poprawiony."));

    // A code that is not loaded selects nothing; the table answers again.
    EXPECT_EQ(LangSysSetRuntimeLanguage("fr"), 0);
    EXPECT_STREQ(LangSysGetLanguage(), "");
    EXPECT_EQ(std::string(GetZorvaText("UNX_002")), maz("Brak takiego pliku lub katalogu."));
    EXPECT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    EXPECT_EQ(LangSysSetRuntimeLanguage(nullptr), 1);
    EXPECT_STREQ(LangSysGetLanguage(), "");

    // Freed: nothing selected; a new load and selection work.
    LangSysSetRuntimeLanguage("en");
    LangSysFreeTranslations(set);
    EXPECT_EQ(set->count, 0);
    EXPECT_EQ(set->languages, nullptr);
    EXPECT_STREQ(LangSysGetLanguage(), "");
    EXPECT_EQ(LangSysSetRuntimeLanguage("en"), 0);
    ASSERT_EQ(load(two_languages()), 1);
    EXPECT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    EXPECT_STREQ(GetZorvaText("UNX_002"), "No such file or directory.");
}

TEST_F(Translations, ADamagedFileIsRefusedAndLeavesWhatWasLoaded) {
    ASSERT_EQ(load(two_languages()), 1);
    ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    std::string damaged = one_language("xx", 3, {"xx.A=1", "xx.B=2"});
    EXPECT_EQ(load(damaged), 0);
    EXPECT_STREQ(LangSysGetLanguage(), "en");
    EXPECT_STREQ(GetZorvaText("UNX_002"), "No such file or directory.");

    // Into an empty set of the caller's: refused, and the set stays empty.
    LangSys own{0, nullptr};
    std::string copy = damaged;
    EXPECT_EQ(LangSysLoadTranslations(copy.data(), &own), 0);
    EXPECT_EQ(own.count, 0);
    EXPECT_EQ(own.languages, nullptr);
}

const char* table_cntx(const char* acr) {
    for (int i = 0; i < getAcrErrSize(); ++i)
        if (std::strcmp(getAcrErr_acr(i), acr) == 0)
            return getAcrErr_ecntx(i);
    return nullptr;
}

int load_into(LangSys& set, const std::string& file) {
    std::string copy = file;
    return LangSysLoadTranslations(copy.data(), &set);
}

TEST(TranslationFiles, AreCheckedLineByLine) {
    const std::string good = one_language("en", 1, {"en.UNX_002=x"});
    std::string prefix = std::string(kHeader) + "x\n#LANGUAGES#\n";
    struct Case {
        const char* what;
        std::string file;
        int result;
    } cases[] = {
        {"well formed", good, 1},
        {"no languages", std::string(kHeader) + "x\n#END#\n", 1},
        {"a language count of 0", prefix + " 0\n", 1},
        {"byte-order mark", "\xEF\xBB\xBF" + good, 0},
        {"header with one more character",
         "#Kestrovane (c) Language Translation File OO\nx\n#END#\n", 0},
        {"header only", std::string(kHeader), -1},
        {"empty", "", -1},
        {"no #LANGUAGES#", std::string(kHeader) + "x\n#LANGUAGE#\n 1\n", 0},
        {"negative language count", prefix + " -1\nlang.LIST=\n", 0},
        {"no lang.LIST", prefix + " 1\nlang.LIST\n#LANG#\n en E\n 1\nen.A=1\n#END#\n", 0},
        {"more languages than sections",
         prefix + " 2\nlang.LIST=\n#LANG#\n en E\n 1\nen.A=1\n#END#\n", 0},
        {"three items declared, two held", one_language("en", 3, {"en.A=1", "en.B=2"}), 0},
        {"three items declared, four held",
         one_language("en", 3, {"en.A=1", "en.B=2", "en.C=3", "en.D=4"}), 0},
        {"no item count", prefix + " 1\nlang.LIST=\n#LANG#\n en E\n 0\nen.A=1\n#END#\n", 0},
        {"an item line without =", one_language("en", 1, {"en.A"}), 0},
        {"an item key without a dot", one_language("en", 1, {"enA=1"}), 0},
        {"an item without an acronym", one_language("en", 1, {"en.=1"}), 0},
        {"no #END#", prefix + " 1\nlang.LIST=\n#LANG#\n en E\n 1\nen.A=1\n", 0},
        {"#END# before the last language",
         prefix + " 2\nlang.LIST=\n#LANG#\n en E\n 1\nen.A=1\n#END#\n#LANG#\n", 0},
        {"text after the last language",
         prefix + " 1\nlang.LIST=\n#LANG#\n en E\n 1\nen.A=1\n"
                  "#LANG#\nanything\n",
         1},
    };
    for (const Case& c : cases) {
        LangSys set{0, nullptr};
        EXPECT_EQ(load_into(set, c.file), c.result) << c.what;
        if (c.result != 1 || c.what == std::string("no languages") ||
            c.what == std::string("a language count of 0")) {
            EXPECT_EQ(set.count, 0) << c.what;
            EXPECT_EQ(set.languages, nullptr) << c.what;
        }
        LangSysFreeTranslations(&set);
    }
}

TEST(TranslationFiles, CountsTheFileCannotHoldAllocateNothing) {
    // Records for three million languages or items would be 70 MB and more, touched again when
    // they are freed; the file holds one of each.
    if (!zt::in_child()) {
        zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    std::string prefix = std::string(kHeader) + "x\n#LANGUAGES#\n";
    const std::string files[] = {
        prefix + " 3000000\nlang.LIST=\n#LANG#\n en E\n 1\nen.A=1\n#END#\n",
        one_language("en", 3000000, {"en.A=1"}),
    };
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (const std::string& file : files) {
        LangSys set{0, nullptr};
        EXPECT_EQ(load_into(set, file), 0);
    }
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kilobytes more at the peak";
}

TEST(TranslationFiles, AShortLanguageLineIsNotReadPastItsEnd) {
    // The language line is the last bytes of an exactly sized block.
    std::string file = std::string(kHeader) + "x\n#LANGUAGES#\n 1\nlang.LIST=\n#LANG#\n#e";
    std::unique_ptr<char[]> text(new char[file.size() + 1]);
    std::memcpy(text.get(), file.c_str(), file.size() + 1);
    LangSys set{0, nullptr};
    EXPECT_EQ(LangSysLoadTranslations(text.get(), &set), 0);
    EXPECT_EQ(set.languages, nullptr);
}

TEST(TranslationFiles, ItemsFillByAdjacentLinesAndValuesAreUnescaped) {
    LangSys set{0, nullptr};
    ASSERT_EQ(
        load_into(set, one_language("en", 3,
                                    {"en.A=one", "en.A.ECNTX=one %0r", "en.B=a\\=b\\nc",
                                     "en.B=second wins", "en.C.ECNTX=t\\tu\\\\v\\!\\#\\:w\\qx\\",
                                     "xx.D=not this language"})),
        1);
    ASSERT_EQ(set.count, 1);
    const LangSysLanguage& en = set.languages[0];
    ASSERT_EQ(en.count, 3);
    EXPECT_STREQ(en.items[0].acr, "A");
    EXPECT_STREQ(en.items[0].esense, "one");
    EXPECT_STREQ(en.items[0].ecntx, "one %0r");
    EXPECT_STREQ(en.items[1].esense, "second wins");
    EXPECT_EQ(en.items[1].ecntx, nullptr);
    EXPECT_STREQ(en.items[2].ecntx, "t\tu\\v!#:wx");
    EXPECT_EQ(en.items[2].esense, nullptr);
    LangSysFreeTranslations(&set);

    ASSERT_EQ(load_into(set, one_language("en", 1, {"en.A=a\\=b\\nc"})), 1);
    EXPECT_STREQ(set.languages[0].items[0].esense, "a=b\nc");
    LangSysFreeTranslations(&set);

    // The two lines of one acronym apart: two items.
    ASSERT_EQ(load_into(set, one_language("en", 3, {"en.A=1", "en.B=2", "en.A.ECNTX=3"})), 1);
    EXPECT_EQ(set.languages[0].count, 3);
    EXPECT_STREQ(set.languages[0].items[2].acr, "A");
    LangSysFreeTranslations(&set);
    LangSysFreeTranslations(nullptr);
}

TEST_F(Translations, TextsAreConvertedFromUtf8) {
    ASSERT_EQ(
        load(one_language("pl", 1,
                          {"pl.UNX_002=Błąd \xC3\xBC \xE2\x82\xAC", "pl.UNX_002.ECNTX=%0r »%1l«"})),
        1);
    ASSERT_EQ(LangSysSetRuntimeLanguage("pl"), 1);
    // The Polish letters are Mazovia bytes, u-umlaut the Mazovia byte 0x81, the euro sign a
    // three-byte character.
    char euro[4] = {};
    ExMazEncode(euro, Unicode2ExMaz(0x20AC));
    EXPECT_EQ(std::string(GetZorvaText("UNX_002")), maz("Błąd ") + "\x81 " + euro);
    char* text = AllocZorvaParamTextEx("UNX_002", 0, "a", "b");
    EXPECT_EQ(std::string(text), maz("a »b«"));
    Afree(text);
}

TEST_F(Translations, AContextWhoseParametersDifferFromTheTablesIsNotUsed) {
    struct Case {
        const char* cntx;
        const char* record;
    } cases[] = {
        {"table %0l", "Inne typy parametrow tekstu bazowego i tlumaczenia: ACC_1_324"},
        {"table %0r %1r", "Inna liczba parametrow tekstu bazowego i tlumaczenia: ACC_1_324"},
        {"table %0r, row %0d", "Inne typy parametrow tekstu bazowego i tlumaczenia: ACC_1_324"},
        {"no parameters", "Inna liczba parametrow tekstu bazowego i tlumaczenia: ACC_1_324"},
    };
    logtest::LogCapture log(tmp);
    for (const Case& c : cases) {
        LangSysFreeTranslations(GetLangSysTranslations());
        ASSERT_EQ(load(one_language("en", 1, {std::string("en.ACC_1_324.ECNTX=") + c.cntx})), 1);
        ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
        std::size_t before = log.records().size();
        EXPECT_EQ(Err0Cntx("ACC_1_324"), table_cntx("ACC_1_324")) << c.cntx;
        std::vector<std::string> records = log.records();
        ASSERT_EQ(records.size(), before + 1) << c.cntx;
        EXPECT_NE(records.back().find(c.record), std::string::npos) << records.back();
        // Rendering takes the table's text, so the text pointer is read as a text.
        char* text = AllocZorvaParamTextEx("ACC_1_324", 0, "KLIENCI");
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text).find("KLIENCI"), std::string::npos);
        Afree(text);
    }
    // Same parameters, also used twice: the translation is used.
    LangSysFreeTranslations(GetLangSysTranslations());
    ASSERT_EQ(load(one_language("en", 1, {"en.ACC_1_324.ECNTX=%0r, again %0r"})), 1);
    ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    std::size_t before = log.records().size();
    EXPECT_STREQ(Err0Cntx("ACC_1_324"), "%0r, again %0r");
    char* text = AllocZorvaParamTextEx("ACC_1_324", 0, "T");
    EXPECT_STREQ(text, "T, again T");
    Afree(text);
    EXPECT_EQ(log.records().size(), before);
}

TEST_F(Translations, ATranslatedFormatIsUsedOnlyWithTheTablesConversions) {
    ASSERT_EQ(load(one_language("en", 1, {"en.TA_TXT_DRVSETUP32_ERR_LINK=Cannot link %s"})), 1);
    ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    char* text = GetZorvaVariableText("TA_TXT_DRVSETUP32_ERR_LINK", "SQLConfigDriver");
    EXPECT_STREQ(text, "Cannot link SQLConfigDriver");
    Afree(text);

    LangSysFreeTranslations(GetLangSysTranslations());
    ASSERT_EQ(load(one_language("en", 1, {"en.TA_TXT_DRVSETUP32_ERR_LINK=%s at %s, %d"})), 1);
    ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    logtest::LogCapture log(tmp);
    text = GetZorvaVariableText("TA_TXT_DRVSETUP32_ERR_LINK", "SQLConfigDriver");
    EXPECT_EQ(std::string(text), maz("Błąd linkowania z funkcją SQLConfigDriver\n"
                                     "Operacja zakończona niepowodzeniem.\n"));
    Afree(text);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_NE(log.records()[0].find("Inne parametry formatu tekstu bazowego i tlumaczenia: "
                                    "TA_TXT_DRVSETUP32_ERR_LINK"),
              std::string::npos);
}

TEST_F(Translations, HotKeysOfATranslatedText) {
    ASSERT_EQ(load(one_language("en", 1, {"en.TA_APP_LOG_MORE_SMALL=A&&B&cd"})), 1);
    ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    int pos = 0, key = 0;
    EXPECT_STREQ(GetZorvaHotKeyText("TA_APP_LOG_MORE_SMALL", &pos, &key, 1), "A&Bcd");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(key, 'c');
    // Untranslated: the table's text.
    EXPECT_EQ(std::string(GetZorvaHotKeyText("TA_APP_LOG_MORE_SMALL", &pos, &key, 0)),
              maz("Rozwiń"));
    EXPECT_EQ(pos, 2);
}

} // namespace
