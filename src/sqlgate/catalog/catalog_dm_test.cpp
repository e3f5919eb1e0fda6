// The catalog functions through unixODBC's driver manager with the simulated driver: whole
// result sets of call sequences compared with the expected files beside the client, isql's
// table and column listings, and the catalog table built once per engine.
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count_lines(const std::string& path, const std::string& kind, const std::string& part) {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        if (l.rfind(kind + "\t", 0) == 0 && l.find(part) != std::string::npos)
            ++n;
    return n;
}

constexpr const char kScenario[] =
    "table KONTRAH comment=Kontrahenci\n"
    "field NAZWA 27 length=12 comment=Nazwa\n"
    "field OPIS 27 length=300\n"
    "field ZNIK 23\n"
    "field DATA 21\n"
    "field CZAS 29\n"
    "field UWAGI 36\n"
    "field TAJNE 22 unreadable\n"
    "field ILOSC 22\n"
    "field CENA 20\n"
    "field GRUPA 27 length=4 join=GRUPY\n"
    "index NAZWY unique NAZWA CENA:D\n"
    "index POGRUPIE GRUPA\n"
    "index DWARAZY NAZWA NAZWA ILOSC\n"
    "index PRZEZ GRUPA KOD@GRUPY\n"
    "index UKRYTY unique TAJNE\n"
    "table GRUPY\n"
    "field KOD 27 length=4\n"
    "field KLUCZ 26\n"
    "field NAZWA 27 length=10\n"
    "table ABC\n"
    "field A 22\n"
    "table ABX\n"
    "table AXB\n"
    "table SYSMEMO\n"
    "field M 36\n"
    "table UKRYTA unreadable\n"
    "table NIEREAL unreal\n"
    "table \x9C\x8FKA\n" // the capitals L and A with their marks, EX_MAZOVIA
    "field X 22\n"
    "field GRUPA2 27 length=4 join=GRUPY\n"
    "procfile odbc.prc signed\n"
    "line PROC double\n"
    "line PARAMS\n"
    "line A INTEGER\n"
    "line B INTEGER OUTPUT\n"
    "line END PARAMS\n"
    "line FORMULA\n"
    "line :B:=:A*2;\n"
    "line END FORMULA\n"
    "line END PROC\n";

// Both drivers export the 22 catalog entry points, 8-bit and wide.
TEST(CatalogExports, EveryCatalogEntryPointIsDefined) {
    std::vector<std::string> names;
    std::ifstream list(SQLGATE_CATALOG_EXPORTS);
    for (std::string l; std::getline(list, l);)
        if (!l.empty())
            names.push_back(l.substr(0, l.find(' ')));
    EXPECT_EQ(names.size(), 22u);
    for (const char* lib : {SQLGATE_DRIVER, SQLGATE_SIMDRV}) {
        std::string out;
        ASSERT_EQ(zt::run_program({"nm", "-D", "--defined-only", lib}, {}, "", &out), 0) << out;
        std::istringstream in(out);
        std::set<std::string> defined;
        for (std::string a, t, n; in >> a >> t >> n;)
            defined.insert(n.substr(0, n.find('@')));
        for (const std::string& n : names)
            EXPECT_EQ(defined.count(n), 1u) << lib << " " << n;
    }
}

class CatalogThroughManager : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva simulated driver", SQLGATE_SIMDRV, {}, &out)) << out;
        odbc->add_dsn("sales", "Zorva simulated driver",
                      {{"AS", "1"}, {"ASNAME", "sales"}, {"ASPORT", "6000"}});
        log = tmp.file("engine.log");
        scenario = tmp.write("scenario.txt", kScenario);
    }
    void TearDown() override {
        odbc.reset();
        zt::TempDirTest::TearDown();
    }
    std::vector<std::string> env() const {
        return odbc->child_env({"ZORVA_ENGINESIM=" + scenario, "ZORVA_ENGINESIM_LOG=" + log});
    }
    std::string run_calls(const std::string& calls, const std::string& extra = "") {
        std::string out;
        const int code = zt::run_program(
            {SQLGATE_CATALOG_CLIENT, "DSN=sales;UID=anna;PWD=tajne" + extra}, env(),
            read_all(std::string(SQLGATE_REGRESS_DIR) + "/" + calls), &out);
        EXPECT_EQ(code, 0) << out;
        return out;
    }
    std::unique_ptr<zt::OdbcEnv> odbc;
    std::string log, scenario;
};

// Every call of the sequence on a narrow code-page connection, its result set compared whole;
// the catalog table was built once for all of them, the second connection's call included
// (it shares the first one's engine).
TEST_F(CatalogThroughManager, ResultSetsOfTheCallSequence) {
    const std::string out = run_calls("catalog.calls", ";UTF8=0");
    EXPECT_EQ(out, read_all(std::string(SQLGATE_REGRESS_DIR) + "/catalog.expected"));
    EXPECT_EQ(count_lines(log, "open", ""), 1u);
    EXPECT_EQ(count_lines(log, "text", "tab_tmp(2,'KID_INFO'"), 1u);
    EXPECT_EQ(count_lines(log, "number", "_rs:="), 1u);
    EXPECT_EQ(count_lines(log, "unrecognised", ""), 0u);
}

