// Parameter values as engine literal text, as a table: C type, value bytes, length, the two
// descriptor records, engine type and UTF-8 flag, and the expected text, result word and
// diagnostic.  Every case runs twice, measuring and writing, which must agree.
#include "sqlgate/convert/param_literal.h"

#include "sqlgate/convert/conv_testing.h"
#include "sqlgate/engine/query.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

using conv_test::bytes_of;
using conv_test::diag;
using diag_test::exmaz;

constexpr uint32_t kQ = kParamQuote;
constexpr uint32_t kF = kParamFailed;

// UTF-16 bytes with a terminating 0 unit.
std::string wide(const std::u16string& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), 2 * s.size() + 2);
}

SQL_DATE_STRUCT date(int y, int m, int d) {
    return {static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
            static_cast<SQLUSMALLINT>(d)};
}

struct Case {
    const char* name;
    int16_t c_type;
    std::optional<std::string> value; // absent: a NULL parameter
    int64_t length;
    int16_t sql_type;
    uint32_t column_size;
    EngineTypeCode engine;
    int32_t utf8;
    std::string text;
    uint32_t result;
    int32_t diag;
    std::string diag_text = "";
};

class ParamLiterals : public conv_test::Converters {
  protected:
    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        AppDescRec app{};
        app.c_type = c.c_type;
        app.octet_length = 8;
        IpdRec ipd{};
        ipd.sql_type = c.sql_type;
        ipd.length = c.column_size;
        const void* value = c.value ? c.value->data() : nullptr;
        const uint32_t measured =
            ParamToEngineText(nullptr, value, c.length, &app, &ipd, stmt, c.engine, c.utf8);
        const auto first = take_diags();
        std::string out(static_cast<size_t>(measured & kParamLengthMask) + 16, '\xA5');
        const uint32_t written =
            ParamToEngineText(out.data(), value, c.length, &app, &ipd, stmt, c.engine, c.utf8);
        const auto second = take_diags();
        EXPECT_EQ(measured, c.result);
        EXPECT_EQ(written, measured);
        EXPECT_EQ(first, diag(c.diag, c.diag_text));
        EXPECT_EQ(second, first);
        if (!(c.result & kF)) {
            const size_t n = c.result & kParamLengthMask;
            EXPECT_EQ(out.substr(0, n), c.text);
            EXPECT_EQ(out.substr(n), std::string(16, '\xA5'));
        }
    }
};

const std::string kMonth = exmaz("Błędny format daty. Miesiąc spoza zakresu 1-12");

