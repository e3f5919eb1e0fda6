// Token emission.  Everything a statement body puts into the engine script is written here,
// inside the statement's quoted text: quotes and backslashes get a backslash before them, so
// the statement stays one engine string literal.
#include "sqlgate/sql/emit.h"

#include "basekit/format.h"
#include "basekit/time_ident.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/sql/emit_internal.h"
#include "sqlgate/sql/names.h"

#include <string.h>
#include <time.h>

namespace {

constexpr const char* kSource = "sqlgate/sql/emit";
constexpr int32_t kStateTooManyParams = 39;

EmitClock g_clock = nullptr;

time_t now() { return g_clock != nullptr ? g_clock() : time(nullptr); }

// Writes bytes in modes 1 and 2, counts them in mode 0.
int32_t put(TranslatorContext* c, const char* bytes, int32_t length) {
    if (c->mode == 0) {
        c->length += length;
        return 0;
    }
    return EmitText(c, bytes, length);
}

bool is_tight(int32_t id) {
    return id == TOKEN_COMMENT || (id >= 10 && id <= 24) || id == 27 || id == 29;
}

// A key's text without the prefix at the given index.
void post_key(TranslatorContext* c, int32_t state, const char* key, const char* value,
              int32_t line) {
    char buffer[200];
    PutZorvaParamTextEx(buffer, sizeof buffer, key, 1, value);
    PostDiagByHandle(c->handle, state, 0, buffer, line, kSource);
}

// A name part, between double quotes when it was quoted.
int32_t put_part(TranslatorContext* c, const char* text, int32_t length, int32_t quoted) {
    if (quoted && put(c, "\"", 1) != 0)
        return -1;
    if (EmitLiteral(c, text, length, 0) != 0)
        return -1;
    return quoted ? put(c, "\"", 1) : 0;
}

// Reads digits while the running value stays within `bound`; false when it goes above it.
bool read_number(const char*& p, const char* end, int32_t bound, int32_t& value, int& digits) {
    value = 0;
    digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++digits;
        ++p;
        if (value > bound)
            return false;
    }
    return true;
}

} // namespace

void EmitSetClock(EmitClock clock) noexcept { g_clock = clock; }

int32_t EmitLiteral(TranslatorContext* c, const char* text, int32_t length,
                    int32_t convert) noexcept {
    const bool quoted = convert && length > 0 && text[0] == '\'';
    if (quoted) {
        if (put(c, "\"", 1) != 0)
            return -1;
        ++text;
        length = length >= 2 ? length - 2 : 0;
    }
    int32_t run = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] != '\\' && text[i] != '\'')
            continue;
        if (put(c, text + run, i - run) != 0 || put(c, "\\", 1) != 0)
            return -1;
        run = i; // the byte itself starts the next run
    }
    if (put(c, text + run, length - run) != 0)
        return -1;
    return quoted ? put(c, "\"", 1) : 0;
}

int32_t CheckTokenUsage(TranslatorContext* c, int32_t id, int32_t strict,
                        const SqlTokenRow** row) noexcept {
    const SqlTokenRow* r = TokenRow(id);
    *row = r;
    if (r == nullptr)
        return 0;
    if (strict && (r->flags & TOKEN_NOT_STRICT) != 0) {
        ReportKey(c, "TA_ERR_ILEGAL_USAGE_CNTX", r->text);
        return -1;
    }
    if ((r->flags & TOKEN_NOT_IMPLEMENTED) != 0) {
        ReportKey(c, "TA_ERR_FUNC_NOT_IMPLEMENTED", r->text);
        return -1;
    }
    return 0;
}

void ReportTooManyParams(TranslatorContext* c) noexcept {
    PostDiagByHandle(c->handle, kStateTooManyParams, 0, GetZorvaText("TA_ERR_SQL_MAX_PARAM_CNT"),
                     __LINE__, kSource);
}

void ReportNamedMarkerContext(TranslatorContext* c, const char* marker) noexcept {
    char text[4] = {};
    memcpy(text, marker, 3);
    post_key(c, 22, "TA_ERR_BAD_CNTX_ZORVA_PARAM", text, __LINE__);
}

