// Token emission from tables of cases, and the timestamp literal.
#include "sqlgate/sql/emit.h"
#include "sqlgate/sql/emit_internal.h"
#include "sqlgate/sql/sql_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using diag_test::exmaz;

struct Tok {
    int32_t id;
    const char* text; // "" for the row's own text
    int32_t strict = 0;
};

class Emit : public sql_test::EngineTranslator {
  protected:
    void SetUp() override {
        EngineTranslator::SetUp();
        add_table("KONTRAH", {field("KOD"), field("NAZWA")});
        bind_engine("select 1");
        auto* node = static_cast<SelectNode*>(OdbcHeapCalloc(1, sizeof(SelectNode)));
        node->tables = static_cast<TableRef*>(OdbcHeapCalloc(10, sizeof(TableRef)));
        node->tables[0].table = static_cast<char*>(OdbcHeapAlloc(8));
        strcpy(node->tables[0].table, "KONTRAH");
        node->tables[0].alias = static_cast<char*>(OdbcHeapAlloc(2));
        strcpy(node->tables[0].alias, "k");
        node->table_count = 1;
        node->table_capacity = 10;
        translation->nodes = node;
        level = SelectLevel{nullptr, node};
    }
    // A fresh pass context of a mode over the translation; the clause WHERE, markers allowed.
    void pass(int32_t mode, uint32_t flags = TRANSLATE_ODBC_MARKERS | TRANSLATE_NAMED_MARKERS,
              uint32_t context_flags = CONTEXT_MARKERS_ALLOWED) {
        TranslatorContextDone(&context);
        TranslatorContextInit(&context, translation);
        context.mode = mode;
        context.flags = flags;
        context.context_flags = context_flags;
        context.clause = CLAUSE_WHERE;
        context.levels = &level;
        context.depth = 1;
    }
    // Emits the tokens; the written text, or "FAIL" at the first failure.
    std::string emit(const std::vector<Tok>& tokens) {
        for (const Tok& t : tokens)
            if (EmitToken(&context, t.id, t.text, static_cast<int32_t>(strlen(t.text)), t.strict) !=
                0)
                return "FAIL";
        return context.output != nullptr ? std::string(context.output, context.length) : "";
    }
    std::string slots() {
        std::string out;
        for (int i = 0; i < context.slot_count; ++i)
            out += std::to_string(context.slots[i]) + " ";
        return out;
    }
    sql_test::Posted one() {
        const std::vector<sql_test::Posted> p = posted();
        EXPECT_EQ(p.size(), 1u);
        return p.empty() ? sql_test::Posted{0, ""} : p[0];
    }
    void TearDown() override {
        TranslatorContextDone(&context);
        EngineTranslator::TearDown();
    }
    SelectLevel level{};
};

TEST_F(Emit, TextsOfTokens) {
    struct Case {
        std::vector<Tok> tokens;
        const char* written;
    } cases[] = {
        // Tight operators, one blank between names, "/" and "*" apart.
        {{{5, "NAZWA"}, {22, "="}, {2, "5"}}, "NAZWA=5"},
        {{{5, "NAZWA"}, {5, "KOD"}}, "NAZWA KOD"},
        {{{2, "1"}, {17, "/"}, {13, "*"}, {2, "2"}}, "1/ *2"},
        {{{13, "*"}, {17, "/"}}, "* /"},
        {{{5, "KOD"}, {29, "||"}, {1, "'x'"}, {9, "!"}, {2, "3"}}, "KOD||\\'x\\' ! 3"},
        // Keywords in the table's form.
        {{{10, "! ="}, {139, "SeLeCt"}, {91, ""}, {43, "AS"}, {5, "KOD"}}, "<>select group by KOD"},
        // A literal with a doubled quote and a backslash.
        {{{1, "'a''b\\c'"}}, "\\'a\\'\\'b\\\\c\\'"},
        // A quoted identifier and qualifier; a qualified star.
        {{{5, "\"k\".\"NAZWA\""}}, "\"k\".\"NAZWA\""},
        {{{5, "k . KOD"}, {15, ","}, {6, "k.*"}}, "k.KOD,k.*"},
        // A table name as a quoted name: nothing in it ends the statement text.
        {{{4, "@\"kontrah\""}}, "@\"kontrah\""},
        {{{4, "a'b"}}, "@\"a\\'b\""},
        // Raw text and a comment are converted; a raw single-quoted text becomes a name.
        {{{8, "'Nazwa'"}}, "\"Nazwa\""},
        {{{3, "/*+ x */"}, {5, "KOD"}}, "/*+ x */KOD"},
    };
    for (const Case& c : cases) {
        pass(2);
        EXPECT_EQ(emit(c.tokens), c.written) << c.written;
        EXPECT_TRUE(posted().empty()) << c.written;
    }
    // Mode 1 writes a table name after a blank; mode 0 only counts.
    pass(1);
    EXPECT_EQ(emit({{4, "KONTRAH"}}), " \"KONTRAH\"");
    pass(0);
    EXPECT_EQ(emit({{5, "NAZWA"}, {22, "="}, {1, "'x'"}, {4, "T"}}), "");
    EXPECT_EQ(context.length, 5 + 1 + 5 + 1 + 4); // what would be written, escapes included
    EXPECT_EQ(context.output, nullptr);
}

