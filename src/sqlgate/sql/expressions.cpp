// Expressions.  Most tokens are written as they come (EmitToken gives each its engine form and
// refuses what may not stand in an expression); the constructs below are rewritten.  Every
// construct that recurses (a bracket, CASE, a subquery, a function's bracket, an escape)
// enters one nesting level first.
#include "sqlgate/sql/expressions.h"

#include "basekit/format.h"
#include "sqlgate/sql/emit.h"
#include "sqlgate/sql/names.h"
#include "sqlgate/sql/parse_helpers.h"
#include "sqlgate/sql/scalar_functions.h"
#include "sqlgate/sql/token_ids.h"

#include <string.h>

using namespace sqlparse;

namespace {

// The tokens that end an expression without being part of it.
bool ends_expression(int32_t id) {
    switch (id) {
    case tok::RPAREN:
    case tok::COMMA:
    case tok::SEMICOLON:
    case tok::RBRACE:
    case tok::WHEN:
    case tok::THEN:
    case tok::ELSE:
    case tok::END:
    case tok::AS:
    case tok::ASC:
    case tok::DESC:
    case tok::EXCEPT:
    case tok::FOR:
    case tok::FROM:
    case tok::GROUP:
    case tok::GROUPBY:
    case tok::HAVING:
    case tok::INTERSECT:
    case tok::ORDER:
    case tok::ORDERBY:
    case tok::UNION:
    case tok::WHERE:
        return true;
    default:
        return false;
    }
}

bool is_operator(int32_t id) {
    return id == tok::STAR || id == tok::PLUS || id == tok::MINUS || id == tok::SLASH ||
           id == tok::CONCAT;
}

// A bracket at its "(": the expressions inside with whatever separates them, up to the ")".
// The result flags of the contents, or a negative value.
int32_t translate_bracket(TranslatorContext* c) {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    if (EmitCurrent(c, 0) != 0)
        return -1;
    int32_t result = 0;
    for (;;) {
        Advance(c);
        if (c->token.id == TOKEN_END)
            return Fail(c, "TA_TXT_SQL_SYNTAX_2");
        const int32_t r = TranslateExpression(c, 0);
        if (r < 0)
            return r;
        result |= r;
        if (c->token.id == TOKEN_END)
            return Fail(c, "TA_TXT_SQL_SYNTAX_2");
        if (EmitCurrent(c, 1) != 0)
            return -1;
        if (c->token.id == tok::RPAREN)
            return result;
    }
}

// A subquery at its SELECT, one level deeper; 0 or -1.
__attribute__((noinline)) int32_t translate_subquery(TranslatorContext* c) {
    NestingLevel level(c);
    return level.entered() ? TranslateSetQuery(c) : -1;
}

// An expression that is one argument of a construct: negative on failure, else its flags.
int32_t scan(TranslatorContext* c) { return TranslateExpression(c, 0); }

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A run of at least one digit at p; false when there is none or it has more than 9 digits.
bool read_run(const char*& p, const char* end, int32_t& value) {
    const char* first = p;
    value = 0;
    while (p < end && is_digit(*p)) {
        if (p - first == 9)
            return false;
        value = value * 10 + (*p - '0');
        ++p;
    }
    return p > first;
}

// Kept out of the recursive path, so its locals are not on the stack of every level.
__attribute__((noinline)) int32_t escape_date(TranslatorContext* c) {
    Advance(c);
    if (c->token.id != TOKEN_STRING)
        return Fail(c, "TA_TXT_SQL_ODBC_ESC_5");
    char literal[kDateTextSize];
    if (DateLiteralToText(c, c->token.start, c->token.length, nullptr, literal) != 0)
        return -1;
    if (EmitWord(c, tok::TO_DATE, 1) != 0 || EmitToken(c, tok::LPAREN, "(", 1, 1) != 0 ||
        EmitToken(c, TOKEN_STRING, literal, static_cast<int32_t>(strlen(literal)), 1) != 0 ||
        EmitToken(c, tok::RPAREN, ")", 1, 1) != 0)
        return -1;
    Advance(c);
    return c->token.id == tok::RBRACE ? 0 : Fail(c, "TA_TXT_SQL_ODBC_ESC_7");
}

__attribute__((noinline)) int32_t escape_time(TranslatorContext* c) {
    Advance(c);
    if (c->token.id != TOKEN_STRING)
        return Fail(c, "TA_TXT_SQL_ODBC_ESC_8");
    // Only the shape: digits and exactly two colons up to the closing quote.
    int colons = 0;
    const char* p = c->token.start + 1;
    const char* end = c->token.start + c->token.length;
    while (p < end && (is_digit(*p) || *p == ':'))
        colons += *p++ == ':';
    if (p >= end || *p != '\'' || colons != 2)
        return Fail(c, "TA_TXT_SQL_ODBC_ESC_9");
    if (EmitWord(c, tok::TO_TIME, 1) != 0 || EmitToken(c, tok::LPAREN, "(", 1, 1) != 0 ||
        EmitCurrent(c, 1) != 0 || EmitToken(c, tok::RPAREN, ")", 1, 1) != 0)
        return -1;
    Advance(c);
    return c->token.id == tok::RBRACE ? 0 : Fail(c, "TA_TXT_SQL_ODBC_ESC_10");
}

__attribute__((noinline)) int32_t escape_timestamp(TranslatorContext* c) {
    Advance(c);
    if (c->token.id != TOKEN_STRING)
        return Fail(c, "TA_TXT_SQL_ODBC_ESC_11");
    char ident[24];
    if (TimestampLiteralToIdent(c->token.start, c->token.length, ident, c->handle) != 0)
        return Fail(c, "TA_TXT_SQL_ODBC_ESC_12");
    if (EmitToken(c, TOKEN_NUMBER, ident, static_cast<int32_t>(strlen(ident)), 1) != 0)
        return -1;
    Advance(c);
    return c->token.id == tok::RBRACE ? 0 : Fail(c, "TA_TXT_SQL_ODBC_ESC_13");
}

__attribute__((noinline)) int32_t escape_like(TranslatorContext* c) {
    if (EmitCurrent(c, 0) != 0)
        return -1;
    Advance(c);
    if (c->token.id != TOKEN_STRING)
        return Fail(c, "TA_TXT_SQL_ODBC_ESC_14");
    if (EmitCurrent(c, 1) != 0)
        return -1;
    Advance(c);
    return c->token.id == tok::RBRACE ? 0 : Fail(c, "TA_TXT_SQL_ODBC_ESC_15");
}

// current_date or current_time at its word, with "()" allowed after it.
__attribute__((noinline)) int32_t current_moment(TranslatorContext* c, int32_t word, int32_t id) {
    if (EmitWord(c, word, 0) != 0)
        return -1;
    const SqlToken kept = c->token;
    NextToken(c);
    if (c->token.id == TOKEN_END)
        return PostedEnd(c) ? -1 : 0;
    if (c->token.id != tok::LPAREN) {
        c->token = kept;
        return 0;
    }
    Advance(c);
    if (c->token.id != tok::RPAREN) {
        const SqlTokenRow* row = TokenRow(id);
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", row != nullptr ? row->text : "", ")");
    }
    return 0;
}

