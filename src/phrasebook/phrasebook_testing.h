// Test support: Mazovia spellings of the texts the tests expect, and a fixture that leaves the
// process-wide translations empty and unselected after each test.
#pragma once

#include "phrasebook/messages.h"
#include "phrasebook/translations.h"
#include "phrasebook/zorva_param.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace phrasebook_test {

// The Mazovia bytes of a UTF-8 text made of ASCII, the Polish letters and « ».
inline std::string maz(const std::string& utf8) {
    struct Pair {
        const char* utf8;
        unsigned char maz;
    };
    static const Pair pairs[] = {
        {"ą", 0x86}, {"ć", 0x8D}, {"Ą", 0x8F}, {"Ę", 0x90}, {"ę", 0x91}, {"ł", 0x92}, {"Ć", 0x95},
        {"Ś", 0x98}, {"Ł", 0x9C}, {"ś", 0x9E}, {"Ź", 0xA0}, {"Ż", 0xA1}, {"ó", 0xA2}, {"Ó", 0xA3},
        {"ń", 0xA4}, {"Ń", 0xA5}, {"ź", 0xA6}, {"ż", 0xA7}, {"«", 0xAE}, {"»", 0xAF},
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i++];
            continue;
        }
        bool found = false;
        for (const Pair& p : pairs) {
            std::string u = p.utf8;
            if (utf8.compare(i, u.size(), u) == 0) {
                out += static_cast<char>(p.maz);
                i += u.size();
                found = true;
                break;
            }
        }
        if (!found) {
            ADD_FAILURE() << "no Mazovia spelling in the test helper at byte " << i;
            return out;
        }
    }
    return out;
}

// Loads `file` into the process-wide set (the text is copied, since loading cuts it).
inline int load(const std::string& file) {
    std::string copy = file;
    return LangSysLoadTranslations(copy.data(), nullptr);
}

// A translation file of one language `code` with the given item lines ("code.ACR=text" or
// "code.ACR.ECNTX=text", in acronym order), declaring `items` items.
inline std::string one_language(const std::string& code, int items,
                                const std::vector<std::string>& lines) {
    std::string f = "#Kestrovane (c) Language Translation File O\n"
                    "written by the tests\n"
                    "#LANGUAGES#\n"
                    " 1\n"
                    "lang.LIST=" +
                    code +
                    "\n"
                    "#LANG#\n"
                    " " +
                    code + " Language " + code +
                    "\n"
                    " " +
                    std::to_string(items) + "\n";
    for (const std::string& l : lines)
        f += l + "\n";
    return f + "#END#\n";
}

// What a parse hands to its callback, the texts copied while they live.
struct Parsed {
    int calls = 0;
    std::string acr;
    int64_t slots[10] = {};
    std::string texts[10];
};

inline int64_t record_parse(void* user, const char* acr, int64_t p0, int64_t p1, int64_t p2,
                            int64_t p3, int64_t p4, int64_t p5, int64_t p6, int64_t p7, int64_t p8,
                            int64_t p9) {
    Parsed* out = static_cast<Parsed*>(user);
    ++out->calls;
    out->acr = acr;
    int64_t all[10] = {p0, p1, p2, p3, p4, p5, p6, p7, p8, p9};
    for (int i = 0; i < 10; ++i)
        out->slots[i] = all[i];
    // The text slots, by the acronym's letters, while the copies live.
    for (const char* p = Err0Cntx(acr); p && *p; ++p)
        if (p[0] == '%' && p[1] >= '0' && p[1] <= '9' && (p[2] == 'r' || p[2] == 'l'))
            out->texts[p[1] - '0'] = reinterpret_cast<const char*>(all[p[1] - '0']);
    return 77;
}

struct TranslationsReset {
    ~TranslationsReset() { LangSysFreeTranslations(GetLangSysTranslations()); }
};

} // namespace phrasebook_test
