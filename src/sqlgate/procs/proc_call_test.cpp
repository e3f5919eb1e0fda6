// Procedure calls through the translator, with compiled procedures of the simulator's
// odbc.prc: the recognition, the arguments against the parameter types, the parameter numbers,
// the descriptions in the analysis pass and the code written in the execute pass.
#include "sqlgate/sql/proc_call.h"

#include "sqlgate/procs/proc_compiler.h"
#include "sqlgate/procs/procs_testing.h"
#include "sqlgate/sql/sql_tokens.h"
#include "sqlgate/sql/sql_translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using procs_test::maz;

constexpr const char* kFile = "PROC p\n"
                              "PARAMS\n"
                              "A INTEGER\n"
                              "B:='xy' STRING[3]\n"
                              "C:={d '2021-3-4'} DATE\n"
                              "END PARAMS\n"
                              "FORMULA\n"
                              "x:=:A+:C;\n"
                              "END FORMULA\n"
                              "END PROC\n"
                              "PROC t\n"
                              "PARAMS\n"
                              "T TIME\n"
                              "END PARAMS\n"
                              "FORMULA\n"
                              "END FORMULA\n"
                              "END PROC\n"
                              "PROC s\n"
                              "PARAMS\n"
                              "S STRING[3]\n"
                              "L STRING[20]\n"
                              "END PARAMS\n"
                              "FORMULA\n"
                              "END FORMULA\n"
                              "END PROC\n"
                              "PROC none\n"
                              "FORMULA\n"
                              "y:=1;\n"
                              "END FORMULA\n"
                              "END PROC\n";

struct Described {
    int number, type;
    std::string name, text;
    int output, marker;
    bool operator==(const Described&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Described& d) {
    return o << "{" << d.number << "," << d.type << "," << d.name << "," << d.text << ","
             << d.output << "," << d.marker << "}";
}

struct Collector : ParamDescCallback {
    std::vector<Described> seen;
    static int32_t take(ParamDescCallback* self, const void* description) {
        const auto* d = static_cast<const ParamDescription*>(description);
        static_cast<Collector*>(self)->seen.push_back(
            {d->number, d->engine_type, d->name, std::string(d->text, d->length), d->output,
             d->marker});
        return 0;
    }
    Collector() { describe = take; }
};

// The execute pass's places: parameter texts as "<n>", heads as "[h]".
int32_t script_texts(ScriptCallbackRecord* r, void*) {
    if (r->kind == SCRIPT_PARAM_TEXT)
        snprintf(r->text.text, kScriptTextSize, "<%d>", r->number);
    else if (r->kind == SCRIPT_STATEMENT_HEAD || r->kind == SCRIPT_RESULT_HEAD)
        snprintf(r->text.text, kScriptTextSize, "[h%d]", r->number);
    return 0;
}

class ProcCalls : public procs_test::EngineFixture {
  protected:
    void SetUp() override {
        procs_test::EngineFixture::SetUp();
        put_file("odbc.prc", kFile);
        enginesim::sim().model().a_proc["TESTER"] = {"P", "T", "S", "NONE"};
    }
    void TearDown() override {
        SqlTranslationFree(translation_);
        procs_test::EngineFixture::TearDown();
    }
    // One call translated in the analysis pass: the result, what was described, what was
    // posted (state and message).
    struct Outcome {
        int32_t result;
        std::vector<Described> described;
        std::vector<std::string> posted;
        std::string rest; // the text from the current token on
        int16_t markers;
    };
    Outcome analyse(const std::string& sql, uint32_t flags = 8) {
        SqlTranslationFree(translation_);
        translation_ = SqlTranslationCreate(sql.c_str(), engine, stmt, nullptr);
        TranslatorContext c;
        TranslatorContextInit(&c, translation_);
        c.flags = flags;
        Collector collector;
        c.param_desc = &collector;
        c.token.start = c.sql;
        c.token.length = 0;
        c.token.id = TOKEN_END;
        NextToken(&c);
        Outcome o;
        o.result = TranslateProcedureCall(&c);
        o.described = collector.seen;
        o.rest = c.token.start != nullptr ? c.token.start : "";
        o.markers = c.odbc_markers;
        TranslatorContextDone(&c);
        for (const procs_test::Posted& p : posted())
            o.posted.push_back(std::to_string(p.state) + " " + p.message);
        EXPECT_EQ(engine->slots[2].depth, 0) << sql;
        return o;
    }
    SqlTranslation* translation_ = nullptr;
};

TEST_F(ProcCalls, NoCalls) {
    for (const char* sql : {"select 1", "{x}", "{", "callx p"}) {
        const Outcome o = analyse(sql);
        EXPECT_EQ(o.result, 1) << sql;
        EXPECT_EQ(o.rest, sql) << sql;
        EXPECT_TRUE(o.posted.empty()) << sql;
    }
    const Outcome o = analyse("{call p}", 0);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.posted, std::vector<std::string>{maz("22 Wywołanie procedury niedozwolone")});
}

