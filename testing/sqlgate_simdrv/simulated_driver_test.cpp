// The whole driver loaded for real: libsqlgate.so and the simulated driver by dlopen, and the
// simulated driver through unixODBC, where isql logs in, runs a statement and shows the rows
// of the simulator's model; unloading the simulated driver with a session open stops its host.
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> log_kinds(const std::string& path, const std::string& kind) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(kind + "\t", 0) == 0)
            out.push_back(l);
    return out;
}

TEST(DriverLibraries, LoadWithEveryEntryPointBound) {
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

// The simulator inside the unloaded library keeps its state for the process's lifetime, and the
// connection is never closed: what they hold is left behind on purpose.
struct LeaksAllowed {
#if defined(__SANITIZE_ADDRESS__)
    LeaksAllowed() { __lsan_disable(); }
    ~LeaksAllowed() { __lsan_enable(); }
#endif
};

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
