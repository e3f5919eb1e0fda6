// Lookups of the message table, with the selected language's translations consulted first.
#include "phrasebook/messages.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "basekit/heap.h"
#include "phrasebook/message_table.h"
#include "phrasebook/text_units.h"
#include "phrasebook/translations_internal.h"

#include <cstdio>
#include <cstring>

using phrasebook::AcrErr;
using phrasebook::find_record;
using phrasebook::kMessageCount;
using phrasebook::kMessageTable;

namespace {

// Log records of this module name it so.
constexpr char kSource[] = "e/err0_txt";
constexpr int kLineMissingText = 23910;
constexpr int kLineMissingTextBase = 23933;
constexpr int kLineMissingVariableText = 23961;
constexpr int kPlaceErrnoOutside = 23692;
constexpr int kPlaceErrnoGap = 23700;
constexpr char kMissingText[] = "Nieznany akronim tekstu: %s";
constexpr char kCountDiffers[] = "Inna liczba parametrow tekstu bazowego i tlumaczenia: %s";
constexpr char kTypesDiffer[] = "Inne typy parametrow tekstu bazowego i tlumaczenia: %s";
constexpr char kFormatDiffers[] = "Inne parametry formatu tekstu bazowego i tlumaczenia: %s";
constexpr char kNoMemory[] = "Brak pamieci.";
constexpr char kUnknown[] = "???";
constexpr char kErrnoFallback[] = "UNX_008";
constexpr int kErrnoLast = 145;

const AcrErr* record_at(int index) {
    return index >= 0 && index < kMessageCount ? &kMessageTable[index] : nullptr;
}

// The selected language's item of `acr`, or NULL.
const LangSysItem* translation_of(const char* acr) {
    if (!acr || !*acr)
        return nullptr;
    return phrasebook::find_item(phrasebook::selected_language(), acr);
}

// The message text as Err0Sense gives it; `base` receives the table's own text.
const char* sense_of(const char* acr, const char** base) {
    const AcrErr* rec = find_record(acr);
    *base = rec ? rec->esense : nullptr;
    const LangSysItem* item = translation_of(acr);
    if (item && item->esense)
        return item->esense;
    return *base;
}

// The arguments a format takes, one by one, read as the suite's formatter reads a format: 'i'
// an integer (also a "*" width or precision, and %c), 'p' a pointer, 's' a text; 0 at the end.
class FormatArguments {
  public:
    explicit FormatArguments(const char* f) : f_(f ? f : "") {}

    char next() {
        while (at_ == n_)
            if (!read_conversion())
                return 0;
        return kinds_[at_++];
    }

  private:
    bool read_conversion() {
        at_ = n_ = 0;
        while (*f_ && *f_ != '%')
            ++f_;
        if (!*f_)
            return false;
        ++f_;
        while (*f_ == '0' || *f_ == '-' || *f_ == '+' || *f_ == ' ' || *f_ == '#' || *f_ == '\'')
            ++f_;
        if (*f_ == '*') {
            kinds_[n_++] = 'i';
            ++f_;
        }
        while (*f_ >= '0' && *f_ <= '9')
            ++f_;
        if (*f_ == '.') {
            if (*++f_ == '*') {
                kinds_[n_++] = 'i';
                ++f_;
            }
            while (*f_ >= '0' && *f_ <= '9')
                ++f_;
        }
        if (*f_ == 'h') {
            ++f_;
        } else if (*f_ == 'l') {
            if (*++f_ == 'l')
                ++f_;
        }
        if (!*f_)
            return n_ > 0; // a format ending inside a conversion prints nothing more
        switch (*f_++) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'D':
        case 'O':
        case 'U':
        case 'c':
            kinds_[n_++] = 'i';
            break;
        case 'p':
            kinds_[n_++] = 'p';
            break;
        case 's':
            kinds_[n_++] = 's';
            break;
        default:
            break; // "%%" and unknown conversions take nothing
        }
        return true;
    }

    const char* f_;
    char kinds_[3] = {};
    int n_ = 0, at_ = 0;
};

