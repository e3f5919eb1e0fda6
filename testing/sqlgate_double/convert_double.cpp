// The conversions' double: minimal renderings of input parameters and converters of output
// values for character, long and double values, recording what the renderer was given.  Each
// is a weak definition, so that a binary that links the real conversions uses those instead.
#include "testing/sqlgate_double/engine_double.h"

#include "basekit/codepage.h"
#include "basekit/unicode.h"
#include "sqlgate/convert/convert.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/odbc_headers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#define DOUBLE_WEAK __attribute__((weak))

namespace {

bool numeric_engine_type(EngineTypeCode t) {
    return t == kEngineSmallint || t == kEngineInteger || t == kEngineReal;
}

// The engine text of an 8-bit or UTF-16 text: EX_MAZOVIA, quotes and backslashes escaped.
std::string escaped(const std::string& exmaz) {
    std::string out;
    for (char c : exmaz) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

uint32_t deliver(char* dest, const std::string& text, bool quote) {
    if (dest)
        memcpy(dest, text.data(), text.size());
    return static_cast<uint32_t>(text.size()) | (quote ? kParamQuote : 0u);
}

int32_t text_out(ConvRequest* r, bool utf8) {
    const char* src = static_cast<const char*>(r->source);
    const int32_t n = static_cast<int32_t>(strlen(src));
    const int32_t full = utf8 ? EX_MAZOVIA_To_UTF8(nullptr, src, n)
                              : EX_MAZOVIA_To_Windows_1250(nullptr, src, n);
    char* dest = static_cast<char*>(r->destination);
    if (r->destination_length <= 0) {
        r->written = 0;
        return full | (full > 0 ? kConvCut : 0);
    }
    int32_t consumed = 0;
    const int32_t w = utf8 ? AD_EX_MAZOVIA_To_UTF8(dest, r->destination_length - 1, src, n,
                                                   &consumed)
                           : AD_EX_MAZOVIA_To_Windows_1250(dest, r->destination_length - 1, src,
                                                           n, &consumed);
    dest[w] = 0;
    r->written = w + 1;
    return full | (consumed < n ? kConvCut : 0);
}
int32_t text_out_utf8(ConvRequest* r) { return text_out(r, true); }
int32_t text_out_1250(ConvRequest* r) { return text_out(r, false); }

// Fixed-size targets: the buffer length is not looked at.
int32_t long_out(ConvRequest* r) {
    const int32_t v = static_cast<int32_t>(strtol(static_cast<const char*>(r->source), nullptr, 10));
    memcpy(r->destination, &v, 4);
    r->written = 4;
    return 4;
}

int32_t double_out(ConvRequest* r) {
    const double v = strtod(static_cast<const char*>(r->source), nullptr);
    memcpy(r->destination, &v, 8);
    r->written = 8;
    return 8;
}

// Fetched values: the source is the value text; `offset` counts the source bytes delivered.
int32_t fetch_text(ConvRequest* r, bool utf8) {
    const char* rest = static_cast<const char*>(r->source) + r->offset;
    const int32_t n = static_cast<int32_t>(strlen(rest));
    const int32_t full = utf8 ? EX_MAZOVIA_To_UTF8(nullptr, rest, n)
                              : EX_MAZOVIA_To_Windows_1250(nullptr, rest, n);
    char* dest = static_cast<char*>(r->destination);
    const int32_t room = r->destination_length;
    if (full < room) {
        if (utf8)
            EX_MAZOVIA_To_UTF8(dest, rest, n);
        else
            EX_MAZOVIA_To_Windows_1250(dest, rest, n);
        dest[full] = 0;
        r->written = full + 1;
        return full;
    }
    PostDiagByHandle(r->handle, 4, 0, nullptr, __LINE__, "sqlgate_double");
    r->written = 0;
    if (room > 0) {
        int32_t consumed = 0;
        const int32_t w = utf8 ? AD_EX_MAZOVIA_To_UTF8(dest, room - 1, rest, n, &consumed)
                               : AD_EX_MAZOVIA_To_Windows_1250(dest, room - 1, rest, n, &consumed);
        dest[w] = 0;
        r->offset += consumed;
        r->written = w + 1;
    }
    return full | kConvMore;
}
int32_t fetch_text_utf8(ConvRequest* r) { return fetch_text(r, true); }
int32_t fetch_text_1250(ConvRequest* r) { return fetch_text(r, false); }

int32_t fetch_wide(ConvRequest* r) {
    const char* rest = static_cast<const char*>(r->source) + r->offset;
    const int32_t n = static_cast<int32_t>(strlen(rest));
    const int32_t full = EX_MAZOVIA_To_UTF16(nullptr, rest, n);
    auto* dest = static_cast<uint16_t*>(r->destination);
    const int32_t room = r->destination_length / 2;
    if (full < room) {
        EX_MAZOVIA_To_UTF16(dest, rest, n);
        dest[full] = 0;
        r->written = (full + 1) * 2;
        return full * 2;
    }
    PostDiagByHandle(r->handle, 4, 0, nullptr, __LINE__, "sqlgate_double");
    r->written = 0;
    if (room > 0) {
        int32_t consumed = 0;
        const int32_t w = AD_EX_MAZOVIA_To_UTF16(dest, room - 1, rest, n, &consumed);
        dest[w] = 0;
        r->offset += consumed;
        r->written = (w + 1) * 2;
    }
    return (full * 2) | kConvMore;
}

int32_t fetch_binary(ConvRequest* r) {
    const char* rest = static_cast<const char*>(r->source) + r->offset;
    const int32_t n = static_cast<int32_t>(strlen(rest));
    const int32_t room = r->destination_length > 0 ? r->destination_length : 0;
    if (room < n) {
        memcpy(r->destination, rest, static_cast<size_t>(room));
        r->offset += room;
        r->written = room;
        PostDiagByHandle(r->handle, 4, 0, nullptr, __LINE__, "sqlgate_double");
        return n | kConvMore;
    }
    memcpy(r->destination, rest, static_cast<size_t>(n));
    r->written = n;
    return n;
}

int32_t short_out(ConvRequest* r) {
    const int16_t v = static_cast<int16_t>(strtol(static_cast<const char*>(r->source), nullptr, 10));
    memcpy(r->destination, &v, 2);
    r->written = 2;
    return 2;
}

int32_t unsupported(ConvRequest* r) {
    PostDiagByHandle(r->handle, 28, 0, nullptr, __LINE__, "sqlgate_double");
    return kConvFailed;
}

} // namespace

DOUBLE_WEAK uint32_t ParamToEngineText(char* dest, const void* value, int64_t length,
                                       const AppDescRec* app, const IpdRec* impl,
                                       HandleValue handle, EngineTypeCode engine_type,
                                       int32_t utf8) noexcept {
    try {
        if (dest) {
            char line[160];
            snprintf(line, sizeof line,
                     "ParamToEngineText ctype=%d sqltype=%d type=%d length=%lld utf8=%d null=%d",
                     app->c_type, impl->sql_type, engine_type, static_cast<long long>(length), utf8,
                     value == nullptr);
            EngineDoubleRecordLine(line);
        }
        const bool number = numeric_engine_type(engine_type);
        switch (app->c_type) {
        case SQL_C_CHAR: {
            if (!value)
                return deliver(dest, number ? "0" : "", !number);
            const char* t = static_cast<const char*>(value);
            const int32_t n = static_cast<int32_t>(length == SQL_NTS ? strlen(t) : length);
            std::string exmaz(static_cast<size_t>(utf8 ? UTF8_To_EX_MAZOVIA(nullptr, t, n)
                                                       : Windows_1250_To_EX_MAZOVIA(nullptr, t, n)),
                              '\0');
            if (utf8)
                UTF8_To_EX_MAZOVIA(exmaz.data(), t, n);
            else
                Windows_1250_To_EX_MAZOVIA(exmaz.data(), t, n);
            return deliver(dest, number ? exmaz : escaped(exmaz), !number);
        }
        case SQL_C_WCHAR: {
            if (!value)
                return deliver(dest, number ? "0" : "", !number);
            const auto* u = static_cast<const uint16_t*>(value);
            const int32_t n =
                static_cast<int32_t>(length == SQL_NTS ? UTF16strlen(u) : length / 2);
            std::string exmaz(static_cast<size_t>(UTF16_To_EX_MAZOVIA(nullptr, u, n)), '\0');
            UTF16_To_EX_MAZOVIA(exmaz.data(), u, n);
            return deliver(dest, number ? exmaz : escaped(exmaz), !number);
        }
        case SQL_C_LONG:
        case SQL_C_SLONG: {
            int32_t v = 0;
            if (value)
                memcpy(&v, value, 4);
            return deliver(dest, std::to_string(v), false);
        }
        case SQL_C_DOUBLE: {
            double v = 0;
            if (value)
                memcpy(&v, value, 8);
            char text[40];
            snprintf(text, sizeof text, "%.17g", v);
            return deliver(dest, text, false);
        }
        default:
            PostDiagByHandle(handle, 28, 0, nullptr, __LINE__, "sqlgate_double");
            return kParamFailed;
        }
    } catch (...) {
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, "sqlgate_double");
        return kParamFailed;
    }
}

