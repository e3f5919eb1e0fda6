// The procedure compiler.  It walks the body lines once, section by section; every message
// names the line being worked on.  The code and the SQL text are collected in growing strings
// (out of memory there is caught and posted as 35); the finished CompiledProc is one block.
#include "sqlgate/procs/proc_compiler.h"

#include "basekit/format.h"
#include "basekit/mazovia.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/sql/sql_translate.h"

#include <new>
#include <string.h>
#include <string>
#include <vector>

// The statement layer's description of a translation, referenced weakly: a test binary that
// links the compiler without the statement layer gives its own describer.
extern char* QueryDescribeTranslation(EngineContext* engine, HandleValue handle,
                                      SqlTranslation* translation) noexcept
    __attribute__((weak));
ProcDescribeFunc g_proc_describe = QueryDescribeTranslation;

namespace {

constexpr const char* kSource = "sqlgate/procs/proc_compiler";
constexpr int32_t kStateProc = 44;
constexpr int32_t kStateNoMemory = 35;
constexpr int32_t kStateInternal = 36;
constexpr int32_t kStateOneQuery = 23;
constexpr int32_t kMessageSize = 258;
constexpr int32_t kDescMax = 60;
constexpr int32_t kParamNameMax = 8;
constexpr int32_t kSqlParamMax = 26;
constexpr const char* kResultSetVariable = "_1111111";

// Compilation ends: the messages have been posted.
struct Failed {};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        ++p;
    return p;
}

// The keyword `word` (upper case) at p, compared upper-cased; p moves past it.
bool take_word(const char*& p, const char* word) {
    const char* q = p;
    for (; *word != 0; ++word, ++q)
        if (upper(*q) != *word)
            return false;
    p = q;
    return true;
}

bool is_keyword_line(const ProcLine* l, const char* word) {
    const char* p = skip_blanks(ProcLineText(l));
    return take_word(p, word) && *skip_blanks(p) == 0;
}

bool is_end_line(const ProcLine* l, const char* word) {
    const char* p = skip_blanks(ProcLineText(l));
    if (!take_word(p, "END") || !is_blank(*p))
        return false;
    p = skip_blanks(p);
    return take_word(p, word) && *skip_blanks(p) == 0;
}

// A quoted text from the quote at p: the position after its closing quote, or null when the
// text does not close before the end.  A backslash escapes the next character; a three-byte
// character is passed over whole; a broken one ends the scan.
const char* scan_quoted(const char* p, bool escapes) {
    const char quote = *p++;
    while (*p != 0) {
        const auto b = static_cast<unsigned char>(*p);
        if (*p == quote)
            return p + 1;
        if (escapes && *p == '\\') {
            if (p[1] == 0)
                return nullptr;
            p += 2;
            continue;
        }
        if (b >= 0xFC) {
            if ((p[1] & 0x80) == 0 || (p[2] & 0x80) == 0)
                return nullptr;
            p += 3;
            continue;
        }
        ++p;
    }
    return nullptr;
}

class Compiler {
  public:
    explicit Compiler(ProcCompileState* s) : s_(s) {}
    ~Compiler() { free_params(); }
    int32_t run();

