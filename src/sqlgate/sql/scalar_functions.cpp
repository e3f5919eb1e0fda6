// Scalar functions of the ODBC escape.  The translated functions are one table: the form of
// the rewrite, the engine word written first, the number of arguments and the name that
// messages give the function.  Words and punctuation are written without the strict check;
// the arguments are expressions, which check what they contain.
#include "sqlgate/sql/scalar_functions.h"

#include "sqlgate/sql/emit.h"
#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/parse_helpers.h"
#include "sqlgate/sql/token_ids.h"

#include <string.h>

using namespace sqlparse;

namespace {

enum class Form {
    Call,      // word(a, b, ...)
    Convert,   // cast(x as type)
    Concat,    // (a||b)
    Left,      // substr(x,0,n)
    Length,    // char_length(trim(trailing ' ' from x))
    LeftTrim,  // trim(leading ' ' from x)
    RightTrim, // trim(trailing ' ' from x)
    Locate,    // position(a in b)
    CurDate,   // current_date
    CurTime,   // current_time
    Extract,   // extract(field from x), as written
    Field,     // extract(word from x)
};

struct ScalarWriter {
    int32_t id;
    Form form;
    int32_t word;
    int32_t arguments;
    const char* message;
};

constexpr ScalarWriter kWriters[] = {
    {tok::FN_CONVERT, Form::Convert, tok::CAST, 2, "{fn convert}"},
    {tok::FN_CHAR_LENGTH, Form::Call, tok::CHAR_LENGTH, 1, "{fn char_length}"},
    {tok::FN_CHARACTER_LENGTH, Form::Call, tok::CHAR_LENGTH, 1, "{fn char_length}"},
    {tok::FN_OCTET_LENGTH, Form::Call, tok::CHAR_LENGTH, 1, "{fn char_length}"},
    {tok::FN_CONCAT, Form::Concat, 0, 2, "{fn concat}"},
    {tok::FN_LEFT, Form::Left, tok::SUBSTR, 2, "{fn left}"},
    {tok::FN_LENGTH, Form::Length, tok::CHAR_LENGTH, 1, "{fn length}"},
    {tok::FN_LOCATE, Form::Locate, tok::POSITION, 2, "{fn locate}"},
    {tok::FN_LTRIM, Form::LeftTrim, tok::TRIM, 1, "{fn ltrim}"},
    {tok::FN_RTRIM, Form::RightTrim, tok::TRIM, 1, "{fn rtrim}"},
    {tok::FN_SUBSTRING, Form::Call, tok::SUBSTR, 3, "{fn substring}"},
    {tok::FN_UCASE, Form::Call, tok::UPPER, 1, "{fn ucase}"},
    {tok::FN_LCASE, Form::Call, tok::LOWER, 1, "{fn lcase}"},
    {tok::FN_POSITION, Form::Call, tok::POSITION, 1, "{fn position}"},
    {tok::FN_CURDATE, Form::CurDate, tok::CURRENT_DATE, 0, "curdate"},
    {tok::FN_CURRENT_DATE, Form::CurDate, tok::CURRENT_DATE, 0, "curdate"},
    {tok::FN_CURTIME, Form::CurTime, tok::CURRENT_TIME, 0, "curtime"},
    {tok::FN_CURRENT_TIME, Form::CurTime, tok::CURRENT_TIME, 0, "curtime"},
    {tok::FN_EXTRACT, Form::Extract, tok::EXTRACT, 1, "extract"},
    {tok::FN_DAYOFMONTH, Form::Field, tok::DAY, 1, "day"},
    {tok::FN_MONTH, Form::Field, tok::MONTH, 1, "month"},
    {tok::FN_YEAR, Form::Field, tok::YEAR, 1, "year"},
    {tok::FN_HOUR, Form::Field, tok::HOUR, 1, "hour"},
    {tok::FN_MINUTE, Form::Field, tok::MINUTE, 1, "minute"},
    {tok::FN_SECOND, Form::Field, tok::SECOND, 1, "second"},
    {tok::FN_CEILING, Form::Call, tok::CEIL, 1, "{fn ceiling}"},
    {tok::FN_FLOOR, Form::Call, tok::FLOOR, 1, "{fn floor}"},
    {tok::FN_ROUND, Form::Call, tok::ROUND, 2, "{fn round}"},
    {tok::FN_SIN, Form::Call, tok::SIN, 1, "{fn sin}"},
};

const ScalarWriter* find_writer(int32_t id) {
    for (const ScalarWriter& w : kWriters)
        if (w.id == id)
            return &w;
    return nullptr;
}

// Compares a row's text with a name of the same length, the name's ASCII capitals folded (the
// order the index was sorted in).
int compare_name(const char* row, const char* name, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        char n = name[i];
        if (n >= 'A' && n <= 'Z')
            n = static_cast<char>(n - 'A' + 'a');
        const auto a = static_cast<signed char>(row[i]), b = static_cast<signed char>(n);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// Kept out of the recursive path, so its buffer is not on the stack of every level.
__attribute__((noinline)) int32_t report_name(TranslatorContext* c, const char* key) {
    char text[32];
    TokenTextForMessage(&c->token, text);
    ReportKey(c, key, text);
    return -1;
}

// One argument at the token before it; on success the token that ended it is current.
int32_t argument(TranslatorContext* c) {
    Advance(c);
    return TranslateExpression(c, 0) < 0 ? -1 : 0;
}

int32_t emit_paren(TranslatorContext* c, int32_t id) {
    return EmitToken(c, id, id == tok::LPAREN ? "(" : ")", 1, 0);
}

// The word (none for 0) and the application's "(".
int32_t open_call(TranslatorContext* c, const ScalarWriter& w) {
    if (w.word != 0 && EmitWord(c, w.word, 0) != 0)
        return -1;
    if (RequireNext(c, tok::LPAREN, w.message, "(") != 0)
        return -1;
    return EmitCurrent(c, 0);
}

// The last argument and the closing ")", written `closing` times.
int32_t last_argument(TranslatorContext* c, const ScalarWriter& w, int closing = 1) {
    if (argument(c) != 0 || Require(c, tok::RPAREN, w.message, ")") != 0)
        return -1;
    for (int i = 0; i < closing; ++i)
        if (emit_paren(c, tok::RPAREN) != 0)
            return -1;
    return 0;
}

// An argument followed by its required ",", which is replaced by `separator` (none for 0).
int32_t argument_then(TranslatorContext* c, const ScalarWriter& w, int32_t separator,
                      const char* text) {
    if (argument(c) != 0 || Require(c, tok::COMMA, w.message, ",") != 0)
        return -1;
    return separator != 0 ? EmitToken(c, separator, text, static_cast<int32_t>(strlen(text)), 0)
                          : 0;
}

int32_t write_call(TranslatorContext* c, const ScalarWriter& w) {
    if (open_call(c, w) != 0)
        return -1;
    for (int32_t i = 1; i < w.arguments; ++i)
        if (argument_then(c, w, tok::COMMA, ",") != 0)
            return -1;
    return last_argument(c, w);
}

int32_t write_convert(TranslatorContext* c, const ScalarWriter& w) {
    if (open_call(c, w) != 0 || argument_then(c, w, 0, "") != 0)
        return -1;
    Advance(c);
    if (c->token.id == TOKEN_END)
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_SECOND_ARG", w.message);
    if (EmitToken(c, TOKEN_RAW_TEXT, "as", 2, 0) != 0)
        return -1;
    const SqlTokenRow* type = FindScalarFunction(c->token.start, c->token.length);
    if (type == nullptr || type->flags != (TOKEN_SCALAR_ESCAPE | TOKEN_NOT_STRICT)) {
        ReportKey(c, "TA_ERR_SQL_CONVERT_ERR");
        return -1;
    }
    int32_t word = tok::STRING_TYPE;
    switch (type->id) {
    case tok::FN_SQL_INTEGER:
        word = tok::INTEGER_TYPE;
        break;
    case tok::FN_SQL_DOUBLE:
        word = tok::REAL_TYPE;
        break;
    case tok::FN_SQL_TYPE_DATE:
        word = tok::DATE_TYPE;
        break;
    case tok::FN_SQL_TYPE_TIME:
        word = tok::TIME_TYPE;
        break;
    default: // sql_char, sql_varchar
        break;
    }
    if (EmitWord(c, word, 0) != 0 || RequireNext(c, tok::RPAREN, w.message, ")") != 0)
        return -1;
    return EmitCurrent(c, 0);
}

// trim(side ' ' from x) after whatever open_call wrote.
int32_t write_trim_of(TranslatorContext* c, int32_t side) {
    return EmitWord(c, side, 0) != 0 || EmitToken(c, TOKEN_STRING, "' '", 3, 0) != 0 ||
                   EmitWord(c, tok::FROM, 0) != 0
               ? -1
               : 0;
}

int32_t write_function(TranslatorContext* c, const ScalarWriter& w) {
    switch (w.form) {
    case Form::Call:
        return write_call(c, w);
    case Form::Convert:
        return write_convert(c, w);
    case Form::Concat:
        if (open_call(c, w) != 0 || argument_then(c, w, tok::CONCAT, "||") != 0)
            return -1;
        return last_argument(c, w);
    case Form::Locate:
        if (open_call(c, w) != 0 || argument_then(c, w, tok::IN, "in") != 0)
            return -1;
        return last_argument(c, w);
    case Form::Left:
        if (open_call(c, w) != 0 || argument_then(c, w, tok::COMMA, ",") != 0 ||
            EmitToken(c, TOKEN_NUMBER, "0", 1, 0) != 0 || EmitToken(c, tok::COMMA, ",", 1, 0) != 0)
            return -1;
        return last_argument(c, w);
    case Form::Length:
        if (open_call(c, w) != 0 || EmitWord(c, tok::TRIM, 0) != 0 ||
            emit_paren(c, tok::LPAREN) != 0 || write_trim_of(c, tok::TRAILING) != 0)
            return -1;
        return last_argument(c, w, 2);
    case Form::LeftTrim:
    case Form::RightTrim:
        if (open_call(c, w) != 0 ||
            write_trim_of(c, w.form == Form::LeftTrim ? tok::LEADING : tok::TRAILING) != 0)
            return -1;
        return last_argument(c, w);
    case Form::CurDate:
        return TranslateCurrentDate(c, tok::FN_CURDATE);
    case Form::CurTime:
        return TranslateCurrentTime(c, tok::FN_CURTIME);
    case Form::Extract:
        return TranslateExtract(c);
    case Form::Field:
        return TranslateFieldFunction(c, w.word);
    }
    ReportInternal(c, __LINE__);
    return -1;
}

} // namespace

const SqlTokenRow* FindScalarFunction(const char* name, int32_t length) noexcept {
    if (name == nullptr || length <= 0)
        return nullptr;
    int lo = 0, hi = kSqlScalarFunctionCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const SqlTokenRow& row = SqlTokenTable[SqlScalarFunctionIndex[mid]];
        int order = row.length < length ? -1 : row.length > length ? 1 : 0;
        if (order == 0)
            order = compare_name(row.text, name, length);
        if (order == 0)
            return &row;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

int32_t TranslateFieldFunction(TranslatorContext* c, int32_t field) noexcept {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    const SqlTokenRow* row = TokenRow(field);
    const char* name = row != nullptr ? row->text : "";
    if (EmitWord(c, tok::EXTRACT, 0) != 0 || RequireNext(c, tok::LPAREN, name, "(") != 0 ||
        EmitCurrent(c, 0) != 0 || EmitWord(c, field, 0) != 0 || EmitWord(c, tok::FROM, 0) != 0)
        return -1;
    if (argument(c) != 0 || Require(c, tok::RPAREN, name, ")") != 0)
        return -1;
    return EmitCurrent(c, 0);
}

int32_t TranslateScalarFunction(TranslatorContext* c) noexcept {
    NextToken(c);
    // "{fn}" names no function either.
    if (c->token.id == TOKEN_END || c->token.id == tok::RBRACE)
        return Fail(c, "TA_TXT_SQL_ODBC_ESC_2");
    const SqlTokenRow* row = FindScalarFunction(c->token.start, c->token.length);
    if (row == nullptr)
        return report_name(c, "TA_TXT_SQL_ODBC_ESC_3");
    if ((row->flags & TOKEN_NOT_IMPLEMENTED) != 0)
        return report_name(c, "TA_TXT_SQL_ODBC_ESC_4");
    const ScalarWriter* writer = find_writer(row->id);
    if (writer == nullptr) {
        // A conversion type name is no function.
        ReportInternal(c, __LINE__);
        return -1;
    }
    if (writer->form != Form::CurDate && writer->form != Form::CurTime &&
        writer->form != Form::Extract && writer->form != Form::Field) {
        NestingLevel level(c);
        if (!level.entered() || write_function(c, *writer) != 0)
            return -1;
    } else if (write_function(c, *writer) != 0) {
        return -1;
    }
    Advance(c);
    return c->token.id == tok::RBRACE ? 0 : Fail(c, "TA_TXT_SQL_SYNTAX_1");
}
