// Loading, selecting and freeing translation sets.
//
// A file is read into a fresh set and handed to the target only when it has loaded completely,
// so a damaged file leaves the target (and the process-wide selection) as it was.  Counts read
// from the file are checked against the lines the file really has before anything is allocated
// for them, and no field is read beyond the end of its line.
#include "phrasebook/translations.h"

#include "basekit/heap.h"
#include "phrasebook/message_table.h"
#include "phrasebook/text_convert.h"
#include "phrasebook/translations_internal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using phrasebook::compare_acronyms;
using phrasebook::utf8_to_exmazovia;

constexpr std::string_view kHeaderLine = "#Kestrovane (c) Language Translation File O";
constexpr std::string_view kLanguagesLine = "#LANGUAGES#";
constexpr std::string_view kListPrefix = "lang.LIST=";
constexpr std::string_view kLanguageLine = "#LANG#";
constexpr std::string_view kEndLine = "#END#";
constexpr std::string_view kContextSuffix = ".ECNTX";
constexpr std::size_t kCodeLength = 2;

LangSys g_set{0, nullptr};
LangSysLanguage* g_selected = nullptr;

// A line of the file, cut in place: it starts at `text` and has `len` bytes, NUL after them.
struct Line {
    char* text;
    std::size_t len;
    std::string_view view() const { return {text, len}; }
};

// Splits at LF; runs of LF make no empty lines; a CR ending a line is dropped.
std::vector<Line> split_lines(char* text) {
    std::vector<Line> lines;
    char* p = text;
    while (*p) {
        if (*p == '\n') {
            ++p;
            continue;
        }
        char* start = p;
        while (*p && *p != '\n')
            ++p;
        char* end = p;
        if (*p)
            *p++ = '\0';
        if (end > start && end[-1] == '\r')
            *--end = '\0';
        lines.push_back({start, static_cast<std::size_t>(end - start)});
    }
    return lines;
}

// The number after the first character of a line, read as the C library reads an integer
// (leading blanks, a sign, digits up to the first other character); beyond the range of an
// int it stops at the nearest end of the range.
long long count_after_first(const Line& line) {
    const char* p = line.len > 1 ? line.text + 1 : "";
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= INT_MAX)
            value = value * 10 + (*p - '0');
    }
    if (value > INT_MAX)
        value = INT_MAX;
    return negative ? -value : value;
}

bool is_section_end(const Line& line) {
    return line.view() == kLanguageLine || line.view() == kEndLine;
}

// Unescapes the text of an item in place; returns its new length.
std::size_t unescape(char* s, std::size_t len) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < len; ++i) {
        char c = s[i];
        if (c != '\\') {
            s[out++] = c;
            continue;
        }
        if (++i == len)
            break;
        switch (s[i]) {
        case '!':
        case '#':
        case ':':
        case '=':
        case '\\':
            s[out++] = s[i];
            break;
        case 'n':
            s[out++] = '\n';
            break;
        case 't':
            s[out++] = '\t';
            break;
        default:
            break; // an unknown escape drops both characters
        }
    }
    s[out] = '\0';
    return out;
}

void free_language(LangSysLanguage& language) {
    Afree(language.code);
    Afree(language.name);
    if (language.items) {
        for (int j = 0; j < language.count; ++j) {
            Afree(language.items[j].acr);
            Afree(language.items[j].esense);
            Afree(language.items[j].ecntx);
        }
        Afree(language.items);
    }
    language = {};
}

void free_set(LangSys& set) {
    if (set.languages) {
        for (int i = 0; i < set.count; ++i)
            free_language(set.languages[i]);
        Afree(set.languages);
    }
    set.count = 0;
    set.languages = nullptr;
}