  private:
    // ---- messages ----
    [[noreturn]] void error_text(const char* text) {
        ProcCompileError(s_, text);
        throw Failed{};
    }
    [[noreturn]] void error(const char* key, const char* a = nullptr, const char* b = nullptr,
                            const char* c = nullptr, const char* d = nullptr,
                            const char* e = nullptr) {
        char text[kMessageSize];
        PutZorvaParamTextEx(text, sizeof text, key, 1, a, b, c, d, e);
        error_text(text);
    }
    void warning(int32_t index, const char* key, const char* a = nullptr) {
        char text[kMessageSize];
        PutZorvaParamTextEx(text, sizeof text, key, 1, a);
        ProcCompileWarning(s_, index, text);
    }
    [[noreturn]] void no_memory() {
        PostDiagByHandle(s_->handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        throw Failed{};
    }
    [[noreturn]] void internal(int32_t line) {
        PostDiagByHandle(s_->handle, kStateInternal, 0, nullptr, line, kSource);
        throw Failed{};
    }

    // ---- lines ----
    void at(const ProcLine* l) {
        line_ = l;
        s_->line = l;
        if (l != nullptr)
            s_->line_number = l->number;
    }
    void next() { at(line_->next); }
    // The next line of a section, which must exist.
    void need_line(const char* section) {
        if (line_ == nullptr)
            error("TA_ERR_EXPECTED_2", "END", section);
    }

    // ---- items and code ----
    void add_item(uint32_t position, uint32_t word) {
        if (s_->item_count == s_->item_capacity) {
            const uint32_t capacity = s_->item_capacity + 10;
            auto* grown = static_cast<ProcSubstItem*>(
                OdbcHeapRealloc(s_->items, uint64_t(capacity) * sizeof(ProcSubstItem)));
            if (grown == nullptr)
                no_memory();
            s_->items = grown;
            s_->item_capacity = capacity;
        }
        s_->items[s_->item_count++] = {position, word};
    }
    uint32_t code_end() const { return static_cast<uint32_t>(code_.size()); }

    // ---- parameters ----
    void free_params() {
        while (params_ != nullptr) {
            ProcParam* n = params_->next;
            OdbcHeapFree(params_->default_text);
            OdbcHeapFree(params_->description);
            OdbcHeapFree(params_);
            params_ = n;
        }
    }
    // The ordinal of a declared parameter (RS included when it exists), or -1.
    int32_t ordinal_of(const char* name) const {
        int32_t ordinal = 0;
        for (const ProcParam* p = params_; p != nullptr; p = p->next) {
            if (strcmp(p->name, name) == 0)
                return p->flags & PROC_PARAM_RESULT_SET ? 0 : ordinal;
            if ((p->flags & PROC_PARAM_RESULT_SET) == 0)
                ++ordinal;
        }
        return -1;
    }
    char* heap_copy(const char* text, size_t length) {
        auto* t = static_cast<char*>(OdbcHeapAlloc(length + 1));
        if (t == nullptr)
            no_memory();
        memcpy(t, text, length);
        t[length] = 0;
        return t;
    }

    void desc_section();
    void params_section();
    void param_line(const char* text);
    int16_t param_type(const char*& p);
    void formula_section(bool after_sql);
    // A parameter mark after ":" at p: its name upper-cased into name; p moves past it.
    void mark_name(const char*& p, char* name);
    void sql_section();
    void build();

    ProcCompileState* s_;
    const ProcLine* line_ = nullptr;
    std::string code_;
    std::string description_;
    bool has_description_ = false;
    ProcParam* params_ = nullptr;
    ProcParam** params_tail_ = &params_;
    char* query_description_ = nullptr;
    bool has_sql_ = false;

    friend int32_t sql_callback(ScriptCallbackRecord* record, void* data);
    friend struct SqlData;
};

void Compiler::desc_section() {
    next();
    bool cut = false;
    int32_t chars = 0;
    for (;;) {
        need_line("DESC");
        if (is_end_line(line_, "DESC"))
            break;
        const char* piece = skip_blanks(ProcLineText(line_));
        if (*piece != ':' && *piece != 0) {
            if (chars > 0 && chars < kDescMax) {
                description_ += ' ';
                ++chars;
            }
            int32_t piece_chars = 0;
            const int32_t bytes = ExMazStrLenMaxChars(piece, kDescMax - chars, &piece_chars);
            if (piece[bytes] != 0 && !cut) {
                cut = true;
                warning(2, "TA_WARN_PROCEDURE_DESC_CUT");
            }
            description_.append(piece, static_cast<size_t>(bytes));
            chars += piece_chars;
        }
        next();
    }
    has_description_ = true;
    next();
}

void Compiler::params_section() {
    next();
    for (;;) {
        need_line("PARAMS");
        if (is_end_line(line_, "PARAMS"))
            break;
        param_line(ProcLineText(line_));
        next();
    }
    next();
}

// The type word at p (after blanks): its EngineTypeCode; p moves past it.
int16_t Compiler::param_type(const char*& p) {
    auto type_error = [&]() {
        error("TA_ERR_EXPECTED_TYPE_ID", "STRING", "INTEGER", "REAL", "DATE", "TIME");
    };
    auto ends_word = [](char c) { return c == 0 || c == ',' || is_blank(c); };
    const char* q = p;
    int16_t type = 0;
    if (take_word(q, "STRING")) {
        type = 20;
        const char* r = skip_blanks(q);
        if (*r == '[') {
            r = skip_blanks(r + 1);
            int32_t n = 0;
            int32_t digits = 0;
            while (is_digit(*r) && digits < 6) {
                n = n * 10 + (*r - '0');
                ++r;
                ++digits;
            }
            r = skip_blanks(r);
            if (digits == 0 || *r != ']' || n < 1 || n > 1024)
                type_error();
            type = static_cast<int16_t>(n);
            q = r + 1;
        }
    } else {
        static const struct {
            const char* word;
            int16_t type;
        } words[] = {{"INTEGER", -5}, {"REAL", -6},      {"DATE", -8},
                     {"TIME", -9},    {"FILE_TXT", -11}, {"FILE_BIN", -10}};
        bool found = false;
        for (const auto& w : words) {
            const char* r = q;
            if (take_word(r, w.word)) {
                type = w.type;
                q = r;
                found = true;
                break;
            }
        }
        if (!found)
            type_error();
    }
    if (!ends_word(*q))
        type_error();
    p = q;
    return type;
}

// "{", blanks, the letter, blanks, "'", numbers separated by `separator`, "'", blanks, "}" and
// nothing else: the three numbers, each at most `limits[i]` digits (0: any).
bool literal_parts(const char* text, char letter, char separator, const int max_digits[3],
                   int32_t parts[3], int digits[3]) {
    const char* p = text;
    if (*p++ != '{')
        return false;
    p = skip_blanks(p);
    if (upper(*p) != letter)
        return false;
    p = skip_blanks(p + 1);
    if (*p++ != '\'')
        return false;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *p++ != separator)
            return false;
        int64_t v = 0;
        int n = 0;
        while (is_digit(*p)) {
            if (v < 1000000)
                v = v * 10 + (*p - '0');
            ++p;
            ++n;
        }
        if (n == 0 || (max_digits[i] != 0 && n > max_digits[i]))
            return false;
        parts[i] = static_cast<int32_t>(v);
        digits[i] = n;
    }
    if (*p++ != '\'')
        return false;
    p = skip_blanks(p);
    if (*p++ != '}')
        return false;
    return *p == 0;
}

