// Statements in the engine, against the engine simulator: the requests are typed here from the
// scripts the engine object answers to and compared with the simulator's log byte for byte.
#include "sqlgate/query/query_testing.h"
#include "sqlgate/sql/sql_translate.h"

#include "sqlgate/query/results_stubs_testing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {


TEST_F(QueryInEngine, FirstRunUploadsCallsAndDescribesLaterRunsSendOnlyTheCall) {
    answer_rows({{"NAZWA", 20}, {"MIASTO", 20}});
    uint16_t visible = 9;
    ASSERT_EQ(QueryPrepare(query, "select NAZWA, MIASTO from KONTRAH", 33, &visible), 0)
        << states();
    EXPECT_EQ(visible, 0);
    sent();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    const std::string name = query->name;
    ASSERT_EQ(name.size(), 8u);
    const std::string upload =
        "_a:=" + name +
        ";_a[5]:='{?var_pres(\\'[1]\\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);"
        "lock_tim({?(var_pres(\\'ODBCInfo\\',@)>116)&(var_pres(\\'lock_tim\\',ODBCInfo)=1)||"
        "ODBCInfo.lock_tim||20?});_a[3](sql(\\'select NAZWA,MIASTO from @\"KONTRAH\"\\'))';"
        "($_a[5])(_a);1022+_a[4]";
    EXPECT_EQ(sent(), std::vector<std::string>{upload});
    int32_t open = 0;
    EXPECT_EQ(query->column_count, 3);
    EXPECT_EQ(std::string(query->columns[1].name), "NAZWA");
    EXPECT_EQ(query->columns[2].engine_type, 20);
    EXPECT_EQ(query->columns[0].engine_type, -5);
    (void)open;
    EXPECT_NE(query->flags & QUERY_OPEN, 0);
    // An open result refuses another run; closed, the statement runs without an upload.
    EXPECT_EQ(QueryExecute(query, &params.source, 0), -1);
    EXPECT_EQ(states(), "19 ");
    sent();
    QueryCloseResult(query);
    const std::string close = "{?(var_pres('" + name + "',@)>116)&(var_pres('[1]'," + name +
                              ")>116)||obj_del(" + name + "[1])?};0";
    EXPECT_EQ(sent(), std::vector<std::string>{close});
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    EXPECT_EQ(sent(), std::vector<std::string>{"_a:=" + name + ";($_a[5])(_a);1022+_a[4]"});
}

TEST_F(QueryInEngine, ParametersAndDataAtExecution) {
    answer_rows({{"NAZWA", 20}});
    uint16_t visible = 0;
    const char* sql = "select NAZWA from KONTRAH where NIP = ? and MIASTO = ?";
    ASSERT_EQ(QueryPrepare(query, sql, static_cast<int32_t>(strlen(sql)), &visible), 0) << states();
    EXPECT_EQ(visible, 2);
    const std::string name = query->name;
    params.values = {"123", "?"};
    sent();
    // The second value is given at execution: what is built so far is sent, the run stops.
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 1) << states();
    EXPECT_EQ(query->resume_index, 1);
    std::vector<std::string> first = sent();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].substr(first[0].find("_a[3](")),
              "_a[3](sql(\\'select NAZWA from @\"KONTRAH\" where NIP=:_a and MIASTO=:_b\\',"
              "_a[2](10),_a[2](11)))';_a[10]:='123';1");
    params.values = {"123", "Gdynia"};
    ASSERT_EQ(QueryExecute(query, &params.source, 1), 0) << states();
    EXPECT_EQ(sent(), std::vector<std::string>{"_a:=" + name +
                                               ";_a[11]:='Gdynia';($_a[5])(_a);1022+_a[4]"});
    EXPECT_EQ(query->resume_index, 0);
}

