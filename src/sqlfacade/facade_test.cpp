// The driver facade loaded for real: its dynamic symbols, its forwarding by dlopen beside the
// driver and the driver manager (which exports the same names), and the roads through unixODBC
// (isql, iusql and the installer library's data-source setup), compared with the driver's own.
#include "testing/child.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::set<std::string> listed_names() {
    std::set<std::string> names;
    std::ifstream in(FACADE_EXPORTS);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.insert(line);
    return names;
}

TEST(FacadeLibrary, ExportsExactlyTheListedAnsiNamesAndNeedsTheDriver) {
    std::string out;
    ASSERT_EQ(zt::run_program({"nm", "-D", "--defined-only", SQLFACADE}, {}, "", &out), 0) << out;
    std::set<std::string> exported;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string addr, type, name;
        f >> addr >> type >> name;
        if (name.empty() || type == "A") // the version node
            continue;
        EXPECT_EQ(type, "T") << line;
        exported.insert(name.substr(0, name.find('@')));
    }
    const auto listed = listed_names();
    EXPECT_EQ(listed.size(), 54u);
    EXPECT_EQ(exported, listed);
    for (const auto& name : exported)
        EXPECT_NE(name.back(), 'W') << name;
    ASSERT_EQ(zt::run_program({"readelf", "-d", SQLFACADE}, {}, "", &out), 0) << out;
    EXPECT_NE(out.find("(NEEDED)             Shared library: [libsqlgate.so"), std::string::npos)
        << out;
    ASSERT_EQ(zt::run_program({"readelf", "-n", SQLFACADE}, {}, "", &out), 0) << out;
    EXPECT_NE(out.find("Zorva"), std::string::npos) << out;
}

