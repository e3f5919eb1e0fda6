// Input parameter values as engine literal text (see param_literal.h).
#include "sqlgate/convert/param_literal.h"

#include "basekit/codepage.h"
#include "basekit/unicode.h"
#include "sqlgate/convert/conv_datetime.h"
#include "sqlgate/convert/conv_internal.h"
#include "sqlgate/convert/conv_numbers.h"
#include "sqlgate/convert/decimal_bcd.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace conv;

namespace {

constexpr const char* kSource = "sqlgate/convert/param_literal";

constexpr uint32_t kFailed = kParamFailed;
constexpr uint32_t kQuote = kParamQuote;
constexpr uint32_t kLengthMask = kParamLengthMask;

// The longest number or date text that is validated, with its terminator.
constexpr int32_t kValidateBuffer = 100;
// The longest text that is checked to be a number where it goes in unquoted.
constexpr int32_t kNumberBuffer = 512;

bool char_sql_type(int16_t t) {
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR;
}
bool numeric_engine(EngineTypeCode e) {
    return e == kEngineSmallint || e == kEngineInteger || e == kEngineReal;
}
bool validated_sql_type(int16_t t) {
    return t == SQL_INTEGER || t == SQL_DOUBLE || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ||
           t == SQL_TYPE_TIMESTAMP;
}
// The characters a text kind holds; 0 for no limit.
int32_t text_limit(EngineTypeCode e) {
    if (e < 1)
        return 0;
    return e >= 0x4000 ? (e & 0x3FFF) : e; // 0x4000 + n: n characters reported as narrow
}

uint32_t fail(HandleValue handle, int32_t index, int line, const char* text = nullptr) {
    post(handle, index, line, kSource, text);
    return kFailed;
}

// A finished text of `n` bytes: written when there is a destination; its result word.
uint32_t deliver(char* dest, const char* text, int32_t n, HandleValue handle) {
    if (static_cast<uint32_t>(n) > kLengthMask)
        return fail(handle, kDiagParamTooLong, __LINE__);
    if (dest != nullptr)
        memcpy(dest, text, static_cast<size_t>(n));
    return static_cast<uint32_t>(n);
}

// ---- validation of texts declared as numbers, dates and times -------------------------------

// Runs `fn` on `text` as the parameter's own converter call; false when it posted an error
// (or the handle could not be locked).  The handle's error flag is kept as it was, plus what
// the call posted.
bool validate(ConverterFn fn, const char* text, const AppDescRec* app, HandleValue handle,
              void* out, int32_t* result) {
    auto* header = static_cast<HandleHeader*>(HandleLock(handle, 0, 0));
    if (header == nullptr)
        return false;
    const uint32_t before = header->diag_flags & DIAG_HAS_ERROR;
    header->diag_flags &= ~DIAG_HAS_ERROR;
    ConvRequest r{nullptr, handle, out, text, app->octet_length, app->scale, app->precision, 0,
                  -1};
    *result = fn(&r);
    const bool error = (header->diag_flags & DIAG_HAS_ERROR) != 0;
    header->diag_flags |= before;
    HandleUnlock(header->slot_number);
    return !error && (*result >= 0 || *result == kConvNull);
}

// Step 5: a text of `n` bytes (no NUL inside) declared as a number, date or time.
uint32_t validated_literal(char* dest, const char* text, int32_t n, const AppDescRec* app,
                           const IpdRec* impl, HandleValue handle) {
    if (n > kValidateBuffer - 1)
        return fail(handle, kDiagOutOfRange, __LINE__);
    char copy[kValidateBuffer];
    memcpy(copy, text, static_cast<size_t>(n));
    copy[n] = '\0';
    alignas(8) unsigned char out[32];
    memset(out, 0, sizeof out);
    int32_t result = 0;
    char literal[64];
    int len = 0;
    switch (impl->sql_type) {
    case SQL_INTEGER:
        if (!validate(TextToLong, copy, app, handle, out, &result))
            return kFailed;
        return deliver(dest, copy, n, handle);
    case SQL_DOUBLE:
        if (!validate(TextToDouble, copy, app, handle, out, &result))
            return kFailed;
        return deliver(dest, copy, n > 0 && copy[n - 1] == '.' ? n - 1 : n, handle);
    case SQL_TYPE_DATE: {
        if (!validate(TextToDate, copy, app, handle, out, &result))
            return kFailed;
        SQL_DATE_STRUCT d;
        memcpy(&d, out, sizeof d);
        len = snprintf(literal, sizeof literal, "date(%d,%d,%d)", d.year, d.month, d.day);
        break;
    }
    case SQL_TYPE_TIME: {
        if (!validate(TextToTime, copy, app, handle, out, &result))
            return kFailed;
        SQL_TIME_STRUCT t;
        memcpy(&t, out, sizeof t);
        len = snprintf(literal, sizeof literal, "time(%.2d,%.2d,%.2d)", t.hour, t.minute,
                       t.second);
        break;
    }
    default: { // SQL_TYPE_TIMESTAMP
        if (!validate(TextToTimestamp, copy, app, handle, out, &result))
            return kFailed;
        SQL_TIMESTAMP_STRUCT ts;
        memcpy(&ts, out, sizeof ts);
        len = snprintf(literal, sizeof literal, "date(%d,%d,%d)", ts.year, ts.month, ts.day);
        break;
    }
    }
    return deliver(dest, literal, len, handle);
}

// The empty literal of a value declared as a number, date or time (a NULL parameter).
uint32_t empty_validated_literal(char* dest, int16_t sql_type, HandleValue handle) {
    const char* text = sql_type == SQL_TYPE_TIME                                   ? "time(00,00,00)"
                       : sql_type == SQL_TYPE_DATE || sql_type == SQL_TYPE_TIMESTAMP ? "date(0,0,0)"
                                                                                     : "0";
    return deliver(dest, text, static_cast<int32_t>(strlen(text)), handle);
}

// ---- character texts ------------------------------------------------------------------------

int32_t count_escapes(const char* s, int32_t n) {
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (s[i] == '\'' || s[i] == '\\')
            ++k;
    return k;
}

bool ascii(const char* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// Writes `n` ASCII bytes with their escapes.
void write_escaped(char* dest, const char* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (s[i] == '\'' || s[i] == '\\')
            *dest++ = '\\';
        *dest++ = s[i];
    }
}

// Moves `n` converted bytes at `dest` right, inserting the escapes; `escapes` of them.
void insert_escapes(char* dest, int32_t n, int32_t escapes) {
    int32_t j = n + escapes - 1;
    for (int32_t i = n - 1; i >= 0 && j > i; --i) {
        dest[j--] = dest[i];
        if (dest[i] == '\'' || dest[i] == '\\')
            dest[j--] = '\\';
    }
}

// Converts a taken 8-bit text to EX_MAZOVIA into `dest` (or a local buffer when measuring),
// counting the quotes and backslashes of the converted text: a UTF-8 form that decodes to one
// (an overlong sequence) must be escaped like the character itself.
int32_t to_exmaz(char* dest, const char* s, int32_t n, bool utf8, int32_t* escapes) {
    char local[256];
    int32_t total = 0;
    *escapes = 0;
    while (n > 0) {
        char* out = dest != nullptr ? dest + total : local;
        int32_t used = 0;
        const int32_t w = utf8 ? AD_UTF8_To_EX_MAZOVIA(out, sizeof local, s, n, &used)
                               : AD_Windows_1250_To_EX_MAZOVIA(out, sizeof local, s, n, &used);
        *escapes += count_escapes(out, w);
        total += w;
        if (used <= 0)
            break;
        s += used;
        n -= used;
    }
    return total;
}

// A taken 8-bit text (steps 3 and 4).
uint32_t escaped_literal(char* dest, const char* s, int32_t n, bool utf8, HandleValue handle) {
    int32_t escapes = count_escapes(s, n);
    int64_t total;
    if (ascii(s, n)) {
        total = int64_t{n} + escapes;
        if (total > kLengthMask)
            return fail(handle, kDiagParamTooLong, __LINE__);
        if (dest != nullptr)
            write_escaped(dest, s, n);
        return static_cast<uint32_t>(total);
    }
    const int32_t converted = to_exmaz(nullptr, s, n, utf8, &escapes);
    total = int64_t{converted} + escapes;
    if (total > kLengthMask)
        return fail(handle, kDiagParamTooLong, __LINE__);
    if (dest != nullptr) {
        const int32_t w = to_exmaz(dest, s, n, utf8, &escapes);
        insert_escapes(dest, w, escapes);
    }
    return static_cast<uint32_t>(total);
}

// A UTF-16 unit at an address that need not be aligned.
uint16_t unit_at(const void* text, int64_t i) {
    uint16_t u;
    memcpy(&u, static_cast<const unsigned char*>(text) + 2 * i, 2);
    return u;
}

// UTF-16 units as EX_MAZOVIA (into `dest`, or a local buffer when measuring), through an
// aligned copy; the quotes and backslashes of the converted text are counted.
int32_t units_to_exmaz(char* dest, const void* text, int32_t units, int32_t* escapes) {
    uint16_t chunk[256];
    char local[3 * 256];
    int32_t total = 0;
    *escapes = 0;
    for (int32_t at = 0; at < units;) {
        const int32_t k = units - at < 256 ? units - at : 256;
        memcpy(chunk, static_cast<const unsigned char*>(text) + 2 * at, 2 * static_cast<size_t>(k));
        char* out = dest != nullptr ? dest + total : local;
        const int32_t w = UTF16_To_EX_MAZOVIA(out, chunk, k);
        *escapes += count_escapes(out, w);
        total += w;
        at += k;
    }
    return total;
}

// ---- the other C types ----------------------------------------------------------------------

template <typename T> T read_value(const void* value) {
    T v{};
    if (value != nullptr)
        memcpy(&v, value, sizeof v);
    return v;
}

// "%f" with as many decimals beyond six as the value needs to read back as itself (the same
// float for a float: 1e-7 is not 0, 1/3 not 0.333333), then trailing zeros dropped while the
// last two characters are both "0".  A value that six decimals carry keeps its "%f" form.
int32_t format_floating(char* out, size_t size, double v, bool as_float) {
    int n = 0;
    for (int decimals = 6;; ++decimals) {
        n = snprintf(out, size, "%.*f", decimals, v);
        if (n < 0 || static_cast<size_t>(n) >= size)
            return -1;
        // Seventeen significant digits always read back: at most about 340 decimals.
        if (as_float ? strtof(out, nullptr) == static_cast<float>(v) : strtod(out, nullptr) == v)
            break;
    }
    while (n >= 3 && out[n - 1] == '0' && out[n - 2] == '0')
        out[--n] = '\0';
    return n;
}

uint32_t number_text(char* dest, const char* text, int32_t n, bool quote, const IpdRec* impl,
                     HandleValue handle) {
    if (quote && impl->length < static_cast<uint32_t>(n))
        return fail(handle, kDiagParamTooLong, __LINE__);
    const uint32_t r = deliver(dest, text, n, handle);
    return (r & kFailed) ? r : r | (quote ? kQuote : 0);
}

uint32_t date_text(char* dest, const void* value, bool quote, const IpdRec* impl,
                   HandleValue handle) {
    const auto d = read_value<SQL_DATE_STRUCT>(value);
    if ((d.year != 0 || d.month != 0 || d.day != 0) && DateStructCheck(&d, handle) != 0)
        return kFailed;
    char text[48];
    if (impl->sql_type == SQL_TYPE_DATE) {
        const int n = snprintf(text, sizeof text, "date(%d,%d,%d)", d.year, d.month, d.day);
        return deliver(dest, text, n, handle);
    }
    if (!quote)
        return fail(handle, kDiagNoConversion, __LINE__);
    if (impl->length < 10)
        return fail(handle, kDiagParamTooLong, __LINE__);
    const int n = snprintf(text, sizeof text, "%.4d/%.2d/%.2d", d.year, d.month, d.day);
    return deliver(dest, text, n, handle) | kQuote;
}

uint32_t time_text(char* dest, const void* value, bool quote, const IpdRec* impl,
                   HandleValue handle) {
    const auto t = read_value<SQL_TIME_STRUCT>(value);
    if (TimeStructCheck(&t, handle) != 0)
        return kFailed;
    char text[48];
    if (impl->sql_type == SQL_TYPE_TIME) {
        const int n = snprintf(text, sizeof text, "time(%d,%d,%d)", t.hour, t.minute, t.second);
        return deliver(dest, text, n, handle);
    }
    if (!char_sql_type(impl->sql_type))
        return fail(handle, kDiagNoConversion, __LINE__);
    if (impl->length < 8)
        return fail(handle, kDiagParamTooLong, __LINE__);
    const int n = snprintf(text, sizeof text, "%.2d:%.2d:%.2d", t.hour, t.minute, t.second);
    return deliver(dest, text, n, handle) | (quote ? kQuote : 0);
}

uint32_t timestamp_text(char* dest, const void* value, bool quote, const IpdRec* impl,
                        HandleValue handle) {
    const auto ts = read_value<SQL_TIMESTAMP_STRUCT>(value);
    const SQL_DATE_STRUCT d{ts.year, ts.month, ts.day};
    if ((d.year != 0 || d.month != 0 || d.day != 0) && DateStructCheck(&d, handle) != 0)
        return kFailed;
    char text[48];
    if (impl->sql_type == SQL_TYPE_DATE || impl->sql_type == SQL_TYPE_TIMESTAMP) {
        const int n = snprintf(text, sizeof text, "date(%d,%d,%d)", d.year, d.month, d.day);
        return deliver(dest, text, n, handle);
    }
    if (!char_sql_type(impl->sql_type))
        return fail(handle, kDiagNoConversion, __LINE__);
    if (impl->length < 10)
        return fail(handle, kDiagParamTooLong, __LINE__);
    const int n = snprintf(text, sizeof text, "%.4d/%.2d/%.2d", d.year, d.month, d.day);
    return deliver(dest, text, n, handle) | (quote ? kQuote : 0);
}

uint32_t interval_text(char* dest, const void* value, bool quote, const IpdRec* impl,
                       HandleValue handle) {
    SQL_INTERVAL_STRUCT iv;
    memset(&iv, 0, sizeof iv);
    if (value != nullptr)
        memcpy(&iv, value, sizeof iv);
    const unsigned h = iv.intval.day_second.hour, m = iv.intval.day_second.minute,
                   s = iv.intval.day_second.second;
    const bool negative = iv.interval_sign != 0;
    char text[64];
    int n;
    if (impl->sql_type == SQL_TYPE_TIME) {
        n = negative ? snprintf(text, sizeof text, "time(-%u,-%u,-%u)", h, m, s)
                     : snprintf(text, sizeof text, "time(%u,%u,%u)", h, m, s);
        return deliver(dest, text, n, handle);
    }
    if (!char_sql_type(impl->sql_type))
        return fail(handle, kDiagNoConversion, __LINE__);
    if (impl->length < 8)
        return fail(handle, kDiagParamTooLong, __LINE__);
    n = negative ? snprintf(text, sizeof text, "-%.2u:%.2u:%.2u", h, m, s)
                 : snprintf(text, sizeof text, "%.2u:%.2u:%.2u", h, m, s);
    return deliver(dest, text, n, handle) | (quote ? kQuote : 0);
}

} // namespace