TEST_F(Emit, ParameterMarkersAndSlots) {
    pass(2);
    EXPECT_EQ(emit({{25, "?"}, {22, "="}, {25, "?"}, {22, "="}, {25, "?"}}), ":_a=:_b=:_c");
    EXPECT_EQ(slots(), "0 1 2 ");
    EXPECT_EQ(context.odbc_markers, 3);

    pass(2);
    EXPECT_EQ(emit({{7, ":_c"}, {15, ","}, {7, ":_a"}, {15, ","}, {7, ":_c"}}), ":_a,:_b,:_a");
    EXPECT_EQ(slots(), "2 0 ");
    EXPECT_EQ(context.named_marker_bound, 3);
    // The first "?" and ":_a" are the same parameter.
    pass(2);
    EXPECT_EQ(emit({{25, "?"}, {15, ","}, {7, ":_a"}}), ":_a,:_a");

    // Suppressed: nothing written, the markers still numbered.
    pass(2, TRANSLATE_ODBC_MARKERS, CONTEXT_MARKERS_ALLOWED | CONTEXT_SUPPRESS_OUTPUT);
    EXPECT_EQ(emit({{25, "?"}, {25, "?"}}), "");
    EXPECT_EQ(slots(), "0 1 ");

    // 26 distinct parameters fit; the 27th is index 39 without the prefix.
    pass(0);
    for (int i = 0; i < 26; ++i)
        ASSERT_EQ(EmitToken(&context, 25, "?", 1, 0), 0);
    EXPECT_EQ(EmitToken(&context, 25, "?", 1, 0), -1);
    sql_test::Posted p = one();
    EXPECT_EQ(p.state, 39);
    EXPECT_EQ(p.message, exmaz("Zapytanie sql może mieć maksymalnie 26 parametrów."));
    // A marker in mode 1 is an internal error.
    pass(1);
    EXPECT_EQ(emit({{25, "?"}}), "FAIL");
    EXPECT_EQ(one().state, 36);
}

TEST_F(Emit, RefusedTokens) {
    struct Case {
        uint32_t flags;
        uint32_t context_flags;
        int32_t clause;
        Tok token;
        int state;
        const char* message; // UTF-8
    } cases[] = {
        {8,
         4,
         CLAUSE_NONE,
         {25, "?"},
         22,
         "[p] Nieprawidłowy kontekst użycia znacznika parametru (znak ?)"},
        {0x10,
         4,
         CLAUSE_WHERE,
         {25, "?"},
         22,
         "[p] Nieprawidłowy kontekst użycia znacznika parametru (znak ?)"},
        {8, 4, CLAUSE_WHERE, {7, ":_a"}, 22, "Nieprawidłowy kontekst użycia :_a"},
        {8, 0, CLAUSE_HAVING, {25, "?"}, 22, "[p] Marker parametru w klauzuli having niedozwolony"},
        {0x10,
         0,
         CLAUSE_ORDER_BY,
         {7, ":_b"},
         22,
         "[p] Marker parametru w klauzuli order by niedozwolony"},
        {0, 0, CLAUSE_ORDER_BY, {139, "select"}, 22, "[p] select w order by niedozwolony"},
        {0, 0, CLAUSE_SELECT, {6, "k.*", 1}, 22, "[p] * - niepoprawny kontekst użycia."},
        {0, 0, CLAUSE_SELECT, {32, "", 1}, 22, "[p] case - niepoprawny kontekst użycia."},
        {0, 0, CLAUSE_WHERE, {37, "ABS"}, 22, "[p] abs - funkcja niezaimplementowana."},
        {0, 0, CLAUSE_WHERE, {5, "k.BRAK"}, 26, "[p] Kolumna 'BRAK' niezdefiniowana"},
    };
    SqlTranslation* prefixed = SqlTranslationCreate("x", engine, stmt, "[p] ");
    ASSERT_NE(prefixed, nullptr);
    prefixed->nodes = translation->nodes;
    translation->nodes = nullptr;
    SqlTranslationFree(translation);
    translation = prefixed;
    for (const Case& c : cases) {
        pass(2, c.flags, c.context_flags);
        context.clause = c.clause;
        EXPECT_EQ(emit({c.token}), "FAIL") << c.message;
        const sql_test::Posted p = one();
        EXPECT_EQ(p.state, c.state) << c.message;
        EXPECT_EQ(p.message, exmaz(c.message));
    }
}

