// Rendering context texts with their parameters and the message texts after them.  Lines the
// table does not hold come from a translation of "FORM_500", whose table context is empty.
#include "phrasebook/zorva_param.h"

#include "basekit/heap.h"
#include "phrasebook/messages.h"
#include "phrasebook/phrasebook_testing.h"
#include "phrasebook/translations.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

using phrasebook_test::maz;

namespace {

struct Collect {
    ParamTextOut base;
    std::vector<std::string> pieces;
    std::string all() const {
        std::string s;
        for (const std::string& p : pieces)
            s += p;
        return s;
    }
};

int collect(ParamTextOut* self, const char* text, int len) {
    Collect* c = reinterpret_cast<Collect*>(self);
    EXPECT_EQ(static_cast<int>(std::strlen(text)), len) << "a piece is NUL-terminated";
    c->pieces.emplace_back(text, static_cast<std::size_t>(len));
    return len;
}

Collect collector() { return Collect{{collect}, {}}; }

// The piece ends between characters: stepping by lead bytes lands on its end.
bool whole_characters(const std::string& piece) {
    std::size_t at = 0;
    while (at < piece.size())
        at += static_cast<unsigned char>(piece[at]) >= 0xFC ? 3 : 1;
    return at == piece.size();
}

char* alloc_framed(const char* acr, ...) {
    va_list values;
    va_start(values, acr);
    char* r = AllocZorvaParamTextExV(acr, 1, 1, values);
    va_end(values);
    return r;
}

const std::string kUnxLine1 = maz("Błąd przy wywołaniu funkcji podstawowej »");
const std::string kUnxLine1End = maz("«");

class Render : public ::testing::Test {
  protected:
    phrasebook_test::TranslationsReset reset;

    // Puts `lines` in place of the (empty) context text of FORM_500, with `sense` as its
    // message text when given.
    static void form500(const std::string& cntx, const std::string& sense = "") {
        std::vector<std::string> items;
        if (!sense.empty())
            items.push_back("en.FORM_500=" + sense);
        items.push_back("en.FORM_500.ECNTX=" + cntx);
        ASSERT_EQ(phrasebook_test::load(phrasebook_test::one_language("en", 1, items)), 1);
        ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    }
};

TEST_F(Render, AOneLineContextComesAsOnePieceAndCountsItsLengthPlusOne) {
    std::string line = maz("Próba modyfikacji rekordu tabeli KLIENCI poprawionego wcześniej przez "
                           "innego użytkownika.");
    Collect c = collector();
    EXPECT_EQ(FuncZorvaParamTextEx(&c.base, 0, 0, "ACC_1_324", "KLIENCI"),
              static_cast<int>(line.size()) + 1);
    ASSERT_EQ(c.pieces.size(), 1u);
    EXPECT_EQ(c.pieces[0], line);

    // The same through a caller's parameter source; measuring only with size 0.
    auto source = [](void* user, int index, int limit) -> int64_t {
        EXPECT_EQ(index, 0);
        EXPECT_EQ(limit, 121);
        ++*static_cast<int*>(user);
        return reinterpret_cast<intptr_t>("KLIENCI");
    };
    int calls = 0;
    char buf[200];
    EXPECT_EQ(MakeParamText(buf, sizeof buf, "ACC_1_324", source, &calls),
              static_cast<int>(line.size()) + 1);
    EXPECT_EQ(buf, line);
    EXPECT_EQ(MakeParamText(nullptr, 0, "ACC_1_324", source, &calls),
              static_cast<int>(line.size()) + 1);
    EXPECT_EQ(calls, 2);

    // A line feed in a parameter shows as a blank.
    c = collector();
    FuncZorvaParamTextEx(&c.base, 0, 0, "ACC_1_324", "KLI\nEN\rCI");
    EXPECT_NE(c.all().find("tabeli KLI EN CI popr"), std::string::npos);

    // Nothing to render: count 1.
    EXPECT_EQ(MakeParamText(buf, sizeof buf, "NO_SUCH_ACRONYM", source, &calls), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(MakeParamText(buf, sizeof buf, "FORM_500", source, &calls), 1);
}

TEST_F(Render, TheMessageTextFollowsTheContextAfterALineFeed) {
    std::string context = kUnxLine1 + "open" + kUnxLine1End + "\nkontekst: data.txt";
    std::string sense = maz("Brak takiego pliku lub katalogu.");
    std::string whole = context + "\n" + sense;

    char buf[256];
    EXPECT_EQ(PutZorvaParamTextEx(buf, sizeof buf, "UNX_002", 1, "open", "data.txt"),
              static_cast<int>(whole.size()) + 1);
    EXPECT_EQ(buf, whole);
    EXPECT_EQ(PutZorvaParamTextEx(buf, sizeof buf, "UNX_002", 0, "open", "data.txt"),
              static_cast<int>(context.size()) + 1);
    EXPECT_EQ(buf, context);
    // Too small for all of it: what fits, NUL-terminated; the size needed all the same.
    int small = static_cast<int>(context.size()) + 6;
    EXPECT_EQ(PutZorvaParamTextEx(buf, small, "UNX_002", 1, "open", "data.txt"),
              static_cast<int>(whole.size()) + 1);
    EXPECT_EQ(buf, context + "\n" + sense.substr(0, 4));
    EXPECT_EQ(PutZorvaParamTextEx(nullptr, 0, "UNX_002", 1, "open", "data.txt"),
              static_cast<int>(whole.size()) + 1);
    EXPECT_EQ(ErrnoErrorTxt(buf, sizeof buf, 2, "open", "data.txt"),
              static_cast<int>(whole.size()) + 1);
    EXPECT_EQ(buf, whole);

    char* block = AllocZorvaParamTextEx("UNX_002", 1, "open", "data.txt");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), whole);
    Afree(block);