// Reads one language section whose "#LANG#" line is lines[at]; on success `at` is the index of
// the line that ended it.
bool read_section(const std::vector<Line>& lines, std::size_t& at, LangSysLanguage& language,
                  bool& ended_at_end) {
    if (at >= lines.size() || lines[at].view() != kLanguageLine)
        return false;
    if (++at >= lines.size())
        return false;
    const Line& head = lines[at];
    if (head.len < 1 + kCodeLength)
        return false;
    language.code = utf8_to_exmazovia(head.text + 1, kCodeLength);
    language.name =
        head.len > 4 ? utf8_to_exmazovia(head.text + 4, head.len - 4) : utf8_to_exmazovia("", 0);
    if (!language.code || !language.name)
        return false;
    std::string_view code(head.text + 1, kCodeLength);

    if (++at >= lines.size())
        return false;
    long long declared = count_after_first(lines[at]);
    if (declared < 1)
        return false;
    // Each item needs a line of its own: a count beyond the item lines cannot be met.
    long long candidates = 0;
    for (std::size_t k = at + 1; k < lines.size() && !is_section_end(lines[k]); ++k)
        if (lines[k].view().substr(0, kCodeLength) == code)
            ++candidates;
    if (declared > candidates)
        return false;
    language.count = static_cast<int>(declared);
    language.items = static_cast<LangSysItem*>(Acalloc(language.count, sizeof(LangSysItem)));
    if (!language.items)
        return false;

    int stored = 0;
    const char* previous = "";
    for (++at; at < lines.size(); ++at) {
        const Line& line = lines[at];
        if (is_section_end(line)) {
            ended_at_end = line.view() == kEndLine;
            return stored == language.count;
        }
        if (line.view().substr(0, kCodeLength) != code)
            continue;
        char* eq = static_cast<char*>(std::memchr(line.text, '=', line.len));
        if (!eq)
            return false;
        *eq = '\0';
        char* dot = std::strchr(line.text, '.');
        if (!dot)
            return false;
        char* acr = dot + 1;
        bool context = false;
        if (char* suffix = std::strstr(acr, kContextSuffix.data())) {
            *suffix = '\0';
            context = true;
        }
        if (!*acr)
            return false; // an item without an acronym could never be found
        if (compare_acronyms(acr, previous) != 0) {
            if (stored == language.count)
                return false;
            LangSysItem& item = language.items[stored++];
            item.acr = utf8_to_exmazovia(acr, std::strlen(acr));
            if (!item.acr)
                return false;
        }
        char* value = eq + 1;
        std::size_t value_len =
            unescape(value, line.len - static_cast<std::size_t>(value - line.text));
        char* converted = utf8_to_exmazovia(value, value_len);
        if (!converted)
            return false;
        LangSysItem& item = language.items[stored - 1];
        char*& field = context ? item.ecntx : item.esense;
        Afree(field);
        field = converted;
        previous = acr;
    }
    return false; // the lines ran out inside the section
}

// 1 loaded into `fresh`, 2 a file without languages, 0 a format error, -1 no second line.
int read_file(char* text, LangSys& fresh) {
    std::vector<Line> lines = split_lines(text);
    if (lines.empty() || lines[0].view() != kHeaderLine)
        return 0;
    if (lines.size() < 2)
        return -1;
    if (lines.size() < 3)
        return 0;
    if (lines[2].view() == kEndLine)
        return 2;
    if (lines[2].view() != kLanguagesLine || lines.size() < 4)
        return 0;
    long long declared = count_after_first(lines[3]);
    if (declared == 0)
        return 2;
    if (declared < 0 || lines.size() < 5 ||
        lines[4].view().substr(0, kListPrefix.size()) != kListPrefix)
        return 0;
    long long sections = 0;
    for (std::size_t k = 5; k < lines.size(); ++k)
        if (lines[k].view() == kLanguageLine)
            ++sections;
    if (declared > sections)
        return 0;

    fresh.count = static_cast<int>(declared);
    fresh.languages = static_cast<LangSysLanguage*>(Acalloc(fresh.count, sizeof(LangSysLanguage)));
    if (!fresh.languages)
        return 0;
    std::size_t at = 5;
    for (int i = 0; i < fresh.count; ++i) {
        bool ended_at_end = false;
        if (!read_section(lines, at, fresh.languages[i], ended_at_end))
            return 0;
        if (ended_at_end)
            return i == fresh.count - 1 ? 1 : 0;
    }
    return 1; // text after the last section is not read
}

} // namespace

namespace phrasebook {

const LangSysLanguage* selected_language() { return g_set.count > 0 ? g_selected : nullptr; }

const LangSysItem* find_item(const LangSysLanguage* language, const char* acr) {
    if (!language || !acr || !language->items)
        return nullptr;
    int lo = 0, hi = language->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const char* key = language->items[mid].acr;
        if (!key)
            return nullptr;
        int c = compare_acronyms(acr, key);
        if (c == 0)
            return &language->items[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

} // namespace phrasebook

int LangSysLoadTranslations(char* text, LangSys* target) noexcept try {
    if (!text || !*text)
        return -1;
    LangSys& set = target ? *target : g_set;
    LangSys fresh{0, nullptr};
    int r = read_file(text, fresh);
    if (r != 1) {
        free_set(fresh);
        return r == 2 ? 1 : r;
    }
    if (&set == &g_set)
        g_selected = nullptr;
    free_set(set);
    set = fresh;
    return 1;
} catch (...) {
    // Memory ran out while reading: as when a block for the languages cannot be had.
    errno = ENOMEM;
    return 0;
}

int LangSysSetRuntimeLanguage(const char* code) noexcept {
    g_selected = nullptr;
    if (!code || !*code)
        return 1;
    if (g_set.count <= 0 || !g_set.languages)
        return 0;
    for (int i = 0; i < g_set.count; ++i) {
        const char* c = g_set.languages[i].code;
        if (c && std::strcmp(c, code) == 0) {
            g_selected = &g_set.languages[i];
            return 1;
        }
    }
    return 0;
}

const char* LangSysGetLanguage(void) noexcept {
    const LangSysLanguage* language = phrasebook::selected_language();
    return language && language->code ? language->code : "";
}

void LangSysFreeTranslations(LangSys* set) noexcept {
    if (!set)
        return;
    if (set == &g_set)
        g_selected = nullptr;
    free_set(*set);
}

LangSys* GetLangSysTranslations(void) noexcept { return &g_set; }
