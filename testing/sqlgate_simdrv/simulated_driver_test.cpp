// The whole driver loaded for real: libsqlgate.so and the simulated driver by dlopen, and the
// simulated driver through unixODBC, where isql logs in, runs a statement and shows the rows
// of the simulator's model; unloading the simulated driver with a session open stops its host.
#include "testing/enginesim/enginesim_log_testing.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using enginesim::log_kinds;

// A library unloaded while it holds state for the process's lifetime (the static objects its
// start made, the simulator's model, a connection never closed) leaves that state behind on
// purpose: leak checking is paused around loading and unloading.
struct LeaksAllowed {
#if defined(__SANITIZE_ADDRESS__)
    LeaksAllowed() { __lsan_disable(); }
    ~LeaksAllowed() { __lsan_enable(); }
#endif
};

TEST(DriverLibraries, LoadWithEveryEntryPointBound) {
    [[maybe_unused]] const LeaksAllowed allowed;
    for (const char* path : {SQLGATE_DRIVER, SQLGATE_SIMDRV}) {
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << path << ": " << dlerror();
        for (const char* name : {"SQLDriverConnect", "SQLPrepare", "SQLExecute", "SQLFetch",
                                 "SQLGetData", "SQLDisconnect"})
            EXPECT_NE(dlsym(lib, name), nullptr) << path << " " << name;
        EXPECT_EQ(dlclose(lib), 0);
    }
}

class SimulatedDriver : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva simulated driver", SQLGATE_SIMDRV, {}, &out)) << out;
        odbc->add_dsn("sales", "Zorva simulated driver",
                      {{"AS", "1"}, {"ASNAME", "sales"}, {"ASPORT", "6000"}});
        log = tmp.file("engine.log");
        scenario = tmp.write("scenario.txt",
                             "table KONTRAH\n"
                             "field NAZWA 27\n"
                             "field MIASTO 27\n"
                             "result select NAZWA,MIASTO from @\"KONTRAH\" where MIASTO=\'Gdynia\'\n"
                             "column NAZWA 20\n"
                             "column MIASTO 20\n"
                             "row Alfa|Gdynia\n"
                             "row Beta|Gdynia\n"
                             "end\n");
    }
    void TearDown() override {
        odbc.reset();
        zt::TempDirTest::TearDown();
    }
    std::vector<std::string> env() const {
        return odbc->child_env({"ZORVA_ENGINESIM=" + scenario, "ZORVA_ENGINESIM_LOG=" + log});
    }
    std::unique_ptr<zt::OdbcEnv> odbc;
    std::string log, scenario;
};