bool is_type_word(int32_t id) {
    return (id >= tok::STRING_TYPE && id <= tok::SYS_MEMO_TYPE) || id == tok::IDADD_TYPE ||
           id == tok::IDPUT_TYPE || id == tok::IDTIME_TYPE;
}

bool is_field_word(int32_t id) {
    return id == tok::YEAR || id == tok::MONTH || id == tok::DAY || id == tok::HOUR ||
           id == tok::MINUTE || id == tok::SECOND;
}

} // namespace

int32_t TranslateExpression(TranslatorContext* c, int32_t stop) noexcept {
    int32_t result = 0;
    bool operand = false;
    for (;;) {
        const int32_t id = c->token.id;
        if (id == TOKEN_END || ends_expression(id))
            return result;
        int32_t r = 0;
        switch (id) {
        case TOKEN_STRING:
            if ((stop & EXPR_STOP_ADJACENT) != 0 && operand)
                return result;
            r = EmitCurrent(c, 1);
            operand = true;
            break;
        case TOKEN_COMMENT:
            r = EmitCurrent(c, 0);
            break;
        case TOKEN_IDENT:
            if ((stop & EXPR_STOP_ADJACENT) != 0 && operand)
                return result;
            if (c->clause == CLAUSE_WHERE && (c->context_flags & CONTEXT_COLLECT_LIST) == 0) {
                r = TranslateWhereName(c);
            } else {
                r = EmitCurrent(c, 1);
                operand = true;
            }
            break;
        case tok::LPAREN: {
            const int32_t inner = translate_bracket(c);
            if (inner < 0)
                return inner;
            result |= inner;
            operand = true;
            break;
        }
        case tok::LBRACE:
            r = TranslateEscape(c);
            operand = true;
            break;
        case tok::CASE:
            r = TranslateCase(c);
            operand = true;
            break;
        case tok::CAST:
            r = TranslateCast(c);
            operand = true;
            break;
        case tok::CURRENT_DATE:
            r = TranslateCurrentDate(c, tok::CURRENT_DATE);
            operand = true;
            break;
        case tok::CURRENT_TIME:
            r = TranslateCurrentTime(c, tok::CURRENT_TIME);
            operand = true;
            break;
        case tok::EXTRACT:
            r = TranslateExtract(c);
            operand = true;
            break;
        case tok::SUBSTRING:
            r = TranslateSubstring(c);
            operand = true;
            break;
        case tok::TRIM:
            r = TranslateTrim(c);
            operand = true;
            break;
        case tok::SELECT: {
            if ((stop & EXPR_STOP_SELECT) != 0)
                return result;
            if (translate_subquery(c) != 0)
                return -1;
            // The token after the subquery is current already.
            operand = false;
            result |= EXPR_HAS_SUBQUERY | EXPR_EMITTED;
            continue;
        }
        default:
            r = EmitCurrent(c, 1);
            operand = !is_operator(id);
            break;
        }
        if (r != 0)
            return -1;
        result |= EXPR_EMITTED;
        Advance(c);
    }
}

