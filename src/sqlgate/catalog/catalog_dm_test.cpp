// The catalog functions through unixODBC's driver manager with the simulated driver: whole
// result sets of call sequences compared with the expected files beside the client, isql's
// table and column listings, and the catalog table built once per engine.
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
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
    "field X 22\n";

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