uint32_t CharParamToEngineText(char* dest, const char* text, int64_t length,
                               const AppDescRec* app, const IpdRec* impl, HandleValue handle,
                               EngineTypeCode e, int32_t utf8) noexcept {
    if (length < 0 && length != SQL_NTS)
        return fail(handle, kDiagBadLength, __LINE__);
    const int32_t limit = text_limit(e);
    const int16_t sql_type = impl->sql_type;
    if (char_sql_type(sql_type)) {
        int32_t bytes = 0, chars = 0;
        if (length != SQL_NTS && utf8) {
            const int32_t given = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
            bytes = Utf8StrLenMaxBytes(text, given, &chars);
            if (bytes < given && text[bytes] != '\0')
                return fail(handle, kDiagBadUtf8, __LINE__);
            if (limit > 0 && limit < chars)
                bytes = Utf8StrLenMaxChars(text, limit, &chars);
        } else if (length != SQL_NTS) {
            int64_t take = length;
            if (limit > 0 && limit < take)
                take = limit;
            if (take > INT32_MAX)
                take = INT32_MAX;
            const void* nul = memchr(text, 0, static_cast<size_t>(take));
            bytes = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - text)
                        : static_cast<int32_t>(take);
            chars = bytes;
        } else if (utf8) {
            bytes = limit > 0 ? Utf8StrLenMaxChars(text, limit, &chars) : Utf8StrLen(text, &chars);
            if (text[bytes] != '\0' && (limit == 0 || chars < limit))
                return fail(handle, kDiagBadUtf8, __LINE__);
        } else {
            bytes = static_cast<int32_t>(limit > 0 ? strnlen(text, static_cast<size_t>(limit))
                                                   : strlen(text));
            chars = bytes;
        }
        if (impl->length < static_cast<uint32_t>(utf8 ? chars : bytes))
            return fail(handle, kDiagParamTooLong, __LINE__);
        return escaped_literal(dest, text, bytes, utf8 != 0, handle);
    }
    if (validated_sql_type(sql_type)) {
        // The text up to its first NUL within the given length, validated and written alike.
        size_t n;
        if (length == SQL_NTS) {
            n = strnlen(text, kValidateBuffer);
        } else {
            const size_t given = static_cast<size_t>(length);
            const void* nul = memchr(text, 0, given < kValidateBuffer ? given : kValidateBuffer);
            n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                    : (given < kValidateBuffer ? given : kValidateBuffer);
        }
        return validated_literal(dest, text, static_cast<int32_t>(n), app, impl, handle);
    }
    return fail(handle, kDiagNotImplemented, __LINE__);
}