int32_t TranslateWhereName(TranslatorContext* c) noexcept {
    if (c->token.id != TOKEN_IDENT) {
        ReportInternal(c, __LINE__);
        return -1;
    }
    const SqlToken name = c->token;
    auto name_alone = [&]() {
        c->token = name;
        return EmitCurrent(c, 1);
    };
    NextToken(c);
    if (PostedEnd(c))
        return -1;
    if (c->token.id != tok::EQUAL)
        return name_alone();
    NextToken(c);
    if (c->token.id == TOKEN_END)
        return Fail(c, "TA_ERR_RIGTH_ARG_REQIRED");
    if (c->token.id != TOKEN_IDENT)
        return name_alone();
    const SqlToken second = c->token;
    if (CheckColumnReference(c, name.start, name.length) != 0)
        return -1;
    if (strcmp(c->last_column, "REFERENCE") != 0)
        return name_alone();
    char first_table[sizeof c->last_table];
    memcpy(first_table, c->last_table, sizeof first_table);
    if (CheckColumnReference(c, second.start, second.length) != 0)
        return -1;
    if (strcmp(c->last_column, "REFERENCE") != 0 || strcmp(c->last_table, first_table) == 0)
        return name_alone();
    // Row identifiers of two different tables are never equal.
    if (EmitToken(c, TOKEN_STRING, "'1'", 3, 1) != 0 || EmitToken(c, tok::EQUAL, "=", 1, 1) != 0 ||
        EmitToken(c, TOKEN_STRING, "'2'", 3, 1) != 0)
        return -1;
    c->token = second;
    return 0;
}

int32_t TranslateSubstring(TranslatorContext* c) noexcept {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    if (EmitWord(c, tok::SUBSTRING, 0) != 0 || RequireNext(c, tok::LPAREN, "substring", "(") != 0 ||
        EmitCurrent(c, 0) != 0)
        return -1;
    Advance(c);
    if (scan(c) < 0 || Require(c, tok::FROM, "substring", "from") != 0 || EmitCurrent(c, 0) != 0)
        return -1;
    Advance(c);
    if (c->token.id == TOKEN_END)
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_ARGUMENT", "substring");
    if (scan(c) < 0)
        return -1;
    if (c->token.id == tok::FOR) {
        if (EmitCurrent(c, 0) != 0)
            return -1;
        Advance(c);
        if (scan(c) < 0)
            return -1;
    }
    if (Require(c, tok::RPAREN, "substring", ")") != 0)
        return -1;
    return EmitCurrent(c, 0);
}

int32_t TranslateTrim(TranslatorContext* c) noexcept {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    if (EmitWord(c, tok::TRIM, 0) != 0 || RequireNext(c, tok::LPAREN, "trim", "(") != 0 ||
        EmitCurrent(c, 0) != 0)
        return -1;
    Advance(c);
    if (c->token.id == TOKEN_END)
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "trim", ")");
    const int32_t id = c->token.id;
    if (id == tok::LEADING || id == tok::TRAILING || id == tok::BOTH) {
        // "both" is what trim does anyway.
        if (id != tok::BOTH && EmitCurrent(c, 0) != 0)
            return -1;
        Advance(c);
        if (c->token.id == TOKEN_END)
            return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "trim", ")");
    }
    if (c->token.id != tok::FROM && scan(c) < 0)
        return -1;
    if (c->token.id == tok::FROM) {
        if (EmitCurrent(c, 0) != 0)
            return -1;
        Advance(c);
        if (scan(c) < 0)
            return -1;
    }
    if (Require(c, tok::RPAREN, "trim", ")") != 0)
        return -1;
    return EmitCurrent(c, 0);
}

