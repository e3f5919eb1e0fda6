// drvsetup against unixODBC's own installer library, with a private odbcinst.ini per case,
// checked by `odbcinst -q -d` and by reading odbcinst.ini with Python's configparser.
#include "drvsetup/driver_names.h"
#include "drvsetup/drvsetup.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs `argv` in `dir` with `env`; its exit status and its output.
Outcome run_in(const std::string& dir, const std::vector<std::string>& argv,
           const std::vector<std::string>& env) {
    Outcome r;
    r.code = zt::run_program(argv, env, "", &r.out, dir);
    return r;
}

// One registered driver as odbcinst.ini holds it.
struct Registered {
    std::string driver;
    std::string usage;
    bool operator==(const Registered&) const = default;
};
using Registrations = std::map<std::string, Registered>;

std::ostream& operator<<(std::ostream& os, const Registered& r) {
    return os << "{" << r.driver << ", " << r.usage << "}";
}

constexpr const char* kReadIni = R"(
import configparser, os, sys
ini = configparser.ConfigParser(interpolation=None)
ini.optionxform = str
ini.read(os.path.join(os.environ['ODBCSYSINI'], 'odbcinst.ini'))
for s in ini.sections():
    print(s + '|' + ini[s].get('Driver', '') + '|' + ini[s].get('UsageCount', ''))
)";

const std::string kHeader = "Program do zarządzania sterownikiem ODBC ZorvaBASE - wersja 20.32\n"
                            "Kestrovane\n\n";

// A private configuration and two directories holding the driver files.
class Drvsetup : public zt::TempDirTest {
  protected:
    void SetUp() override {
        const std::string conf = tmp.file("odbc");
        ASSERT_EQ(mkdir(conf.c_str(), 0700), 0);
        odbc = std::make_unique<zt::OdbcEnv>(conf);
        drv = driver_dir("drv");
        other = driver_dir("other");
        empty = tmp.file("empty");
        ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    }
    std::string driver_dir(const std::string& name) {
        const std::string dir = tmp.file(name);
        EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
        EXPECT_EQ(symlink(SQLGATE_FILE, (dir + "/libsqlgate.so").c_str()), 0);
        EXPECT_EQ(symlink(SQLFACADE_FILE, (dir + "/libsqlfacade.so").c_str()), 0);
        return dir;
    }
    // The configuration's environment; an entry of `extra` replaces one of the same name.
    std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> all =
            odbc->child_env({"LC_ALL=C.UTF-8", "ODBCINSTINI=odbcinst.ini"});
        for (const std::string& e : extra) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(all, [&](const std::string& a) { return a.rfind(name, 0) == 0; });
            all.push_back(e);
        }
        return all;
    }
    Outcome drvsetup(const std::string& dir, std::vector<std::string> args,
                 const std::vector<std::string>& extra = {}) {
        args.insert(args.begin(), DRVSETUP_PROGRAM);
        return run_in(dir, args, env(extra));
    }
    Registrations registered() {
        const Outcome r = run_in(tmp.path(), {"python3", "-c", kReadIni}, env());
        EXPECT_EQ(r.code, 0) << r.out;
        Registrations out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const auto a = line.find('|'), b = line.rfind('|');
            out[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
        }
        return out;
    }
    // The names `odbcinst -q -d` lists.
    std::string queried() {
        const Outcome r = run_in(tmp.path(), {"odbcinst", "-q", "-d"}, env());
        return r.out;
    }
    void reset_configuration() {
        std::ofstream(odbc->odbcinst_ini(), std::ios::trunc).flush();
    }

    std::unique_ptr<zt::OdbcEnv> odbc;
    std::string drv, other, empty;
};