bool date_literal(const char* text, int32_t parts[3]) {
    const int max_digits[3] = {0, 2, 2};
    int digits[3];
    if (!literal_parts(text, 'D', '-', max_digits, parts, digits))
        return false;
    if (parts[0] > 65535 || parts[1] > 12 || parts[2] > 31)
        return false;
    if (parts[0] != 0)
        return parts[1] != 0 && parts[2] != 0;
    return parts[1] == 0 && parts[2] == 0;
}

bool time_literal(const char* text, int32_t parts[3]) {
    const int max_digits[3] = {2, 2, 2};
    int digits[3];
    if (!literal_parts(text, 'T', ':', max_digits, parts, digits))
        return false;
    return parts[0] <= 23 && parts[1] < 60 && parts[2] < 60;
}

// -?digits(.digits)?([Ee]-?digits)? for REAL, -?digits for INTEGER.
bool number_form(const char* p, bool real) {
    if (*p == '-')
        ++p;
    if (!is_digit(*p))
        return false;
    while (is_digit(*p))
        ++p;
    if (!real)
        return *p == 0;
    if (*p == '.') {
        ++p;
        if (!is_digit(*p))
            return false;
        while (is_digit(*p))
            ++p;
    }
    if (*p == 'E' || *p == 'e') {
        ++p;
        if (*p == '-')
            ++p;
        if (!is_digit(*p))
            return false;
        while (is_digit(*p))
            ++p;
    }
    return *p == 0;
}