// Installed, the facade finds the driver beside itself ($ORIGIN) or not at all: alone in a
// directory its load fails for want of the driver; with the driver beside it, it loads.
TEST(FacadeLibrary, LoadFailsWithoutTheDriverBesideIt) {
    if (!zt::in_child()) {
        const zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    namespace fs = std::filesystem;
    zt::TempDir d;
    fs::create_directory(d.file("alone"));
    fs::copy_file(SQLFACADE_ORIGIN, d.file("alone/libsqlfacade.so"));
    EXPECT_EQ(dlopen(d.file("alone/libsqlfacade.so").c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
    const char* why = dlerror();
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find(SQLGATE_SONAME), std::string::npos) << why;
    fs::create_directory(d.file("beside"));
    fs::copy_file(SQLFACADE_ORIGIN, d.file("beside/libsqlfacade.so"));
    fs::copy_file(SQLGATE_DRIVER, d.file("beside/") + SQLGATE_SONAME);
    void* facade = dlopen(d.file("beside/libsqlfacade.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(facade, nullptr) << dlerror();
    auto version = reinterpret_cast<uint16_t* (*)(uint16_t*)>(dlsym(facade, "OdbcFileVersion"));
    ASSERT_NE(version, nullptr);
    uint16_t v[6] = {};
    version(v);
    EXPECT_EQ(v[0], 120);
    EXPECT_EQ(v[3], 32);
    // Kept loaded: the platform layer under the driver keeps its state for the process.
}

// The facade and the driver opened side by side in a process that also has the driver
// manager's SQL names in its global scope.
class FacadeBesideDriver : public ::testing::Test {
  protected:
    // Opened once and kept for the process: the driver's platform layer keeps process-wide
    // state for the life of the process, as it does in an application.
    static void SetUpTestSuite() {
        // The driver manager first, into the global scope, as in a process of an application.
        manager = dlopen("libodbc.so.2", RTLD_NOW | RTLD_GLOBAL);
        facade = dlopen(SQLFACADE, RTLD_NOW | RTLD_LOCAL);
        driver = dlopen(SQLGATE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    }
    void SetUp() override {
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(facade, nullptr);
        ASSERT_NE(driver, nullptr);
    }
    template <class F> F via_facade(const char* name) { return bind<F>(facade, name); }
    template <class F> F via_driver(const char* name) { return bind<F>(driver, name); }
    template <class F> static F bind(void* lib, const char* name) {
        void* fn = dlsym(lib, name);
        EXPECT_NE(fn, nullptr) << name;
        return reinterpret_cast<F>(fn);
    }
    static inline void* manager = nullptr;
    static inline void* facade = nullptr;
    static inline void* driver = nullptr;
};

using AllocHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
using SetEnvAttr = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using GetEnvAttr = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using GetDiagRec = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                 SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
using FileVersion = std::uint16_t* (*)(std::uint16_t*);

TEST_F(FacadeBesideDriver, FileVersionIsTheDriversSixNumbers) {
    std::uint16_t a[6] = {}, b[6] = {};
    EXPECT_EQ(via_facade<FileVersion>("OdbcFileVersion")(a), a);
    EXPECT_EQ(via_driver<FileVersion>("OdbcFileVersion")(b), b);
    const std::vector<std::uint16_t> expected{120, 37, 20, 32, 1, 0};
    EXPECT_EQ(std::vector<std::uint16_t>(a, a + 6), expected);
    EXPECT_EQ(std::vector<std::uint16_t>(b, b + 6), expected);
}

TEST_F(FacadeBesideDriver, HandlesStateAndDiagnosticsAreTheDriversOwn) {
    // The global scope's SQLAllocHandle is the driver manager's, not the driver's.
    void* global = dlsym(RTLD_DEFAULT, "SQLAllocHandle");
    ASSERT_NE(global, nullptr);
    ASSERT_NE(global, dlsym(driver, "SQLAllocHandle"));

    SQLHANDLE env = nullptr;
    ASSERT_EQ(via_facade<AllocHandle>("SQLAllocHandle")(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env),
              SQL_SUCCESS);
    // Set through the driver, read back through the facade: one handle of one driver (the
    // driver manager would not know a handle the driver made).
    EXPECT_EQ(via_driver<SetEnvAttr>("SQLSetEnvAttr")(
                  env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    SQLINTEGER version = 0;
    EXPECT_EQ(
        via_facade<GetEnvAttr>("SQLGetEnvAttr")(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr),
        SQL_SUCCESS);
    EXPECT_EQ(version, SQL_OV_ODBC3);

    // A failure through the facade leaves the diagnostic the driver reads back, and the same
    // result code as the driver's own call.
    const SQLRETURN bad_facade = via_facade<SetEnvAttr>("SQLSetEnvAttr")(env, 99999, nullptr, 0);
    SQLCHAR state[6] = {}, text[256] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ASSERT_EQ(via_driver<GetDiagRec>("SQLGetDiagRec")(SQL_HANDLE_ENV, env, 1, state, &native, text,
                                                      sizeof text, &len),
              SQL_SUCCESS);
    const std::string facade_state(reinterpret_cast<char*>(state));
    const SQLRETURN bad_driver = via_driver<SetEnvAttr>("SQLSetEnvAttr")(env, 99999, nullptr, 0);
    EXPECT_EQ(bad_facade, bad_driver);
    EXPECT_EQ(bad_facade, SQL_ERROR);
    ASSERT_EQ(via_facade<GetDiagRec>("SQLGetDiagRec")(SQL_HANDLE_ENV, env, 1, state, &native, text,
                                                      sizeof text, &len),
              SQL_SUCCESS);
    EXPECT_EQ(facade_state, reinterpret_cast<char*>(state));

    EXPECT_EQ(via_facade<FreeHandle>("SQLFreeHandle")(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // A freed handle: SQL_INVALID_HANDLE from both.
    EXPECT_EQ(via_facade<FreeHandle>("SQLFreeHandle")(SQL_HANDLE_ENV, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(via_driver<FreeHandle>("SQLFreeHandle")(SQL_HANDLE_ENV, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(
        via_facade<GetEnvAttr>("SQLGetEnvAttr")(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr),
        SQL_INVALID_HANDLE);
}

// The facade over the simulated driver, registered with the driver manager beside the
// simulated driver itself, so each road can be compared with the driver's.
class FacadeThroughDriverManager : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(
            odbc->add_driver("Zorva driver", SQLGATE_SIMDRV, {{"Setup", SQLGATE_SIMDRV}}, &out))
            << out;
        ASSERT_TRUE(odbc->add_driver("Zorva driver_UTF-8", SQLFACADE_SIMDRV,
                                     {{"Setup", SQLFACADE_SIMDRV}}, &out))
            << out;
        const std::map<std::string, std::string> keys{
            {"AS", "1"}, {"ASNAME", "sales"}, {"ASPORT", "6000"}};
        odbc->add_dsn("direct", "Zorva driver", keys);
        odbc->add_dsn("facade", "Zorva driver_UTF-8", keys);
        log = tmp.file("engine.log");
        scenario = tmp.write(
            "scenario.txt", "table KONTRAH\n"
                            "field NAZWA 27\n"
                            "field MIASTO 27\n"
                            "result select NAZWA,MIASTO from @\"KONTRAH\" where MIASTO=\'Gdynia\'\n"
                            "column NAZWA 20\n"
                            "column MIASTO 20\n"
                            "row Żbik|Gdynia\n"
                            "row Beta|Gdynia\n"
                            "end\n");
    }
    void TearDown() override {
        odbc.reset();
        zt::TempDirTest::TearDown();
    }
    std::string run(const std::string& tool, const std::string& dsn) {
        std::string out;
        auto env = odbc->child_env({"ZORVA_ENGINESIM=" + scenario, "ZORVA_ENGINESIM_LOG=" + log});
        // Under the sanitizer build the tools run with its runtime preloaded; iusql's own
        // overlapping strncpy of its input line is none of the driver's business.
        for (auto& e : env)
            if (tool == "iusql" && e.rfind("ASAN_OPTIONS=", 0) == 0)
                e += ":replace_str=0:intercept_strlen=0:intercept_strchr=0:intercept_strndup=0";
        const int code =
            zt::run_program({tool, "-v", "-b", "-d|", dsn, "anna", "tajne"}, env,
                            "select NAZWA, MIASTO from KONTRAH where MIASTO = 'Gdynia'\n", &out);
        EXPECT_EQ(code, 0) << tool << " " << dsn << ": " << out;
        return out;
    }
    std::unique_ptr<zt::OdbcEnv> odbc;
    std::string log, scenario;
};

TEST_F(FacadeThroughDriverManager, IsqlAndIusqlGiveTheDriversResults) {
    const std::string direct = run("isql", "direct");
    EXPECT_NE(direct.find("Beta|Gdynia"), std::string::npos) << direct;
    EXPECT_EQ(run("isql", "facade"), direct);
    // The wide-character application: the driver manager narrows its calls for the facade.
    const std::string wide = run("iusql", "facade");
    EXPECT_NE(wide.find("Beta|Gdynia"), std::string::npos) << wide;
    EXPECT_NE(wide.find("Gdynia"), std::string::npos) << wide;
    EXPECT_EQ(wide, run("iusql", "direct"));
}

// ConfigDSN through the installer library: add, read back, remove; the same answers as the
// driver's own setup for the same requests.
constexpr const char* kSetupScript = R"(
import configparser, ctypes, os, sys
def asname():
    ini = configparser.ConfigParser()
    ini.read(os.environ['ODBCINI'])
    return ini['made']['ASNAME'] if ini.has_section('made') else '-'
inst = ctypes.CDLL('libodbcinst.so.2')
drv = sys.argv[1].encode()
def config(request, *attrs):
    listed = b''.join(a.encode() + b'\0' for a in attrs) + b'\0'
    code = ctypes.c_ulong(0)
    msg = ctypes.create_string_buffer(512)
    n = ctypes.c_ushort(0)
    ok = inst.SQLConfigDataSource(None, request, drv, listed)
    got = inst.SQLInstallerError(1, ctypes.byref(code), msg, 512, ctypes.byref(n))
    print(request, ' '.join(attrs), '->', ok, code.value if got in (0, 1) else '-')
config(1, 'DSN=made', 'AS=1', 'ASNAME=app', 'UID=anna', 'FORCESILENT=1')
print(asname())
config(1, 'DSN=bad', 'AS=2')
config(3, 'DSN=made')
print(asname())
)";

TEST_F(FacadeThroughDriverManager, ConfigDsnAddsAndRemovesLikeTheDrivers) {
    const std::string script = tmp.write("setup.py", kSetupScript);
    std::string facade, direct;
    ASSERT_EQ(zt::run_program({"/usr/bin/python3", script, "Zorva driver_UTF-8"}, odbc->child_env(),
                              "", &facade),
              0)
        << facade;
    ASSERT_EQ(zt::run_program({"/usr/bin/python3", script, "Zorva driver"}, odbc->child_env(), "",
                              &direct),
              0)
        << direct;
    EXPECT_EQ(facade, direct);
    EXPECT_NE(facade.find("1 DSN=made AS=1 ASNAME=app UID=anna FORCESILENT=1 -> 1 -\napp\n"),
              std::string::npos)
        << facade;
    EXPECT_NE(facade.find("3 DSN=made -> 1 -\n-\n"), std::string::npos) << facade;
}

// Every export called from Python with ctypes, the facade's answers against the driver's for
// the same arguments (a live session, then each function on a freed handle).
TEST_F(FacadeThroughDriverManager, EveryExportAnswersAsTheDriverFromCtypes) {
    std::string rows;
    for (int i = 1; i <= 3; ++i)
        rows += "row " + std::to_string(i * 7) + "\n";
    scenario =
        tmp.write("scenario.txt", "table WIERSZE\nfield N 22\n"
                                  "result select N from @\"WIERSZE\"\ncolumn N -5\n" +
                                      rows +
                                      "end\n"
                                      "result select N from @\"WIERSZE\" where N=:_a\ncolumn N -5\n"
                                      "row 7\nend\n");
    std::string out;
    const int code = zt::run_program(
        {"/usr/bin/python3", FACADE_CTYPES_CHECK, SQLFACADE_SIMDRV, SQLGATE_SIMDRV, FACADE_EXPORTS,
         "DSN=direct;UID=anna;PWD=tajne"},
        odbc->child_env({"ZORVA_ENGINESIM=" + scenario, "ZORVA_ENGINESIM_LOG=" + log}), "", &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("\nsame "), std::string::npos) << out;
    // The session really ran: rows came back and the freed handles were refused.
    EXPECT_NE(out.find("('SQLFetch', 0, 7, 4)"), std::string::npos) << out;
    EXPECT_NE(out.find("('SQLExecute', -2)"), std::string::npos) << out;
}

} // namespace