TEST_F(ProcCalls, DefaultsAndArguments) {
    const std::vector<Described> defaults = {{0, -5, "A", "", 0, 0},
                                             {1, 3, "B", "'xy'", 0, 0},
                                             {2, -8, "C", "date(2021,3,4)", 0, 0}};
    for (const char* sql : {"{call p}", "{call p()}", "call p", "call p;", "{ call p ( , , ) }"}) {
        const Outcome o = analyse(sql);
        ASSERT_EQ(o.result, 0) << sql << ": " << (o.posted.empty() ? "" : o.posted[0]);
        EXPECT_EQ(o.described, defaults) << sql;
        EXPECT_EQ(o.markers, 3) << sql;
    }
    EXPECT_EQ(analyse("call p;").rest, ";");

    const Outcome given = analyse("call p(1, 'abcdef', {d '2020-1-2'})");
    ASSERT_EQ(given.result, 0) << (given.posted.empty() ? "" : given.posted[0]);
    EXPECT_EQ(given.described, (std::vector<Described>{{0, -5, "A", "1", 0, 0},
                                                       {1, 3, "B", "'abc'", 0, 0},
                                                       {2, -8, "C", "date(2020,1,2)", 0, 0}}));
    const Outcome markers = analyse("call p(?, , ?)");
    ASSERT_EQ(markers.result, 0);
    EXPECT_EQ(markers.described, (std::vector<Described>{{0, -5, "A", "", 0, 1},
                                                         {1, 3, "B", "'xy'", 0, 0},
                                                         {2, -8, "C", "date(2021,3,4)", 0, 1}}));
    const Outcome negative = analyse("call p(-5)");
    ASSERT_EQ(negative.result, 0);
    EXPECT_EQ(negative.described[0].text, "-5");

    // Strings: backslashes doubled, STRING[n] cut to n characters with a doubled quote whole.
    const Outcome s = analyse("call s('it''s', 'a\\b')");
    ASSERT_EQ(s.result, 0) << (s.posted.empty() ? "" : s.posted[0]);
    EXPECT_EQ(s.described[0].text, "'it'''");
    EXPECT_EQ(s.described[1].text, "'a\\\\b'");

    const Outcome t = analyse("call t({t '25:00:00'})");
    ASSERT_EQ(t.result, 0) << (t.posted.empty() ? "" : t.posted[0]);
    EXPECT_EQ(t.described[0].text, "time(25,0,0)");
}

TEST_F(ProcCalls, Failures) {
    const struct {
        const char* sql;
        const char* message; // UTF-8, after "22 "
    } cases[] = {
        {"call p('x')", "Błędny typ parametru nr 1 procedury P"},
        {"call p(1, 2)", "Błędny typ parametru nr 2 procedury P"},
        {"call p(-'x')", "Oczekiwana liczba."},
        {"call p(1, 'a', {d '2020-1-1'}, 4)", "Niespodziewany parametr 4 procedury P"},
        {"call p(1, 'a', {d '2020-1-1'}, ?)", "Niespodziewany parametr 4 procedury P"},
        {"call p(a)", "Oczekiwany argument 1 o akronimie A wywołania procedury P"},
        {"call p({x '1'})",
         "Po { spodziewane d lub t w wywołaniu procedury w argumencie 1 wywołania procedury P"},
        {"call p(1, 'a', {d 5})",
         "Po { D spodziewany napis reprezentujący datę lub czas w argumencie 3 wywołania "
         "procedury P"},
        {"call p(1, 'a', {t '1:2:3'})", "Błędny typ parametru nr 3 procedury P"},
        {"call p(1, 'a', {d '2020-1-1' )",
         "Spodziewany } w argumencie 3 wywołania procedury P"},
        {"call p(123456789012345678901234567890123456789012345678901)", "Nieprawidłowa liczba."},
        {"{call p(1)", "Spodziewany }"},
        {"{call p(1) x", "Spodziewany }"},
        {"call p(1) x", "Spodziewany ;"},
        {"call p x", "Spodziewany ("},
        {"{call p", "Spodziewany }"},
        {"call t({t '12:60:00'})", "Błąd sekwencji {t. Minuta spoza zakresu 0-59"},
        {"call t({t '12:00:60'})", "Błąd sekwencji {t. Sekunda spoza zakresu 0-59"},
        {"call t({t '12:00'})", "Błąd sekwencji {t. Spodziewany czas w formacie 'dd:dd:dd'"},
        {"call nope", "Procedura 'NOPE' niezdefiniowana"},
        {"call", "Spodziewana nazwa procedury"},
        {"call abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxy",
         "Przekroczona maksymalna długość nazwy procedury"},
    };
    for (const auto& c : cases) {
        const Outcome o = analyse(c.sql);
        EXPECT_EQ(o.result, -1) << c.sql;
        ASSERT_FALSE(o.posted.empty()) << c.sql;
        EXPECT_EQ(o.posted.back(), "22 " + maz(c.message)) << c.sql;
    }
}

