// The acronyms the rest of the system reports by name: each has words a user can read (or the
// list says why it keeps its key), and reports made as their callers make them keep every
// parameter through packing, parsing and rendering.
#include "phrasebook/messages.h"
#include "phrasebook/phrasebook_testing.h"
#include "phrasebook/zorva_param.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using phrasebook_test::Parsed;
using phrasebook_test::record_parse;

// The letters of a context text's parameters, in parameter order: t for a text, d for a number.
std::string param_kinds(const char* cntx) {
    char letter[10] = {};
    int top = -1;
    for (const char* p = cntx; p && *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            ++p;
        } else if (p[0] == '%' && p[1] >= '0' && p[1] <= '9' && p[2] && std::strchr("rld", p[2])) {
            letter[p[1] - '0'] = p[2];
            top = std::max(top, p[1] - '0');
        }
    }
    std::string out;
    for (int n = 0; n <= top; ++n)
        out += letter[n] == 'd' ? 'd' : letter[n] ? 't' : '?';
    return out;
}

struct Listed {
    int line;
    std::string acr, call, note;
};

std::vector<Listed> read_list() {
    std::vector<Listed> out;
    std::ifstream in(PHRASEBOOK_REPORTED_LIST);
    EXPECT_TRUE(in) << PHRASEBOOK_REPORTED_LIST;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        Listed l{number, {}, {}, {}};
        std::string::size_type hash = line.find(" # ");
        if (hash != std::string::npos) {
            l.note = line.substr(hash + 3);
            line.resize(hash);
        }
        std::istringstream words(line);
        words >> l.acr >> l.call;
        out.push_back(l);
    }
    return out;
}

TEST(ReportedAcronyms, EachHasWordsOrSaysWhyNotAndTakesTheParametersItsReportsPass) {
    std::vector<Listed> list = read_list();
    ASSERT_GT(list.size(), 500u);
    for (const Listed& l : list) {
        const char* acr = l.acr.c_str();
        ASSERT_NE(Err0Flags(acr), -1) << "line " << l.line << ": " << acr << " is not in the table";
        const char* sense = Err0Sense(acr);
        const char* cntx = Err0Cntx(acr);
        // The words may stand in the context text alone, never beside the key as message text.
        bool own_words = sense ? l.acr != sense : cntx && *cntx;
        EXPECT_NE(own_words, !l.note.empty())
            << acr << (own_words ? ": has words and a stale note" : ": shows its key, no note");
        if (!l.call.empty()) {
            std::string wanted = l.call == "-" ? "" : l.call;
            EXPECT_EQ(param_kinds(cntx), wanted) << acr;
            EXPECT_EQ(GetZorvaParamCnt(acr), static_cast<int>(wanted.size())) << acr;
        }
    }
}

// One parameter as a caller passes it: a text, or a number when `text` is null.
struct Param {
    const char* text;
    int number;
};

struct Report {
    const char* acr;
    std::vector<Param> params;
};

