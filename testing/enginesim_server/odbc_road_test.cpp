// The whole ODBC road: isql through unixODBC loads the real driver, which starts the real
// evaluation host through the real host link; the host logs in to the simserver program, whose
// evaluations the engine simulator answers from the model.
#include "testing/end_check.h"
#include "testing/enginesim/enginesim_log_testing.h"
#include "testing/odbc_env.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginesim::log_kinds;

class OdbcRoad : public zt::TempDirTest {
  protected:
    void start(const std::string& model, const std::vector<std::string>& more = {}) {
        log = tmp.file("engine.log");
        std::vector<std::string> params = {"model=" + tmp.write("model.txt", model),
                                           "log=" + log, "apps=sales"};
        params.insert(params.end(), more.begin(), more.end());
        server = std::make_unique<simserver::Program>("engine_road", params);
        ASSERT_NE(server->port, 0);
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva driver", SQLGATE_DRIVER, {}, &out)) << out;
        odbc->add_dsn("sales", "Zorva driver",
                      {{"AS", "1"},
                       {"ASNAME", "sales"},
                       {"ASADDRESS", "127.0.0.1"},
                       {"ASPORT", std::to_string(server->port)}});
    }
    void TearDown() override {
        odbc.reset();
        if (server && server->pid != 0) {
            EXPECT_EQ(server->wait(), 0);
        }
        zt::TempDirTest::TearDown();
    }
    // The simulated server's record, once it has ended.
    std::vector<std::string> record() const {
        std::vector<std::string> lines;
        std::ifstream in(server->record);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    static int count(const std::vector<std::string>& lines, const std::string& part) {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    std::string log;
    std::unique_ptr<simserver::Program> server;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

TEST_F(OdbcRoad, IsqlRunsAStatementThroughARealHost) {
    start("table KONTRAH\n"
          "field NAZWA 27\n"
          "field MIASTO 27\n"
          "result select NAZWA,MIASTO from @\"KONTRAH\" where MIASTO=\'Gdynia\'\n"
          "column NAZWA 20\n"
          "column MIASTO 20\n"
          "row Alfa|Gdynia\n"
          "row Beta|Gdynia\n"
          "end\n");
    std::string out;
    const int code = zt::run_program(
        {"isql", "-v", "-b", "-d|", "sales", "anna", "tajne"}, odbc->child_env(),
        "help\nselect NAZWA, MIASTO from KONTRAH where MIASTO = 'Gdynia'\nquit\n", &out);
    EXPECT_EQ(code, 0) << out;
    // "help" lists the tables (SQLTables): the model's one, as a table.
    EXPECT_NE(out.find("|KONTRAH|TABLE|"), std::string::npos) << out;
    EXPECT_NE(out.find("Alfa|Gdynia"), std::string::npos) << out;
    EXPECT_NE(out.find("Beta|Gdynia"), std::string::npos) << out;
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
    // The host logged in as the connection's user, and ended its session when the driver
    // was done with it: the close request, then the host's last message.
    ASSERT_EQ(server->wait(), 0);
    const std::vector<std::string> r = record();
    EXPECT_EQ(count(r, "host message 3101 size 31 flags 0x0044 UserName 'anna'"), 1);
    EXPECT_EQ(count(r, "host message 3103"), 1);
    EXPECT_EQ(count(r, "host message 1200"), 1);
}

// A statement the translator refuses: the driver's prefixed message, nothing run.
TEST_F(OdbcRoad, IsqlShowsTheDriversMessageForAWrongStatement) {
    start("table KONTRAH\n"
          "field NAZWA 27\n");
    std::string out;
    zt::run_program({"isql", "-v", "-b", "sales", "anna", "tajne"}, odbc->child_env(),
                    "select NAZWA from NIEMA\n", &out);
    EXPECT_NE(out.find("[S0002][Kestrovane ERP][ODBC ZorvaBASE Driver]Tabela \"NIEMA\" "
                       "niezdefiniowana"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Could not SQLConnect"), std::string::npos) << out;
}

// A stored procedure through the road: the input in its slot, the code run by the engine, the
// output value back in the application's variable.
TEST_F(OdbcRoad, ProcedureCallWithAnOutputParameter) {
    start("procfile odbc.prc signed\n"
          "line PROC double\n"
          "line PARAMS\n"
          "line A INTEGER\n"
          "line B INTEGER OUTPUT\n"
          "line END PARAMS\n"
          "line FORMULA\n"
          "line :B:=:A*2;\n"
          "line END FORMULA\n"
          "line END PROC\n"
          "aproc TESTER DOUBLE\n"
          "proc _a[11]:=_a[10]*2\n"
          "output 11 -5 14\n"
          "end\n");
    std::string out;
    EXPECT_EQ(zt::run_program({SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne", "call",
                               "{call double(?, ?)}"},
                              odbc->child_env(), "", &out),
              0);
    EXPECT_EQ(out, "connect rc=0\n"
                   "bind parameter rc=0\n"
                   "bind parameter rc=0\n"
                   "execute rc=0\n"
                   "output 2 14\n"
                   "columns 0\n");
    int runs = 0;
    for (const std::string& l : log_kinds(log, "text"))
        runs += l.find("_a[10]:=7;") != std::string::npos &&
                l.find("return_b;_a[11]:=_a[10]*2;") != std::string::npos;
    EXPECT_EQ(runs, 1);
}

// Two connections of one user share one host; the values of the model reach Python's types.
TEST_F(OdbcRoad, PyodbcConnectionsOfOneUserShareOneHost) {
    start("table TOWARY\n"
          "field NAZWA 27\n"
          "field ILOSC 22\n"
          "field CENA 20\n"
          "field DATA 21\n"
          "result select NAZWA,ILOSC,CENA,DATA from @\"TOWARY\" where NAZWA=:_a\n"
          "column NAZWA 20\n"
          "column ILOSC -5\n"
          "column CENA -6\n"
          "column DATA -8\n"
          "row Sruba|12|2.5|2020-01-02\n"
          "row Nakretka|-3|0.25|\\N\n"
          "end\n");
    const std::string script = tmp.write("road.py", R"(
import pyodbc
a = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
b = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
for c in (a, b):
    cur = c.cursor()
    cur.execute('select NAZWA, ILOSC, CENA, DATA from TOWARY where NAZWA = ?', 'x')
    for row in cur.fetchall():
        print(tuple(row))
a.close()
b.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    const std::string rows = "('Sruba', 12, 2.5, datetime.date(2020, 1, 2))\n"
                             "('Nakretka', -3, 0.25, None)\n";
    EXPECT_EQ(out, rows + rows);
    ASSERT_EQ(server->wait(), 0);
    const std::vector<std::string> r = record();
    EXPECT_EQ(count(r, "host message 3101"), 1); // one host logged in
    EXPECT_EQ(count(r, "host message 1200"), 1); // and ended after the last connection
    EXPECT_EQ(log_kinds(log, "unrecognised").size(), 0u);
}

// The server ends the session while the host waits for a statement's answer (its third
// evaluation: the field rights, the engine object, then the run): the statement fails with the
// lost contact.
TEST_F(OdbcRoad, ServerEndingTheSessionDuringAnEvaluation) {
    start("table KONTRAH\n"
          "field NAZWA 27\n"
          "result select NAZWA from @\"KONTRAH\"\n"
          "column NAZWA 20\n"
          "row Alfa\n"
          "end\n",
          {"close_at=3"});
    std::string out;
    EXPECT_EQ(zt::run_program({SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne", "call",
                               "select NAZWA from KONTRAH"},
                              odbc->child_env(), "", &out),
              0);
    EXPECT_EQ(out, "connect rc=0\n"
                   "execute rc=-1\n"
                   "diag 08S01 731 [Kestrovane ERP][ODBC ZorvaBASE Driver]Brak kontaktu z "
                   "serwerem aplikacji.\n");
}

// A text of 5000 characters and a memo come whole through the host, in the engine's pieces.
TEST_F(OdbcRoad, LongTextAndMemoReadWhole) {
    const std::string long_text(5000, 'x');
    start("table TOWARY\n"
          "field NAZWA 27\n"
          "field OPIS 36\n"
          "memo 7 " + std::string(3000, 'm') + "\n"
          "result select NAZWA,OPIS from @\"TOWARY\"\n"
          "column NAZWA 20\n"
          "column OPIS -11\n"
          "row " + long_text + "|7\n"
          "end\n");
    const std::string script = tmp.write("long.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
for name, memo in c.cursor().execute('select NAZWA, OPIS from TOWARY').fetchall():
    print(len(name), name == 'x' * 5000, len(memo), memo == 'm' * 3000)
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    EXPECT_EQ(out, "5000 True 3000 True\n");
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// The host killed while the application is connected: the next statement fails with the host's
// status, and the application goes on.
TEST_F(OdbcRoad, HostKilledWhileConnected) {
    start("table KONTRAH\n"
          "field NAZWA 27\n"
          "result select NAZWA from @\"KONTRAH\"\n"
          "column NAZWA 20\n"
          "row Alfa\n"
          "end\n");
    const std::string script = tmp.write("kill.py", R"(
import os, signal, pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
print(c.cursor().execute('select NAZWA from KONTRAH').fetchall()[0][0])
hosts = []
for p in os.listdir('/proc'):
    if p.isdigit():
        try:
            with open('/proc/%s/stat' % p) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            with open('/proc/%s/comm' % p) as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == os.getpid() and name == 'evalhost':
            hosts.append(int(p))
print(len(hosts))
for h in hosts:
    os.kill(h, signal.SIGKILL)
    os.waitpid(h, 0)
try:
    c.cursor().execute('select NAZWA from KONTRAH').fetchall()
    print('ran')
except pyodbc.Error as e:
    print(e.args[0], e.args[1])
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    EXPECT_EQ(out, "Alfa\n"
                   "1\n" // the one host, the driver's child
                   "HY000 [HY000] [Kestrovane ERP][ODBC ZorvaBASE Driver]Błąd połączenia "
                   "evalhost-a 722. Więcej informacji mogą zawierać logi uruchamianej aplikacji. "
                   "(722) (SQLExecDirectW)\n");
}

// The application ends while connected, without a disconnect: the host sees its parent end and
// ends its session (the server's record has the host's last message, and the server ends),
// leaving nothing named behind in the runtime directory.
TEST_F(OdbcRoad, ApplicationEndingWhileConnected) {
    start("table KONTRAH\n"
          "field NAZWA 27\n");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::filesystem::path named = std::filesystem::path(runtime) / "zorva";
    const auto entries = [&] {
        std::set<std::string> names;
        std::error_code missing;
        for (const auto& e : std::filesystem::directory_iterator(named, missing))
            names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> before = entries();
    const std::string script = tmp.write("end.py", R"(
import os, pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
print('connected', flush=True)
os._exit(0)
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    EXPECT_EQ(out, "connected\n");
    ASSERT_EQ(server->wait(), 0); // the host's connection ended
    EXPECT_EQ(count(record(), "host message 1200"), 1);
    // Nothing new: a host killed by an earlier case of this process may have left its names.
    const std::set<std::string> after = entries();
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
        << *after.begin();
}

// iusql through the wide entry points: the model's Polish texts (the engine's own code page)
// reach the application as Unicode, and so does the driver's Polish message.
TEST_F(OdbcRoad, IusqlWithPolishTexts) {
    start("table KONTRAH\n"
          "field NAZWA 27\n"
          "field MIASTO 27\n"
          "result select NAZWA,MIASTO from @\"KONTRAH\"\n"
          "column NAZWA 20\n"
          "column MIASTO 20\n"
          "row Ma\x92" "a|\x9C\xA2" "d\xA6\n" // "Mała", "Łódź"
          "end\n");
    std::vector<std::string> env = odbc->child_env({"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    // Under the sanitizers' preloaded runtime: iusql itself copies a text onto itself with
    // strncpy, which the string checks would stop; the driver's own calls are checked by the
    // other tests.
    for (std::string& e : env)
        if (e.rfind("ASAN_OPTIONS=", 0) == 0)
            e += ":replace_str=0";
    std::string out;
    zt::run_program({"iusql", "-v", "-b", "-d|", "sales", "anna", "tajne"}, env,
                    "select NAZWA, MIASTO from KONTRAH\nselect X from NIEMA\n", &out);
    // iusql writes the low byte of each wide character: U+0142, U+0141, U+00F3 and U+017A.
    EXPECT_NE(out.find("Ma\x42" "a|\x41\xF3" "d\x7A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Tabela \"NIEMA\" niezdefiniowana"), std::string::npos) << out;
}

// The same texts whole through pyodbc's wide calls.
TEST_F(OdbcRoad, PyodbcReadsPolishTexts) {
    start("table KONTRAH\n"
          "field NAZWA 27\n"
          "field MIASTO 27\n"
          "result select NAZWA,MIASTO from @\"KONTRAH\"\n"
          "column NAZWA 20\n"
          "column MIASTO 20\n"
          "row Ma\x92" "a|\x9C\xA2" "d\xA6\n"
          "end\n");
    const std::string script = tmp.write("pl.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
print(tuple(c.cursor().execute('select NAZWA, MIASTO from KONTRAH').fetchone()))
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script},
                              odbc->child_env({"PYTHONIOENCODING=utf-8"}), "", &out),
              0)
        << out;
    EXPECT_EQ(out, "('Mała', 'Łódź')\n");
}

// The catalog functions over the road: the tables and columns of the model.
TEST_F(OdbcRoad, PyodbcCatalogFunctions) {
    start("table KONTRAH\n"
          "field NAZWA 27 length=30\n"
          "field ILOSC 22\n");
    const std::string script = tmp.write("cat.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
print([r.table_name for r in c.cursor().tables(tableType='TABLE')])
print([(r.column_name, r.type_name) for r in c.cursor().columns(table='KONTRAH')])
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    // The table's REFERENCE column comes first, as the catalog table holds it.
    EXPECT_EQ(out, "['KONTRAH']\n"
                   "[('REFERENCE', 'STRING'), ('NAZWA', 'STRING'), ('ILOSC', 'INTEGER')]\n");
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// Parameters of Python's types reach their slots in the engine's forms.
TEST_F(OdbcRoad, PyodbcParametersOfEachType) {
    start("table TOWARY\n"
          "field NAZWA 27\n"
          "field KOD 27\n"
          "field ILOSC 22\n"
          "field CENA 20\n"
          "field DATA 21\n"
          "result select NAZWA from @\"TOWARY\" where KOD=:_a and ILOSC=:_b and CENA=:_c and "
          "DATA=:_d\n"
          "column NAZWA 20\n"
          "row Sruba\n"
          "end\n");
    const std::string script = tmp.write("params.py", R"(
import datetime, pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
cur = c.cursor()
cur.execute('select NAZWA from TOWARY where KOD = ? and ILOSC = ? and CENA = ? and DATA = ?',
            "A'1", 12, 2.5, datetime.date(2020, 1, 2))
print(cur.fetchall()[0][0])
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    EXPECT_EQ(out, "Sruba\n");
    std::string sent;
    for (const std::string& l : log_kinds(log, "text"))
        if (l.find("_a[10]:=") != std::string::npos && l.find("select NAZWA") != std::string::npos)
            sent += l;
    // A text with its quote escaped (the log doubles the backslash), an integer, a real and a
    // date, each in its slot before the run.
    EXPECT_NE(sent.find(R"(_a[10]:='A\\'1';_a[11]:=12;_a[12]:=2.50;_a[13]:=date(2020,1,2);)"),
              std::string::npos)
        << sent;
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// Real parameters reach the engine as number texts that read back as the value bound: a
// double as the same double, a float as the same float.  Values that six decimals carry keep
// their short form.
TEST_F(OdbcRoad, RealParametersReachTheEngineWhole) {
    start("table TOWARY\n"
          "field NAZWA 27\n"
          "field CENA 20\n"
          "result select NAZWA from @\"TOWARY\" where CENA=:_a\n"
          "column NAZWA 20\n"
          "row Sruba\n"
          "end\n");
    struct Case {
        double value;
        bool as_float;
        const char* text; // the literal, where its form is known
    } const cases[] = {
        {1e-7, false, "0.0000001"},
        {1.0 / 3, false, "0.3333333333333333"},
        {0.1, false, "0.10"},
        {123456789.125, false, "123456789.1250"},
        {-2.5e-12, false, "-0.0000000000025"},
        {1.5, true, "1.50"},
        {1e-7, true, "0.0000001"},
        {1.0 / 3, true, "0.33333334"},
        {0.1, true, "0.10"},
        {123456789.125, true, "123456792.0"},
        {-2.5e-12, true, nullptr},
        {0.25, false, "0.250"},
        {-3.0, false, "-3.0"},
        {5e-324, false, nullptr},
        {-1.7976931348623157e308, false, nullptr},
    };
    std::vector<std::string> args = {SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne",
                                     "reals", "select NAZWA from TOWARY where CENA = ?"};
    std::string expected_out = "connect rc=0\n";
    for (const Case& c : cases) {
        char hex[64];
        snprintf(hex, sizeof hex, "%a", c.as_float ? static_cast<double>(static_cast<float>(c.value))
                                                   : c.value);
        args.push_back(std::string(c.as_float ? "f:" : "d:") + hex);
        expected_out += "bind parameter rc=0\nexecute rc=0\n";
    }
    std::string out;
    EXPECT_EQ(zt::run_program(args, odbc->child_env(), "", &out), 0) << out;
    EXPECT_EQ(out, expected_out);
    std::vector<std::string> literals;
    const std::string from = "_a[10]:=";
    for (const std::string& l : log_kinds(log, "text")) {
        const size_t a = l.find(from);
        if (a == std::string::npos || l.find("select NAZWA") == std::string::npos)
            continue;
        const size_t b = l.find(';', a);
        if (b != std::string::npos)
            literals.push_back(l.substr(a + from.size(), b - a - from.size()));
    }
    ASSERT_EQ(literals.size(), std::size(cases));
    for (size_t i = 0; i < literals.size(); ++i) {
        const Case& c = cases[i];
        const std::string& t = literals[i];
        SCOPED_TRACE(t);
        char* end = nullptr;
        if (c.as_float) {
            EXPECT_EQ(strtof(t.c_str(), &end), static_cast<float>(c.value)) << i;
        } else {
            EXPECT_EQ(strtod(t.c_str(), &end), c.value) << i;
        }
        EXPECT_EQ(*end, '\0') << i;
        if (c.text) {
            EXPECT_EQ(t, c.text) << i;
        }
    }
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

} // namespace

namespace {

const char* const kOneTable = "table KONTRAH\n"
                              "field NAZWA 27\n"
                              "result select NAZWA from @\"KONTRAH\"\n"
                              "column NAZWA 20\n"
                              "row Alfa\n"
                              "end\n";

int count_texts(const std::string& log, const std::string& part) {
    int n = 0;
    for (const std::string& l : log_kinds(log, "text"))
        n += l.find(part) != std::string::npos;
    return n;
}

// Connections and hosts: which connections share a host, and which start one of their own after
// a fault.  Each script prints one line per step; the server serves `hosts` host sessions.
struct HostsCase {
    const char* name;
    std::vector<std::string> params;
    const char* script;
    const char* out;
    int hosts; // host sessions: logins (3101) in the server's record
    int ends;  // hosts' last messages (1200): none from a host that lost its server or died
    int pings; // "time;''" reaching the engine: a sharing connection's check of a live host
    // With close_at=N: a part of the N-th evaluation, the one the server ended the session at.
    const char* lost_in = nullptr;
};

class OdbcRoadHosts : public OdbcRoad, public ::testing::WithParamInterface<HostsCase> {};

TEST_P(OdbcRoadHosts, HostsOfTheConnections) {
    const HostsCase& c = GetParam();
    std::vector<std::string> params = c.params;
    params.push_back("sessions=" + std::to_string(c.hosts));
    start(kOneTable, params);
    const std::string script = tmp.write("hosts.py", std::string(R"(
import os, signal, pyodbc
def connect(pw='tajne'):
    return pyodbc.connect('DSN=sales;UID=anna;PWD=' + pw, autocommit=True)
def run(c):
    try:
        print(c.cursor().execute('select NAZWA from KONTRAH').fetchall()[0][0])
    except pyodbc.Error as e:
        text, native = e.args[1].split(']')[-1].split(' (')[:2]
        print(e.args[0], native.rstrip(')'), text)
seen = set()
def hosts():
    found = []
    for p in os.listdir('/proc'):
        if p.isdigit():
            try:
                with open('/proc/%s/stat' % p) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                with open('/proc/%s/comm' % p) as f:
                    name = f.read().strip()
            except OSError:
                continue
            if int(fields[1]) == os.getpid() and name == 'evalhost':
                found.append(int(p))
    seen.update(found)
    return found
)") + c.script + "hosts()\nprint('seen', *sorted(seen))\n");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    // The last line names every host the script saw.
    const size_t last = out.rfind("seen");
    ASSERT_NE(last, std::string::npos) << out;
    std::istringstream seen(out.substr(last + 4));
    out.resize(last);
    EXPECT_EQ(out, c.out);
    ASSERT_EQ(server->wait(), 0) << "the server did not see its " << c.hosts << " sessions end";
    // No host is left: each one's process ends (waited for, bounded, as its end comes after
    // its last message).
    for (int pid; seen >> pid;) {
        bool gone = false;
        for (int i = 0; i < 2000 && !gone; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string all;
            std::getline(stat, all);
            const size_t close = all.rfind(')');
            // Gone, a zombie (ended, its parent gone too) or the number taken by another.
            gone = !stat || close == std::string::npos || all.compare(close + 2, 1, "Z") == 0 ||
                   all.find("(evalhost)") == std::string::npos;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "evalhost " << pid << " still runs";
    }
    const std::vector<std::string> r = record();
    EXPECT_EQ(count(r, "host message 3101"), c.hosts);
    EXPECT_EQ(count(r, "host message 1200"), c.ends);
    EXPECT_EQ(count_texts(log, "time;''"), c.pings);
    if (c.lost_in != nullptr) {
        int close_at = 0;
        for (const std::string& p : c.params)
            if (p.rfind("close_at=", 0) == 0)
                close_at = std::stoi(p.substr(9));
        const std::vector<std::string> texts = log_kinds(log, "text");
        ASSERT_GE(static_cast<int>(texts.size()), close_at);
        EXPECT_NE(texts[close_at - 1].find(c.lost_in), std::string::npos)
            << "the session ended elsewhere: " << texts[close_at - 1];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcRoadHosts,
    ::testing::Values(
        // Two connections of one user share a host; another password has a host of its own.
        HostsCase{"AnotherPasswordStartsASecondHost",
                  {},
                  R"(
a = connect(); b = connect(); c = connect('inne')
print(len(hosts()))
for x in (a, b, c):
    run(x)
a.close(); b.close(); c.close()
)",
                  "2\nAlfa\nAlfa\nAlfa\n",
                  2, 2, 1},
        // The server ends the first session during the connect (the ninth evaluation: the
        // catalog, then the second of the type questions pyodbc asks and whose failure it
        // ignores): the statement after it reports the lost contact, and the next connection
        // finds the host gone and starts a new one.
        HostsCase{"NextConnectionAfterTheServerEndedTheSessionDuringTheConnect",
                  {"close_at=9"},
                  R"(
a = connect()
run(a)
b = connect()
run(b)
b.close(); a.close()
)",
                  "08S01 731 Brak kontaktu z serwerem aplikacji.\n"
                  "Alfa\n",
                  2, 1, 0, "where KID_INFO=1 and COL_TYPE in("},
        // The same during the statement's preparation (its engine object, made after the
        // connect's 22 evaluations and the table's field rights).
        HostsCase{"NextConnectionAfterTheServerEndedTheSessionDuringThePreparation",
                  {"close_at=24"},
                  R"(
a = connect()
run(a)
b = connect()
run(b)
b.close(); a.close()
)",
                  "08S01 731 Brak kontaktu z serwerem aplikacji.\n"
                  "Alfa\n",
                  2, 1, 0, "obj_new(10)"},
        // The host killed: the open connection's next statement gives the host's status, the
        // next connect replaces the pool's context with a new host.
        HostsCase{"NextConnectionAfterTheHostWasKilled",
                  {},
                  R"(
a = connect()
run(a)
for h in hosts():
    os.kill(h, signal.SIGKILL)
    os.waitpid(h, 0)
run(a)
b = connect()
run(b)
print(len(hosts()))
b.close(); a.close()
)",
                  "Alfa\n"
                  "HY000 722 Błąd połączenia evalhost-a 722. Więcej informacji mogą zawierać "
                  "logi uruchamianej aplikacji.\n"
                  "Alfa\n1\n",
                  2, 1, 0}),
    [](const ::testing::TestParamInfo<HostsCase>& i) { return std::string(i.param.name); });

} // namespace

namespace {

// A blob of 200 KiB that no run of repeated bytes would hide a misplaced piece in.
std::string blob_bytes() {
    std::string b(200 * 1024, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 7 + i / 256) % 256);
    return b;
}

std::string hex_of(const std::string& b) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string blob_model() {
    return "table TOWARY\n"
           "field NAZWA 27\n"
           "field FOTO 33\n"
           "blob k200kib " + hex_of(blob_bytes()) + "\n"
           "result select NAZWA,FOTO from @\"TOWARY\"\n"
           "column NAZWA 20\n"
           "column FOTO -10\n"
           "row Sruba|k200kib\n"
           "end\n"
           "result select FOTO from @\"TOWARY\"\n"
           "column FOTO -10\n"
           "row k200kib\n"
           "end\n";
}

// The blob through the host: the host fetches it from the server into the temporary file the
// driver asked it for, the driver reads the file's descriptor; the bytes equal the model's.
TEST_F(OdbcRoad, BlobOf200KiBReadWhole) {
    start(blob_model());
    const std::string script = tmp.write("blob.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
want = bytes((i * 7 + i // 256) % 256 for i in range(200 * 1024))
for name, foto in c.cursor().execute('select NAZWA, FOTO from TOWARY').fetchall():
    print(name, type(foto).__name__, len(foto), foto == want)
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    EXPECT_EQ(out, "Sruba bytes 204800 True\n");
    ASSERT_EQ(server->wait(), 0);
    EXPECT_EQ(count(record(), "host message 6000"), 1); // fetched once, from the server
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

// The same blob read in pieces of 4096 bytes with SQLGetData: 50 pieces, the first 49
// truncated with the whole remaining length as their indicator, then no data.
TEST_F(OdbcRoad, BlobOf200KiBReadInPieces) {
    start(blob_model());
    std::string out;
    EXPECT_EQ(zt::run_program({SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne", "blob",
                               "select FOTO from TOWARY"},
                              odbc->child_env(), "", &out),
              0);
    std::string want = "connect rc=0\nexecute rc=0\nfetch rc=0\n";
    for (long left = 200 * 1024; left > 0; left -= 4096)
        want += std::string(left > 4096 ? "get data rc=1 state=01004\n" : "get data rc=0\n") +
                "indicator " + std::to_string(left) + "\n";
    want += "get data rc=100\nbytes " + hex_of(blob_bytes()) + "\n";
    EXPECT_TRUE(out == want) << out.substr(0, 2000);
}

// None and bytes parameters: None reaches its slot as the engine's empty value; bytes (bound by
// pyodbc as SQL_VARBINARY, not a parameter type of the driver) are refused when bound, and the
// connection goes on.
TEST_F(OdbcRoad, PyodbcNoneAndBytesParameters) {
    start("table TOWARY\n"
          "field NAZWA 27\n"
          "field KOD 27\n"
          "result select NAZWA from @\"TOWARY\" where KOD=:_a or KOD=:_b\n"
          "column NAZWA 20\n"
          "row Sruba\n"
          "end\n");
    const std::string script = tmp.write("params.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
cur = c.cursor()
for a, b in ((None, 'x'), ('x', b'\x00\x01\xfe'), ('x', bytes(range(256)) * 40), ('y', 'z')):
    try:
        cur.execute('select NAZWA from TOWARY where KOD = ? or KOD = ?', a, b)
        print(cur.fetchall()[0][0])
    except pyodbc.Error as e:
        print(e.args[0], e.args[1].split(']')[-1].split(' (')[0])
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    EXPECT_EQ(out, "Sruba\n"
                   "HYC00 Funkcja nie jest obsługiwana.\n"
                   "HYC00 Funkcja nie jest obsługiwana.\n"
                   "Sruba\n");
    // The slots as the two runs set them (the refused ones never ran).
    std::string runs;
    for (const std::string& l : log_kinds(log, "text"))
        if (l.find("_a[11]:=") != std::string::npos)
            runs += l.substr(l.find("_a[10]:="), 24) + "\n";
    EXPECT_EQ(runs, "_a[10]:='';_a[11]:='x';(\n"
                    "_a[10]:='y';_a[11]:='z';\n");
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

} // namespace

namespace {

// The other catalog functions over the road: keys, indexes, joins, procedures and types, each
// computed by the engine from the model.
TEST_F(OdbcRoad, PyodbcKeysIndexesProceduresAndTypes) {
    start("table KONTRAH\n"
          "field NAZWA 27 length=12\n"
          "field CENA 20\n"
          "field GRUPA 27 length=4 join=GRUPY\n"
          "index NAZWY unique NAZWA CENA:D\n"
          "table GRUPY\n"
          "field KOD 27 length=4\n"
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
          "aproc TESTER DOUBLE\n");
    const std::string script = tmp.write("keys.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
cur = c.cursor()
print('statistics', [(r.index_name, r.ordinal_position, r.column_name, r.asc_or_desc, r.non_unique)
                     for r in cur.statistics('KONTRAH') if r.index_name])
print('primary', [(r.column_name, r.key_seq, r.pk_name) for r in cur.primaryKeys('KONTRAH')])
print('foreign', [(r.pktable_name, r.pkcolumn_name, r.fktable_name, r.fkcolumn_name)
                  for r in cur.foreignKeys(foreignTable='KONTRAH')])
print('rowid', [r.column_name for r in cur.rowIdColumns('KONTRAH')])
print('procedures', [r.procedure_name for r in cur.procedures()])
print('procedure columns', [(r.column_name, r.column_type, r.type_name)
                            for r in cur.procedureColumns(procedure='double')])
types = [(r.type_name, r.data_type) for r in cur.getTypeInfo()]
print('types', len(types) > 0, ('INTEGER', 4) in types)
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, odbc->child_env(), "", &out), 0)
        << out;
    // Every table's REFERENCE is its unique key; GRUPA joins GRUPY by it.
    EXPECT_EQ(out, "statistics [('REFERENCE', 1, 'REFERENCE', 'A', 0), ('NAZWY', 1, 'NAZWA', "
                   "'A', 0), ('NAZWY', 2, 'CENA', 'D', 0)]\n"
                   "primary [('REFERENCE', 1, 'REFERENCE')]\n"
                   "foreign [('GRUPY', 'REFERENCE', 'KONTRAH', 'GRUPA')]\n"
                   "rowid ['REFERENCE']\n"
                   "procedures ['DOUBLE']\n"
                   "procedure columns [('A', 1, 'INTEGER'), ('B', 2, 'INTEGER')]\n"
                   "types True True\n");
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

} // namespace

namespace {

// The long text and the memo read as SQL_C_CHAR in pieces of 4096 bytes (4095 characters and
// the terminating zero) with SQLGetData: each arrives whole over its pieces.
TEST_F(OdbcRoad, LongTextAndMemoReadInPieces) {
    std::string text(5000, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    const std::string memo(6000, 'm');
    start("table TOWARY\n"
          "field NAZWA 27\n"
          "field OPIS 36\n"
          "memo 7 " + memo + "\n"
          "result select NAZWA from @\"TOWARY\"\n"
          "column NAZWA 20\n"
          "row " + text + "\n"
          "end\n"
          "result select OPIS from @\"TOWARY\"\n"
          "column OPIS -11\n"
          "row 7\n"
          "end\n",
          {"sessions=2"});
    for (const auto& [statement, want] : {std::pair<std::string, std::string>{
                                              "select NAZWA from TOWARY", text},
                                          {"select OPIS from TOWARY", memo}}) {
        std::string out;
        EXPECT_EQ(zt::run_program({SQLGATE_SIMDRV_CLIENT, "DSN=sales;UID=anna;PWD=tajne",
                                   "text", statement},
                                  odbc->child_env(), "", &out),
                  0);
        int pieces = 0;
        std::string bytes;
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);) {
            pieces += l.rfind("indicator ", 0) == 0;
            if (l.rfind("bytes ", 0) == 0)
                bytes = l.substr(6);
        }
        EXPECT_EQ(pieces, static_cast<int>((want.size() + 4094) / 4095)) << statement << out;
        EXPECT_EQ(bytes, hex_of(want)) << statement;
    }
    EXPECT_TRUE(log_kinds(log, "unrecognised").empty());
}

} // namespace

