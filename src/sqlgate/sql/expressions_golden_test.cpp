// Expressions, ODBC escapes and scalar functions as the engine receives them: each row is a
// fragment with its clause, pass and stop set, and the exact text written into the quoted
// statement (quotes and backslashes escaped), the token the expression stopped at and the
// result flags, or the diagnostic.  The tables A (alias a) and B (alias b) are in scope, read
// from the engine simulator's model.
#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/from_clause.h"
#include "sqlgate/sql/scalar_functions.h"
#include "sqlgate/sql/sql_testing.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

using diag_test::exmaz;

struct Case {
    const char* sql;
    const char* result; // "written | stop token | flags", or "E<index> <text in UTF-8>"
    int32_t clause = CLAUSE_SELECT;
    int32_t mode = 2;
    int32_t stop = 0;
    uint32_t context_flags = CONTEXT_MARKERS_ALLOWED;
};

class ExpressionGolden : public sql_test::EngineTranslator {
  protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        had_tz = tz != nullptr;
        if (had_tz)
            saved_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        EngineTranslator::SetUp();
        add_table("A", {field("X"), field("Y"), field("Z")});
        add_table("B", {field("Y"), field("V")});
    }
    void TearDown() override {
        TranslatorContextDone(&context);
        EngineTranslator::TearDown();
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string run(const Case& k) {
        TranslatorContextDone(&context);
        bind_engine(k.sql, TRANSLATE_ODBC_MARKERS | TRANSLATE_NAMED_MARKERS);
        auto* node = static_cast<SelectNode*>(OdbcHeapCalloc(1, sizeof(SelectNode)));
        translation->nodes = node;
        level = SelectLevel{nullptr, node};
        context.levels = &level;
        context.depth = 1;
        EXPECT_EQ(TableRefAdd(&context, "A", 1), 0);
        EXPECT_EQ(TableRefSetAlias(&context, "a", 1), 0);
        EXPECT_EQ(TableRefAdd(&context, "B", 1), 0);
        EXPECT_EQ(TableRefSetAlias(&context, "b", 1), 0);
        // The analysis pass first (it records the subqueries' nodes), then the pass asked for.
        int32_t r = 0;
        for (int32_t mode : {0, k.mode}) {
            TranslatorContextDone(&context);
            TranslatorContextInit(&context, translation);
            context.flags = TRANSLATE_ODBC_MARKERS | TRANSLATE_NAMED_MARKERS;
            context.levels = &level;
            context.depth = 1;
            context.node_tail = &node->next;
            context.mode = mode;
            context.clause = k.clause;
            context.context_flags = k.context_flags;
            NextToken(&context);
            r = TranslateExpression(&context, k.stop);
            if (r < 0)
                break;
        }
        const std::vector<sql_test::Posted> p = posted();
        if (r < 0) {
            if (p.size() != 1)
                return "diagnostics: " + std::to_string(p.size());
            return "E" + std::to_string(p[0].state) + " " + p[0].message;
        }
        EXPECT_TRUE(p.empty()) << k.sql;
        EXPECT_EQ(context.context_flags, k.context_flags) << k.sql;
        EXPECT_EQ(context.clause, k.clause) << k.sql;
        EXPECT_EQ(context.nesting, 0) << k.sql;
        const std::string written =
            k.mode == 0 ? "#" + std::to_string(context.length)
                        : (context.output ? std::string(context.output, context.length) : "");
        return written + " | " + std::string(context.token.start, context.token.length) + " | " +
               std::to_string(r);
    }
    void check(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Case& k = cases[i];
            const std::string want = k.result[0] == 'E' ? exmaz(k.result) : k.result;
            EXPECT_EQ(run(k), want) << k.sql << " (mode " << k.mode << ")";
        }
    }
    SelectLevel level{};
    bool had_tz = false;
    std::string saved_tz;
};

constexpr int32_t W = CLAUSE_WHERE;

