// Procedure calls.  The compiled procedure stays locked in the procedure cache from its lookup
// to the end of the call's translation (Call releases it on every way out).
#include "sqlgate/sql/proc_call.h"

#include "basekit/chartab.h"
#include "basekit/format.h"
#include "phrasebook/zorva_param.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/procs/proc_lookup.h"
#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/from_clause.h"
#include "sqlgate/sql/parse_helpers.h"
#include "sqlgate/sql/sql_tokens.h"
#include "sqlgate/sql/token_ids.h"

#include <string.h>

using namespace sqlparse;

namespace {

constexpr const char* kSource = "sqlgate/sql/proc_call";
constexpr int32_t kStateSyntax = 22;
constexpr int32_t kStateNoMemory = 35;
constexpr int32_t kProcedureNameLimit = 50;
constexpr int32_t kNumberLimit = 48;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void report_name(TranslatorContext* c, const char* key, const char* name, int32_t length) {
    char cut[32];
    SqlCopyWhole(cut, name, length, 31);
    char buffer[256];
    PutZorvaParamTextEx(buffer, sizeof buffer, key, 1, c->prefix != nullptr ? c->prefix : "",
                        cut);
    PostDiagByHandle(c->handle, kStateSyntax, 0, buffer, __LINE__, kSource);
}

// The state of one call's translation; releases what it holds on every way out.
class Call {
  public:
    Call(TranslatorContext* c, const char* name) : c_(c), name_(name) {}
    ~Call() {
        OdbcHeapFree(numbers_);
        ProcLookupRelease(c_->engine, proc_);
    }
    int32_t run(bool escape);

  private:
    int32_t report_index(const char* key, int32_t index) {
        ReportKey(c_, key, index + 1, name_);
        return -1;
    }
    // The parameter takes the next parameter number; in the analysis pass its value text is
    // described to the caller.
    int32_t assign(int32_t index, const char* text, int32_t length, int32_t marker) {
        const ProcParamDesc& p = proc_->params[index];
        const int16_t number = c_->odbc_markers++;
        if (numbers_ != nullptr)
            numbers_[index] = number;
        if (c_->mode == 0 && c_->param_desc != nullptr) {
            ParamDescription d{};
            d.number = number;
            d.engine_type = p.type;
            d.name = p.name;
            d.text = text != nullptr ? text : "";
            d.length = text != nullptr ? length : 0;
            d.output = (p.flags & PROC_PARAM_OUTPUT) != 0 ? 1 : 0;
            d.marker = marker;
            if (c_->param_desc->describe(c_->param_desc, &d) != 0)
                return -1;
        }
        return 0;
    }
    int32_t assign_default(int32_t index) {
        const char* text = proc_->params[index].default_text;
        return assign(index, text, text != nullptr ? static_cast<int32_t>(strlen(text)) : 0, 0);
    }
    int32_t arguments();
    int32_t literal_argument(int32_t index);
    int32_t write_text(const char* text, uint32_t length, const ProcSubstItem* items,
                       int32_t count, bool query_only);
    int32_t ask(int32_t at_kind, int32_t text_kind, int32_t number, int32_t flag);

    TranslatorContext* c_;
    const char* name_;
    CompiledProc* proc_ = nullptr;
    int16_t* numbers_ = nullptr;
    bool given_ = false;
};

int32_t Call::ask(int32_t at_kind, int32_t text_kind, int32_t number, int32_t flag) {
    ScriptCallbackRecord record;
    memset(&record, 0, sizeof record);
    record.kind = at_kind;
    record.number = number;
    record.at.position = c_->length;
    record.at.flag = flag;
    if (c_->script_callback(&record, c_->script_data) != 0)
        return -1;
    memset(&record, 0, sizeof record);
    record.kind = text_kind;
    record.number = number;
    record.text.flag = flag;
    if (c_->script_callback(&record, c_->script_data) != 0)
        return -1;
    record.text.text[kScriptTextSize - 1] = '\0';
    return EmitText(c_, record.text.text, static_cast<int32_t>(strlen(record.text.text)));
}

// The code (or the query description) with its places filled by the script callback.
int32_t Call::write_text(const char* text, uint32_t length, const ProcSubstItem* items,
                         int32_t count, bool query_only) {
    uint32_t done = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t at = items[i].position < length ? items[i].position : length;
        const uint32_t kind = ProcItemKind(items[i].word);
        if (query_only && kind != PROC_ITEM_QUERY) {
            ReportInternal(c_, __LINE__);
            return -1;
        }
        if (at > done && EmitText(c_, text + done, static_cast<int32_t>(at - done)) != 0)
            return -1;
        done = at > done ? at : done;
        if (c_->script_callback == nullptr)
            continue;
        int32_t r = 0;
        if (kind == PROC_ITEM_QUERY) {
            r = ask(SCRIPT_STATEMENT_START, SCRIPT_STATEMENT_HEAD, c_->statement_number, 0);
        } else if (kind == PROC_ITEM_RESULT_SET) {
            r = ask(SCRIPT_RESULT_START, SCRIPT_RESULT_HEAD, c_->statement_number, 0);
        } else {
            const uint32_t ordinal = ProcItemOrdinal(items[i].word);
            if (ordinal >= static_cast<uint32_t>(proc_->param_count) || numbers_ == nullptr) {
                ReportInternal(c_, __LINE__);
                return -1;
            }
            r = ask(SCRIPT_PARAM_START, SCRIPT_PARAM_TEXT, numbers_[ordinal],
                    ProcItemFlag(items[i].word) ? 1 : 0);
        }
        if (r != 0)
            return -1;
    }
    if (length > done && EmitText(c_, text + done, static_cast<int32_t>(length - done)) != 0)
        return -1;
    return 0;
}