bool same_arguments(const char* a, const char* b) {
    FormatArguments x(a), y(b);
    for (;;) {
        char p = x.next(), q = y.next();
        if (p != q)
            return false;
        if (!p)
            return true;
    }
}

const char* text_or_missing(const char* acr, int line) {
    const char* base;
    const char* text = sense_of(acr, &base);
    if (text)
        return text;
    SaveToLogFFrm(5, kSource, line, kMissingText, acr);
    return kUnknown;
}

const char* numbered_text(const char* prefix, int n, int offset) {
    char acr[32];
    // Wrapping like the 32-bit arithmetic of the numbers it names.
    int32_t number = static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(offset));
    std::snprintf(acr, sizeof acr, "%s%d", prefix, static_cast<int>(number));
    return text_or_missing(acr, kLineMissingText);
}

char* g_hotkey_buffer = nullptr;
std::size_t g_hotkey_capacity = 0;

} // namespace

int getAcrErrSize(void) noexcept { return kMessageCount; }

const char* getAcrErr_acr(int index) noexcept {
    const AcrErr* rec = record_at(index);
    return rec ? rec->acr : nullptr;
}

uint32_t getAcrErr_uiFlags(int index) noexcept {
    const AcrErr* rec = record_at(index);
    return rec ? rec->uiFlags : 0;
}

const char* getAcrErr_esense(int index) noexcept {
    const AcrErr* rec = record_at(index);
    return rec ? rec->esense : nullptr;
}

const char* getAcrErr_ecntx(int index) noexcept {
    const AcrErr* rec = record_at(index);
    return rec ? rec->ecntx : nullptr;
}

const char* Err0Err(const char* acr) noexcept {
    const AcrErr* rec = find_record(acr);
    return rec ? rec->etemplate : nullptr;
}

uint32_t Err0Flags(const char* acr) noexcept {
    const AcrErr* rec = find_record(acr);
    return rec ? rec->uiFlags : 0xFFFFFFFFu;
}

const char* Err0Sense(const char* acr) noexcept {
    const char* base;
    return sense_of(acr, &base);
}

const char* Err0Cntx(const char* acr) noexcept {
    const LangSysItem* item = translation_of(acr);
    const AcrErr* rec = find_record(acr);
    if (!rec)
        return nullptr;
    if (!item || !item->ecntx)
        return rec->ecntx;
    phrasebook::ParamSpec t = phrasebook::scan_params(item->ecntx);
    phrasebook::ParamSpec b = phrasebook::scan_params(rec->ecntx);
    if (t.count != b.count) {
        SaveToLog(0, kCountDiffers, acr);
        return rec->ecntx;
    }
    // A name used with two letters would make the renderer read one value both ways.
    if (t.conflict || b.conflict || std::memcmp(t.letter, b.letter, sizeof t.letter) != 0) {
        SaveToLog(0, kTypesDiffer, acr);
        return rec->ecntx;
    }
    return item->ecntx;
}

int Err0ZorvaErrno(const char* acr) noexcept {
    const AcrErr* rec = find_record(acr);
    if (!rec || !(rec->uiFlags & phrasebook::kFlagNumbered))
        return 0;
    std::size_t end = std::strlen(rec->acr), start = end;
    while (start > 0 && rec->acr[start - 1] >= '0' && rec->acr[start - 1] <= '9')
        --start;
    uint32_t value = 0;
    for (std::size_t i = start; i < end; ++i)
        value = value * 10u + static_cast<uint32_t>(rec->acr[i] - '0');
    return static_cast<int>(value);
}

const char* GetZorvaText(const char* acr) noexcept {
    return text_or_missing(acr, kLineMissingText);
}

const char* GetZorvaTextBase(const char* acr) noexcept {
    return text_or_missing(acr, kLineMissingTextBase);
}