    Collect c = collector();
    EXPECT_EQ(FuncZorvaParamTextEx(&c.base, 1, 0, "UNX_002", "open", "data.txt"),
              static_cast<int>(whole.size()) + 1);
    std::vector<std::string> pieces = {kUnxLine1 + "open" + kUnxLine1End, "\nkontekst: data.txt",
                                       "\n", sense};
    EXPECT_EQ(c.pieces, pieces);
    EXPECT_EQ(FuncZorvaParamTextEx(nullptr, 1, 0, "UNX_002", "open", "data.txt"),
              static_cast<int>(whole.size()) + 1);
}

TEST_F(Render, FramedMessageLinesStandBetweenStars) {
    form500("", "A\\nB");
    char* block = alloc_framed("FORM_500");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "\n*** A ***\n*** B ***");
    Afree(block);

    Collect c = collector();
    EXPECT_EQ(FuncZorvaParamTextEx(&c.base, 1, 1, "FORM_500"), 1 + 20);
    EXPECT_EQ(c.all(), "*** A ***\n*** B ***\n");
}

TEST_F(Render, AParameterThatMakesALineTooLongIsShortenedOnItsCutSide) {
    std::string r(200, 'r'), l(200, 'l');
    l.replace(0, 3, "BEG");
    l.replace(190, 3, "END");
    Collect c = collector();
    int count = FuncZorvaParamTextEx(&c.base, 0, 0, "UNX_002", r.c_str(), l.c_str());
    // Line 1: 41 columns of text and %0r cut to 75 bytes and its dots, 118 + 3 columns with the
    // closing mark and the line feed; a line that fills its 121 columns shows its last three
    // characters as dots.
    std::string line1 = kUnxLine1 + std::string(75, 'r') + "....";
    // Line 2: "kontekst: ", the dots, and the last 108 bytes of %1l, the last three as dots.
    std::string line2 = "\nkontekst: ..." + l.substr(92, 105) + "...";
    EXPECT_EQ(c.all(), line1 + line2);
    EXPECT_EQ(count, 121 + 121 + 1);

    // Several long parameters on one line: the one that saves most is cut first, to what makes
    // the line fit, or to 16 bytes when that is not enough and then the next one.
    struct Case {
        std::string p0, p1, p2, shown;
    } cases[] = {
        {std::string(100, 'a'), std::string(50, 'b'), std::string(10, 'c'),
         "funkcja: " + std::string(43, 'a') + "...(), " + std::string(50, 'b') + ": " +
             std::string(7, 'c') + "..."},
        {std::string(121, 'a'), std::string(121, 'b'), "c",
         "funkcja: " + std::string(16, 'a') + "...(), " + std::string(86, 'b') + "..."},
    };
    for (const Case& k : cases) {
        c = collector();
        FuncZorvaParamTextEx(&c.base, 0, 0, "ACC_LOCK_1", k.p0.c_str(), k.p1.c_str(), k.p2.c_str());
        EXPECT_EQ(c.all(), k.shown);
    }
}

TEST_F(Render, LiteralLinesLongerThanTheirRoomEndInDots) {
    std::string line130(130, 'x'), line120(120, 'y');
    form500(line130 + "\\n" + line120 + "\\n");
    Collect c = collector();
    FuncZorvaParamTextEx(&c.base, 0, 0, "FORM_500");
    std::string expected =
        std::string(118, 'x') + "..." + "\n" + std::string(117, 'y') + "..." + "\n";
    EXPECT_EQ(c.all(), expected);
    EXPECT_EQ(c.pieces.back(), "\n"); // a final line feed comes as a piece of its own
    for (const std::string& p : c.pieces)
        EXPECT_LE(p.size(), 99u);
}

TEST_F(Render, PiecesHoldWholeCharactersAndAtMost95BytesInsideALine) {
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += "\xFC\x80\x81";
    Collect c = collector();
    FuncZorvaParamTextEx(&c.base, 0, 0, "UNX_002", "f", wide.c_str());
    ASSERT_GE(c.pieces.size(), 3u);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        EXPECT_TRUE(whole_characters(c.pieces[i])) << i;
        EXPECT_LE(c.pieces[i].size(), 99u) << i;
    }
    // The second line's first piece was delivered while the line went on.
    EXPECT_LE(c.pieces[1].size(), 95u);
    // %1l keeps its last 108 bytes (36 characters), the line's last three shown as dots.
    EXPECT_EQ(c.pieces[1] + c.pieces[2], "\nkontekst: ..." + wide.substr(12, 99) + "...");
}

} // namespace