uint32_t WCharParamToEngineText(char* dest, const void* text, int64_t length,
                                const AppDescRec* app, const IpdRec* impl, HandleValue handle,
                                EngineTypeCode e) noexcept {
    if (length < 0 && length != SQL_NTS)
        return fail(handle, kDiagBadLength, __LINE__);
    const int32_t limit = text_limit(e);
    const int16_t sql_type = impl->sql_type;
    // The units to take: up to the first 0 unit within the given length (or the limit).
    auto units_up_to = [&](int64_t most) {
        int64_t i = 0;
        while (i < most && unit_at(text, i) != 0)
            ++i;
        return i;
    };
    if (char_sql_type(sql_type)) {
        int64_t most = length == SQL_NTS ? INT32_MAX : length / 2;
        if (limit > 0 && limit < most)
            most = limit;
        const int32_t units = static_cast<int32_t>(units_up_to(most));
        if (impl->length < static_cast<uint32_t>(units))
            return fail(handle, kDiagParamTooLong, __LINE__);
        bool wide = false;
        int32_t escapes = 0;
        for (int32_t i = 0; i < units; ++i) {
            const uint16_t u = unit_at(text, i);
            if (u >= 128)
                wide = true;
            else if (u == '\'' || u == '\\')
                ++escapes;
        }
        const int64_t converted = wide ? units_to_exmaz(nullptr, text, units, &escapes) : units;
        if (converted + escapes > kLengthMask)
            return fail(handle, kDiagParamTooLong, __LINE__);
        if (dest != nullptr) {
            int32_t w;
            if (wide) {
                w = units_to_exmaz(dest, text, units, &escapes);
            } else {
                for (int32_t i = 0; i < units; ++i)
                    dest[i] = static_cast<char>(unit_at(text, i));
                w = units;
            }
            insert_escapes(dest, w, escapes);
        }
        return static_cast<uint32_t>(converted + escapes);
    }
    if (validated_sql_type(sql_type)) {
        const int64_t most = length == SQL_NTS ? kValidateBuffer : length / 2;
        const int64_t units = units_up_to(most < kValidateBuffer ? most : kValidateBuffer);
        if (2 * units > 199)
            return fail(handle, kDiagOutOfRange, __LINE__);
        char narrow[kValidateBuffer];
        for (int64_t i = 0; i < units; ++i) {
            const uint16_t u = unit_at(text, i);
            if (u > 255)
                return fail(handle, kDiagBadConversion, __LINE__);
            narrow[i] = static_cast<char>(u);
        }
        return validated_literal(dest, narrow, static_cast<int32_t>(units), app, impl, handle);
    }
    return fail(handle, kDiagNotImplemented, __LINE__);
}