TEST_F(QueryInEngine, LongScriptIsUploadedInChunksCutAt3102) {
    answer_rows({{"NAZWA", 20}});
    std::string sql = "select NAZWA from KONTRAH where NAZWA = '" + std::string(5000, 'x') + "'";
    ASSERT_EQ(QueryPrepare(query, sql.c_str(), static_cast<int32_t>(sql.size()), nullptr), 0)
        << states();
    sent();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    const std::vector<std::string> requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].size(), 3102u + 3);
    EXPECT_EQ(requests[0].substr(3102), "';1");
    EXPECT_EQ(requests[1].rfind("_a:=" + std::string(query->name) + ";_a[5]+='", 0), 0u);
}

TEST_F(QueryInEngine, DescriptionsWithAndWithoutFillers) {
    std::vector<Column> columns;
    for (int i = 0; i < 38; ++i)
        columns.push_back({"C" + std::to_string(i), 10});
    answer_rows(columns);
    ASSERT_EQ(QueryPrepare(query, "select NAZWA from KONTRAH", 25, nullptr), 0) << states();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    // 38 columns and the two fillers of two started groups of 33: 38 result columns.
    EXPECT_EQ(query->column_count, 39);
    EXPECT_NE(query->flags & QUERY_FILLERS, 0);
}

// One description entry: the name in 8 characters, the type in 3.
std::string entry(const std::string& name, int type) {
    char text[16];
    snprintf(text, sizeof text, "%-8s%3d", name.c_str(), type);
    return text;
}

TEST_F(QueryInEngine, ReadDescriptionCounts) {
    struct Case {
        std::string text;
        int32_t columns; // -1: fails with 36
    } cases[] = {
        {"000", 0},
        {"  1" + entry("NAZWA", 20), 2},
        {"  2" + entry("A", 5) + entry("F0000001", -10), 2},
        {"  2" + entry("A", 5) + entry("B", -10), 3},
        {"   ", -1},
        {" x1" + entry("A", 5), -1},
        {"  1A       x5", -1},
        {"  1A       --5", -1},
        {"265", -1},
    };
    for (const Case& k : cases) {
        QueryReset(query);
        memcpy(query->script, k.text.c_str(), k.text.size() + 1);
        const int32_t r = QueryReadDescription(query, query->script);
        if (k.columns < 0) {
            EXPECT_EQ(r, -1) << k.text;
            EXPECT_EQ(states(), "36 ") << k.text;
        } else {
            EXPECT_EQ(r, 0) << k.text;
            EXPECT_EQ(query->column_count, k.columns) << k.text;
        }
        query->flags = 0;
    }
    // 40 entries ending with both fillers: 39; without them 41.
    std::string with = " 40", without = " 40";
    for (int i = 0; i < 38; ++i) {
        with += entry("C" + std::to_string(i), 10);
        without += entry("C" + std::to_string(i), 10);
    }
    with += entry("F0000001", 5) + entry("F0000002", 5);
    without += entry("X1", 5) + entry("X2", 5);
    for (const auto& [text, want] : {std::pair{with, 39}, std::pair{without, 41}}) {
        QueryReset(query);
        query->flags = 0;
        memcpy(query->script, text.c_str(), text.size() + 1);
        ASSERT_EQ(QueryReadDescription(query, query->script), 0);
        EXPECT_EQ(query->column_count, want);
    }
    // A later description must agree with the stored one.
    query->flags |= QUERY_DESCRIBED;
    memcpy(query->script, ("  1" + entry("A", 5)).c_str(), 15);
    EXPECT_EQ(QueryReadDescription(query, query->script), -1);
    EXPECT_EQ(states(), "36 ");
    EXPECT_EQ(query->column_count, 41);
}