int32_t Call::literal_argument(int32_t index) {
    const ProcParamDesc& p = proc_->params[index];
    char value[kNumberLimit + 2];
    char call[kDateTextSize];
    const char* text = c_->token.start;
    int32_t length = c_->token.length;
    char* copy = nullptr;
    if (c_->token.id == tok::MINUS || c_->token.id == TOKEN_NUMBER) {
        bool negative = false;
        if (c_->token.id == tok::MINUS) {
            NextToken(c_);
            if (c_->token.id != TOKEN_NUMBER)
                return Fail(c_, "TA_TXT_SQL_SYNTAX_5");
            negative = true;
        }
        if (p.type != -6 && p.type != -5 && p.type != -4) {
            ReportParamType(c_, name_, index + 1);
            return -1;
        }
        if (c_->token.length > kNumberLimit)
            return Fail(c_, "TA_TXT_SQL_SYNTAX_6");
        length = 0;
        if (negative)
            value[length++] = '-';
        memcpy(value + length, c_->token.start, static_cast<size_t>(c_->token.length));
        length += c_->token.length;
        value[length] = 0;
        text = value;
    } else if (c_->token.id == TOKEN_STRING) {
        if (!(p.type >= 1 || p.type == -11 || p.type == -7 || p.type == -2)) {
            ReportParamType(c_, name_, index + 1);
            return -1;
        }
    } else { // "{"
        NextToken(c_);
        const bool is_date = c_->token.id == TOKEN_IDENT && c_->token.soft_id == tok::SOFT_D;
        const bool is_time = c_->token.id == TOKEN_IDENT && c_->token.soft_id == tok::SOFT_T;
        if (!is_date && !is_time) {
            ReportKey(c_, "TA_TXT_SQL_ODBC_CALL_5", index + 1, name_);
            return -1;
        }
        NextToken(c_);
        if (c_->token.id != TOKEN_STRING) {
            ReportKey(c_, "TA_TXT_SQL_ODBC_CALL_6", index + 1, is_date ? "D" : "T", name_);
            return -1;
        }
        if (p.type != (is_date ? -8 : -9)) {
            ReportParamType(c_, name_, index + 1);
            return -1;
        }
        const int32_t r =
            is_date ? DateLiteralToText(c_, c_->token.start, c_->token.length, call, nullptr)
                    : TimeLiteralToCall(c_, c_->token.start, c_->token.length, call);
        if (r != 0)
            return -1;
        NextToken(c_);
        if (c_->token.id != tok::RBRACE) {
            ReportKey(c_, "TA_TXT_SQL_ODBC_CALL_7", index + 1, name_);
            return -1;
        }
        text = call;
        length = static_cast<int32_t>(strlen(call));
    }
    if (c_->mode == 0 && c_->param_desc != nullptr && text != call && text != value) {
        const char* out = nullptr;
        copy = ProcArgText(c_, text, length, &out, &length, p.type);
        if (out == nullptr)
            return -1;
        text = out;
    }
    const int32_t r = assign(index, text, length, 0);
    OdbcHeapFree(copy);
    return r;
}