int32_t TranslateExtract(TranslatorContext* c) noexcept {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    if (EmitWord(c, tok::EXTRACT, 0) != 0 || RequireNext(c, tok::LPAREN, "extract", "(") != 0 ||
        EmitCurrent(c, 1) != 0)
        return -1;
    Advance(c);
    if (!is_field_word(c->token.id))
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "extract", "year,month,day,hour,minute,second");
    if (EmitCurrent(c, 0) != 0 || RequireNext(c, tok::FROM, "extract", "from") != 0 ||
        EmitCurrent(c, 0) != 0)
        return -1;
    Advance(c);
    if (c->token.id == TOKEN_END)
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "extract", "extract-source");
    if (scan(c) < 0 || Require(c, tok::RPAREN, "extract", ")") != 0)
        return -1;
    return EmitCurrent(c, 1);
}

int32_t TranslateCurrentDate(TranslatorContext* c, int32_t id) noexcept {
    return current_moment(c, tok::CURRENT_DATE, id);
}

int32_t TranslateCurrentTime(TranslatorContext* c, int32_t id) noexcept {
    return current_moment(c, tok::CURRENT_TIME, id);
}

int32_t TranslateCast(TranslatorContext* c) noexcept {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    if (EmitWord(c, tok::CAST, 0) != 0 || RequireNext(c, tok::LPAREN, "cast", "(") != 0 ||
        EmitCurrent(c, 0) != 0)
        return -1;
    Advance(c);
    if (scan(c) < 0 || Require(c, tok::AS, "cast", "as") != 0 ||
        EmitToken(c, TOKEN_RAW_TEXT, "as", 2, 0) != 0)
        return -1;
    Advance(c);
    if (c->token.id == TOKEN_END)
        return Fail(c, "TA_ERR_IN_P1_EXPECTED_SECOND_ARG", "cast");
    if (!is_type_word(c->token.id)) {
        ReportMessage(c, "%s", "cast b\222\221dny drugi argument");
        return -1;
    }
    if (EmitCurrent(c, 0) != 0 || RequireNext(c, tok::RPAREN, "cast", ")") != 0)
        return -1;
    return EmitCurrent(c, 0);
}