TEST_F(SimulatedDriver, IsqlRunsAStatementAndShowsItsRows) {
    std::string out;
    const int code =
        zt::run_program({"isql", "-v", "-b", "-d|", "sales", "anna", "tajne"}, env(),
                        "select NAZWA, MIASTO from KONTRAH where MIASTO = 'Gdynia'\n", &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Alfa|Gdynia"), std::string::npos) << out;
    EXPECT_NE(out.find("Beta|Gdynia"), std::string::npos) << out;
    // The login, then one host that was stopped when the driver was done with it.
    EXPECT_EQ(log_kinds(log, "open").size(), 1u);
    EXPECT_EQ(log_kinds(log, "stop").size(), 1u);
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// pyodbc prepares with a parameter, executes and reads every row with SQLGetData: the values
// of the simulator's model, converted to Python's types; the parameter reached its slot.
TEST_F(SimulatedDriver, PyodbcExecutesWithAParameterAndReadsTheRows) {
    scenario = tmp.write("scenario.txt",
                         "table TOWARY\n"
                         "field KOD 27\n"
                         "field NAZWA 27\n"
                         "field ILOSC 22\n"
                         "field CENA 20\n"
                         "field DATA 21\n"
                         "result select NAZWA,ILOSC,CENA,DATA from @\"TOWARY\" where KOD=:_a\n"
                         "column NAZWA 20\n"
                         "column ILOSC -5\n"
                         "column CENA -6\n"
                         "column DATA -8\n"
                         "row Sruba|12|2.5|2020-01-02\n"
                         "row Nakretka|-3|0.25|\\N\n"
                         "end\n");
    const std::string script = tmp.write("read.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
cur = c.cursor()
cur.execute('select NAZWA, ILOSC, CENA, DATA from TOWARY where KOD = ?', 'A1')
print([(d[0], d[1].__name__) for d in cur.description])
for row in cur.fetchall():
    print(tuple(row))
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, env(), "", &out), 0) << out;
    EXPECT_EQ(out, "[('NAZWA', 'str'), ('ILOSC', 'int'), ('CENA', 'float'), ('DATA', 'date')]\n"
                   "('Sruba', 12, 2.5, datetime.date(2020, 1, 2))\n"
                   "('Nakretka', -3, 0.25, None)\n");
    bool sent = false;
    for (const std::string& l : log_kinds(log, "number"))
        sent = sent || l.find("_a[10]:='A1'") != std::string::npos;
    for (const std::string& l : log_kinds(log, "text"))
        sent = sent || l.find("_a[10]:='A1'") != std::string::npos;
    EXPECT_TRUE(sent);
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// A C application: data at execution, bound columns, then a second run with a bound value and
// SQLGetData over the same statement.
TEST_F(SimulatedDriver, DataAtExecutionBoundColumnsAndGetData) {
    scenario = tmp.write("scenario.txt",
                         "table TOWARY\n"
                         "field KOD 27\n"
                         "field NAZWA 27\n"
                         "field ILOSC 22\n"
                         "result select NAZWA,ILOSC from @\"TOWARY\" where KOD=:_a\n"
                         "column NAZWA 20\n"
                         "column ILOSC -5\n"
                         "row Sruba|12\n"
                         "row Nakretka|\\N\n"
                         "end\n");
    std::string out;
    EXPECT_EQ(zt::run_program({SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne"}, env(), "",
                              &out),
              0)
        << out;
    EXPECT_EQ(out, "connect rc=0\n"
                   "prepare rc=0\n"
                   "bind parameter rc=0\n"
                   "execute rc=99\n"
                   "param data rc=99\n"
                   "token=1\n"
                   "put data rc=0\n"
                   "put data rc=0\n"
                   "param data rc=0\n"
                   "bound Sruba 12\n"
                   "bound Nakretka -999\n"
                   "fetch rc=100\n"
                   "execute rc=0\n"
                   "got Sruba 12\n"
                   "got Nakretka -999\n"
                   "fetch rc=100\n");
    // The second run sent the parameter and the call only: no second upload.
    int uploads = 0;
    for (const std::string& l : log_kinds(log, "number"))
        uploads += l.find("_a[5]:='") != std::string::npos;
    for (const std::string& l : log_kinds(log, "text"))
        uploads += l.find("_a[5]:='") != std::string::npos;
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// A blob column read by a C application with SQLGetData as SQL_C_BINARY in 4096-byte pieces:
// every piece but the last is cut (01004), the last is followed by SQL_NO_DATA, and the joined
// pieces are the simulator's bytes.
TEST_F(SimulatedDriver, BlobReadInPiecesThroughTheDriverManager) {
    std::string hex;
    for (int i = 0; i < 10000; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", (i * 7 + i / 251) & 0xff);
        hex += b;
    }
    scenario = tmp.write("scenario.txt",
                         "table DOKUM\n"
                         "field KOD 27\n"
                         "field OBRAZ 33\n"
                         "blob k01 " + hex + "\n"
                         "result select OBRAZ from @\"DOKUM\" where KOD=\'A1\'\n"
                         "column OBRAZ -10\n"
                         "row k01\n"
                         "end\n");
    std::string out;
    EXPECT_EQ(zt::run_program({SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne", "blob",
                               "select OBRAZ from DOKUM where KOD = 'A1'"},
                              env(), "", &out),
              0)
        << out;
    std::istringstream lines(out);
    std::vector<std::string> answers;
    std::string bytes;
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("get data ", 0) == 0)
            answers.push_back(l);
        else if (l.rfind("bytes ", 0) == 0)
            bytes = l.substr(6);
    }
    ASSERT_EQ(answers.size(), 4u) << out;
    EXPECT_EQ(answers[0], "get data rc=1 state=01004") << out;
    EXPECT_EQ(answers[1], "get data rc=1 state=01004") << out;
    EXPECT_EQ(answers[2], "get data rc=0") << out;
    EXPECT_EQ(answers[3], "get data rc=100") << out;
    EXPECT_NE(out.find("indicator 1808\n"), std::string::npos) << out;
    EXPECT_EQ(bytes, hex);
    EXPECT_FALSE(log_kinds(log, "blob").empty());
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// One input parameter of each C type, bound by a C application: the literal each marker
// received, as the simulator read it from the request.
TEST_F(SimulatedDriver, ParameterOfEachCTypeReachesTheEngineAsItsLiteral) {
    scenario = tmp.write("scenario.txt",
                         "table T\n"
                         "field NAME 27 length=20\n"
                         "field ID 22\n"
                         "field PRICE 20\n"
                         "field DAY 21\n"
                         "field AT 29\n"
                         "result select * from @\"T\" where NAME=:_a\ncolumn NAME 20\nend\n"
                         "result select * from @\"T\" where ID=:_a\ncolumn NAME 20\nend\n"
                         "result select * from @\"T\" where PRICE=:_a\ncolumn NAME 20\nend\n"
                         "result select * from @\"T\" where day=:_a\ncolumn NAME 20\nend\n"
                         "result select * from @\"T\" where AT=:_a\ncolumn NAME 20\nend\n");
    std::string out;
    EXPECT_EQ(zt::run_program({SQLGATE_PARAM_TYPES_CLIENT, "DSN=sales;UID=anna;PWD=tajne"}, env(),
                              "", &out),
              0)
        << out;
    EXPECT_NE(out.find("char bind rc=0 state= execute rc=0 state=\n"), std::string::npos) << out;
    EXPECT_NE(out.find("date month 13 bind rc=0 state= execute rc=-1 state=22007\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("numeric bind rc=-1 state=HYC00\nbinary bind rc=-1 state=HYC00\n"),
              std::string::npos)
        << out;
    // The value given to the statement's marker, in each run's request as the log writes it
    // (a backslash doubled, bytes from 127 as \xHH).
    const std::string from = "_a[10]:=", to = ";($_a[5])(_a);";
    std::vector<std::string> literals;
    for (const std::string& l : log_kinds(log, "text")) {
        const size_t a = l.find(from);
        const size_t b = a == std::string::npos ? a : l.find(to, a);
        if (b != std::string::npos)
            literals.push_back(l.substr(a + from.size(), b - a - from.size()));
    }
    EXPECT_EQ(literals, (std::vector<std::string>{
                            R"('O\\'Brien\\\\x')",
                            R"('za\xa7\xa2\x92\x8d')", // "zażółć" in the engine's 8-bit form
                            "'1);x'",
                            "12",
                            "-5",
                            "'-5'",
                            "-32768",
                            "-7",
                            "200",
                            "65535",
                            "4000000000",
                            "1",
                            "0.250",
                            "100.0",
                            "1.50",
                            "date(2024,1,31)",
                            "date(0,0,0)",
                            "time(10,20,30)",
                            "'10:20:30'",
                            "date(2024,1,31)",
                            "time(-1,-30,-0)",
                            "''",
                            "''",
                        }));
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// Scripted login failures as the application reads them: the state and native code of each row,
// 944 as two records.
TEST_F(SimulatedDriver, LoginFailuresThroughTheDriverManager) {
    const struct {
        int code;
        const char* records;
    } rows[] = {
        {349, "diag 08006 349 text\n"},
        {338, "diag 08548 338 text\n"},
        {401, "diag HY000 401 text\n"},
        {730, "diag 08S01 730 text\n"},
        {731, "diag 08S01 731 text\n"},
        {746, "diag HY000 746 text\n"},
        {760, "diag HY000 760 text\n"},
        {944, "diag HY000 944 text\ndiag HY000 944 text\n"},
        {945, "diag HY000 945 text\n"},
        {961, "diag HY000 961 text\n"},
        {991, "diag HY000 991 text\n"},
        {962, "diag HY000 962 text\n"}, // the default text with the code
        {722, "diag HY000 722 text\n"},
    };
    for (const auto& row : rows) {
        scenario = tmp.write("scenario.txt", "login " + std::to_string(row.code) + "\n");
        std::string out;
        EXPECT_EQ(zt::run_program({SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne",
                                   "diagnostics"},
                                  env(), "", &out),
                  0)
            << out;
        EXPECT_EQ(out, std::string("connect rc=-1\n") + row.records) << row.code;
    }
}

// Stored procedures of the simulator's odbc.prc called through the driver manager: the code
// with its parameter slots reaches the engine, an output value comes back after the run, the
// result set of a procedure's SQL section reaches SQLFetch, and a procedure the user may not
// call is refused when the statement runs, with nothing run.
class SimulatedProcedures : public SimulatedDriver {
  protected:
    void SetUp() override {
        SimulatedDriver::SetUp();
        scenario = tmp.write("scenario.txt",
                             "table TOWARY\n"
                             "field NAZWA 27\n"
                             "field ILOSC 22\n"
                             "procfile odbc.prc signed\n"
                             "line PROC double\n"
                             "line PARAMS\n"
                             "line A INTEGER\n"
                             "line B INTEGER OUTPUT\n"
                             "line END PARAMS\n"
                             "line FORMULA\n"
                             "line :B:=:A*2;\n"
                             "line END FORMULA\n"
                             "line END PROC\n"
                             "line PROC stock\n"
                             "line PARAMS\n"
                             "line N INTEGER\n"
                             "line END PARAMS\n"
                             "line SQL\n"
                             "line select NAZWA, ILOSC from TOWARY where ILOSC > :N\n"
                             "line END SQL\n"
                             "line END PROC\n"
                             "line PROC secret\n"
                             "line FORMULA\n"
                             "line x:=1;\n"
                             "line END FORMULA\n"
                             "line END PROC\n"
                             "aproc TESTER DOUBLE\n"
                             "aproc TESTER STOCK\n"
                             // The description of the SQL section when it is compiled,
                             // then the engine's answers to the two procedures' code.
                             "result select NAZWA,ILOSC from  \"TOWARY\" where 1=2\n"
                             "column NAZWA 20\n"
                             "column ILOSC -5\n"
                             "end\n"
                             "proc _a[11]:=_a[10]*2\n"
                             "output 11 -5 14\n"
                             "end\n"
                             "proc sql(\n"
                             "column NAZWA 20\n"
                             "column ILOSC -5\n"
                             "row Sruba|12\n"
                             "row Nakretka|9\n"
                             "end\n");
    }
    std::string run(const std::string& statement) {
        std::string out;
        EXPECT_EQ(zt::run_program(
                      {SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne", "call", statement},
                      env(), "", &out),
                  0)
            << out;
        return out;
    }
    // The uploaded scripts that ran a procedure's code.
    std::vector<std::string> code_runs() const {
        std::vector<std::string> runs;
        for (const char* kind : {"text", "number"})
            for (const std::string& l : log_kinds(log, kind))
                if (l.find("return_b") != std::string::npos)
                    runs.push_back(l);
        return runs;
    }
};

TEST_F(SimulatedProcedures, OutputParameterComesBackAfterTheRun) {
    EXPECT_EQ(run("{call double(?, ?)}"), "connect rc=0\n"
                                          "bind parameter rc=0\n"
                                          "bind parameter rc=0\n"
                                          "execute rc=0\n"
                                          "output 2 14\n"
                                          "columns 0\n");
    const std::vector<std::string> runs = code_runs();
    ASSERT_EQ(runs.size(), 1u);
    // The input value in its slot, then the code with the slots in its parameters' places.
    EXPECT_NE(runs[0].find("_a[10]:=7;"), std::string::npos) << runs[0];
    EXPECT_NE(runs[0].find("return_b;_a[11]:=_a[10]*2;"), std::string::npos) << runs[0];
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

TEST_F(SimulatedProcedures, ResultSetOfTheSqlSectionReachesFetch) {
    EXPECT_EQ(run("{call stock(?)}"), "connect rc=0\n"
                                      "bind parameter rc=0\n"
                                      "execute rc=0\n"
                                      "columns 2\n"
                                      "row Sruba 12\n"
                                      "row Nakretka 9\n"
                                      "fetch rc=100\n");
    const std::vector<std::string> runs = code_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("_a[10]:=7;"), std::string::npos) << runs[0];
    // The section's statement in the code, its marker read from the parameter's slot.
    EXPECT_NE(runs[0].find("return_b;(_a[3](sql("), std::string::npos) << runs[0];
    EXPECT_NE(runs[0].find("select NAZWA,ILOSC from @\"TOWARY\" where ILOSC>:_a"),
              std::string::npos)
        << runs[0];
    EXPECT_NE(runs[0].find(",_a[2](10))))';"), std::string::npos) << runs[0];
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

TEST_F(SimulatedProcedures, ProcedureTheUserMayNotCallIsRefusedAtExecution) {
    EXPECT_EQ(run("{call secret}"),
              "connect rc=0\n"
              "execute rc=-1\n"
              "diag 42000 0 [Kestrovane ERP][ODBC ZorvaBASE Driver]\"SECRET\" zabroniony dostęp\n");
    // The rights question was asked (and answered no); the code never ran.
    int refused = 0;
    for (const std::string& l : log_kinds(log, "text"))
        refused += l.find("_a:='SECRET';") != std::string::npos && l.ends_with("\t0");
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(code_runs().empty());
}

TEST_F(SimulatedDriver, UnloadingWithASessionOpenStopsItsHost) {
    setenv("ZORVA_ENGINESIM", scenario.c_str(), 1);
    setenv("ZORVA_ENGINESIM_LOG", log.c_str(), 1);
    [[maybe_unused]] const LeaksAllowed allowed;
    void* lib = dlopen(SQLGATE_SIMDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Alloc = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    using SetEnv = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    using Connect = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                  SQLSMALLINT*, SQLUSMALLINT);
    auto alloc = reinterpret_cast<Alloc>(dlsym(lib, "SQLAllocHandle"));
    auto set_env = reinterpret_cast<SetEnv>(dlsym(lib, "SQLSetEnvAttr"));
    auto connect = reinterpret_cast<Connect>(dlsym(lib, "SQLDriverConnect"));
    ASSERT_TRUE(alloc && set_env && connect);
    SQLHANDLE env = nullptr, dbc = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    set_env(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLCHAR in[] = "DSN=sales;UID=anna;PWD=tajne";
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    const SQLRETURN r = connect(dbc, nullptr, in, SQL_NTS, out, sizeof out, &length,
                                SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(r)) << r;
    EXPECT_EQ(log_kinds(log, "open").size(), 1u);
    EXPECT_TRUE(log_kinds(log, "stop").empty());
    EXPECT_EQ(dlclose(lib), 0);
    EXPECT_EQ(log_kinds(log, "stop").size(), 1u);
    unsetenv("ZORVA_ENGINESIM");
    unsetenv("ZORVA_ENGINESIM_LOG");
}

} // namespace