void Compiler::param_line(const char* text) {
    const char* p = skip_blanks(text);
    if (!is_name_start(*p))
        error("TA_ERR_PARAM_NAME_BEGIN");
    int32_t n = 0;
    while (is_name_char(p[n]))
        ++n;
    if (n > kParamNameMax)
        error("TA_ERR_PARAM_NAME_LENGTH", p);
    char name[kParamNameMax + 1];
    for (int32_t i = 0; i < n; ++i)
        name[i] = upper(p[i]);
    name[n] = 0;
    const char* q = p + n;
    if (*q != ':' && !is_blank(*q))
        error("TA_ERR_UNEXPECTED_CHARS", q);
    q = skip_blanks(q);
    // The default value and its kind (0 none; n > 0 a string of n characters).
    std::string value;
    bool has_default = false;
    int32_t kind = 0;
    if (*q == ':') {
        if (q[1] != '=')
            error("TA_ERR_EXPECTED_ASSIGN");
        q = skip_blanks(q + 2);
        const char* start = q;
        if (*q == '\'') {
            const char* end = scan_quoted(q, true);
            if (end == nullptr)
                error("TA_ERR_EXPECTED_CHAR", "'");
            int32_t chars = 0;
            for (const char* c = q + 1; c < end - 1;) {
                if (*c == '\\')
                    c += 2;
                else
                    c += static_cast<unsigned char>(*c) >= 0xFC ? 3 : 1;
                ++chars;
            }
            kind = chars;
            q = end;
        } else if (is_digit(*q) || *q == '-') {
            bool real = false;
            if (*q == '-')
                ++q;
            while (is_digit(*q))
                ++q;
            if (*q == '.') {
                real = true;
                ++q;
                while (is_digit(*q))
                    ++q;
            }
            if (*q == 'E' || *q == 'e') {
                real = true;
                ++q;
                if (*q == '-')
                    ++q;
                while (is_digit(*q))
                    ++q;
            }
            kind = real ? -6 : -5;
        } else if (*q == '{') {
            const char* r = skip_blanks(q + 1);
            const char letter = upper(*r);
            if (letter == 'D' || letter == 'T') {
                const char separator = letter == 'D' ? '-' : ':';
                r = skip_blanks(r + 1);
                if (*r == '\'')
                    ++r;
                while (is_digit(*r) || *r == separator)
                    ++r;
                if (*r == '\'')
                    ++r;
                r = skip_blanks(r);
                if (*r == '}')
                    ++r;
                kind = letter == 'D' ? -8 : -9;
                q = r;
            }
        }
        value.assign(start, static_cast<size_t>(q - start));
        if (*q != 0 && !is_blank(*q))
            error("TA_ERR_UNEXPECTED_CHARS", q);
        q = skip_blanks(q);
        if (*q == 0)
            error("TA_ERR_EXPECTED_TYPE_ID", "STRING", "INTEGER", "REAL", "DATE", "TIME");
        has_default = true;
    }
    int16_t type = param_type(q);
    int32_t parts[3] = {0, 0, 0};
    if (has_default) {
        if (kind > 0) {
            if (type <= 0)
                error("TA_ERR_PARAM_TYPE_INVALID");
            if (type < kind)
                error("TA_ERR_PARAM_LENGTH_TO_SHORT", "STRING");
        } else if (!(kind == -5 && type == -6) && kind != type) {
            error("TA_ERR_PARAM_TYPE_INVALID");
        }
        if (type == -6 && !number_form(value.c_str(), true))
            error("TA_ERR_EXPECTED_VALUE_TYPE", "REAL");
        if (type == -5 && !number_form(value.c_str(), false))
            error("TA_ERR_EXPECTED_VALUE_TYPE", "INTEGER");
        if (type == -8) {
            if (!date_literal(value.c_str(), parts))
                error("TA_ERR_EXPECTED_VALUE_TYPE", "DATE {d 'RRRR-MM-DD'}");
            char form[48];
            zsnprintf(form, sizeof form, "date(%d,%d,%d)", parts[0], parts[1], parts[2]);
            value = form;
        }
        if (type == -9) {
            if (!time_literal(value.c_str(), parts))
                error("TA_ERR_EXPECTED_VALUE_TYPE", "TIME {t 'HH:MM:SS'}");
            char form[48];
            zsnprintf(form, sizeof form, "time(%d,%d,%d)", parts[0], parts[1], parts[2]);
            value = form;
        }
    }
    q = skip_blanks(q);
    bool output = false;
    {
        int32_t w = 0;
        while (is_name_char(q[w]))
            ++w;
        if (w > 0) {
            const char* r = q;
            if (w == 6 && take_word(r, "OUTPUT")) {
                output = true;
                q += w;
            } else {
                static const char kOutput[] = "OUTPUT";
                bool like = true;
                for (int32_t i = 0; i < w && i < 6 && like; ++i)
                    like = upper(q[i]) == kOutput[i];
                if (like)
                    error("TA_ERR_EXPECTED_WORD", "OUTPUT");
            }
        }
    }
    q = skip_blanks(q);
    if (*q != 0 && *q != ',')
        error("TA_ERR_UNEXPECTED_CHARS", q);
    if (output && (type == -10 || type == -11))
        error("TA_ERR_PROCEDURE_PARAM_OUTPUT_NOT_POSIBLE", name,
              type == -10 ? "FILE_BIN" : "FILE_TXT");
    const char* description = nullptr;
    size_t description_length = 0;
    if (*q == ',') {
        description = skip_blanks(q + 1);
        int32_t chars = 0;
        description_length =
            static_cast<size_t>(ExMazStrLenMaxChars(description, kDescMax, &chars));
        if (description[description_length] != 0)
            warning(2, "TA_WARN_PARAM_DESC_CUT", name);
    }
    if (strcmp(name, "RS") == 0)
        error("TA_ERR_PARAM_RESERVED", "RS");
    if (ordinal_of(name) >= 0)
        error("TA_ERR_PARAM_NAME_NOT_UNIQUE", name);
    auto* param = static_cast<ProcParam*>(OdbcHeapCalloc(1, sizeof(ProcParam)));
    if (param == nullptr)
        no_memory();
    *params_tail_ = param;
    params_tail_ = &param->next;
    memcpy(param->name, name, sizeof name);
    param->type = type;
    param->flags = output ? PROC_PARAM_OUTPUT : 0;
    if (has_default) {
        param->default_text = heap_copy(value.data(), value.size());
        if (type == -8) {
            param->year = parts[0];
            param->month = static_cast<uint16_t>(parts[1]);
            param->day = static_cast<uint16_t>(parts[2]);
        } else if (type == -9) {
            param->hour = static_cast<uint16_t>(parts[0]);
            param->minute = static_cast<uint16_t>(parts[1]);
            param->second = static_cast<uint16_t>(parts[2]);
        }
    }
    if (description != nullptr)
        param->description = heap_copy(description, description_length);
}