int32_t TranslateCase(TranslatorContext* c) noexcept {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    const ContextFlags flags = c->context_flags;
    const int32_t clause = c->clause;
    auto done = [&](int32_t result) {
        c->context_flags = flags;
        c->clause = clause;
        return result;
    };
    if (EmitWord(c, tok::CASE, 0) != 0)
        return done(-1);
    Advance(c);
    if (c->token.id == TOKEN_END)
        return done(Fail(c, "TA_ERR_SQL_CASE_NO_EXPR"));
    // The describe pass keeps the result types only: operand and conditions become constants.
    if (c->mode == 1) {
        if (EmitToken(c, TOKEN_NUMBER, "0", 1, 0) != 0)
            return done(-1);
        c->context_flags |= CONTEXT_SUPPRESS_OUTPUT;
    }
    if (c->token.id != tok::WHEN) {
        c->clause = CLAUSE_CASE;
        c->context_flags |= CONTEXT_MARKERS_ALLOWED;
        if (scan(c) < 0 || Require(c, tok::WHEN, "case", "when") != 0)
            return done(-1);
    }
    c->context_flags = flags;
    for (;;) {
        const int32_t id = c->token.id;
        if (id == tok::WHEN) {
            c->clause = CLAUSE_CASE_WHEN;
            c->context_flags |= CONTEXT_MARKERS_ALLOWED;
            if (EmitCurrent(c, 0) != 0)
                return done(-1);
            if (c->mode == 1) {
                if (EmitToken(c, TOKEN_NUMBER, "1", 1, 0) != 0)
                    return done(-1);
                c->context_flags |= CONTEXT_SUPPRESS_OUTPUT;
            }
            Advance(c);
            if (c->token.id == TOKEN_END)
                return done(Fail(c, "TA_ERR_SQL_CASE_NO_EXPR_AFTER_WHEN"));
            int32_t r = scan(c);
            if (r < 0)
                return done(-1);
            if ((r & EXPR_EMITTED) == 0)
                return done(Fail(c, "TA_ERR_SQL_CASE_NO_EXPR_AFTER_WHEN"));
            while (c->token.id == tok::COMMA) {
                if (EmitCurrent(c, 0) != 0)
                    return done(-1);
                Advance(c);
                if (c->token.id == TOKEN_END)
                    return done(Fail(c, "TA_ERR_SQL_CASE_NO_EXPR_AFTER_COMMA"));
                if (scan(c) < 0)
                    return done(-1);
            }
            c->context_flags = flags;
            c->clause = clause;
            if (Require(c, tok::THEN, "case", "then") != 0 || EmitCurrent(c, 0) != 0)
                return done(-1);
            Advance(c);
            r = scan(c);
            if (r < 0)
                return done(-1);
            if ((r & EXPR_EMITTED) == 0)
                return done(Fail(c, "TA_ERR_SQL_CASE_NO_EXPR_AFTER_THEN"));
            const int32_t next = c->token.id;
            if (next != tok::WHEN && next != tok::ELSE && next != tok::END)
                return done(Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", "case", "end"));
        } else if (id == tok::ELSE) {
            if (EmitCurrent(c, 0) != 0)
                return done(-1);
            Advance(c);
            const int32_t r = scan(c);
            if (r < 0)
                return done(-1);
            if ((r & EXPR_EMITTED) == 0)
                return done(Fail(c, "TA_ERR_SQL_CASE_NO_EXPR_AFTER_ELSE"));
            if (Require(c, tok::END, "case", "end") != 0)
                return done(-1);
            return done(EmitCurrent(c, 0));
        } else if (id == tok::END) {
            return done(EmitCurrent(c, 0));
        } else {
            ReportInternal(c, __LINE__);
            return done(-1);
        }
    }
}

int32_t TranslateEscape(TranslatorContext* c) noexcept {
    NestingLevel level(c);
    if (!level.entered())
        return -1;
    Advance(c);
    if (c->token.id == TOKEN_END)
        return Fail(c, "TA_TXT_SQL_SYNTAX_1");
    if (c->token.id == TOKEN_IDENT) {
        switch (c->token.soft_id) {
        case tok::SOFT_D:
            return escape_date(c);
        case tok::SOFT_T:
            return escape_time(c);
        case tok::SOFT_TS:
            return escape_timestamp(c);
        case tok::SOFT_FN:
            return TranslateScalarFunction(c);
        default:
            break;
        }
    } else if (c->token.id == tok::ESCAPE) {
        return escape_like(c);
    }
    return Fail(c, "TA_TXT_SQL_ODBC_ESC_16");
}

int32_t DateLiteralToText(TranslatorContext* c, const char* text, int32_t length, char* call,
                          char* literal) noexcept {
    const char* p = text + 1;
    const char* end = text + length;
    int32_t year = 0, month = 0, day = 0;
    if (length < 2 || text[0] != '\'' || !read_run(p, end, year) || p >= end || *p++ != '-' ||
        !read_run(p, end, month) || p >= end || *p++ != '-' || !read_run(p, end, day) ||
        p + 1 != end || *p != '\'') {
        ReportKey(c, "TA_TXT_SQL_ODBC_ESC_17");
        return -1;
    }
    if (year == 0) {
        if (month != 0 || day != 0) {
            ReportKey(c, "TA_TXT_SQL_ODBC_ESC_20");
            return -1;
        }
    } else if (day < 1 || day > 31) {
        ReportKey(c, "TA_TXT_SQL_ODBC_ESC_18");
        return -1;
    } else if (month < 1 || month > 12) {
        ReportKey(c, "TA_TXT_SQL_ODBC_ESC_19");
        return -1;
    }
    if (call != nullptr)
        zsnprintf(call, kDateTextSize, "date(%d,%d,%d)", year, month, day);
    if (literal != nullptr) {
        // Eight digits, of which up to four leading zeros are dropped.
        char digits[16];
        zsnprintf(digits, sizeof digits, "%.8d", year);
        const char* y = digits;
        for (int dropped = 0; dropped < 4 && *y == '0' && strlen(y) > 4; ++dropped)
            ++y;
        zsnprintf(literal, kDateTextSize, "'%s-%.2d-%.2d'", y, month, day);
    }
    return 0;
}