char* GetZorvaVariableText(const char* acr, ...) noexcept {
    const char* base;
    const char* format = sense_of(acr, &base);
    if (!format) {
        SaveToLogFFrm(5, kSource, kLineMissingVariableText, kMissingText, acr);
        format = kUnknown;
    } else if (format != base && !same_arguments(format, base)) {
        // A translation must not make the formatter read arguments the caller did not pass.
        SaveToLog(0, kFormatDiffers, acr);
        format = base ? base : kUnknown;
    }
    va_list args, again;
    va_start(args, acr);
    va_copy(again, args);
    int len = zvsnprintf(nullptr, 0, format, args);
    va_end(args);
    char* out = static_cast<char*>(Amalloc(static_cast<uint64_t>(len) + 1));
    if (out)
        zvsnprintf(out, static_cast<uint64_t>(len) + 1, format, again);
    va_end(again);
    return out;
}

const char* GetFormulaErrText(int n) noexcept { return numbered_text("FORM_", n, 500); }

const char* GetReportErrText(int n) noexcept { return numbered_text("REP_", n, 600); }

const char* GetErrnoErrAcr(int value) noexcept {
    if (value >= 1 && value <= kErrnoLast) {
        char acr[16];
        std::snprintf(acr, sizeof acr, "UNX_%03d", value);
        if (const AcrErr* rec = find_record(acr))
            return rec->acr;
        SaveToLog(1, "err0_txt(%d) %d", kPlaceErrnoGap, value);
    } else {
        SaveToLog(1, "err0_txt(%d) %d", kPlaceErrnoOutside, value);
    }
    const AcrErr* fallback = find_record(kErrnoFallback);
    return fallback ? fallback->acr : kErrnoFallback;
}

const char* GetTermTextAcr(int* pos) noexcept {
    if (!pos)
        return nullptr;
    long long start = static_cast<long long>(*pos) + 1;
    if (start < 0) {
        *pos = static_cast<int>(start);
        return nullptr;
    }
    for (long long i = start; i < kMessageCount; ++i) {
        if (kMessageTable[i].uiFlags & phrasebook::kFlagTerminal) {
            *pos = static_cast<int>(i);
            return kMessageTable[i].acr;
        }
    }
    *pos = kMessageCount;
    return nullptr;
}

const char* GetZorvaHotKeyText(const char* acr, int* pos, int* key, char translated) noexcept {
    const char* text;
    if (translated) {
        text = Err0Sense(acr);
    } else {
        const AcrErr* rec = find_record(acr);
        text = rec ? rec->esense : nullptr;
    }
    if (!text)
        text = kUnknown;

    std::size_t n = std::strlen(text);
    if (n >= g_hotkey_capacity) {
        Afree(g_hotkey_buffer);
        g_hotkey_buffer = static_cast<char*>(Amalloc(n + 1));
        g_hotkey_capacity = g_hotkey_buffer ? n + 1 : 0;
        if (!g_hotkey_buffer) {
            SaveToLog(0, kNoMemory);
            return nullptr;
        }
    }
    if (pos)
        *pos = -1;
    if (key)
        *key = 0;

    char* out = g_hotkey_buffer;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&')
                *out++ = text[++i];
            continue; // the mark itself is not shown
        }
        *out++ = text[i];
    }
    *out = '\0';

    if (pos) {
        int shown = 0;
        for (std::size_t i = 0; i < n; ++i, ++shown) {
            if ((text[i] == '\\' && text[i + 1] == '\\') ||
                (text[i] == '&' && text[i + 1] == '&')) {
                ++i;
                continue;
            }
            if (text[i] == '&') {
                *pos = shown;
                if (key)
                    *key = static_cast<signed char>(text[i + 1]);
                break;
            }
        }
    }
    return g_hotkey_buffer;
}

int64_t Err0TxtCall(Err0Sink* sink, const char* acr, ...) noexcept {
    if (!sink || !sink->func)
        return 0;
    va_list values;
    va_start(values, acr);
    int64_t r = sink->func(sink, acr, values);
    va_end(values);
    return r;
}

int64_t err0help_return_int(int value) noexcept { return value; }

const void* err0help_return_char_ptr(const void* p) noexcept { return p; }
