// The compiled-in table as a whole: its order, the rules its records keep, and the rows other
// parts of the system rely on word for word.
#include "phrasebook/messages.h"
#include "phrasebook/phrasebook_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using phrasebook_test::maz;

namespace {

int unsigned_compare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y || !x)
            return x - y;
    }
}

bool ends_in_digit(const char* s) {
    std::size_t n = std::strlen(s);
    return n && s[n - 1] >= '0' && s[n - 1] <= '9';
}

// The placeholders of a context text are numbered from 0 without a gap, one letter each.
bool consecutive_params(const char* t) {
    char letter[10] = {};
    int top = -1;
    for (const char* p = t; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            ++p;
        } else if (p[0] == '%' && p[1] >= '0' && p[1] <= '9' && std::strchr("rld", p[2]) && p[2]) {
            int n = p[1] - '0';
            if (letter[n] && letter[n] != p[2])
                return false;
            letter[n] = p[2];
            top = n > top ? n : top;
        }
    }
    for (int n = 0; n <= top; ++n)
        if (!letter[n])
            return false;
    return top <= 8;
}

TEST(MessageTable, HoldsEveryAcronymOnceInByteOrderAndFindsEachByItsKey) {
    // The 6114 keys of the catalogue's list, the client tools' caption TA_TXT_MJAVARUN_TITLE
    // and the 18 texts of the programs' usage and refusals that the catalogue has no key for
    // (the synchroniser's 3, TA_TXT_EVALHOST_USAGE, the launcher's 3 and mailer's 11).
    ASSERT_EQ(getAcrErrSize(), 6133);
    std::set<std::string> seen;
    for (int i = 0; i < getAcrErrSize(); ++i) {
        const char* acr = getAcrErr_acr(i);
        ASSERT_NE(acr, nullptr) << i;
        ASSERT_GT(std::strlen(acr), 0u) << i;
        ASSERT_LE(std::strlen(acr), 58u) << acr;
        if (i > 0) {
            ASSERT_LT(unsigned_compare(getAcrErr_acr(i - 1), acr), 0) << acr;
        }
        seen.insert(acr);
        // The search reaches every record: the flags come back by key as by index.
        ASSERT_EQ(Err0Flags(acr), getAcrErr_uiFlags(i)) << acr;
        ASSERT_EQ(Err0Cntx(acr), getAcrErr_ecntx(i)) << acr;
    }
    EXPECT_EQ(seen.size(), 6133u);
    EXPECT_STREQ(getAcrErr_acr(0), "ACC_1_302");
    EXPECT_STREQ(getAcrErr_acr(getAcrErrSize() - 1), "ZSTAT_LIMITSIZE");
}

TEST(MessageTable, RecordsKeepTheRulesTheLookupsRelyOn) {
    for (int i = 0; i < getAcrErrSize(); ++i) {
        const char* acr = getAcrErr_acr(i);
        if (getAcrErr_uiFlags(i) & ZORVA_MSG_NUMBERED) {
            EXPECT_TRUE(ends_in_digit(acr)) << acr;
        }
        if (const char* c = getAcrErr_ecntx(i)) {
            EXPECT_TRUE(consecutive_params(c)) << acr;
        }
        for (const char* t : {getAcrErr_esense(i), getAcrErr_ecntx(i)}) {
            if (!t)
                continue;
            for (const char* p = t; *p; ++p)
                ASSERT_LT(static_cast<unsigned char>(*p), 0xFC) << acr << ": one byte a character";
        }
    }
}

TEST(MessageTable, OutOfRangeIndexesGiveNothing) {
    int n = getAcrErrSize();
    for (int i : {-1, n, 1 << 30}) {
        EXPECT_EQ(getAcrErr_acr(i), nullptr);
        EXPECT_EQ(getAcrErr_uiFlags(i), 0u);
        EXPECT_EQ(getAcrErr_esense(i), nullptr);
        EXPECT_EQ(getAcrErr_ecntx(i), nullptr);
    }
}

struct Row {
    const char* acr;
    uint32_t flags;
    const char* sense; // UTF-8; nullptr for none
    const char* cntx;
};

const char kUnxContext[] = "Błąd przy wywołaniu funkcji podstawowej »%0r«\nkontekst: %1l";

const Row kRows[] = {
    {"UNX_002", 0x05, "Brak takiego pliku lub katalogu.", kUnxContext},
    {"UNX_008", 0x09, "Błąd w kodzie programu.", kUnxContext},
    {"UNX_ANY", 0x00, "Błąd przy wywołaniu funkcji podstawowej.",
     "funckja: %0l, kod: %1d, kontekst: %2l"},
    {"ACC_ANY", 0x00, "Błąd maszyny bazy danych.", "Kod: %0d"},
    {"ACC_1_324", 0x01, "Rekord został już poprawiony.",
     "Próba modyfikacji rekordu tabeli %0r poprawionego wcześniej przez innego użytkownika."},
    {"ACC_LOCK_1", 0x02, "", "funkcja: %0r(), %1r: %2r"},
    {"FORM_500", 0x09, "Bez błędu.", ""},
    {"FORM_531", 0x19, "Niepoprawne użycie % wewnątrz stałej tekstowej", ""},
    {"DIAL_1012", 0x01, "Niedozwolony znak o kodzie powyżej 127.", "plik: %0l, linia: %1d"},
    {"TA_TXT_UPDATE_ERR_CLIENT_STA", 0x00, nullptr,
     "Błąd operacji na pliku client.sta o kodzie %0d"},
    {"TA_CLIENT_VERSION_TXT", 0x8C, "20.32", nullptr},
    {"ADMTRN_FIELD_LEN_CHNG", 0x08, nullptr, "pole %0l - zmiana długości: %1d ---> %2d"},
    {"UNX_145", 0x01, "Katalog nie jest pusty.", kUnxContext},
    {"FILE_12_701", 0x01, "Błąd w strukturze zbioru. Niepoprawne znaki w kodowaniu UTF-8.",
     "zbiór: %0l, linia: %1d"},
    {"EVALHOST_722", 0x41, "System niezaładowany.", nullptr},
    {"TA_APP_LOG_MORE_SMALL", 0x04, "Ro&zwiń", nullptr},
};

TEST(MessageTable, RowsGivenWordForWordAreStoredInMazovia) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.acr);
        EXPECT_EQ(Err0Flags(row.acr), row.flags);
        const char* sense = Err0Sense(row.acr);
        const char* cntx = Err0Cntx(row.acr);
        if (row.sense)
            EXPECT_EQ(std::string(sense ? sense : "(none)"), maz(row.sense));
        else
            EXPECT_EQ(sense, nullptr);
        if (row.cntx)
            EXPECT_EQ(std::string(cntx ? cntx : "(none)"), maz(row.cntx));
        else
            EXPECT_EQ(cntx, nullptr);
    }
    // Every system-call record carries the context of "UNX_002".
    for (int n = 1; n <= 145; n += (n == 89 ? 46 : 1)) {
        char acr[16];
        std::snprintf(acr, sizeof acr, "UNX_%03d", n);
        EXPECT_EQ(std::string(Err0Cntx(acr)), maz(kUnxContext)) << acr;
    }
}

TEST(MessageTable, AnAcronymWithoutWordsYetShowsItsKey) {
    EXPECT_STREQ(Err0Sense("ZSTAT_LIMITSIZE"), "ZSTAT_LIMITSIZE");
    EXPECT_EQ(Err0Cntx("ZSTAT_LIMITSIZE"), nullptr);
    EXPECT_EQ(Err0Err("ZSTAT_LIMITSIZE"), nullptr);
}

} // namespace