int32_t ParamSlot(TranslatorContext* c, int32_t number) noexcept {
    if (number < 0) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    for (int32_t i = 0; i < c->slot_count; ++i)
        if (c->slots[i] == number)
            return i;
    if (c->slot_count >= kMaxParamSlots) {
        ReportTooManyParams(c);
        return -1;
    }
    c->slots[c->slot_count] = static_cast<int16_t>(number);
    return c->slot_count++;
}

int32_t NamedMarkerNumber(TranslatorContext* c, const char* marker) noexcept {
    const char letter = marker[0] == '"' ? marker[3] : marker[2];
    const int32_t number = letter - 'a';
    if (number < 0 || number >= kMaxParamSlots) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (c->named_marker_bound < number + 1)
        c->named_marker_bound = static_cast<int16_t>(number + 1);
    return number;
}

int32_t EmitToken(TranslatorContext* c, int32_t id, const char* text, int32_t length,
                  int32_t strict) noexcept {
    if (text == nullptr)
        length = 0;
    int32_t number = -1; // the parameter number of a marker
    // 1-2: markers take their slots in the clauses that allow them.
    if (id == 25) {
        if (c->clause == CLAUSE_NONE || (c->flags & TRANSLATE_ODBC_MARKERS) == 0) {
            ReportKey(c, "TA_ERR_BAD_CNTX_ODBC_PARAM");
            return -1;
        }
        if ((c->context_flags & CONTEXT_MARKERS_ALLOWED) == 0) {
            ReportKey(c, "TA_FORMAT_ERR_PARAM_NOT_ALLOWED", ClauseName(c->clause));
            return -1;
        }
        number = c->odbc_markers++;
        if (ParamSlot(c, number) < 0)
            return -1;
    } else if (id == TOKEN_NAMED_MARKER) {
        if (c->clause == CLAUSE_NONE || (c->flags & TRANSLATE_NAMED_MARKERS) == 0) {
            if (length == 3)
                ReportNamedMarkerContext(c, text);
            else
                ReportInternal(c, __LINE__);
            return -1;
        }
        if ((c->context_flags & CONTEXT_MARKERS_ALLOWED) == 0) {
            ReportKey(c, "TA_FORMAT_ERR_PARAM_NOT_ALLOWED", ClauseName(c->clause));
            return -1;
        }
        if (length < 3 || (number = NamedMarkerNumber(c, text)) < 0 || ParamSlot(c, number) < 0)
            return -1;
    }
    // 3.
    if (id == 139 && c->clause == CLAUSE_ORDER_BY) {
        ReportKey(c, "TA_ERR_SELECT_IN_ORDER");
        return -1;
    }
    // 4.
    if ((c->context_flags & CONTEXT_SUPPRESS_OUTPUT) != 0)
        return 0;
    // 5.
    if (id == TOKEN_IDENT && CheckColumnReference(c, text, length) != 0)
        return -1;
    // 6.
    const bool marker = id == 25 || id == TOKEN_NAMED_MARKER;
    if ((marker && c->mode == 1) || c->mode < 0 || c->mode > 2) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    // 7.
    bool blank = c->token_written && !is_tight(id) && !is_tight(c->last_token_id);
    // 8.
    if (strict && id == TOKEN_QUALIFIED_STAR) {
        ReportKey(c, "TA_ERR_ILEGAL_USAGE_CNTX", "*");
        return -1;
    }
    // 9.
    char marker_text[4];
    if (marker) {
        const int32_t slot = ParamSlot(c, number);
        if (slot < 0)
            return -1;
        marker_text[0] = ':';
        marker_text[1] = '_';
        marker_text[2] = static_cast<char>('a' + slot);
        marker_text[3] = '\0';
        text = marker_text;
        length = 3;
    } else {
        const SqlTokenRow* row = nullptr;
        if (CheckTokenUsage(c, id, strict, &row) != 0)
            return -1;
        // A keyword is written in the table's form: its engine text, else its lower-case text
        // (an empty engine text writes nothing); names and literals keep their own text.
        if (row != nullptr && row->engine_text != nullptr) {
            text = row->engine_text;
            length = row->engine_length;
        } else if (row != nullptr && row->length > 0) {
            text = row->text;
            length = row->length;
        }
    }
    // 10.
    if (length == 0)
        return 0;
    // A "/" and a "*" side by side would open or close a comment.
    if (c->token_written &&
        ((c->last_token_id == 17 && text[0] == '*') || (c->last_token_id == 13 && text[0] == '/')))
        blank = true;
    // 11.
    if (blank && put(c, " ", 1) != 0)
        return -1;
    // 12.
    int32_t result = 0;
    switch (id) {
    case TOKEN_STRING:
    case TOKEN_COMMENT:
    case TOKEN_RAW_TEXT:
        if (id == TOKEN_STRING && length < 2) {
            ReportInternal(c, __LINE__);
            return -1;
        }
        result = EmitLiteral(c, text, length, id != TOKEN_STRING);
        break;
    case TOKEN_TABLE_NAME: {
        // Written like a quoted identifier, so that no name can end the statement text.
        if (length > 0 && text[0] == '@') {
            ++text;
            --length;
        }
        if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
            ++text;
            length -= 2;
        }
        result = put(c, c->mode == 1 ? " " : "@", 1);
        if (result == 0)
            result = put_part(c, text, length, 1);
        break;
    }
    case TOKEN_IDENT:
    case TOKEN_QUALIFIED_STAR: {
        QualifiedName q{};
        if (SplitQualifiedName(text, length, &q) != 0) {
            ReportInternal(c, __LINE__);
            return -1;
        }
        if (q.qualifier != nullptr) {
            result = put_part(c, q.qualifier, q.qualifier_length, q.qualifier_quoted);
            if (result == 0)
                result = put(c, ".", 1);
        }
        if (result == 0)
            result = id == TOKEN_QUALIFIED_STAR ? put(c, "*", 1)
                                                : put_part(c, q.name, q.name_length, q.name_quoted);
        break;
    }
    default:
        result = put(c, text, length);
        break;
    }
    if (result != 0)
        return -1;
    // 13.
    c->token_written = 1;
    c->last_token_id = id;
    return 0;
}