TEST_F(CatalogThroughManager, Utf8ConnectionTriplesTextLengths) {
    const std::string out = run_calls("catalog_utf8.calls", ";UTF8=1");
    EXPECT_EQ(out, read_all(std::string(SQLGATE_REGRESS_DIR) + "/catalog_utf8.expected"));
}

// Indexes, foreign keys, procedures and privileges; a name the engine would evaluate is sent
// as the marker "1".
TEST_F(CatalogThroughManager, KeysProceduresAndPrivileges) {
    const std::string out = run_calls("catalog_keys.calls", ";UTF8=0");
    EXPECT_EQ(out, read_all(std::string(SQLGATE_REGRESS_DIR) + "/catalog_keys.expected"));
    EXPECT_EQ(count_lines(log, "text", "X()"), 0u);
    EXPECT_EQ(count_lines(log, "number", "X()"), 0u);
}

// The wide entry points with the same arguments answer the same rows; only BUFFER_LENGTH and
// CHAR_OCTET_LENGTH report UTF-16 sizes.
TEST_F(CatalogThroughManager, WideEntryPointsAnswerTheSameRows) {
    const std::string out = run_calls("catalog_wide.calls", ";UTF8=0");
    EXPECT_EQ(out, read_all(std::string(SQLGATE_REGRESS_DIR) + "/catalog_wide.expected"));
}

// pyodbc, whose catalog calls go to the wide entry points: every catalog method answers the
// rows of the model; a pattern with Polish letters is upper-cased and matched.
TEST_F(CatalogThroughManager, PyodbcCatalogMethods) {
    const std::string script = tmp.write("catalog.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=anna;PWD=tajne', autocommit=True)
cur = c.cursor()
print('tables', [r.table_name for r in cur.tables()])
print('polish', [r.table_name for r in cur.tables(table='\u0142\u0105%')])
print('columns', [(r.column_name, r.ordinal_position) for r in cur.columns(table='GRUPY')])
print('statistics', [(r.index_name, r.column_name) for r in cur.statistics('GRUPY')])
print('primary', [(r.table_name, r.column_name) for r in cur.primaryKeys('KONTRAH')])
print('foreign', [(r.fktable_name, r.fkcolumn_name) for r in cur.foreignKeys(table='GRUPY')])
print('procedures', [r.procedure_name for r in cur.procedures()])
print('proccolumns', [(r.column_name, r.column_type) for r in cur.procedureColumns('DOUBLE')])
print('rowid', [r.column_name for r in cur.rowIdColumns('GRUPY')])
print('types', [r.type_name for r in cur.getTypeInfo(pyodbc.SQL_CHAR)])
c.close()
)");
    std::string out;
    EXPECT_EQ(zt::run_program({"/usr/bin/python3", script}, env(), "", &out), 0) << out;
    EXPECT_EQ(out,
              "tables ['ABC', 'ABX', 'AXB', 'GRUPY', 'KONTRAH', '\u0141\u0104KA']\n"
              "polish ['\u0141\u0104KA']\n"
              "columns [('REFERENCE', 1), ('KOD', 2), ('KLUCZ', 3), ('NAZWA', 4)]\n"
              "statistics [('REFERENCE', 'REFERENCE')]\n"
              "primary [('KONTRAH', 'REFERENCE')]\n"
              "foreign [('KONTRAH', 'GRUPA'), ('\u0141\u0104KA', 'GRUPA2')]\n"
              "procedures ['DOUBLE']\n"
              "proccolumns [('A', 1), ('B', 2)]\n"
              "rowid ['REFERENCE']\n"
              "types ['STRING', 'STRING']\n");
}

// isql's "help" lists the readable real tables but SYSMEMO, "help T" T's columns with
// REFERENCE first.
TEST_F(CatalogThroughManager, IsqlHelpListsTablesAndColumns) {
    std::string out;
    EXPECT_EQ(zt::run_program({"isql", "-v", "-b", "-d|", "sales", "anna", "tajne"}, env(),
                              "help\n", &out),
              0)
        << out;
    for (const char* t : {"|KONTRAH|", "|GRUPY|", "|ABC|", "|ABX|", "|AXB|"})
        EXPECT_NE(out.find(t), std::string::npos) << t << "\n" << out;
    for (const char* t : {"SYSMEMO", "UKRYTA", "NIEREAL"})
        EXPECT_EQ(out.find(t), std::string::npos) << t << "\n" << out;
    EXPECT_EQ(zt::run_program({"isql", "-v", "-b", "-d|", "sales", "anna", "tajne"}, env(),
                              "help GRUPY\n", &out),
              0)
        << out;
    const size_t ref = out.find("|REFERENCE|");
    const size_t kod = out.find("|KOD|");
    ASSERT_NE(ref, std::string::npos) << out;
    ASSERT_NE(kod, std::string::npos) << out;
    EXPECT_LT(ref, kod);
}

} // namespace