// Reports as the libraries and programs make them, with the values they pass.
const Report kReports[] = {
    {"FILE_14c_701", {{"mapa.txt", 0}, {nullptr, 3}, {nullptr, 12}}},
    {"FILE_32_701", {{"mapa.txt", 0}, {nullptr, 7}, {"KONTR", 0}, {"KLIENT", 0}}},
    {"FILE_33_701", {{"mapa.txt", 0}, {nullptr, 9}, {"KONTR", 0}, {"NAZWA", 0}, {"-", 0}}},
    {"FILE_33a_701", {{"mapa.txt", 0}, {nullptr, 2}, {"KONTR", 0}, {"IDA", 0}, {"IDB", 0}}},
    {"FILE_34_701",
     {{"mapa.txt", 0}, {nullptr, 4}, {"KONTR", 0}, {"kn??abcd", 0}, {"kn??abxy", 0}}},
    {"FILE_35_701", {{"mapa.txt", 0}, {nullptr, 5}, {"k?", 0}, {"k??", 0}}},
    {"FILE_36_701", {{"mapa.txt", 0}, {nullptr, 11}, {"KONTR", 0}}},
    {"FILE_38_701", {{"mapa.txt", 0}, {nullptr, 6}, {"KONTR", 0}, {"NAZWA", 0}}},
    {"FILE_40_701", {{"mapa.txt", 0}, {nullptr, 8}, {"KONTR", 0}, {"kn??abcd", 0}}},
    {"FILE_13b_701", {{"dane.def", 0}, {nullptr, 2}}},
    {"FILE_31_701", {{"dane.def", 0}, {nullptr, 40}}},
    {"FILE_1_701", {{"dane.def", 0}}},
    {"FILE_5_707", {{"dane.def", 0}}},
    {"DIAL_1109", {{"dane.def", 0}}},
    {"DIAL_1_1036", {{"rep_exec", 0}, {"/opt/jre/bin/java", 0}}},
    {"DIAL_2_1036", {{"rep_exec", 0}, {"/opt/jre/bin/java", 0}}},
    {"DIAL_480", {{"system", 0}}},
    {"DIAL_471", {{"sh -c ls", 0}}},
    {"DIAL_2_430", {{"PathCheckErrorFunc", 0}}},
    {"DIAL_1_916", {{"FmGetCardData", 0}}},
    {"DIAL_2_916", {{"FmYearNotAfterCardData", 0}}},
    {"DIAL_3_916", {{"FmGetCardData", 0}}},
    {"DIAL_7_916", {{"cardsign:120, SCardConnect, SCARD_E_NO_SMARTCARD", 0}}},
    {"DIAL_8_916", {{"17", 0}}},
    {"DIAL_923", {{"cardsign:88, LoadLibrary scarddlg, 0x7e", 0}}},
    {"DIAL_916", {{"2031-05-07", 0}}},
    {"EVALHOST_727", {{"42              ", 0}}},
    {"TA_TXT_CERTIFICATE_NOT_VALID_BEFORE", {{"2031", 0}, {"05", 0}, {"07", 0}}},
    {"TA_TXT_CERTIFICATE_NOT_VALID_AFTER", {{"2019", 0}, {"12", 0}, {"31", 0}}},
    {"TA_TXT_MSG_ERROR_UNEXPECTED_NUMBER", {{nullptr, 4711}}},
    {"TA_EVALHOST_BLOB_CACHE_PATH_ERR_WITH_PATH", {{"/home/u/blob", 0}}},
};

TEST(ReportedAcronyms, RealReportsPackParseAndRenderWithEveryParameter) {
    for (const Report& r : kReports) {
        SCOPED_TRACE(r.acr);
        std::string kinds;
        int64_t s[9] = {};
        for (std::size_t i = 0; i < r.params.size(); ++i) {
            kinds += r.params[i].text ? 't' : 'd';
            s[i] =
                r.params[i].text ? reinterpret_cast<int64_t>(r.params[i].text) : r.params[i].number;
        }
        ASSERT_EQ(param_kinds(Err0Cntx(r.acr)), kinds);

        char packed[512];
        int need = PutZorvaParamEx(packed, sizeof packed, r.acr, s[0], s[1], s[2], s[3], s[4], s[5],
                                   s[6], s[7], s[8]);
        ASSERT_EQ(need, static_cast<int>(std::strlen(packed)) + 1);
        Parsed back;
        ASSERT_EQ(CallZorvaTextCall(record_parse, &back, packed), 77) << packed;
        EXPECT_EQ(back.acr, r.acr);

        char shown[1024];
        PutZorvaParamTextEx(shown, sizeof shown, r.acr, 1, s[0], s[1], s[2], s[3], s[4], s[5], s[6],
                            s[7], s[8]);
        std::string text = shown;
        const char* sense = Err0Sense(r.acr);
        ASSERT_NE(sense, nullptr);
        EXPECT_STRNE(sense, r.acr);
        EXPECT_NE(text.find(sense), std::string::npos) << text;
        for (std::size_t i = 0; i < r.params.size(); ++i) {
            const Param& p = r.params[i];
            if (p.text) {
                EXPECT_EQ(back.texts[i], p.text) << i;
                EXPECT_NE(text.find(p.text), std::string::npos) << i << ": " << text;
            } else {
                EXPECT_EQ(back.slots[i], p.number) << i;
                EXPECT_NE(text.find(std::to_string(p.number)), std::string::npos) << text;
            }
        }
        for (std::size_t i = r.params.size(); i < 10; ++i)
            EXPECT_EQ(back.slots[i], 0) << i;
    }
}

} // namespace