int32_t Call::arguments() {
    const int32_t count = proc_->param_count;
    int32_t index = 0;
    given_ = false;
    for (;;) {
        NextToken(c_);
        const int32_t id = c_->token.id;
        if (id == tok::RPAREN)
            break;
        if (id == tok::COMMA) {
            if (index < count && !given_ && assign_default(index) != 0)
                return -1;
            given_ = false;
            ++index;
            if (index >= count)
                return report_index("TA_TXT_SQL_ODBC_CALL_4", index);
            continue;
        }
        if (id == tok::MARKER) {
            if (index >= count)
                return report_index("TA_TXT_SQL_ODBC_CALL_4", index);
            const char* text = proc_->params[index].default_text;
            if (assign(index, text, text != nullptr ? static_cast<int32_t>(strlen(text)) : 0, 1) !=
                0)
                return -1;
            given_ = true;
            continue;
        }
        if (id == TOKEN_NUMBER || id == TOKEN_STRING || id == tok::LBRACE || id == tok::MINUS) {
            if (index >= count)
                return report_index("TA_TXT_SQL_ODBC_CALL_4", index);
            if (literal_argument(index) != 0)
                return -1;
            given_ = true;
            continue;
        }
        if (PostedEnd(c_))
            return -1;
        if (index < count) {
            ReportKey(c_, "TA_TXT_SQL_ODBC_CALL_8", index + 1, proc_->params[index].name, name_);
            return -1;
        }
        return report_index("TA_TXT_SQL_ODBC_CALL_4", index);
    }
    // The parameters after the last argument take their defaults.
    for (; index < count; ++index) {
        if (!given_ && assign_default(index) != 0)
            return -1;
        given_ = false;
    }
    return 0;
}

int32_t Call::run(bool escape) {
    int32_t allowed = 0;
    uint8_t is_signed = 0;
    if (ProcLookupForCall(c_->engine, c_->handle, name_, &proc_, &allowed, &is_signed) != 0)
        return -1;
    const int32_t name_length = static_cast<int32_t>(strlen(name_));
    if (proc_ == nullptr) {
        ReportProcedureUndefined(c_, name_, name_length);
        return -1;
    }
    // The statement layer refuses to run a translation whose note is set.
    if (!allowed && c_->note != nullptr && c_->note[0] == 0) {
        const size_t n = strnlen(name_, 64);
        memcpy(c_->note, name_, n);
        c_->note[n] = 0;
    }
    if (is_signed != 1) {
        ReportProcedureNotSigned(c_, name_, name_length);
        return -1;
    }
    const int32_t count = proc_->param_count;
    if (c_->mode == 2 && count > 0) {
        numbers_ = static_cast<int16_t*>(OdbcHeapCalloc(static_cast<uint64_t>(count), 2));
        if (numbers_ == nullptr) {
            PostDiagByHandle(c_->handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
            return -1;
        }
    }
    NextToken(c_);
    const int32_t id = c_->token.id;
    bool with_arguments = false;
    if (id == TOKEN_END) {
        if (PostedEnd(c_))
            return -1;
        if (escape)
            return Fail(c_, "TA_TXT_SQL_SYNTAX_1");
    } else if (id == tok::SEMICOLON && !escape) {
        // stays current
    } else if (id == tok::RBRACE) {
        NextToken(c_);
    } else if (id == tok::LPAREN) {
        with_arguments = true;
    } else {
        return Fail(c_, "TA_TXT_SQL_SYNTAX_4");
    }
    if (with_arguments) {
        if (arguments() != 0)
            return -1;
        NextToken(c_);
        if (escape) {
            if (c_->token.id != tok::RBRACE)
                return Fail(c_, "TA_TXT_SQL_SYNTAX_1");
            NextToken(c_);
        } else if (c_->token.id != TOKEN_END && c_->token.id != tok::SEMICOLON) {
            return Fail(c_, "TA_TXT_SQL_SYNTAX_8");
        } else if (PostedEnd(c_)) {
            return -1;
        }
    } else {
        for (int32_t i = 0; i < count; ++i)
            if (assign_default(i) != 0)
                return -1;
    }
    if (c_->mode == 2) {
        if (write_text(proc_->code, proc_->code_length - 1, proc_->code_items,
                       proc_->code_item_count, false) != 0)
            return -1;
    } else if (c_->mode == 1 && proc_->query_item_count > 0 && proc_->query_description != nullptr) {
        if (write_text(proc_->query_description,
                       static_cast<uint32_t>(strlen(proc_->query_description)),
                       proc_->query_items, proc_->query_item_count, true) != 0)
            return -1;
    }
    c_->statement_number = static_cast<int16_t>(c_->statement_number + proc_->query_item_count);
    return 0;
}

} // namespace

void ReportProcedureUndefined(TranslatorContext* c, const char* name, int32_t length) noexcept {
    report_name(c, "TA_ERR_PROCEDURE_UNDEFINED", name, length);
}

void ReportProcedureNotSigned(TranslatorContext* c, const char* name, int32_t length) noexcept {
    report_name(c, "TA_ERR_PROCEDURE_BAD_SIGNED", name, length);
}

void ReportParamType(TranslatorContext* c, const char* name, int32_t number) noexcept {
    ReportKey(c, "TA_ERR_TYPE_PARAM_PROCEDURE", number, name);
}