void Compiler::mark_name(const char*& p, char* name) {
    if (!is_name_start(*p))
        error("TA_ERR_EXPECTED_PARAM_MARK", p);
    int32_t n = 0;
    while (is_name_char(p[n])) {
        if (n == kParamNameMax) {
            char first[kParamNameMax + 1];
            memcpy(first, p, kParamNameMax);
            first[kParamNameMax] = 0;
            error("TA_ERR_PARAM_NAME_LENGTH", first);
        }
        name[n] = upper(p[n]);
        ++n;
    }
    name[n] = 0;
    p += n;
}

void Compiler::formula_section(bool after_sql) {
    next();
    bool started = false;
    char quote = 0; // the quote of a text that goes on over the next line
    for (;;) {
        if (line_ == nullptr && quote != 0) {
            const char q[2] = {quote, 0};
            error("TA_ERR_EXPECTED_CHAR", q);
        }
        need_line("FORMULA");
        if (quote == 0 && is_end_line(line_, "FORMULA"))
            break;
        const char* p = quote != 0 ? ProcLineText(line_) : skip_blanks(ProcLineText(line_));
        if (quote == 0 && *p == 0) {
            next();
            continue;
        }
        if (!started) {
            started = true;
            if (after_sql) {
                if (!code_.empty())
                    code_ += ';';
                code_ += "{?type_of(";
                add_item(code_end(), ProcItemWord(0, PROC_ITEM_RESULT_SET, false));
                code_ += ")=118||";
                code_ += kResultSetVariable;
                code_ += ":=";
                add_item(code_end(), ProcItemWord(0, PROC_ITEM_RESULT_SET, false));
                code_ += ';';
            } else {
                code_ += ';';
            }
        }
        while (*p != 0) {
            if (quote != 0) {
                // Inside a quoted text: copied as it stands; a backslash keeps the next
                // character, a three-byte character is taken whole.
                const auto b = static_cast<unsigned char>(*p);
                if (*p == '\\' && p[1] != 0) {
                    code_.append(p, 2);
                    p += 2;
                } else if (b >= 0xFC && (p[1] & 0x80) != 0 && (p[2] & 0x80) != 0) {
                    code_.append(p, 3);
                    p += 3;
                } else {
                    if (*p == quote)
                        quote = 0;
                    code_ += *p++;
                }
                continue;
            }
            if (*p == ':' && p[1] != '=') {
                ++p;
                char name[kParamNameMax + 1];
                mark_name(p, name);
                if (after_sql && strcmp(name, "RS") == 0) {
                    code_ += kResultSetVariable;
                    continue;
                }
                const int32_t ordinal = strcmp(name, "RS") == 0 ? -1 : ordinal_of(name);
                if (ordinal < 0)
                    error("TA_ERR_UNDEFINED_PARAM", name);
                add_item(code_end(),
                         ProcItemWord(static_cast<uint32_t>(ordinal), PROC_ITEM_VALUE, false));
                continue;
            }
            if (*p == '\'' || *p == '"')
                quote = *p;
            code_ += *p++;
        }
        if (quote != 0)
            code_ += '\n';
        next();
    }
    if (!after_sql) {
        code_ += ";errno";
    } else if (started) {
        if (!code_.empty())
            code_ += ';';
        code_ += "errno?}";
    }
    next();
}

