// The parser's named token ids name the rows they stand for.
#include "sqlgate/sql/sql_tokens.h"
#include "sqlgate/sql/token_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TokenIds, NameTheirRows) {
    const struct {
        int32_t id;
        const char* text;
    } rows[] = {
        {tok::LPAREN, "("}, {tok::RPAREN, ")"}, {tok::STAR, "*"}, {tok::PLUS, "+"},
        {tok::COMMA, ","}, {tok::MINUS, "-"}, {tok::SLASH, "/"}, {tok::SEMICOLON, ";"},
        {tok::EQUAL, "="}, {tok::MARKER, "?"}, {tok::LBRACE, "{"}, {tok::CONCAT, "||"},
        {tok::RBRACE, "}"}, {tok::DOLLAR, "$"}, {tok::CASE, "case"}, {tok::WHEN, "when"},
        {tok::THEN, "then"}, {tok::ELSE, "else"}, {tok::END, "end"}, {tok::ALL, "all"},
        {tok::AS, "as"}, {tok::ASC, "asc"}, {tok::BOTH, "both"}, {tok::BY, "by"},
        {tok::CAST, "cast"}, {tok::STRING_TYPE, "string_type"}, {tok::INTEGER_TYPE, "integer_type"},
        {tok::REAL_TYPE, "real_type"}, {tok::DATE_TYPE, "date_type"}, {tok::TIME_TYPE, "time_type"},
        {tok::TREE_REF_TYPE, "tree_ref_type"}, {tok::BLOBRAW_TYPE, "blobraw_type"},
        {tok::BLOBIMAGE_TYPE, "blobimage_type"}, {tok::SYS_MEMO_TYPE, "sys_memo_type"},
        {tok::IDADD_TYPE, "idadd_type"}, {tok::IDPUT_TYPE, "idput_type"},
        {tok::IDTIME_TYPE, "idtime_type"}, {tok::CEIL, "ceil"}, {tok::CHAR_LENGTH, "char_length"},
        {tok::CURRENT_DATE, "current_date"}, {tok::CURRENT_TIME, "current_time"}, {tok::DAY, "day"},
        {tok::DESC, "desc"}, {tok::DISTINCT, "distinct"}, {tok::ESCAPE, "escape"},
        {tok::EXCEPT, "except"}, {tok::EXTRACT, "extract"}, {tok::FLOOR, "floor"},
        {tok::FOR, "for"}, {tok::FROM, "from"}, {tok::GROUP, "group"}, {tok::GROUPBY, "groupby"},
        {tok::HAVING, "having"}, {tok::HOUR, "hour"}, {tok::IN, "in"},
        {tok::INTERSECT, "intersect"}, {tok::LEADING, "leading"}, {tok::LOWER, "lower"},
        {tok::MINUTE, "minute"}, {tok::MONTH, "month"}, {tok::ORDER, "order"},
        {tok::ORDERBY, "orderby"}, {tok::POSITION, "position"}, {tok::ROUND, "round"},
        {tok::SECOND, "second"}, {tok::SELECT, "select"}, {tok::SIN, "sin"},
        {tok::SUBSTR, "substr"}, {tok::SUBSTRING, "substring"}, {tok::TO_DATE, "to_date"},
        {tok::TO_TIME, "to_time"}, {tok::TRAILING, "trailing"}, {tok::TRIM, "trim"},
        {tok::UNION, "union"}, {tok::UPPER, "upper"}, {tok::WHERE, "where"}, {tok::YEAR, "year"},
        {tok::FN_CONVERT, "convert"}, {tok::FN_SQL_CHAR, "sql_char"},
        {tok::FN_SQL_VARCHAR, "sql_varchar"}, {tok::FN_SQL_INTEGER, "sql_integer"},
        {tok::FN_SQL_DOUBLE, "sql_double"}, {tok::FN_SQL_TYPE_DATE, "sql_type_date"},
        {tok::FN_SQL_TYPE_TIME, "sql_type_time"}, {tok::FN_CHAR_LENGTH, "char_length"},
        {tok::FN_CHARACTER_LENGTH, "character_length"}, {tok::FN_OCTET_LENGTH, "octet_length"},
        {tok::FN_CONCAT, "concat"}, {tok::FN_LEFT, "left"}, {tok::FN_LENGTH, "length"},
        {tok::FN_LOCATE, "locate"}, {tok::FN_LTRIM, "ltrim"}, {tok::FN_RTRIM, "rtrim"},
        {tok::FN_SUBSTRING, "substring"}, {tok::FN_UCASE, "ucase"}, {tok::FN_LCASE, "lcase"},
        {tok::FN_POSITION, "position"}, {tok::FN_CURDATE, "curdate"},
        {tok::FN_CURRENT_DATE, "current_date"}, {tok::FN_CURTIME, "curtime"},
        {tok::FN_CURRENT_TIME, "current_time"}, {tok::FN_EXTRACT, "extract"},
        {tok::FN_DAYOFMONTH, "dayofmonth"}, {tok::FN_MONTH, "month"}, {tok::FN_YEAR, "year"},
        {tok::FN_HOUR, "hour"}, {tok::FN_MINUTE, "minute"}, {tok::FN_SECOND, "second"},
        {tok::FN_CEILING, "ceiling"}, {tok::FN_FLOOR, "floor"}, {tok::FN_ROUND, "round"},
        {tok::FN_SIN, "sin"}, {tok::FIRST_SCALAR, "convert"}, {tok::LAST_SCALAR, "truncate"},
        {tok::SOFT_CALL, "call"}, {tok::SOFT_FN, "fn"}, {tok::SOFT_TS, "ts"}, {tok::SOFT_D, "d"},
        {tok::SOFT_T, "t"}, {tok::SOFT_OJ, "oj"}, {tok::SOFT_TOP, "top"},
        {tok::SOFT_PERCENT, "percent"}, {tok::SOFT_WITH, "with"}, {tok::SOFT_TIES, "ties"},
        {tok::SOFT_OFFSET, "offset"}, {tok::SOFT_ROW, "row"}, {tok::SOFT_ROWS, "rows"},
        {tok::SOFT_FETCH, "fetch"}, {tok::SOFT_FIRST, "first"}, {tok::SOFT_NEXT, "next"},
        {tok::SOFT_ONLY, "only"}, {tok::SOFT_ROW_NUMBER, "row_number"}, {tok::SOFT_OVER, "over"},
    };
    for (const auto& r : rows) {
        const SqlTokenRow* row = TokenRow(r.id);
        ASSERT_NE(row, nullptr) << r.text;
        EXPECT_EQ(std::string(row->text), r.text) << r.id;
    }
}

} // namespace