TEST_F(QueryInEngine, EngineReports) {
    EXPECT_EQ(ReadEngineReport(engine, stmt, ("  1" + entry("A", 5)).c_str()), 0);
    EXPECT_EQ(ReadEngineReport(engine, stmt, "E12;42S22 KOLUMN"), -1);
    std::vector<sql_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].state, 26);
    EXPECT_EQ(p[0].message, "KOLUMN");
    EXPECT_EQ(ReadEngineReport(engine, stmt, "E0;10;HY008 czas7;42000 x"), -1);
    p = posted();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].state, 54);
    EXPECT_EQ(p[0].message, "");
    EXPECT_EQ(p[1].state, 58);
    EXPECT_EQ(p[1].message, "czas");
    EXPECT_EQ(p[2].state, 22);
    EXPECT_EQ(p[2].message, "x");
    // A length beyond the text is cut there and is malformed.
    EXPECT_EQ(ReadEngineReport(engine, stmt, "E400;42S22 abc"), -1);
    p = posted();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].state, 26);
    EXPECT_EQ(p[0].message, "abc");
    EXPECT_EQ(p[1].state, 36);
    EXPECT_EQ(ReadEngineReport(engine, stmt, "E5x"), -1);
    EXPECT_EQ(states(), "36 ");
}

TEST_F(QueryInEngine, TwoObjectsHaveTwoNames) {
    char a[9] = {}, b[9] = {};
    ASSERT_EQ(EngineObjectCreate(engine, a, 0), 0);
    ASSERT_EQ(EngineObjectCreate(engine, b, 3), 0);
    EXPECT_EQ(strlen(a), 8u);
    EXPECT_EQ(a[0], 'o');
    EXPECT_STRNE(a, b);
}

TEST_F(QueryInEngine, DescribeTranslation) {
    enginesim::sim().model().fillers = false;
    answer_rows({{"NAZWA", 20}, {"NIP", 12}});
    int32_t count = 0;
    uint32_t flags = 0x28;
    SqlTranslation* t = SqlTranslate("select NAZWA, NIP from KONTRAH", &count, &flags, engine,
                                     stmt, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    char* d = QueryDescribeTranslation(engine, stmt, t);
    ASSERT_NE(d, nullptr) << states();
    EXPECT_EQ(std::string(d), "('  2" + entry("NAZWA", 20) + entry("NIP", 12) + "')");
    OdbcHeapFree(d);
    SqlTranslationFree(t);
    // Two statements: the second head is refused.
    t = SqlTranslate("select NAZWA from KONTRAH; select NIP from KONTRAH", &count, &flags, engine,
                     stmt, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(QueryDescribeTranslation(engine, stmt, t), nullptr);
    EXPECT_EQ(states(), "23 ");
    SqlTranslationFree(t);
    // 100 columns (1103 characters) come in two pieces.
    std::vector<Column> many;
    for (int i = 0; i < 100; ++i)
        many.push_back({"K" + std::to_string(i), 7});
    answer_rows(many);
    t = SqlTranslate("select NAZWA from KONTRAH", &count, &flags, engine, stmt, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    d = QueryDescribeTranslation(engine, stmt, t);
    ASSERT_NE(d, nullptr) << states();
    const std::string text(d);
    EXPECT_EQ(text.size(), 1103u + 4);
    EXPECT_EQ(text.substr(0, 5), "('100");
    EXPECT_EQ(text.substr(text.size() - 2), "')");
    OdbcHeapFree(d);
    SqlTranslationFree(t);
}

TEST_F(QueryInEngine, ExecSqlAndExecCallLimits) {
    EXPECT_EQ(QueryExecSql(query, "select 1", 27, &params.source), -1);
    EXPECT_EQ(states(), "39 ");
    EXPECT_EQ(QueryExecCall(query, "f", 256, &params.source), -1);
    EXPECT_EQ(states(), "40 ");
    EXPECT_TRUE(sent().empty());
}

TEST_F(QueryInEngine, ExecSqlEscapesQuotesAndBackslashes) {
    answer_rows({{"X", 5}});
    sent();
    params.values = {"7"};
    ASSERT_EQ(QueryExecSql(query, "select X from T where Y = 'a\\' and Z = ?", 1, &params.source),
              0)
        << states();
    const std::vector<std::string> requests = sent();
    ASSERT_FALSE(requests.empty());
    const std::string& upload = requests.back();
    // In the script: _a[3](sql('select ... \'a\\\' ...',_a[2](10))); uploaded, escaped again.
    EXPECT_NE(upload.find("_a[3](sql(\\'select X from T where Y = \\\\\\'a\\\\\\\\\\\\\\' and Z = "
                          "?\\',_a[2](10)))';_a[10]:='7';($_a[5])(_a);1022+_a[4]"),
              std::string::npos)
        << upload;
}

TEST_F(QueryInEngine, OutputParamsRead) {
    ASSERT_EQ(ParamMarkersResize(query, 3), 0);
    for (int i = 0; i < 3; ++i)
        query->markers[i].flags = MARKER_OUTPUT | MARKER_DECLARED;
    memcpy(query->name, "o0000001", 9);
    const char items[] = "23;4.510;33;abc";
    memcpy(query->script, items, sizeof items);
    int32_t marker = 0, visible = 0;
    ASSERT_EQ(OutputParamsRead(query, &params.source, 0, &marker, &visible), 0) << states();
    EXPECT_EQ(params.outputs, (std::vector<std::string>{"4.5", "<null>", "abc"}));
    EXPECT_EQ(marker, 3);
    // Kind 6 is no parameter type.
    marker = visible = 0;
    memcpy(query->script, "60;", 4);
    EXPECT_EQ(OutputParamsRead(query, &params.source, 0, &marker, &visible), -1);
    const std::vector<sql_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].message, exmaz("Błędny typ parametru 1"));
    // Malformed items.
    marker = visible = 0;
    memcpy(query->script, "7", 2);
    EXPECT_EQ(OutputParamsRead(query, &params.source, 0, &marker, &visible), -1);
    memcpy(query->script, "23x4.5", 7);
    EXPECT_EQ(OutputParamsRead(query, &params.source, 0, &marker, &visible), -1);
    EXPECT_EQ(states(), "36 36 ");
}

TEST_F(QueryInEngine, ResetDropsTheObjectAndNeedsANewPreparation) {
    answer_rows({{"NAZWA", 20}});
    ASSERT_EQ(QueryPrepare(query, "select NAZWA from KONTRAH", 25, nullptr), 0) << states();
    const std::string name = query->name;
    sent();
    QueryReset(query);
    EXPECT_EQ(sent(), std::vector<std::string>{"_v:=var_pres('" + name + "',@);{?_v>116||obj_del(" +
                                               name + ")?};{?var_pres('" + name +
                                               "',@)<>-1||&" + name + "?};0"});
    EXPECT_EQ(QueryExecute(query, &params.source, 0), -1);
    EXPECT_EQ(states(), "36 ");
}

} // namespace