time_t g_now = 0;
time_t fixed_now() { return g_now; }

class TimestampLiteral : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        saved_tz = tz != nullptr ? tz : "";
        had_tz = tz != nullptr;
        EmitSetClock(fixed_now);
    }
    void TearDown() override {
        EmitSetClock(nullptr);
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    static std::string convert(const char* literal) {
        char out[24] = "unset";
        if (TimestampLiteralToIdent(literal, static_cast<int32_t>(strlen(literal)), out,
                                    DIAG_HANDLE_LOG) != 0)
            return "FAIL";
        return out;
    }
    std::string saved_tz;
    bool had_tz = false;
};

TEST_F(TimestampLiteral, LocalTimeAndTheCurrentOffset) {
    const time_t winter = 1705320000, summer = 1721044800; // mid-January, mid-July 2024, noon UTC
    zone("UTC");
    g_now = summer;
    EXPECT_EQ(convert("'2024-03-31 01:30:00'"), "1711848600000000");
    // Warsaw, both sides of the change to summer time, with the current time in either season:
    // the literal as local time, plus the current offset from UTC.
    zone("Europe/Warsaw");
    g_now = winter;
    EXPECT_EQ(convert("'2024-03-31 01:30:00'"), "1711848600000000");
    EXPECT_EQ(convert("'2024-03-31 03:30:00'"), "1711852200000000");
    g_now = summer;
    EXPECT_EQ(convert("'2024-03-31 01:30:00'"), "1711852200000000");
    EXPECT_EQ(convert("'2024-03-31 03:30:00'"), "1711855800000000");
}

TEST_F(TimestampLiteral, FormsAndBounds) {
    zone("UTC");
    g_now = 1705320000;
    struct Case {
        const char* literal;
        const char* ident;
    } cases[] = {
        {"'1970-01-01 00:00:00'", "0000000"},
        {"'2024-01-02T\t03:04:05'", "1704164645000000"},
        {"'2024-01-02 03::05'", "1704164405000000"},
        {"'2024-01-02 03:04:05.5'", "1704164645500000"},
        {"'2024-01-02 03:04:05.05'", "1704164645050000"},
        {"'2024-01-02 03:04:05.123456'", "1704164645123456"},
        {"'2024-01-02 03:04:05.000005'", "1704164645000005"},
        {"'2024-01-02 03:04:05.1000000'", "1704164645100000"},
        {"'2024-01-02 03:04:05.1000001'", "FAIL"},
        {"'1969-12-31 23:59:59'", "FAIL"},
        {"'2039-01-01 00:00:00'", "FAIL"},
        {"'2024-01-02 24:00:00'", "FAIL"},
        {"'2024-13-02 00:00:00'", "FAIL"},
        {"'2024-00-02 00:00:00'", "FAIL"},
        {"'2024-01-32 00:00:00'", "FAIL"},
        {"'2024-01-00 00:00:00'", "FAIL"},
        {"'2024-01-02 00:60:00'", "FAIL"},
        {"'2024-01-02 00:00:60'", "FAIL"},
        {"'2024-01-02 00:00:'", "FAIL"},
        {"'2024-01-02 00:00:00.'", "FAIL"},
        {"'2024-01-02 00:00:00", "FAIL"},
        {"'2024-01-02", "FAIL"},
        {"2024-01-02 00:00:00'", "FAIL"},
        {"'", "FAIL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.literal), c.ident) << c.literal;
    // Without a buffer only the check.
    EXPECT_EQ(TimestampLiteralToIdent("'2024-01-02 03:04:05'", 21, nullptr, DIAG_HANDLE_LOG), 0);
}

} // namespace