struct SqlData {
    Compiler* compiler;
    ProcCompileState* state;
    int32_t count;
    int32_t ordinals[kSqlParamMax];
    uint32_t base;
    bool failed;
};

int32_t sql_callback(ScriptCallbackRecord* record, void* data) {
    auto* d = static_cast<SqlData*>(data);
    const HandleValue handle = d->state->handle;
    auto fail = [&](int32_t state, int32_t line) {
        PostDiagByHandle(handle, state, 0, nullptr, line, kSource);
        d->failed = true;
        return -1;
    };
    try {
        switch (record->kind) {
        case SCRIPT_PARAM_TEXT:
            if (record->number < 0 || record->number >= d->count)
                return fail(kStateInternal, __LINE__);
            record->text.text[0] = 0;
            return 0;
        case SCRIPT_STATEMENT_HEAD:
        case SCRIPT_RESULT_HEAD:
            if (record->number != 0)
                return fail(kStateInternal, __LINE__);
            record->text.text[0] = 0;
            return 0;
        case SCRIPT_PARAM_START:
            if (record->number < 0 || record->number >= d->count)
                return fail(kStateInternal, __LINE__);
            d->compiler->add_item(
                d->base + static_cast<uint32_t>(record->at.position),
                ProcItemWord(static_cast<uint32_t>(d->ordinals[record->number]),
                             PROC_ITEM_VALUE, record->at.flag != 0));
            return 0;
        case SCRIPT_STATEMENT_START:
        case SCRIPT_RESULT_START:
            if (record->number != 0)
                return fail(kStateOneQuery, __LINE__);
            d->compiler->add_item(
                d->base + static_cast<uint32_t>(record->at.position),
                ProcItemWord(0,
                             record->kind == SCRIPT_STATEMENT_START ? PROC_ITEM_QUERY
                                                                    : PROC_ITEM_RESULT_SET,
                             false));
            return 0;
        default:
            return fail(kStateInternal, __LINE__);
        }
    } catch (const Failed&) {
        d->failed = true;
        return -1;
    }
}