TEST_F(ProcCalls, RightsAndSignature) {
    enginesim::sim().model().a_proc["TESTER"] = {"T"};
    const Outcome denied = analyse("call p(1)");
    EXPECT_EQ(denied.result, 0);
    char note[80];
    SqlTranslationNote(translation_, note, sizeof note);
    EXPECT_STREQ(note, "P");
    put_file("abc.prc", "PROC u\nFORMULA\nEND FORMULA\nEND PROC\n", false);
    enginesim::sim().model().a_proc["TESTER"] = {"U@ABC"};
    const Outcome unsigned_file = analyse("call u@abc");
    EXPECT_EQ(unsigned_file.result, -1);
    ASSERT_FALSE(unsigned_file.posted.empty());
    EXPECT_EQ(unsigned_file.posted.back(),
              "22 " + maz("Plik z procedurą 'U@ABC' niepoprawnie podpisany"));
}

TEST_F(ProcCalls, ExecuteAndDescribePasses) {
    uint32_t flags = 8;
    int32_t count = 0;
    SqlTranslation* t =
        SqlTranslate("{call p(?, , {d '2020-1-2'})}", &count, &flags, engine, stmt, nullptr, nullptr);
    if (t == nullptr)
        for (const procs_test::Posted& p : posted())
            ADD_FAILURE() << p.state << " " << p.message;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(count, 3);
    char* exec = SqlBuildExecScript(t, script_texts, nullptr);
    ASSERT_NE(exec, nullptr);
    EXPECT_STREQ(exec, "return_b;x:=<0>+<2>;;errno");
    OdbcHeapFree(exec);
    SqlTranslationFree(t);
    EXPECT_EQ(engine->slots[2].depth, 0);
    EXPECT_TRUE(posted().empty());
}

char* one_column(EngineContext*, HandleValue, SqlTranslation*) {
    const char text[] = "('  1A         -5')";
    auto* t = static_cast<char*>(OdbcHeapAlloc(sizeof text));
    memcpy(t, text, sizeof text);
    return t;
}

// A procedure with an SQL section: the describe pass writes its query description after the
// statement head; the execute pass its code with the statement's places.
TEST_F(ProcCalls, QueryProcedure) {
    enginesim::Table table;
    table.name = "T";
    enginesim::Field field;
    field.name = "A";
    field.kind = 22;
    table.fields.push_back(field);
    enginesim::sim().model().tables.push_back(table);
    put_file("abc.prc", "PROC q\nSQL\nselect A from T\nEND SQL\nEND PROC\n");
    enginesim::sim().model().a_proc["TESTER"] = {"Q@ABC"};
    const ProcDescribeFunc saved = g_proc_describe;
    g_proc_describe = one_column;
    uint32_t flags = 8;
    int32_t count = 0;
    SqlTranslation* t = SqlTranslate("call q@abc", &count, &flags, engine, stmt, nullptr, nullptr);
    g_proc_describe = saved;
    ASSERT_NE(t, nullptr);
    char* describe = SqlBuildDescribeScript(t, script_texts, nullptr);
    ASSERT_NE(describe, nullptr);
    EXPECT_STREQ(describe, "[h0]('  1A         -5')");
    OdbcHeapFree(describe);
    char* exec = SqlBuildExecScript(t, script_texts, nullptr);
    ASSERT_NE(exec, nullptr);
    const std::string code = exec;
    OdbcHeapFree(exec);
    EXPECT_EQ(code.rfind("return_b;([h0]", 0), 0u) << code;
    EXPECT_EQ(code.back(), ')');
    SqlTranslationFree(t);
}

} // namespace