namespace {

TEST_F(QueryInEngine, HiddenLongTextGoesThroughTheSpoolFile) {
    answer_rows({{"NAZWA", 20}});
    const char* sql = "select NAZWA from KONTRAH where NIP = ?";
    ASSERT_EQ(QueryPrepare(query, sql, static_cast<int32_t>(strlen(sql)), nullptr), 0) << states();
    ParamMarker& m = query->markers[0];
    m.flags = MARKER_HIDDEN | MARKER_DECLARED;
    m.engine_type = -11;
    m.own_text = static_cast<char*>(OdbcHeapAlloc(4));
    memcpy(m.own_text, "abc", 4);
    m.own_length = 3;
    const std::string name = query->name;
    sent();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    const std::vector<std::string> requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(requests[0].find("';{?var_pres")),
              "';{?var_pres('[10]',_a)>116||obj_del(_a[10])?};_a[10]:=fopen('@C:\\\\tmp\\\\spool.txt"
              "','ur',,1,1,1);1");
    EXPECT_EQ(requests[1], "_a:=" + name +
                               ";($_a[5])(_a);{?var_pres('[10]',_a)>116||obj_del(_a[10])?};"
                               "1022+_a[4]");
}

TEST_F(QueryInEngine, LongDescriptionInPiecesAndAnEmptyDescribeScript) {
    enginesim::sim().model().fillers = false;
    std::vector<Column> many;
    for (int i = 0; i < 100; ++i)
        many.push_back({"K" + std::to_string(i), 7});
    answer_rows(many);
    ASSERT_EQ(QueryPrepare(query, "select NAZWA from KONTRAH", 25, nullptr), 0) << states();
    const std::string name = query->name;
    sent();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    EXPECT_EQ(query->column_count, 101);
    EXPECT_EQ(std::string(query->columns[100].name), "K99");
    const std::vector<std::string> requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "1022+(1022-" + name + "[4])");
    // A describe script that is empty describes no columns without asking the engine.
    QueryObject* other = QueryCreate(engine, stmt);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(QueryPrepare(other, "select NAZWA from KONTRAH", 25, nullptr), 0);
    other->describe_script = static_cast<char*>(OdbcHeapAlloc(1));
    other->describe_script[0] = '\0';
    sent();
    EXPECT_EQ(QueryRun(other, nullptr), 0) << states();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(other->column_count, 0);
    QueryDestroy(other);
}

