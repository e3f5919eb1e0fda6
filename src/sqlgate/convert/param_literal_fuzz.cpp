// Parameter values as engine literals over drawn inputs: the first bytes choose the C type,
// the declared SQL type, the marker's engine type, the UTF-8 flag, a NULL value, the length
// and the column size; the rest is the value.  The measuring and the writing call agree, the
// text never runs past its measured length, a string literal has every quote and backslash
// escaped, and an unquoted text carries no quote at all.
#include "sqlgate/convert/param_literal.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int16_t kCTypes[] = {SQL_C_CHAR,      SQL_C_WCHAR,    SQL_C_LONG,      SQL_C_SHORT,
                           SQL_C_STINYINT,  SQL_C_UTINYINT, SQL_C_USHORT,    SQL_C_ULONG,
                           SQL_C_FLOAT,     SQL_C_DOUBLE,   SQL_C_BIT,       SQL_C_TYPE_DATE,
                           SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_INTERVAL_HOUR_TO_SECOND,
                           SQL_C_NUMERIC,   SQL_C_BINARY,   SQL_C_SBIGINT};
const int16_t kSqlTypes[] = {SQL_CHAR,       SQL_VARCHAR,    SQL_WCHAR,      SQL_WVARCHAR,
                             SQL_INTEGER,    SQL_DOUBLE,     SQL_TYPE_DATE,  SQL_TYPE_TIME,
                             SQL_TYPE_TIMESTAMP, SQL_LONGVARCHAR, SQL_LONGVARBINARY, SQL_DECIMAL};
const int16_t kEngineTypes[] = {-1, -4, -5, -6, -8, -9, -10, -11, 0, 1, 3, 20, 0x3FFF, 0x4005};

HandleValue statement() {
    static const HandleValue stmt = [] {
        HandleRegistryInit();
        return HandleAlloc(HANDLE_TYPE_STMT);
    }();
    return stmt;
}

void clear_diags(HandleValue stmt) {
    void* record = HandleLock(stmt, 0, 0);
    if (record == nullptr)
        std::abort();
    ClearDiags(record);
    HandleUnlock(static_cast<HandleHeader*>(record)->slot_number);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7)
        return 0;
    const HandleValue stmt = statement();
    AppDescRec app{};
    app.c_type = kCTypes[data[0] % (sizeof kCTypes / sizeof kCTypes[0])];
    app.octet_length = 8;
    IpdRec ipd{};
    ipd.sql_type = kSqlTypes[data[1] % (sizeof kSqlTypes / sizeof kSqlTypes[0])];
    ipd.length = data[6];
    const EngineTypeCode engine = kEngineTypes[data[2] % (sizeof kEngineTypes / sizeof kEngineTypes[0])];
    const int32_t utf8 = data[3] & 1;
    const bool null_value = (data[3] & 6) == 6;
    const size_t n = size - 7;
    int64_t length;
    switch (data[4] % 4) {
    case 0:
        length = SQL_NTS;
        break;
    case 1:
        length = static_cast<int64_t>(n);
        break;
    case 2:
        length = data[5] % (n + 1);
        break;
    default:
        length = -static_cast<int64_t>(data[5]) - 4; // negative, SQL_NTS aside
    }
    // The value, terminated (two zero bytes for UTF-16) and padded for the fixed-size types.
    std::vector<char> value(n + 32, 0);
    if (n != 0)
        std::memcpy(value.data(), data + 7, n);
    const void* v = null_value ? nullptr : value.data();
    if (null_value)
        length = SQL_NTS;

    const uint32_t measured = ParamToEngineText(nullptr, v, length, &app, &ipd, stmt, engine, utf8);
    const uint32_t len = measured & kParamLengthMask;
    if (measured & kParamFailed) {
        if (measured != kParamFailed)
            std::abort();
    } else if (len > 4 * n + 400) {
        std::abort();
    }
    std::vector<unsigned char> out(len + 16, 0xA5);
    const uint32_t written =
        ParamToEngineText(reinterpret_cast<char*>(out.data()), v, length, &app, &ipd, stmt,
                          engine, utf8);
    if (written != measured)
        std::abort();
    for (size_t i = len; i < out.size(); ++i)
        if (out[i] != 0xA5)
            std::abort();
    if (!(measured & kParamFailed)) {
        if (measured & kParamQuote) {
            for (size_t i = 0; i < len; ++i) {
                if (out[i] == '\\') {
                    if (i + 1 >= len || (out[i + 1] != '\\' && out[i + 1] != '\''))
                        std::abort(); // the driver writes no other backslash
                    ++i;
                } else if (out[i] == '\'') {
                    std::abort();
                }
            }
        } else {
            for (size_t i = 0; i < len; ++i)
                if (out[i] == '\'' || out[i] == '\\')
                    std::abort();
        }
    }
    clear_diags(stmt);
    return 0;
}