void Compiler::sql_section() {
    next();
    std::string sql;
    bool started = false;
    SqlData data{};
    data.compiler = this;
    data.state = s_;
    auto letter_of = [&](int32_t ordinal) {
        for (int32_t i = 0; i < data.count; ++i)
            if (data.ordinals[i] == ordinal)
                return i;
        if (data.count == kSqlParamMax)
            error("TA_ERR_SQL_MAX_PARAM_CNT");
        data.ordinals[data.count] = ordinal;
        return data.count++;
    };
    char quote = 0; // the quote of a text that goes on over the next line
    for (;;) {
        need_line("SQL");
        if (quote == 0 && is_end_line(line_, "SQL"))
            break;
        const char* p = quote != 0 ? ProcLineText(line_) : skip_blanks(ProcLineText(line_));
        if (!started && quote == 0 && *p == 0) {
            next();
            continue;
        }
        started = true;
        while (*p != 0) {
            if (quote != 0) {
                if (*p == quote)
                    quote = 0;
                sql += *p++;
                continue;
            }
            if (*p == ':') {
                ++p;
                char name[kParamNameMax + 1];
                mark_name(p, name);
                const int32_t ordinal = strcmp(name, "RS") == 0 ? -1 : ordinal_of(name);
                if (ordinal < 0)
                    error("TA_ERR_UNDEFINED_PARAM", name);
                sql += ":_";
                sql += static_cast<char>('a' + letter_of(ordinal));
                continue;
            }
            if (*p == '\'' || *p == '"')
                quote = *p;
            sql += *p++;
        }
        sql += '\n';
        next();
    }
    if (sql.find_first_not_of(" \t\n") == std::string::npos)
        error("TA_ERR_EMPTY_SQL");
    char prefix[64];
    zsnprintf(prefix, sizeof prefix, "[%s:%d]", s_->file, static_cast<int32_t>(s_->line_number));
    uint32_t flags = 0x10 | (s_->catalogue ? 0x40 : 0);
    int32_t count = 0;
    SqlTranslation* t =
        SqlTranslate(sql.c_str(), &count, &flags, s_->context, s_->handle, prefix, nullptr);
    if (t == nullptr)
        throw Failed{};
    char* description = s_->describe != nullptr ? s_->describe(s_->context, s_->handle, t)
                                                : nullptr;
    if (description == nullptr) {
        SqlTranslationFree(t);
        error("TA_ERR_SQL_SYNTAX_ERROR");
    }
    query_description_ = description;
    code_ += ";(";
    data.base = code_end();
    char* script = SqlBuildExecScript(t, sql_callback, &data);
    SqlTranslationFree(t);
    if (script == nullptr) {
        if (data.failed)
            throw Failed{};
        error("TA_ERR_SQL_SYNTAX_ERROR");
    }
    try {
        code_ += script;
    } catch (...) {
        OdbcHeapFree(script);
        throw;
    }
    OdbcHeapFree(script);
    code_ += ')';
    has_sql_ = true;
    next();
    // RS stands for the query's result set, at the head of the list.
    auto* rs = static_cast<ProcParam*>(OdbcHeapCalloc(1, sizeof(ProcParam)));
    if (rs == nullptr)
        no_memory();
    strcpy(rs->name, "RS");
    rs->flags = PROC_PARAM_RESULT_SET;
    rs->type = -1;
    rs->next = params_;
    if (params_ == nullptr)
        params_tail_ = &rs->next;
    params_ = rs;
}

size_t text_size(const char* t) { return t != nullptr ? strlen(t) + 1 : 0; }

void Compiler::build() {
    ProcRecord* record = s_->record;
    int16_t count = 0;
    size_t texts = 0;
    for (const ProcParam* p = params_; p != nullptr; p = p->next) {
        if (p->flags & PROC_PARAM_RESULT_SET)
            continue;
        ++count;
        texts += strlen(p->name) + 1 + text_size(p->description) + text_size(p->default_text);
    }
    const uint32_t query_items = has_sql_ ? 1 : 0;
    const size_t key_size = strlen(record->key) + 1;
    const size_t code_size = code_.size() + 1;
    const size_t size = sizeof(CompiledProc) + sizeof(ProcSubstItem) * (s_->item_count + query_items) +
                        sizeof(ProcParamDesc) * static_cast<size_t>(count) + key_size +
                        code_size + texts;
    auto* block = static_cast<char*>(OdbcHeapAlloc(size));
    if (block == nullptr)
        no_memory();
    auto* c = reinterpret_cast<CompiledProc*>(block);
    char* at = block + sizeof(CompiledProc);
    c->code_items = reinterpret_cast<ProcSubstItem*>(at);
    if (s_->item_count > 0)
        memcpy(c->code_items, s_->items, sizeof(ProcSubstItem) * s_->item_count);
    at += sizeof(ProcSubstItem) * s_->item_count;
    c->query_items = reinterpret_cast<ProcSubstItem*>(at);
    if (has_sql_)
        c->query_items[0] = {0, ProcItemWord(0, PROC_ITEM_QUERY, false)};
    at += sizeof(ProcSubstItem) * query_items;
    c->params = reinterpret_cast<ProcParamDesc*>(at);
    at += sizeof(ProcParamDesc) * static_cast<size_t>(count);
    c->key = at;
    memcpy(c->key, record->key, key_size);
    at += key_size;
    c->code = at;
    memcpy(c->code, code_.c_str(), code_size);
    at += code_size;
    auto put = [&](const char* t) -> const char* {
        if (t == nullptr)
            return nullptr;
        const size_t n = strlen(t) + 1;
        char* d = at;
        memcpy(d, t, n);
        at += n;
        return d;
    };
    int16_t i = 0;
    for (const ProcParam* p = params_; p != nullptr; p = p->next) {
        if (p->flags & PROC_PARAM_RESULT_SET)
            continue;
        ProcParamDesc& d = c->params[i++];
        d.flags = p->flags & PROC_PARAM_OUTPUT;
        d.type = p->type;
        d.name = put(p->name);
        d.description = put(p->description);
        d.default_text = put(p->default_text);
        d.year = p->year;
        d.month = p->month;
        d.day = p->day;
        d.hour = p->hour;
        d.minute = p->minute;
        d.second = p->second;
    }
    c->param_count = count;
    c->code_item_count = static_cast<uint16_t>(s_->item_count);
    c->query_item_count = static_cast<uint16_t>(query_items);
    c->query_description = query_description_;
    query_description_ = nullptr;
    c->description = nullptr;
    if (has_description_) {
        c->description = static_cast<char*>(OdbcHeapAlloc(description_.size() + 1));
        if (c->description == nullptr) {
            c->query_description = nullptr;
            query_description_ = nullptr;
            OdbcHeapFree(block);
            no_memory();
        }
        memcpy(c->description, description_.c_str(), description_.size() + 1);
    }
    c->key_length = record->key_length;
    c->code_length = static_cast<uint32_t>(code_size);
    record->compiled = c;
}