TEST_F(ParamLiterals, CharacterValues) {
    const std::string zaz_utf8 = "zażółć";
    const std::string zaz_1250 = "za\xBF\xF3\xB3\xE6";
    const Case cases[] = {
        {"quotes and backslashes", SQL_C_CHAR, "O'Brien\\x", SQL_NTS, SQL_VARCHAR, 20, 20, 0,
         "O\\'Brien\\\\x", 11 | kQ, 0},
        {"longer than the column", SQL_C_CHAR, "O'Brien\\x", SQL_NTS, SQL_VARCHAR, 5, 20, 0, "",
         kF, 13},
        {"given length ends at a NUL", SQL_C_CHAR, std::string("ab\0xy", 5), 5, SQL_VARCHAR, 20,
         20, 0, "ab", 2 | kQ, 0},
        {"utf-8 cut to the text kind", SQL_C_CHAR, zaz_utf8, SQL_NTS, SQL_VARCHAR, 20, 3, 1,
         exmaz("zaż"), 3 | kQ, 0},
        {"utf-8 characters against the column", SQL_C_CHAR, zaz_utf8, SQL_NTS, SQL_VARCHAR, 5,
         20, 1, "", kF, 13},
        {"utf-8 counted", SQL_C_CHAR, zaz_utf8, 4, SQL_VARCHAR, 20, 20, 1, exmaz("zaż"),
         3 | kQ, 0},
        {"broken utf-8", SQL_C_CHAR, "za\xC5", SQL_NTS, SQL_VARCHAR, 20, 20, 1, "", kF, 70},
        {"utf-8 cut inside a character", SQL_C_CHAR, zaz_utf8, 3, SQL_VARCHAR, 20, 20, 1, "", kF,
         70},
        {"windows-1250", SQL_C_CHAR, zaz_1250 + "'", SQL_NTS, SQL_VARCHAR, 20, -1, 0,
         exmaz("zażółć") + "\\'", 8 | kQ, 0},
        {"overlong utf-8 quote", SQL_C_CHAR, "a\xC0\xA7" "b\xC5\xBC", SQL_NTS, SQL_VARCHAR, 20, 20, 1,
         "a\\'b" + exmaz("ż"), 5 | kQ, 0},
        {"negative length", SQL_C_CHAR, "x", -5, SQL_VARCHAR, 20, 20, 0, "", kF, 69},
        {"integer", SQL_C_CHAR, "12", SQL_NTS, SQL_INTEGER, 0, -1, 0, "12", 2, 0},
        {"integer warning", SQL_C_CHAR, "12.5", SQL_NTS, SQL_INTEGER, 0, -1, 0, "12.5", 4, 8},
        {"integer not a number", SQL_C_CHAR, "1x", SQL_NTS, SQL_INTEGER, 0, -1, 0, "", kF, 18},
        {"integer of 100 bytes", SQL_C_CHAR, std::string(100, '1'), SQL_NTS, SQL_INTEGER, 0, -1,
         0, "", kF, 15},
        {"integer after a NUL", SQL_C_CHAR, std::string("12\0); drop", 10), 10, SQL_INTEGER, 0,
         -1, 0, "12", 2, 0},
        {"double point", SQL_C_CHAR, "3.", SQL_NTS, SQL_DOUBLE, 0, kEngineReal, 0, "3", 1, 0},
        {"date text", SQL_C_CHAR, "2024/01/31", SQL_NTS, SQL_TYPE_DATE, 0, -1, 0,
         "date(2024,1,31)", 15, 0},
        {"zero date text", SQL_C_CHAR, "0000-00-00", SQL_NTS, SQL_TYPE_DATE, 0, kEngineDate, 0,
         "date(0,0,0)", 11, 0},
        {"bad date text", SQL_C_CHAR, "2024/13/01", SQL_NTS, SQL_TYPE_DATE, 0, -1, 0, "", kF, 16,
         kMonth},
        {"time text", SQL_C_CHAR, "7:05:00", SQL_NTS, SQL_TYPE_TIME, 0, -1, 0, "time(07,05,00)",
         14, 0},
        {"timestamp text", SQL_C_CHAR, "2024-01-31", SQL_NTS, SQL_TYPE_TIMESTAMP, 0, -1, 0,
         "date(2024,1,31)", 15, 0},
        {"number for an integer marker", SQL_C_CHAR, "42", SQL_NTS, SQL_VARCHAR, 10,
         kEngineInteger, 0, "42", 2, 0},
        {"blank inside", SQL_C_CHAR, "4 2", SQL_NTS, SQL_VARCHAR, 10, kEngineInteger, 0, "", kF,
         18},
        {"script for an integer marker", SQL_C_CHAR, "1);x", SQL_NTS, SQL_VARCHAR, 10,
         kEngineInteger, 0, "", kF, 18},
        {"text for a date marker", SQL_C_CHAR, "x", SQL_NTS, SQL_VARCHAR, 10, kEngineDate, 0, "",
         kF, 28},
        {"long type elsewhere", SQL_C_CHAR, "x", SQL_NTS, SQL_LONGVARCHAR, 10, 20, 0, "", kF, 28},
        {"other sql type", SQL_C_CHAR, "x", SQL_NTS, SQL_DECIMAL, 10, 20, 0, "", kF, 76},
        {"NULL for a number", SQL_C_CHAR, std::nullopt, SQL_NTS, SQL_VARCHAR, 10, kEngineInteger,
         0, "0", 1, 0},
        {"NULL for a text", SQL_C_CHAR, std::nullopt, SQL_NTS, SQL_VARCHAR, 10, 20, 0, "", kQ, 0},
        {"NULL declared integer", SQL_C_CHAR, std::nullopt, SQL_NTS, SQL_INTEGER, 0, 20, 0, "0",
         1, 0},
        {"NULL declared date", SQL_C_CHAR, std::nullopt, SQL_NTS, SQL_TYPE_DATE, 0, -1, 0,
         "date(0,0,0)", 11, 0},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(ParamLiterals, WideCharacterValues) {
    const Case cases[] = {
        {"integer", SQL_C_WCHAR, wide(u"123"), SQL_NTS, SQL_INTEGER, 0, -1, 0, "123", 3, 0},
        {"euro as a double", SQL_C_WCHAR, wide(u"€"), SQL_NTS, SQL_DOUBLE, 0, -1, 0, "", kF, 18},
        {"text", SQL_C_WCHAR, wide(u"zażółć'"), SQL_NTS, SQL_WVARCHAR, 20, 20, 0,
         exmaz("zażółć") + "\\'", 8 | kQ, 0},
        {"bytes", SQL_C_WCHAR, wide(u"abcdef"), 7, SQL_WVARCHAR, 20, 20, 0, "abc", 3 | kQ, 0},
        {"text kind limit", SQL_C_WCHAR, wide(u"abcdef"), SQL_NTS, SQL_WVARCHAR, 20, 2, 0, "ab",
         2 | kQ, 0},
        {"ends at a 0 unit", SQL_C_WCHAR, wide(std::u16string(u"ab\0cd", 5)), 10, SQL_WVARCHAR,
         20, 20, 0, "ab", 2 | kQ, 0},
        {"column size", SQL_C_WCHAR, wide(u"abcdef"), SQL_NTS, SQL_WVARCHAR, 3, 20, 0, "", kF, 13},
        {"199 bytes", SQL_C_WCHAR, wide(std::u16string(100, u'1')), SQL_NTS, SQL_INTEGER, 0, -1,
         0, "", kF, 15},
        {"99 units", SQL_C_WCHAR, wide(u"-" + std::u16string(98, u'0')), SQL_NTS, SQL_DOUBLE, 0,
         -1, 0, "-" + std::string(98, '0'), 99, 0},
        {"not a number unquoted", SQL_C_WCHAR, wide(u"1;x"), SQL_NTS, SQL_WVARCHAR, 10,
         kEngineReal, 0, "", kF, 18},
        {"a number unquoted", SQL_C_WCHAR, wide(u"-1.5"), SQL_NTS, SQL_WVARCHAR, 10, kEngineReal,
         0, "-1.5", 4, 0},
        {"NULL for a number", SQL_C_WCHAR, std::nullopt, SQL_NTS, SQL_WVARCHAR, 10, kEngineReal,
         0, "0", 1, 0},
        {"negative length", SQL_C_WCHAR, wide(u"x"), -2, SQL_WVARCHAR, 20, 20, 0, "", kF, 69},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(ParamLiterals, NumbersAndBits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"long", SQL_C_LONG, bytes_of<int32_t>(-5), 4, SQL_INTEGER, 0, kEngineInteger, 0, "-5", 2,
         0},
        {"long as text", SQL_C_LONG, bytes_of<int32_t>(-5), 4, SQL_VARCHAR, 10, 20, 0, "-5",
         2 | kQ, 0},
        {"long longer than the column", SQL_C_SLONG, bytes_of<int32_t>(-12345), 4, SQL_VARCHAR, 5,
         20, 0, "", kF, 13},
        {"short", SQL_C_SHORT, bytes_of<int16_t>(-32768), 2, SQL_INTEGER, 0, -1, 0, "-32768", 6,
         0},
        {"tinyint", SQL_C_STINYINT, bytes_of<int8_t>(-1), 1, SQL_INTEGER, 0, -1, 0, "-1", 2, 0},
        {"utinyint", SQL_C_UTINYINT, bytes_of<uint8_t>(255), 1, SQL_INTEGER, 0, -1, 0, "255", 3,
         0},
        {"ushort", SQL_C_USHORT, bytes_of<uint16_t>(65535), 2, SQL_INTEGER, 0, -1, 0, "65535", 5,
         0},
        {"ulong", SQL_C_ULONG, bytes_of<uint32_t>(4294967295u), 4, SQL_INTEGER, 0, -1, 0,
         "4294967295", 10, 0},
        // "%f" shortened while its last two characters are both "0".
        {"0.25", SQL_C_DOUBLE, bytes_of(0.25), 8, SQL_DOUBLE, 0, kEngineReal, 0, "0.250", 5, 0},
        {"100.0", SQL_C_DOUBLE, bytes_of(100.0), 8, SQL_DOUBLE, 0, kEngineReal, 0, "100.0", 5, 0},
        {"float 1.5", SQL_C_FLOAT, bytes_of(1.5f), 4, SQL_DOUBLE, 0, kEngineReal, 0, "1.50", 4, 0},
        // More decimals where six do not carry the value (a float's as a float).
        {"1e-7", SQL_C_DOUBLE, bytes_of(1e-7), 8, SQL_DOUBLE, 0, kEngineReal, 0, "0.0000001", 9,
         0},
        {"a third", SQL_C_DOUBLE, bytes_of(1.0 / 3), 8, SQL_DOUBLE, 0, kEngineReal, 0,
         "0.3333333333333333", 18, 0},
        {"float a third", SQL_C_FLOAT, bytes_of(1.0f / 3), 4, SQL_DOUBLE, 0, kEngineReal, 0,
         "0.33333334", 10, 0},
        {"a third in a short column", SQL_C_DOUBLE, bytes_of(1.0 / 3), 8, SQL_VARCHAR, 10, -1, 0,
         "", kF, 13},
        {"NaN", SQL_C_DOUBLE, bytes_of(nan), 8, SQL_DOUBLE, 0, kEngineReal, 0, "", kF, 15},
        {"infinity", SQL_C_FLOAT, bytes_of(std::numeric_limits<float>::infinity()), 4, SQL_DOUBLE,
         0, kEngineReal, 0, "", kF, 15},
        {"large double", SQL_C_DOUBLE, bytes_of(-1e20), 8, SQL_DOUBLE, 0, kEngineReal, 0,
         "-100000000000000000000.0", 24, 0},
        {"bit", SQL_C_BIT, bytes_of<uint8_t>(7), 1, SQL_INTEGER, 0, -1, 0, "1", 1, 0},
        {"NULL number", SQL_C_LONG, std::nullopt, SQL_NTS, SQL_INTEGER, 0, kEngineInteger, 0, "0",
         1, 0},
        {"numeric", SQL_C_NUMERIC, std::string(19, '\0'), 19, SQL_NUMERIC, 0, -1, 0, "", kF, 76},
        {"binary", SQL_C_BINARY, "ab", 2, SQL_VARBINARY, 0, -1, 0, "", kF, 76},
        {"sbigint", SQL_C_SBIGINT, bytes_of<int64_t>(1), 8, SQL_BIGINT, 0, -1, 0, "", kF, 76},
        {"integer for a date marker", SQL_C_LONG, bytes_of<int32_t>(1), 4, SQL_INTEGER, 0,
         kEngineDate, 0, "", kF, 28},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(ParamLiterals, TheLargestDoubleHasRoom) {
    AppDescRec app{};
    app.c_type = SQL_C_DOUBLE;
    IpdRec ipd{};
    ipd.sql_type = SQL_VARCHAR;
    ipd.length = 400;
    const double v = -1.7976931348623157e308;
    char out[400];
    const uint32_t r = ParamToEngineText(out, &v, 8, &app, &ipd, stmt, 20, 0);
    ASSERT_EQ(r, 312u | kQ); // "-", 309 digits, ".0"
    EXPECT_EQ(std::string(out, 17), "-1797693134862315");
    EXPECT_EQ(std::string(out + 310, 2), ".0");
}

TEST_F(ParamLiterals, DatesAndTimes) {
    SQL_TIMESTAMP_STRUCT ts{2024, 1, 31, 10, 20, 30, 5};
    SQL_TIMESTAMP_STRUCT ts_bad{2024, 0, 31, 10, 20, 30, 5};
    SQL_TIME_STRUCT t{10, 20, 30};
    SQL_TIME_STRUCT t_bad{10, 60, 30};
    SQL_INTERVAL_STRUCT iv{};
    iv.interval_type = SQL_IS_HOUR_TO_SECOND;
    iv.interval_sign = 1;
    iv.intval.day_second.hour = 1;
    iv.intval.day_second.minute = 30;
    SQL_INTERVAL_STRUCT iv_pos = iv;
    iv_pos.interval_sign = 0;
    iv_pos.intval.day_second.second = 5;
    const Case cases[] = {
        {"date", SQL_C_TYPE_DATE, bytes_of(date(2024, 2, 30)), 6, SQL_TYPE_DATE, 0, kEngineDate,
         0, "date(2024,2,30)", 15, 0},
        {"month 13", SQL_C_TYPE_DATE, bytes_of(date(2024, 13, 1)), 6, SQL_TYPE_DATE, 0,
         kEngineDate, 0, "", kF, 16, kMonth},
        {"NULL date", SQL_C_TYPE_DATE, std::nullopt, SQL_NTS, SQL_TYPE_DATE, 0, kEngineDate, 0,
         "date(0,0,0)", 11, 0},
        {"date as text", SQL_C_TYPE_DATE, bytes_of(date(24, 2, 3)), 6, SQL_VARCHAR, 10, 20, 0,
         "0024/02/03", 10 | kQ, 0},
        {"date as text, short column", SQL_C_TYPE_DATE, bytes_of(date(2024, 2, 3)), 6,
         SQL_VARCHAR, 9, 20, 0, "", kF, 13},
        {"date as a number", SQL_C_TYPE_DATE, bytes_of(date(2024, 2, 3)), 6, SQL_INTEGER, 0, -1,
         0, "", kF, 28},
        {"timestamp", SQL_C_TYPE_TIMESTAMP, bytes_of(ts), 16, SQL_TYPE_TIMESTAMP, 0, kEngineDate,
         0, "date(2024,1,31)", 15, 0},
        {"timestamp as text", SQL_C_TYPE_TIMESTAMP, bytes_of(ts), 16, SQL_VARCHAR, 10, 20, 0,
         "2024/01/31", 10 | kQ, 0},
        {"timestamp checked", SQL_C_TYPE_TIMESTAMP, bytes_of(ts_bad), 16, SQL_TYPE_TIMESTAMP, 0,
         -1, 0, "", kF, 16, kMonth},
        {"NULL timestamp", SQL_C_TYPE_TIMESTAMP, std::nullopt, SQL_NTS, SQL_TYPE_TIMESTAMP, 0, -1,
         0, "date(0,0,0)", 11, 0},
        {"time", SQL_C_TYPE_TIME, bytes_of(t), 6, SQL_TYPE_TIME, 0, kEngineTime, 0,
         "time(10,20,30)", 14, 0},
        {"time as text", SQL_C_TYPE_TIME, bytes_of(t), 6, SQL_VARCHAR, 8, 20, 0, "10:20:30",
         8 | kQ, 0},
        {"time, column of 7", SQL_C_TYPE_TIME, bytes_of(t), 6, SQL_VARCHAR, 7, 20, 0, "", kF, 13},
        {"time checked", SQL_C_TYPE_TIME, bytes_of(t_bad), 6, SQL_TYPE_TIME, 0, -1, 0, "", kF, 16,
         exmaz("Błędny format czasu. Liczba minut większa od 59")},
        {"time as a double", SQL_C_TYPE_TIME, bytes_of(t), 6, SQL_DOUBLE, 0, -1, 0, "", kF, 28},
        {"negative interval", SQL_C_INTERVAL_HOUR_TO_SECOND, bytes_of(iv), 28, SQL_TYPE_TIME, 0,
         kEngineTime, 0, "time(-1,-30,-0)", 15, 0},
        {"interval as text", SQL_C_INTERVAL_HOUR_TO_SECOND, bytes_of(iv), 28, SQL_VARCHAR, 9, 20,
         0, "-01:30:00", 9 | kQ, 0},
        {"positive interval", SQL_C_INTERVAL_HOUR_TO_SECOND, bytes_of(iv_pos), 28, SQL_TYPE_TIME,
         0, kEngineTime, 0, "time(1,30,5)", 12, 0},
        {"NULL interval", SQL_C_INTERVAL_HOUR_TO_SECOND, std::nullopt, SQL_NTS, SQL_TYPE_TIME, 0,
         kEngineTime, 0, "time(0,0,0)", 11, 0},
        {"other interval", SQL_C_INTERVAL_DAY, bytes_of(iv), 28, SQL_TYPE_TIME, 0, -1, 0, "", kF,
         76},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(ParamLiterals, AHandleThatDoesNotLockFailsTheValidation) {
    AppDescRec app{};
    app.c_type = SQL_C_CHAR;
    IpdRec ipd{};
    ipd.sql_type = SQL_INTEGER;
    EXPECT_EQ(CharParamToEngineText(nullptr, "12", SQL_NTS, &app, &ipd, 0, -1, 0), kF);
}

} // namespace