DOUBLE_WEAK ConverterFn ParamConverter(int16_t c_type, EngineTypeCode, int32_t utf8) noexcept {
    switch (c_type) {
    case SQL_C_CHAR:
        return utf8 ? text_out_utf8 : text_out_1250;
    case SQL_C_LONG:
    case SQL_C_SLONG:
        return long_out;
    case SQL_C_DOUBLE:
        return double_out;
    default:
        return unsupported;
    }
}

DOUBLE_WEAK int32_t CTypeOctetLength(const AppDescRec* record, HandleValue) noexcept {
    switch (record->c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_DOUBLE:
        return 8;
    default:
        return record->octet_length;
    }
}

DOUBLE_WEAK ConverterFn GetDataConverter(int16_t c_type, EngineTypeCode, int32_t utf8) noexcept {
    switch (c_type) {
    case SQL_C_CHAR:
        return utf8 ? fetch_text_utf8 : fetch_text_1250;
    case SQL_C_WCHAR:
        return fetch_wide;
    case SQL_C_BINARY:
        return fetch_binary;
    case SQL_C_LONG:
    case SQL_C_SLONG:
        return long_out;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return short_out;
    case SQL_C_DOUBLE:
        return double_out;
    default:
        return unsupported;
    }
}

DOUBLE_WEAK int16_t DefaultCType(EngineTypeCode engine_type, HandleValue) noexcept {
    switch (engine_type) {
    case kEngineSmallint:
        return SQL_C_SSHORT;
    case kEngineInteger:
        return SQL_C_SLONG;
    case kEngineReal:
        return SQL_C_DOUBLE;
    case kEngineBlob:
        return SQL_C_BINARY;
    default:
        return SQL_C_CHAR;
    }
}