TEST_F(ExpressionGolden, Expressions) {
    const Case cases[] = {
        // Row identifiers of two tables in WHERE; of one table, or outside WHERE, unchanged.
        {"a.REFERENCE = b.REFERENCE", R"(\'1\'=\'2\' |  | 2)", W},
        {"a.REFERENCE = b.REFERENCE or a.X = 1", R"(\'1\'=\'2\' or a.X=1 |  | 2)", W},
        {"a.REFERENCE = a.REFERENCE and a.X = b.Y", "a.REFERENCE=a.REFERENCE and a.X=b.Y |  | 2",
         W},
        {"a.REFERENCE = b.Y", "a.REFERENCE=b.Y |  | 2", W},
        {"a.REFERENCE = b.REFERENCE", "a.REFERENCE=b.REFERENCE |  | 2"},
        {"a.X = 'q'", R"(a.X=\'q\' |  | 2)", W},
        {"a.X =", "E22 = brak prawego argumentu", W},
        {"(a.X + a.Y) * a.Z", "(a.X+a.Y)*a.Z |  | 2"},
        {"(a.X", "E22 Spodziewany )"},
        {"(", "E22 Spodziewany )"},
        {"nvl(a.X, b.V) from", "nvl(a.X,b.V) | from | 2"},
        {"(a.X as y)", "E22 as - niepoprawny kontekst użycia."},
        {"a.X as y", "a.X | as | 2"},
        {"not a.X like 'x%' or a.Y is null", R"(not a.X like \'x%\' or a.Y is null |  | 2)"},
        // "^=" is two tokens, "^" written with blanks around it.
        {"a.X != 1 ^= 2", "a.X<>1 ^=2 |  | 2"},
        {"a.X = 'it''s \\ ok'", R"(a.X=\'it\'\'s \\ ok\' |  | 2)"},
        {"Y", "E24 Tabela dla pola \"Y\" nieokreślona jednoznacznie"},
        {"a.NIEMA", "E26 Kolumna 'NIEMA' niezdefiniowana"},
        {"abs(a.X)", "E22 abs - funkcja niezaimplementowana."},
        {"a.X = ? and b.V = :_c", "a.X=:_a and b.V=:_b |  | 2"},
        {"a.X = ?", "E22 Marker parametru w klauzuli where niedozwolony", W, 2, 0, 0},
        {"a.X", "#3 |  | 2", CLAUSE_SELECT, 0},
        {"", " |  | 0"},
        // Subqueries: a bare SELECT ends a WHERE expression; a bracketed one gives flag 1.
        {"a.X in (select V from B) order", R"x(a.X in(select V from @"B") | order | 3)x", W, 2,
         EXPR_STOP_SELECT},
        {"a.X in (select V from B where V = a.X)",
         R"x(a.X in(select V from @"B" where V=a.X) |  | 3)x", W},
        {"select V from B", " | select | 0", W, 2, EXPR_STOP_SELECT},
        {"a.X = select V from B", R"x(a.X=select V from @"B" |  | 3)x"},
        // GROUP BY: a literal or name right after an operand ends the expression.
        {"a.X a.Y", "a.X | a.Y | 2", CLAUSE_GROUP_BY, 2, EXPR_STOP_ADJACENT},
        {"a.X || 'k' 'm'", R"(a.X||\'k\' | 'm' | 2)", CLAUSE_GROUP_BY, 2, EXPR_STOP_ADJACENT},
        {"a.X a.Y", "a.X a.Y |  | 2"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ExpressionGolden, SpecialForms) {
    const Case cases[] = {
        {"substring(a.X from 2)", "substring(a.X from 2) |  | 2"},
        {"substring(a.X from 2 for 3)", "substring(a.X from 2 for 3) |  | 2"},
        {"substring(a.X, 2)", "E22 substring - oczekiwany from"},
        {"substring a.X", "E22 substring - oczekiwany ("},
        {"substring(a.X from", "E22 substring - oczekiwany argument"},
        {"substring(a.X from 2", "E22 substring - oczekiwany )"},
        {"trim(both from a.X)", "trim(from a.X) |  | 2"},
        {"trim(leading 'x' from a.X)", R"(trim(leading \'x\' from a.X) |  | 2)"},
        {"trim(trailing from a.X)", "trim(trailing from a.X) |  | 2"},
        {"trim(a.X)", "trim(a.X) |  | 2"},
        {"trim(", "E22 trim - oczekiwany )"},
        {"trim(a.X", "E22 trim - oczekiwany )"},
        {"extract(year from a.X)", "extract(year from a.X) |  | 2"},
        {"extract(second from a.X)", "extract(second from a.X) |  | 2"},
        {"extract(week from a.X)", "E22 extract - oczekiwany year,month,day,hour,minute,second"},
        {"extract(day a.X)", "E22 extract - oczekiwany from"},
        {"extract(day from", "E22 extract - oczekiwany extract-source"},
        {"cast(a.X as integer_type)", "cast(a.X as integer_type) |  | 2"},
        {"cast(a.X as idtime_type)", "cast(a.X as idtime_type) |  | 2"},
        {"cast(a.X as int)", "E22 cast błędny drugi argument"},
        {"cast(a.X)", "E22 cast - oczekiwany as"},
        {"cast(a.X as", "E22 cast oczekiwany drugi argument"},
        {"cast(a.X as string_type", "E22 cast - oczekiwany )"},
        {"current_date", "current_date |  | 2"},
        {"current_date() + 1", "current_date+1 |  | 2"},
        {"current_time ( )", "current_time |  | 2"},
        {"current_time(1)", "E22 current_time - oczekiwany )"},
        {"current_date = a.X", "current_date=a.X |  | 2"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ExpressionGolden, Case) {
    const Case cases[] = {
        {"case when a.X = 1 then 'x' end", R"(case when a.X=1 then \'x\' end |  | 2)"},
        {"case when a.X = 1 then 'x' end", R"(case 0 when 1 then \'x\' end |  | 2)", CLAUSE_SELECT,
         1},
        {"case a.X when 1 then 'a' when 2 then 'b' else 'c' end",
         R"(case a.X when 1 then \'a\' when 2 then \'b\' else \'c\' end |  | 2)"},
        {"case a.X when 1 then 'a' when 2 then 'b' else 'c' end",
         R"(case 0 when 1 then \'a\' when 1 then \'b\' else \'c\' end |  | 2)", CLAUSE_SELECT, 1},
        {"case when a.X = 1, a.X = 2 then 1 end", "case when a.X=1,a.X=2 then 1 end |  | 2"},
        // Markers are allowed in the operand and the conditions, not in the results.
        {"case ? when ? then 1 end", "case :_a when :_b then 1 end |  | 2", CLAUSE_SELECT, 2, 0,
         0},
        {"case when 1 = 1 then ? end", "E22 Marker parametru w klauzuli select niedozwolony",
         CLAUSE_SELECT, 2, 0, 0},
        {"case when 1 = ? then 2 end", "case 0 when 1 then 2 end |  | 2", CLAUSE_SELECT, 1, 0, 0},
        {"case", "E22 case oczekiwane wyrażenie lub when"},
        {"case when then 1 end", "E22 case po when oczekiwane wyrażenie"},
        {"case when", "E22 case po when oczekiwane wyrażenie"},
        {"case when a.X = 1,", "E22 case - oczekiwane wyrażenie po ,"},
        {"case when a.X = 1 else 2 end", "E22 case - oczekiwany then"},
        {"case when a.X = 1 then end", "E22 case po then oczekiwane wyrażenie"},
        {"case when a.X then 1", "E22 case - oczekiwany end"},
        {"case when a.X = 1 then 1 else end", "E22 case po else oczekiwane wyrażenie"},
        {"case when a.X = 1 then 1 else 2", "E22 case - oczekiwany end"},
        {"case a.X then 1 end", "E22 case - oczekiwany when"},
        {"case when a.X = 1 then 1 end end", "case when a.X=1 then 1 end | end | 2"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ExpressionGolden, Escapes) {
    const Case cases[] = {
        {"{d '2020-1-2'}", R"(to_date(\'2020-01-02\') |  | 2)"},
        {"{d '2020-02-31'}", R"(to_date(\'2020-02-31\') |  | 2)"},
        {"{d '0-0-0'}", R"(to_date(\'0000-00-00\') |  | 2)"},
        {"{d '5-12-31'}", R"(to_date(\'0005-12-31\') |  | 2)"},
        {"{d '123456789-1-1'}", R"(to_date(\'123456789-01-01\') |  | 2)"},
        {"{d '2020-13-01'}", "E22 Błąd sekwencji {d. Miesiąc spoza zakresu 1-12"},
        {"{d '2020-12-32'}", "E22 Błąd sekwencji {d. Dzień spoza zakresu 1-31"},
        {"{d '0-1-1'}", "E22 Błąd sekwencji {d. Brak roku zero"},
        {"{d '2020/01/01'}", "E22 Błąd sekwencji {d. Spodziewana data w formacie 'dddd-dd-dd'"},
        {"{d '2020-01-01 '}", "E22 Błąd sekwencji {d. Spodziewana data w formacie 'dddd-dd-dd'"},
        {"{d '1234567890-1-1'}", "E22 Błąd sekwencji {d. Spodziewana data w formacie 'dddd-dd-dd'"},
        {"{d 2020}", "E22 Błąd sekwencji {d 'value'}. Wymagane 'value'"},
        {"{d '2020-01-01'", "E22 Błąd sekwencji {d 'value'}. Wymagany }"},
        {"{t '12:30:00'}", R"(to_time(\'12:30:00\') |  | 2)"},
        {"{t '99:99:99'}", R"(to_time(\'99:99:99\') |  | 2)"},
        {"{t '12:30'}", "E22 Błąd sekwencji {t 'value'}.'value' niezgodne z formatem dd:dd:dd"},
        {"{t '12:30:00.5'}",
         "E22 Błąd sekwencji {t 'value'}.'value' niezgodne z formatem dd:dd:dd"},
        {"{t 1230}", "E22 Błąd sekwencji {t 'value'}. Wymagane 'value'"},
        {"{t '1:2:3' x", "E22 Błąd sekwencji {t 'value'}. Wymagany }"},
        {"{ts '2024-01-02 03:04:05'}", "1704164645000000 |  | 2"},
        {"{ts '2024-01-02 03:04:05.25'} > a.X", "1704164645250000>a.X |  | 2"},
        {"{ts '2024-01-02'}",
         "E22 Błąd sekwencji {ts 'value'}.'value' nie zgodne z formatem dddd-dd-dd "
         "dd:dd:dd.dddddd"},
        {"{ts 5}", "E22 Błąd sekwencji {ts 'value'}. Wymagane 'value'"},
        {"{ts '2024-01-02 03:04:05'", "E22 Błąd sekwencji {ts 'value'}. Wymagane }"},
        {"a.X like 'a!%' {escape '!'}", R"(a.X like \'a!%\' escape \'!\' |  | 2)"},
        {"{escape 1}", "E22 Błąd sekwencji {escape 'e'}. Spodziewane 'e'"},
        {"{escape '!' x", "E22 Błąd sekwencji {escape 'e'}. Spodziewane }"},
        {"{x 1}", "E22 Po { spodziewane d,t,ts,fn,escape"},
        {"{oj A left join B}", "E22 Po { spodziewane d,t,ts,fn,escape"},
        {"{call p}", "E22 Po { spodziewane d,t,ts,fn,escape"},
        {"{", "E22 Spodziewany }"},
        {"a.X }", "a.X | } | 2"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ExpressionGolden, ScalarFunctions) {
    const Case cases[] = {
        {"{fn UCASE(a.X)}", "upper(a.X) |  | 2"},
        {"{fn lcase(a.X)}", "lower(a.X) |  | 2"},
        {"{fn left(a.X, 3)}", "substr(a.X,0,3) |  | 2"},
        {"{fn length(a.X)}", R"(char_length(trim(trailing \' \' from a.X)) |  | 2)"},
        {"{fn concat(a.X, 'z')}", R"((a.X||\'z\') |  | 2)"},
        {"{fn convert(a.X, SQL_INTEGER)}", "cast(a.X as integer_type) |  | 2"},
        {"{fn convert(a.X, sql_double)}", "cast(a.X as real_type) |  | 2"},
        {"{fn convert(a.X, sql_type_date)}", "cast(a.X as date_type) |  | 2"},
        {"{fn convert(a.X, sql_type_time)}", "cast(a.X as time_type) |  | 2"},
        {"{fn convert(a.X, sql_char)}", "cast(a.X as string_type) |  | 2"},
        {"{fn convert(a.X, Sql_VarChar)}", "cast(a.X as string_type) |  | 2"},
        {"{fn char_length(a.X)}", "char_length(a.X) |  | 2"},
        {"{fn character_length(a.X)}", "char_length(a.X) |  | 2"},
        {"{fn octet_length(a.X)}", "char_length(a.X) |  | 2"},
        {"{fn locate('k', a.X)}", R"(position(\'k\' in a.X) |  | 2)"},
        {"{fn ltrim(a.X)}", R"(trim(leading \' \' from a.X) |  | 2)"},
        {"{fn rtrim(a.X)}", R"(trim(trailing \' \' from a.X) |  | 2)"},
        {"{fn substring(a.X, 2, 3)}", "substr(a.X,2,3) |  | 2"},
        {"{fn position('k' in a.X)}", R"(position(\'k\' in a.X) |  | 2)"},
        {"{fn curdate()}", "current_date |  | 2"},
        {"{fn current_date}", "current_date |  | 2"},
        {"{fn curtime}", "current_time |  | 2"},
        {"{fn current_time()}", "current_time |  | 2"},
        {"{fn extract(month from a.X)}", "extract(month from a.X) |  | 2"},
        {"{fn dayofmonth(a.X)}", "extract(day from a.X) |  | 2"},
        {"{fn month(a.X)}", "extract(month from a.X) |  | 2"},
        {"{fn year(a.X)}", "extract(year from a.X) |  | 2"},
        {"{fn hour(a.X)}", "extract(hour from a.X) |  | 2"},
        {"{fn minute(a.X)}", "extract(minute from a.X) |  | 2"},
        {"{fn second(a.X)}", "extract(second from a.X) |  | 2"},
        {"{fn ceiling(a.X)}", "ceil(a.X) |  | 2"},
        {"{fn floor(a.X)}", "floor(a.X) |  | 2"},
        {"{fn round(a.X, 2)}", "round(a.X,2) |  | 2"},
        {"{fn sin(a.X)}", "sin(a.X) |  | 2"},
        {"{fn ucase({fn left(a.X, 1)})} || 'x'", R"(upper(substr(a.X,0,1))||\'x\' |  | 2)"},
        // Failures.
        {"{fn left(a.X)}", "E22 {fn left} - oczekiwany ,"},
        {"{fn left a.X}", "E22 {fn left} - oczekiwany ("},
        {"{fn concat(a.X, a.Y, a.Z)}", "E22 {fn concat} - oczekiwany )"},
        {"{fn convert(a.X, SQL_BIGINT)}", "E22 {fn convert} błędny drugi argument"},
        {"{fn convert(a.X, sql_integer, 1)}", "E22 {fn convert} - oczekiwany )"},
        {"{fn convert(a.X)}", "E22 {fn convert} - oczekiwany ,"},
        {"{fn convert(a.X,", "E22 {fn convert} oczekiwany drugi argument"},
        {"{fn round(a.X)}", "E22 {fn round} - oczekiwany ,"},
        {"{fn substring(a.X, 1)}", "E22 {fn substring} - oczekiwany ,"},
        {"{fn ucase(a.X, 1)}", "E22 {fn ucase} - oczekiwany )"},
        {"{fn locate(a.X)}", "E22 {fn locate} - oczekiwany ,"},
        {"{fn curdate(1)}", "E22 curdate - oczekiwany )"},
        {"{fn current_time(1)}", "E22 curtime - oczekiwany )"},
        {"{fn dayofmonth a.X}", "E22 day - oczekiwany ("},
        {"{fn second(a.X}", "E22 second - oczekiwany )"},
        {"{fn extract(week from a.X)}", "E22 extract - oczekiwany year,month,day,hour,minute,second"},
        {"{fn abs(a.X)}", "E22 {fn abs} niezaimplementowane"},
        {"{fn radians(a.X)}", "E22 {fn radians} nieznana funkcja"},
        {"{fn a_function_name_of_forty_characters_x(1)}",
         "E22 {fn a_function_name_of_forty_cha...} nieznana funkcja"},
        {"{fn", "E22 Błędna sekwencja {fn scalar-function}. Oczekiwana scalar-function"},
        {"{fn}", "E22 Błędna sekwencja {fn scalar-function}. Oczekiwana scalar-function"},
        {"{fn ucase(a.X)", "E22 Spodziewany }"},
        {"{fn ucase(a.X) x}", "E22 Spodziewany }"},
        {"{fn sql_char(a.X)}", "E36 "},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ExpressionGolden, RefusedFunctionsNameThemselves) {
    const char* refused[] = {"ascii", "bit_length", "char",  "difference", "insert",  "right",
                             "replace", "soundex",  "space", "abs",        "acos",    "asin",
                             "atan",  "atan2",      "cos",   "cot",        "degrees", "exp",
                             "log",   "log10",      "mod",   "pi",         "power",   "radius",
                             "rand",  "sign",       "sqrt",  "tan",        "truncate"};
    for (const char* name : refused) {
        const std::string sql = std::string("{fn ") + name + "(1)}";
        EXPECT_EQ(run({sql.c_str(), ""}), std::string("E22 {fn ") + name + "} niezaimplementowane");
    }
}

// Every row of the escape's vocabulary is found whatever the letter case of the name.
TEST(ScalarFunctionIndex, FindsEveryRowInAnyCase) {
    for (int32_t id = 173; id <= 236; ++id) {
        const SqlTokenRow* row = TokenRow(id);
        ASSERT_NE(row, nullptr);
        std::string upper = row->text;
        for (char& ch : upper)
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        EXPECT_EQ(FindScalarFunction(row->text, row->length), row) << row->text;
        EXPECT_EQ(FindScalarFunction(upper.data(), row->length), row) << row->text;
    }
    EXPECT_EQ(FindScalarFunction("radians", 7), nullptr);
    EXPECT_EQ(FindScalarFunction("ucas", 4), nullptr);
    EXPECT_EQ(FindScalarFunction("", 0), nullptr);
}

TEST(DateLiteral, CallAndLiteralForms) {
    TranslatorContext c{};
    char call[kDateTextSize], literal[kDateTextSize];
    ASSERT_EQ(DateLiteralToText(&c, "'2020-1-2'", 10, call, literal), 0);
    EXPECT_STREQ(call, "date(2020,1,2)");
    EXPECT_STREQ(literal, "'2020-01-02'");
    ASSERT_EQ(DateLiteralToText(&c, "'0-0-0'", 7, call, nullptr), 0);
    EXPECT_STREQ(call, "date(0,0,0)");
    ASSERT_EQ(DateLiteralToText(&c, "'00012-003-004'", 15, nullptr, literal), 0);
    EXPECT_STREQ(literal, "'0012-03-04'");
}

} // namespace