int32_t TimeLiteralToCall(TranslatorContext* c, const char* literal, int32_t length,
                          char* call) noexcept {
    const char* p = literal + 1;
    const char* end = literal + length;
    int32_t parts[3] = {0, 0, 0};
    bool good = length >= 2;
    for (int i = 0; i < 3 && good; ++i) {
        if (i > 0) {
            if (p >= end || *p != ':') {
                good = false;
                break;
            }
            ++p;
        }
        int32_t digits = 0;
        int64_t v = 0;
        while (p < end && is_digit(*p)) {
            if (v < 100000000)
                v = v * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        good = digits > 0;
        parts[i] = static_cast<int32_t>(v);
    }
    if (good && p < end && *p == '.') {
        ++p;
        const char* start = p;
        while (p < end && is_digit(*p))
            ++p;
        good = p > start;
    }
    if (good)
        good = p == end - 1 && *p == literal[0];
    if (!good) {
        ReportKey(c, "TA_TXT_SQL_ODBC_ESC_21");
        return -1;
    }
    if (parts[2] > 59) {
        ReportKey(c, "TA_TXT_SQL_ODBC_ESC_22");
        return -1;
    }
    if (parts[1] > 59) {
        ReportKey(c, "TA_TXT_SQL_ODBC_ESC_23");
        return -1;
    }
    zsnprintf(call, kDateTextSize, "time(%d,%d,%d)", parts[0], parts[1], parts[2]);
    return 0;
}

char* ProcArgText(TranslatorContext* c, const char* literal, int32_t length, const char** out,
                  int32_t* out_length, int16_t type) noexcept {
    *out = literal;
    *out_length = length;
    if (length < 2)
        return nullptr;
    // The characters between the first and the last byte.
    const char* end = literal + length - 1;
    int32_t chars = 0;
    int32_t backslashes = 0;
    for (const char* p = literal + 1; p < end;) {
        const auto b = static_cast<unsigned char>(*p);
        if (*p == literal[0] && p + 1 < end && p[1] == literal[0])
            p += 2;
        else if (b >= 0xFC && p + 2 < end)
            p += 3;
        else {
            if (*p == '\\')
                ++backslashes;
            ++p;
        }
        ++chars;
    }
    if (backslashes == 0 && (type < 0 || chars < type))
        return nullptr;
    auto* copy = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(length) * 2 + 1));
    if (copy == nullptr) {
        PostDiagByHandle(c->handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        *out = nullptr;
        return nullptr;
    }
    int32_t n = 0;
    copy[n++] = literal[0];
    int32_t taken = 0;
    for (const char* p = literal + 1; p < end && (type < 0 || taken < type); ++taken) {
        const auto b = static_cast<unsigned char>(*p);
        if (*p == literal[0] && p + 1 < end && p[1] == literal[0]) {
            copy[n++] = *p++;
            copy[n++] = *p++;
        } else if (b >= 0xFC && p + 2 < end) {
            copy[n++] = *p++;
            copy[n++] = *p++;
            copy[n++] = *p++;
        } else {
            if (*p == '\\')
                copy[n++] = '\\';
            copy[n++] = *p++;
        }
    }
    copy[n++] = *end;
    copy[n] = 0;
    *out = copy;
    *out_length = n;
    return copy;
}

int32_t TranslateProcedureCall(TranslatorContext* c) noexcept {
    const SqlToken kept = c->token;
    bool escape = false;
    if (c->token.id == tok::LBRACE) {
        escape = true;
        NextToken(c);
        if (c->token.id == TOKEN_END) {
            if (PostedEnd(c))
                return -1;
            c->token = kept;
            return 1;
        }
    }
    if (c->token.id != TOKEN_IDENT || c->token.soft_id != tok::SOFT_CALL) {
        c->token = kept;
        return 1;
    }
    if ((c->flags & TRANSLATE_ODBC_MARKERS) == 0) {
        ReportKey(c, "TA_TXT_SQL_ODBC_CALL_1");
        return -1;
    }
    do
        ScanRawToken(c);
    while (c->token.id == TOKEN_COMMENT);
    if (c->token.id != TOKEN_IDENT)
        return Fail(c, "TA_TXT_SQL_ODBC_CALL_2");
    ScanTableName(c);
    if (c->token.id != TOKEN_IDENT)
        return -1;
    QualifiedName q{};
    if (SplitQualifiedName(c->token.start, c->token.length, &q) != 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (q.name_length > kProcedureNameLimit) {
        ReportKey(c, "TA_TXT_SQL_ODBC_CALL_3");
        return -1;
    }
    char name[kProcedureNameLimit + 1];
    for (int32_t i = 0; i < q.name_length; ++i)
        name[i] = static_cast<char>(ToUpperTab[static_cast<unsigned char>(q.name[i])]);
    name[q.name_length] = '\0';
    if (c->engine == nullptr) {
        ReportProcedureUndefined(c, name, q.name_length);
        return -1;
    }
    Call call(c, name);
    return call.run(escape);
}
