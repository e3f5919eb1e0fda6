// The conversions' double: a minimal rendering of input parameters as engine literals for
// character, long and double values, recording what it was given.  It is a weak definition,
// so that a binary linking the real rendering uses that instead.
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