int32_t TimestampLiteralToIdent(const char* text, int32_t length, char* out,
                                HandleValue handle) noexcept {
    if (text == nullptr || length <= 1 || text[0] != '\'')
        return -1;
    const char* p = text + 1;
    const char* end = text + length;
    int32_t year, month, day, hour, minute, second, digits;
    if (!read_number(p, end, 2038, year, digits) || digits == 0 || year < 1970 || p >= end ||
        *p++ != '-')
        return -1;
    if (!read_number(p, end, 12, month, digits) || month == 0 || p >= end || *p++ != '-')
        return -1;
    if (!read_number(p, end, 31, day, digits) || day == 0 || p >= end)
        return -1;
    ++p; // the separator, whatever it is
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (!read_number(p, end, 23, hour, digits) || digits == 0 || p >= end || *p++ != ':')
        return -1;
    if (!read_number(p, end, 59, minute, digits) || p >= end || *p++ != ':')
        return -1;
    if (!read_number(p, end, 59, second, digits) || digits == 0 || p >= end)
        return -1;

    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    int64_t seconds = mmktime(&local);
    if (seconds == -1)
        return -1;
    // The difference between now read as local time and as UTC, both without daylight saving.
    const time_t t = now();
    struct tm as_local {
    }, as_utc{};
    if (localtime_r(&t, &as_local) == nullptr || gmtime_r(&t, &as_utc) == nullptr) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    as_local.tm_isdst = 0;
    as_utc.tm_isdst = 0;
    const int64_t local_seconds = mmktime(&as_local), utc_seconds = mmktime(&as_utc);
    if (local_seconds == -1 || utc_seconds == -1) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    seconds += local_seconds - utc_seconds;

    // The fraction of the second, read as such and written as microseconds.
    int32_t micro = 0;
    if (*p == '.') {
        ++p;
        const char* first = p;
        int32_t value;
        if (!read_number(p, end, 1000000, value, digits) || digits == 0)
            return -1;
        for (int i = 0; i < 6; ++i)
            micro = micro * 10 + (i < digits ? first[i] - '0' : 0);
    }
    if (p >= end || *p != '\'')
        return -1;
    if (out != nullptr)
        zsnprintf(out, 24, "%u%.6d", static_cast<unsigned>(seconds), micro);
    return 0;
}