TEST_F(QueryInEngine, ExecCallPassesRawSlots) {
    enginesim::sim().set_responder([](const Call& c) {
        EXPECT_FALSE(c.sql);
        EXPECT_EQ(c.text, "licz");
        ResultSet r;
        r.columns = {{"WYNIK", 10}};
        return Answer::rows(r);
    });
    params.values = {"1", "2"};
    sent();
    ASSERT_EQ(QueryExecCall(query, "licz", 2, &params.source), 0) << states();
    const std::vector<std::string> requests = sent();
    ASSERT_FALSE(requests.empty());
    const std::string& r = requests.back();
    EXPECT_EQ(r.substr(r.find("_a[3](")),
              "_a[3](\"licz\"(_a[10],_a[11]))';_a[10]:='1';_a[11]:='2';($_a[5])(_a);1022+_a[4]");
}

} // namespace

namespace {

class OutputParams : public QueryInEngine {
  protected:
    // A run whose three markers are visible output markers, answered with `outputs`.
    std::vector<std::string> run_with(std::map<int, Value> outputs) {
        enginesim::sim().set_responder([outputs](const Call&) {
            ResultSet r;
            r.columns = {{"NAZWA", 20}};
            Answer a = Answer::rows(r);
            a.outputs = outputs;
            return a;
        });
        const char* sql = "select NAZWA from KONTRAH where NIP = ? and MIASTO = ? and NAZWA = ?";
        EXPECT_EQ(QueryPrepare(query, sql, static_cast<int32_t>(strlen(sql)), nullptr), 0)
            << states();
        for (int i = 0; i < 3; ++i)
            query->markers[i].flags |= MARKER_OUTPUT;
        params.values = {"1", "2", "3"};
        params.outputs.clear();
        sent();
        EXPECT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
        return sent();
    }
};

TEST_F(OutputParams, NumberEmptySlotAndString) {
    const std::vector<std::string> requests =
        run_with({{10, Value::number(42)}, {11, Value::null()}, {12, Value::text_of("abc")}});
    EXPECT_EQ(params.outputs, (std::vector<std::string>{"42", "<null>", "abc"}));
    ASSERT_EQ(requests.size(), 1u);
    // The description and the items come back from one request, the output function's call.
    EXPECT_NE(requests[0].find("($_a[5])(_a);\"{!_L:=3.._|"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[0].substr(requests[0].size() - 24), "(_a,1022+_a[4],10,11,12)");
}

TEST_F(OutputParams, LongStringsAreFetchedByThemselves) {
    const std::string long_text(2000, 'q');
    std::vector<std::string> requests = run_with({{10, Value::number(1)},
                                                  {11, Value::text_of(long_text)},
                                                  {12, Value::text_of("z")}});
    EXPECT_EQ(params.outputs, (std::vector<std::string>{"1", long_text, "z"}));
    const std::string name = query->name;
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1], name + "[11]");
    QueryDestroy(query);
    query = QueryCreate(engine, stmt);
    const std::string exact(1024, 'w');
    requests = run_with({{10, Value::text_of(exact)}, {11, Value::null()}, {12, Value::null()}});
    EXPECT_EQ(params.outputs, (std::vector<std::string>{exact, "<null>", "<null>"}));
    const std::string other = query->name;
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[1], "512+" + other + "[10]");
    EXPECT_EQ(requests[2], "512-" + other + "[10]");
}