int32_t Compiler::run() {
    at(s_->record->body);
    if (line_ == nullptr) {
        s_->line_number = s_->record->proc_line;
        ProcCompileError(s_, GetZorvaText("TA_ERR_UNEXPECTED_END_PROCEDURE"));
        return -1;
    }
    try {
        if (is_keyword_line(line_, "DESC"))
            desc_section();
        else
            warning(1, "TA_WARN_NO_PROCEDURE_DESC");
        if (line_ != nullptr && is_keyword_line(line_, "PARAMS"))
            params_section();
        code_ = "return_b";
        if (line_ != nullptr && is_keyword_line(line_, "FORMULA"))
            formula_section(false);
        if (line_ != nullptr && is_keyword_line(line_, "SQL")) {
            sql_section();
            if (line_ != nullptr && is_keyword_line(line_, "FORMULA"))
                formula_section(true);
        }
        for (; line_ != nullptr; next())
            if (*skip_blanks(ProcLineText(line_)) != 0)
                error("TA_ERR_EXPECTED_2", "END", "PROC");
        build();
        return 0;
    } catch (const Failed&) {
    } catch (const std::bad_alloc&) {
        PostDiagByHandle(s_->handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
    } catch (...) {
        PostDiagByHandle(s_->handle, kStateInternal, 0, nullptr, __LINE__, kSource);
    }
    OdbcHeapFree(query_description_);
    query_description_ = nullptr;
    return -1;
}

void post_prefixed(ProcCompileState* s, int32_t state, const char* text) {
    char message[kMessageSize + 64];
    zsnprintf(message, sizeof message, "[%s:%d]%s", s->file, static_cast<int32_t>(s->line_number),
              text != nullptr ? text : "");
    PostDiagByHandle(s->handle, state, 0, message, __LINE__, kSource);
}

} // namespace

void ProcCompileError(ProcCompileState* s, const char* text) noexcept {
    post_prefixed(s, kStateProc, text);
}

void ProcCompileWarning(ProcCompileState* s, int32_t index, const char* text) noexcept {
    post_prefixed(s, index == 2 ? 2 : 1, text);
}

void ProcCompileStateInit(ProcCompileState* s, EngineContext* context, HandleValue handle,
                          ProcRecord* record, uint8_t catalogue) noexcept {
    memset(s, 0, sizeof *s);
    s->handle = handle;
    s->context = context;
    s->record = record;
    s->line = record->body;
    s->line_number = record->proc_line;
    s->catalogue = catalogue;
    s->describe = g_proc_describe;
    char file[kProcFileNameMax + 4];
    ProcKeyToFileName(file, record->key);
    zsnprintf(s->file, sizeof s->file, "%s.prc", file);
}

int32_t ProcCompile(ProcCompileState* s) noexcept {
    if (s == nullptr || s->record == nullptr)
        return -1;
    try {
        Compiler c(s);
        return c.run();
    } catch (...) {
        PostDiagByHandle(s->handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        return -1;
    }
}

void CompiledProcFree(CompiledProc* compiled) noexcept {
    if (compiled == nullptr)
        return;
    OdbcHeapFree(compiled->query_description);
    OdbcHeapFree(compiled->description);
    OdbcHeapFree(compiled);
}