// Each case starts from an empty odbcinst.ini: the runs before it prepare the registration,
// the last run is the one checked, then the registrations that remain.
TEST_F(Drvsetup, ModesAgainstTheInstallerLibrary) {
    struct Step {
        std::string dir; // "drv", "other" or "empty"
        std::vector<std::string> args;
    };
    struct Case {
        const char* what;
        std::vector<Step> before;
        Step run;
        int code;
        std::vector<std::string> printed; // in this order
        std::vector<std::string> not_printed;
        std::map<std::string, std::pair<std::string, std::string>> after; // name: file, count
    };
    const std::string ok_base = "Instalacja sterownika ZorvaBASE zakończona sukcesem.\n";
    const std::string usage = "Użycie:";
    const std::string file_error = "Brak lub złe prawa dostępu do pliku";
    const Case cases[] = {
        {"a bare -v installs the default version",
         {},
         {"drv", {"-i", "-v"}},
         0,
         {kHeader, "Instalacja sterownika ZorvaBASE_20_32 zakończona sukcesem.\n"},
         {"jest już"},
         {{"ZorvaBASE_20_32", {"drv/libsqlgate.so", "1"}},
          {"ZorvaBASE_20_32_UTF-8", {"drv/libsqlfacade.so", "1"}}}},
        {"install of another version is a usage error",
         {},
         {"drv", {"-i", "-v", "7_1"}},
         255,
         {usage, "drvsetup -i"},
         {},
         {}},
        {"install without -v",
         {},
         {"drv", {"-i"}},
         0,
         {kHeader, ok_base},
         {},
         {{"ZorvaBASE", {"drv/libsqlgate.so", "1"}},
          {"ZorvaBASE_UTF-8", {"drv/libsqlfacade.so", "1"}}}},
        {"a second mode, a second -v and no mode are usage errors",
         {},
         {"drv", {"-c", "-l"}},
         255,
         {usage},
         {},
         {}},
        {"a second -v", {}, {"drv", {"-u", "-v", "1", "-v2"}}, 255, {usage}, {}, {}},
        {"no mode", {}, {"drv", {"-v", "20_32", "-d"}}, 255, {usage}, {}, {}},
        {"uninstall of a version removes only its two names",
         {{"drv", {"-i"}}},
         {"drv", {"-u", "-v", "7_1"}},
         0,
         {kHeader, "Deinstalacja sterownika ZorvaBASE_7_1 zakończona sukcesem.\n"},
         {},
         {{"ZorvaBASE", {"drv/libsqlgate.so", "1"}},
          {"ZorvaBASE_UTF-8", {"drv/libsqlfacade.so", "1"}}}},
        {"a version of 33 characters is refused before any file is opened",
         {},
         {"empty", {"-u", "-v", std::string(33, 'a')}},
         255,
         {"Podana nazwa sterownika jest zbyt długa. Maksymalnie 32 znaki.\n"},
         {file_error},
         {}},
        {"a version of 32 characters is taken",
         {},
         {"drv", {"-u", "-v", std::string(32, 'a')}},
         0,
         {"Deinstalacja sterownika ZorvaBASE_" + std::string(32, 'a')},
         {},
         {}},
        {"a version with a blank is refused before any file is opened",
         {},
         {"empty", {"-u", "-v", "7 1"}},
         255,
         {"Podana nazwa sterownika zawiera niedozwolone znaki.\n"},
         {file_error},
         {}},
        {"uninstall of names not installed succeeds",
         {},
         {"drv", {"-u"}},
         0,
         {kHeader, "Deinstalacja sterownika ZorvaBASE zakończona sukcesem.\n"},
         {},
         {}},
        {"installing twice from one directory: the notices, usage count 2",
         {{"drv", {"-i"}}},
         {"drv", {"-i", "-d"}},
         0,
         {kHeader, "Sterownik ZorvaBASE (wersja 32-bitowa) jest już zainstalowany w katalogu:\n @drv\n",
          "Sterownik ZorvaBASE_UTF-8 (wersja 32-bitowa) jest już zainstalowany w katalogu:\n @drv\n",
          ok_base},
         {},
         {{"ZorvaBASE", {"drv/libsqlgate.so", "2"}},
          {"ZorvaBASE_UTF-8", {"drv/libsqlfacade.so", "2"}}}},
        {"one uninstall removes every usage count",
         {{"drv", {"-i"}}, {"drv", {"-i"}}},
         {"drv", {"-u"}},
         0,
         {"Deinstalacja sterownika ZorvaBASE zakończona sukcesem.\n"},
         {},
         {}},
        {"installing from another directory names the first",
         {{"drv", {"-i"}}},
         {"other", {"-i"}},
         255,
         {"W trakcie instalacji wystąpił błąd:\nSterownik (wersja 32-bitowa) jest już "
          "zainstalowany w katalogu:\n @drv\nInstalacja zakończona niepowodzeniem.\n"},
         {"sukcesem"},
         {{"ZorvaBASE", {"drv/libsqlgate.so", "1"}},
          {"ZorvaBASE_UTF-8", {"drv/libsqlfacade.so", "1"}}}},
        {"check without the names",
         {},
         {"drv", {"-c"}},
         255,
         {},
         {kHeader},
         {}},
        {"check with the names, in a directory of the driver files",
         {{"drv", {"-i"}}},
         {"other", {"-c"}},
         0,
         {},
         {kHeader},
         {{"ZorvaBASE", {"drv/libsqlgate.so", "1"}},
          {"ZorvaBASE_UTF-8", {"drv/libsqlfacade.so", "1"}}}},
        {"names: the header, then every name",
         {{"drv", {"-i"}}},
         {"drv", {"-l"}},
         0,
         {kHeader + "Other driver\nZorvaBASE\nZorvaBASE_UTF-8\n"},
         {},
         {{"ZorvaBASE", {"drv/libsqlgate.so", "1"}},
          {"ZorvaBASE_UTF-8", {"drv/libsqlfacade.so", "1"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_configuration();
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Other driver", "/usr/lib/other/libother.so", {}, &out))
            << out;
        auto dir_of = [&](const std::string& d) {
            return d == "drv" ? drv : d == "other" ? other : empty;
        };
        for (const Step& s : c.before) {
            const Outcome r = drvsetup(dir_of(s.dir), s.args);
            ASSERT_EQ(r.code, 0) << r.out;
        }
        const Outcome r = drvsetup(dir_of(c.run.dir), c.run.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        std::size_t at = 0;
        for (std::string want : c.printed) {
            for (std::size_t p; (p = want.find("@drv")) != std::string::npos;)
                want.replace(p, 4, drv);
            const std::size_t found = r.out.find(want, at);
            EXPECT_NE(found, std::string::npos) << "missing: " << want << "\nin: " << r.out;
            if (found != std::string::npos)
                at = found + want.size();
        }
        for (const std::string& unwanted : c.not_printed)
            EXPECT_EQ(r.out.find(unwanted), std::string::npos) << r.out;
        Registrations want{{"Other driver", {"/usr/lib/other/libother.so", "1"}}};
        std::string listed = "[Other driver]\n";
        for (const auto& [name, file] : c.after) {
            want[name] = {tmp.file(file.first), file.second};
            listed += "[" + name + "]\n";
        }
        EXPECT_EQ(registered(), want);
        EXPECT_EQ(queried(), listed);
    }
}

TEST_F(Drvsetup, ListShowsOnlyThisBuildsDriversWithTheirVersion) {
    std::string out;
    ASSERT_TRUE(odbc->add_driver("Other driver", "/usr/lib/other/libother.so", {}, &out)) << out;
    // A file whose name only ends like the driver's is not this build's.
    ASSERT_TRUE(odbc->add_driver("Lookalike", "xlibsqlgate.so", {}, &out)) << out;
    ASSERT_EQ(drvsetup(drv, {"-i"}).code, 0);
    // The default version from the second directory's files, by hand, as an older run left it.
    ASSERT_TRUE(odbc->add_driver("ZorvaBASE_20_32", other + "/libsqlgate.so", {}, &out)) << out;
    ASSERT_TRUE(odbc->add_driver("Short", "libsqlgate.so", {}, &out)) << out;

    Outcome r = drvsetup(empty, {"-list"});
    EXPECT_NE(r.code, 0) << "the driver files are needed: " << r.out;
    r = drvsetup(drv, {"-list"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "ZorvaBASE\t120.37.20.32\t" + drv + "/libsqlgate.so\n" +
                         "ZorvaBASE_UTF-8\t120.37.20.32\t" + drv + "/libsqlfacade.so\n" +
                         "ZorvaBASE_20_32\t120.37.20.32\t" + other + "/libsqlgate.so\n");
    r = drvsetup(drv, {"-list", "-v", "20_32"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "ZorvaBASE_20_32\t120.37.20.32\t" + other + "/libsqlgate.so\n");
    // A registered file that cannot be read shows "?" for its version.
    ASSERT_EQ(unlink((other + "/libsqlgate.so").c_str()), 0);
    r = drvsetup(drv, {"-list", "-v20_32"});
    EXPECT_EQ(r.out, "ZorvaBASE_20_32\t?\t" + other + "/libsqlgate.so\n");
}

// What the registration is for: a data source of the "_UTF-8" name reaches the driver through
// the facade (the driver's own refusal of a connection without a server comes back through
// isql).
TEST_F(Drvsetup, IsqlReachesTheDriverThroughTheFacadesName) {
    const Outcome installed = drvsetup(drv, {"-i"});
    ASSERT_EQ(installed.code, 0) << installed.out;
    odbc->add_dsn("viafacade", "ZorvaBASE_UTF-8", {{"AS", "1"}, {"ASNAME", "sales"},
                                                   {"ASHOST", "127.0.0.1"}, {"ASPORT", "1"}});
    odbc->add_dsn("direct", "ZorvaBASE", {{"AS", "1"}, {"ASNAME", "sales"},
                                          {"ASHOST", "127.0.0.1"}, {"ASPORT", "1"}});
    const Outcome facade = run_in(tmp.path(), {"isql", "-v", "viafacade", "anna", "tajne"}, env());
    const Outcome direct = run_in(tmp.path(), {"isql", "-v", "direct", "anna", "tajne"}, env());
    EXPECT_NE(facade.code, 0);
    EXPECT_EQ(facade.out.find("Can't open lib"), std::string::npos) << facade.out;
    EXPECT_NE(facade.out.find("[ODBC ZorvaBASE Driver]"), std::string::npos) << facade.out;
    // The driver's own answer by the other name, for comparison (its text depends on how far
    // the driver got, so only its source is compared).
    EXPECT_NE(direct.out.find("[ODBC ZorvaBASE Driver]"), std::string::npos) << direct.out;
}

TEST_F(Drvsetup, MissingFilesAndInstallerLibrary) {
    ASSERT_EQ(unlink((other + "/libsqlfacade.so").c_str()), 0);
    Outcome r = drvsetup(other, {"-i"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "Brak lub złe prawa dostępu do pliku: libsqlfacade.so\n");
    r = drvsetup(empty, {"-c"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "Brak lub złe prawa dostępu do pliku: libsqlgate.so\n");

    // A directory first on the loader's path whose libodbcinst.so.2 is no library.
    const std::string hide = tmp.file("hide");
    ASSERT_EQ(mkdir(hide.c_str(), 0700), 0);
    tmp.write("hide/libodbcinst.so.2", "");
    r = drvsetup(drv, {"-i"}, {"LD_LIBRARY_PATH=" + hide});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "Błąd ładowania biblioteki odbccp32.dll\nSterownik ZorvaBASE wymaga "
                     "zainstalowania managera ODBC.\nOperacja zakończona niepowodzeniem.\n");
    r = drvsetup(drv, {"-i"}, {"LD_LIBRARY_PATH=" ODBCINST_STUB_DIR});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "Błąd linkowania z funkcją SQLGetPrivateProfileString\n"
                     "Operacja zakończona niepowodzeniem.\n");
    EXPECT_EQ(registered(), Registrations{});
}

// An installer that cannot reach its configuration: every mode ends with -1 and the
// installer's own message between the texts, never with a success.
TEST_F(Drvsetup, InstallerFailuresEndTheRun) {
    const std::vector<std::string> broken{"ODBCSYSINI=" + tmp.file("none/odbc")};
    const std::string install_failed = "W trakcie instalacji wystąpił błąd:\n";
    const std::string install_end = "\nInstalacja zakończona niepowodzeniem.\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {{"-i"}, {kHeader, install_failed, install_end}},
        {{"-u"}, {kHeader, install_failed, install_end, "W trakcie deinstalacji wystąpił błąd:\n",
                  "Deinstalacja zakończona niepowodzeniem.\n"}},
        {{"-l"}, {kHeader, install_failed, install_end}},
        {{"-list"}, {install_failed, install_end}},
        {{"-c"}, {install_failed, install_end}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome r = drvsetup(drv, c.args, broken);
        EXPECT_EQ(r.code, 255) << r.out;
        std::size_t at = 0;
        for (const std::string& want : c.printed) {
            const std::size_t found = r.out.find(want, at);
            ASSERT_NE(found, std::string::npos) << "missing: " << want << "\nin: " << r.out;
            at = found + want.size();
        }
        EXPECT_EQ(r.out.find("sukcesem"), std::string::npos) << r.out;
    }
}

// The runner of the other build's command line: exit codes pass through, a program that
// cannot be started gives -1 and a diagnostic line on standard error.
TEST(DrvsetupTwinInstaller, GivesTheExitCodeOfTheCommandLine) {
    EXPECT_EQ(drvsetup::RunTwinInstaller("true"), 0);
    EXPECT_EQ(drvsetup::RunTwinInstaller("false"), 1);
    EXPECT_EQ(drvsetup::RunTwinInstaller("sh -c \"exit 7\""), 7);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(drvsetup::RunTwinInstaller("no-such-drvsetup -d -i"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "odbc/install/install(242): system error 2\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DrvsetupNames, PathsAndListedDrivers) {
    const char* argv[] = {"drvsetup", "-list", "-v20_32"};
    const drvsetup::Arguments v = drvsetup::ParseArguments(3, argv);
    const drvsetup::Arguments none = drvsetup::ParseArguments(2, argv);
    struct Keep {
        const char* name;
        const char* file;
        const drvsetup::Arguments& args;
        bool kept;
    };
    const Keep keeps[] = {
        {"ZorvaBASE", "/d/libsqlgate.so", none, true},
        {"ZorvaBASE", "/d/libsqlfacade.so", none, true},
        {"ZorvaBASE", "d/libsqlgate.so", none, true},
        {"ZorvaBASE", "/libsqlgate.so", none, false}, // one character before the name
        {"ZorvaBASE", "/d/libsqlgate.so.20", none, false},
        {"ZorvaBASE", "/d/LIBSQLGATE.SO", none, false},
        {"ZorvaBASE", "/d/libsqlgate.so", v, false},
        {"ZorvaBASE_20_32_UTF-8", "/d/libsqlfacade.so", v, true},
    };
    for (const Keep& k : keeps)
        EXPECT_EQ(drvsetup::KeepListedDriver(k.name, k.file, k.args), k.kept)
            << k.name << " " << k.file;
    EXPECT_TRUE(drvsetup::SamePath("/opt/Zorva/", "/OPT/zorva"));
    EXPECT_TRUE(drvsetup::SamePath("/opt/żółw", "/opt/ŻÓŁW/"));
    EXPECT_FALSE(drvsetup::SamePath("/opt/zorva//", "/opt/zorva"));
    EXPECT_FALSE(drvsetup::SamePath("/opt/a\xff" "1", "/opt/a\xff" "2"));
    EXPECT_EQ(drvsetup::RegisteredDirectory("/opt/z/libsqlgate.so"), "/opt/z");
    EXPECT_EQ(drvsetup::RegisteredDirectory("libsqlgate.so"), "");
    std::vector<std::string> names;
    const char list[] = "A\0BB\0\0C\0";
    drvsetup::ForEachDriverName(list, sizeof list - 1, [&](const char* n) { names.push_back(n); });
    EXPECT_EQ(names, (std::vector<std::string>{"A", "BB"}));
    names.clear();
    drvsetup::ForEachDriverName(list, 3, [&](const char* n) { names.push_back(n); });
    EXPECT_EQ(names, (std::vector<std::string>{"A"})); // "B" is cut by the end
}

} // namespace