uint32_t ParamToEngineText(char* dest, const void* value, int64_t length, const AppDescRec* app,
                           const IpdRec* impl, HandleValue handle, EngineTypeCode e,
                           int32_t utf8) noexcept {
    // Step 1: the declared SQL type against the engine type; the string-literal bit.
    const int16_t sql_type = impl->sql_type;
    bool accepted = true;
    bool quote = false;
    if (char_sql_type(sql_type)) {
        if (numeric_engine(e))
            quote = false;
        else if (e == kEngineUnknown || e >= 1)
            quote = true;
        else
            accepted = false;
    } else if (sql_type == SQL_INTEGER || sql_type == SQL_DOUBLE) {
        accepted = e == kEngineUnknown || e >= 1 || numeric_engine(e);
    } else if (sql_type == SQL_TYPE_DATE) {
        accepted = e == kEngineUnknown || e == kEngineDate;
    } else if (sql_type == SQL_TYPE_TIME) {
        accepted = e == kEngineUnknown || e == kEngineTime;
    } else if (sql_type == SQL_LONGVARCHAR || sql_type == SQL_WLONGVARCHAR) {
        accepted = e == kEngineSysMemo;
    } else if (sql_type == SQL_LONGVARBINARY) {
        accepted = e == kEngineBlob;
    }
    if (!accepted)
        return fail(handle, kDiagNoConversion, __LINE__);

    char text[400];
    int n = 0;
    switch (app->c_type) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        const bool wide = app->c_type == SQL_C_WCHAR;
        // A NULL parameter: "0" where a number goes, else the empty text.
        if (value == nullptr && validated_sql_type(sql_type))
            return empty_validated_literal(dest, sql_type, handle);
        static const uint16_t kZeroWide[] = {'0', 0};
        static const uint16_t kEmptyWide[] = {0};
        const bool zero = numeric_engine(e);
        const void* source = value;
        int64_t source_length = length;
        if (value == nullptr) {
            source = wide ? static_cast<const void*>(zero ? kZeroWide : kEmptyWide)
                          : static_cast<const void*>(zero ? "0" : "");
            source_length = SQL_NTS;
        }
        auto render = [&](char* out) {
            return wide ? WCharParamToEngineText(out, source, source_length, app, impl, handle, e)
                        : CharParamToEngineText(out, static_cast<const char*>(source),
                                                source_length, app, impl, handle, e, utf8);
        };
        if (quote || !char_sql_type(sql_type)) {
            const uint32_t r = render(dest);
            return (r & kFailed) ? r : r | (quote ? kQuote : 0);
        }
        const uint32_t r = render(nullptr);
        if (r & kFailed)
            return r;
        // Unquoted text must be a number, or it would be read as part of the script.
        const uint32_t len = r & kLengthMask;
        char number[kNumberBuffer];
        if (len >= sizeof number)
            return fail(handle, kDiagBadConversion, __LINE__);
        render(number);
        number[len] = '\0';
        PackedDecimal d;
        if (memchr(number, 0, len) != nullptr || NumTextToBcd(number, &d) == kBcdNotANumber)
            return fail(handle, kDiagBadConversion, __LINE__);
        if (dest != nullptr)
            memcpy(dest, number, len);
        return r;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG:
        n = snprintf(text, sizeof text, "%d", read_value<int32_t>(value));
        return number_text(dest, text, n, quote, impl, handle);
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        n = snprintf(text, sizeof text, "%d", read_value<int16_t>(value));
        return number_text(dest, text, n, quote, impl, handle);
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        n = snprintf(text, sizeof text, "%d", read_value<int8_t>(value));
        return number_text(dest, text, n, quote, impl, handle);
    case SQL_C_UTINYINT:
        n = snprintf(text, sizeof text, "%u", read_value<uint8_t>(value));
        return number_text(dest, text, n, quote, impl, handle);
    case SQL_C_USHORT:
        n = snprintf(text, sizeof text, "%u", read_value<uint16_t>(value));
        return number_text(dest, text, n, quote, impl, handle);
    case SQL_C_ULONG:
        n = snprintf(text, sizeof text, "%u", read_value<uint32_t>(value));
        return number_text(dest, text, n, quote, impl, handle);
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        const double v = app->c_type == SQL_C_FLOAT ? read_value<float>(value)
                                                    : read_value<double>(value);
        // NaN and infinity have no number text the engine reads.
        if (!isfinite(v))
            return fail(handle, kDiagOutOfRange, __LINE__);
        n = format_floating(text, sizeof text, v, app->c_type == SQL_C_FLOAT);
        if (n < 0)
            return fail(handle, kDiagOutOfRange, __LINE__);
        return number_text(dest, text, n, quote, impl, handle);
    }
    case SQL_C_BIT:
        return number_text(dest, read_value<uint8_t>(value) != 0 ? "1" : "0", 1, quote, impl,
                           handle);
    case SQL_C_TYPE_DATE:
        return date_text(dest, value, quote, impl, handle);
    case SQL_C_TYPE_TIME:
        return time_text(dest, value, quote, impl, handle);
    case SQL_C_TYPE_TIMESTAMP:
        return timestamp_text(dest, value, quote, impl, handle);
    case SQL_C_INTERVAL_HOUR_TO_SECOND:
        return interval_text(dest, value, quote, impl, handle);
    default:
        return fail(handle, kDiagNotImplemented, __LINE__);
    }
}