TEST_F(QueryInEngine, AnOpenResultRefusesPreparation) {
    answer_rows({{"NAZWA", 20}});
    ASSERT_EQ(QueryPrepare(query, "select NAZWA from KONTRAH", 25, nullptr), 0) << states();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    EXPECT_EQ(QueryPrepare(query, "select NIP from KONTRAH", 23, nullptr), -1);
    EXPECT_EQ(QueryExecSql(query, "select 1", 0, &params.source), -1);
    EXPECT_EQ(QueryExecCall(query, "f", 0, &params.source), -1);
    EXPECT_EQ(states(), "19 19 19 ");
    // The statement itself is untouched and runs again once its result is closed.
    QueryCloseResult(query);
    EXPECT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
}

} // namespace

namespace {

TEST_F(QueryInEngine, AFailedRunLeavesTheStatementAsItWas) {
    answer_rows({{"NAZWA", 20}});
    ASSERT_EQ(QueryPrepare(query, "select NAZWA from KONTRAH", 25, nullptr), 0) << states();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    QueryCloseResult(query);
    const uint8_t flags = query->flags;
    // The engine fails the next call.
    enginesim::Rule rule;
    rule.match = "($_a[5])(_a)";
    rule.engine_error = 7;
    enginesim::sim().add_rule(rule);
    EXPECT_EQ(QueryExecute(query, &params.source, 0), -1);
    EXPECT_FALSE(states().empty());
    EXPECT_EQ(query->flags, flags);
    EXPECT_EQ(query->column_count, 2);
    // A description with another count is refused and the stored one kept.
    answer_rows({{"NAZWA", 20}, {"NIP", 12}});
    EXPECT_EQ(QueryExecute(query, &params.source, 0), -1);
    EXPECT_EQ(states(), "36 ");
    EXPECT_EQ(query->column_count, 2);
    QueryCloseResult(query);
    // Usable again: the same shape runs, without a new upload.
    answer_rows({{"NAZWA", 20}});
    sent();
    ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    EXPECT_EQ(sent(), std::vector<std::string>{"_a:=" + std::string(query->name) +
                                               ";($_a[5])(_a);1022+_a[4]"});
}

TEST_F(QueryInEngine, ADeniedColumnRefusesTheRun) {
    add_table("PLACE", {field("OSOBA"), field("PENSJA", 22, false)});
    ASSERT_EQ(QueryPrepare(query, "select OSOBA, PENSJA from PLACE", 31, nullptr), 0) << states();
    sent();
    EXPECT_EQ(QueryExecute(query, &params.source, 0), -1);
    const std::vector<sql_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].state, 22);
    EXPECT_EQ(p[0].message, exmaz("\"PLACE.PENSJA\" zabroniony dostęp"));
    EXPECT_TRUE(sent().empty());
}

} // namespace

namespace {

TEST_F(QueryInEngine, ParameterFailures) {
    answer_rows({{"NAZWA", 20}});
    const char* sql = "select NAZWA from KONTRAH where NIP = ?";
    ASSERT_EQ(QueryPrepare(query, sql, static_cast<int32_t>(strlen(sql)), nullptr), 0) << states();
    // A value that does not fit the request buffer.
    params.values = {std::string(3130, 'x')};
    EXPECT_EQ(QueryExecute(query, &params.source, 0), -1);
    std::vector<sql_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].state, 38);
    EXPECT_EQ(p[0].message, exmaz("Przekroczona maksymalna długość parametru 1"));
    // A hidden marker without its own text.
    query->markers[0].flags = MARKER_HIDDEN | MARKER_DECLARED;
    EXPECT_EQ(QueryExecute(query, &params.source, 0), -1);
    p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].state, 22);
    EXPECT_EQ(p[0].message, exmaz("Parametr 0 nie ma zdefiniowanej wartości domyślnej"));
}

} // namespace
