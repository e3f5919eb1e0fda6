// Connecting through the real driver manager: isql with a data source and with a connection
// string, a refused key and a failed engine open as the application sees them, and engines
// left open when the driver is unloaded.
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::vector<std::string> starting(const std::vector<std::string>& lines, const char* prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

class ConnectThroughManager : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        record = tmp.file("record.txt");
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
        const std::string dsn = tmp.write("dsn.ini", "[sales]\nDriver = Zorva test driver\n"
                                                     "AS = 1\nASNAME = sales\nASPORT = 6000\n");
        ASSERT_EQ(zt::run_program({"odbcinst", "-i", "-s", "-f", dsn}, odbc->child_env(), "", &out),
                  0)
            << out;
        scenario("");
    }
    void TearDown() override {
        odbc.reset();
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
        zt::TempDirTest::TearDown();
    }
    void scenario(const std::string& extra) {
        scenario_path = tmp.write("scenario.txt", "record " + record + "\nlogin on\n" + extra);
    }
    int run(const std::vector<std::string>& argv, std::string* out, const std::string& input = "") {
        return zt::run_program(argv, odbc->child_env({"SQLGATE_DOUBLE_SCENARIO=" + scenario_path}),
                               input, out);
    }
    std::string record, scenario_path;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

TEST_F(ConnectThroughManager, IsqlConnectsWithTheDataSourceUserAndPassword) {
    std::string out;
    EXPECT_EQ(run({"isql", "-v", "sales", "anna", "tajne"}, &out), 0) << out;
    EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
    const auto lines = lines_of(record);
    const auto login = starting(lines, "EngineLogin");
    ASSERT_EQ(login.size(), 1u) << out;
    // The driver's directory is where its file lies, in the system's form.
    std::string dir = SQLGATE_TESTDRV;
    dir = "C:" + dir.substr(0, dir.rfind('/'));
    for (char& c : dir)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(login[0], "EngineLogin pwd=tajne otp=0 card=0 ldap=0 window=0 size=8 group=default "
                        "address=localhost port=6000 cert=- dir=" + dir);
    EXPECT_EQ(starting(lines, "EngineContextOpen"),
              std::vector<std::string>{
                  "EngineContextOpen user=anna share=1 prompt=0 utf8=1 mode=1 name=sales -> 1 ctx=1"});
    EXPECT_EQ(starting(lines, "EngineContextRelease"),
              std::vector<std::string>{"EngineContextRelease ctx=1 -> 0"});
}

TEST_F(ConnectThroughManager, IsqlConnectsWithAConnectionString) {
    std::string out;
    EXPECT_EQ(run({"isql", "-v", "-k", "DSN=sales;UID=bea;PWD={a;b};JCONN=0"}, &out), 0) << out;
    EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
    const auto lines = lines_of(record);
    EXPECT_EQ(starting(lines, "EngineContextOpen"),
              std::vector<std::string>{
                  "EngineContextOpen user=bea share=0 prompt=0 utf8=1 mode=1 name=sales -> 1 ctx=1"});
    ASSERT_EQ(starting(lines, "EngineLogin").size(), 1u);
    EXPECT_EQ(starting(lines, "EngineLogin")[0].substr(0, 20), "EngineLogin pwd=a;b ");
}

TEST_F(ConnectThroughManager, ARefusedKeyReachesTheApplicationWithTheDriversPrefix) {
    std::string out;
    EXPECT_NE(run({"isql", "-v", "-k", "DSN=sales;UID=bea;PWD=x;ASPORT=55a0"}, &out), 0);
    EXPECT_NE(out.find("[Kestrovane ERP][ODBC ZorvaBASE Driver]Błędny numer portu serwera "
                       "aplikacji."),
              std::string::npos)
        << out;
    EXPECT_TRUE(starting(lines_of(record), "EngineContextOpen").empty());
}

TEST_F(ConnectThroughManager, AFailedEngineOpenReachesPyodbcWithItsNativeNumber) {
    // pyodbc tries the wide form first and the narrow one after it: both fail.
    scenario("open 744\nopen 744\n");
    const std::string script =
        "import pyodbc, sys\n"
        "try:\n"
        "    pyodbc.connect('DSN=sales;UID=anna;PWD=x', autocommit=True)\n"
        "    print('connected')\n"
        "except pyodbc.Error as e:\n"
        "    print(e.args[0]); print(e.args[1])\n";
    std::string out;
    // Debian's pyodbc belongs to the system interpreter.
    EXPECT_EQ(run({"/usr/bin/python3", "-c", script}, &out), 0) << out;
    EXPECT_EQ(out.rfind("HY000\n", 0), 0u) << out;
    EXPECT_NE(out.find("engine status 744 (744)"), std::string::npos) << out;
}

TEST_F(ConnectThroughManager, EnginesLeftOpenAreClosedWhenTheDriverIsUnloaded) {
    setenv("SQLGATE_DOUBLE_SCENARIO", scenario_path.c_str(), 1);
    void* drv = dlopen(SQLGATE_TESTDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(drv, nullptr) << dlerror();
    auto alloc = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>(
        dlsym(drv, "SQLAllocHandle"));
    auto connect = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT,
                                                  SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                                  SQLUSMALLINT)>(dlsym(drv, "SQLDriverConnect"));
    ASSERT_TRUE(alloc && connect);
    SQLHANDLE env = nullptr, a = nullptr, b = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &a), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &b), SQL_SUCCESS);
    for (auto [dbc, text] : {std::pair{a, "UID=u;PWD=p;AS=1;ASNAME=a;JCONN=0"},
                             std::pair{b, "UID=v;PWD=p;AS=1;ASNAME=a;JCONN=0"}})
        ASSERT_EQ(connect(dbc, nullptr, (SQLCHAR*)text, SQL_NTS, nullptr, 0, nullptr,
                          SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
    ASSERT_EQ(dlclose(drv), 0);
    unsetenv("SQLGATE_DOUBLE_SCENARIO");
    const auto lines = lines_of(record);
    const auto closes = starting(lines, "EngineContextClose");
    EXPECT_EQ(closes, (std::vector<std::string>{"EngineContextClose ctx=1 user=u",
                                                "EngineContextClose ctx=2 user=v"}));
    // Both before the engine link's own detach, so before the heap went.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 2], "EngineLinkDllMain 0 -> 1");
    EXPECT_EQ(lines[lines.size() - 3], "EngineContextClose ctx=2 user=v");
    EXPECT_EQ(lines[lines.size() - 4], "EngineContextClose ctx=1 user=u");
}

} // namespace
