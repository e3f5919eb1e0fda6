// Table logons through unixODBC and the suite's own driver, which starts its evaluation host;
// the host logs in to the simulated application server (the simserver program with the engine
// road).  The logons run in a child process: their connections stay open for the process's
// life, and the host ends its session when that process ends.
#include "rptviewer/database_logon.h"
#include "rptviewer/runtime_loader.h"
#include "rptviewer/viewer_dialog.h"

#include "testing/child.h"
#include "testing/end_check.h"
#include "testing/odbc_env.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"
#include "testing/ui_robot.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>

namespace rptviewer {
namespace {

namespace fs = std::filesystem;

int count_lines(const std::string& path, const std::string& part) {
    int n = 0;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        n += l.find(part) != std::string::npos;
    return n;
}

// The server and the data sources, set up by the parent; the child inherits the configuration.
class DriverLogon : public ::testing::Test {
  protected:
    // The server (serving `sessions` hosts) and the data sources: "sales" with its user and
    // stored password, "nopwd" with the user only, "carl" another user without a password.
    void start(int sessions = 1) {
        server = std::make_unique<simserver::Program>(
            "engine_road",
            std::vector<std::string>{"model=" + dir.write("model.txt",
                                                          "table KONTRAH\n"
                                                          "field NAZWA 27\n"
                                                          "result select NAZWA from @\"KONTRAH\"\n"
                                                          "column NAZWA 20\n"
                                                          "row Alfa\n"
                                                          "end\n"),
                                     "apps=sales", "sessions=" + std::to_string(sessions)});
        ASSERT_NE(server->port, 0);
        odbc = std::make_unique<zt::OdbcEnv>(dir.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva driver", SQLGATE_DRIVER, {}, &out)) << out;
        const std::map<std::string, std::string> road = {
            {"AS", "1"},
            {"ASNAME", "sales"},
            {"ASADDRESS", "127.0.0.1"},
            {"ASPORT", std::to_string(server->port)}};
        std::map<std::string, std::string> stored = road, nopwd = road, carl = road;
        stored["UID"] = "anna";
        stored["PWD"] = "tajne";
        nopwd["UID"] = "anna";
        carl["UID"] = "carl";
        // The sources name the driver by its file, as the logon's check of the driver reads it.
        odbc->add_dsn("sales", SQLGATE_DRIVER, stored);
        odbc->add_dsn("nopwd", SQLGATE_DRIVER, nopwd);
        odbc->add_dsn("carl", SQLGATE_DRIVER, carl);
    }
    int logins(const std::string& user) const {
        return count_lines(server->record,
                           "host message 3101 size 31 flags 0x0044 UserName '" + user + "'");
    }
    // Every descriptor the driver opened for the kept connection (its host's pipes and
    // sockets) stays with it.
    static void keep_the_connections() {
        for (const auto& e : fs::directory_iterator("/proc/self/fd"))
            zt::keep_descriptor(std::stoi(e.path().filename().string()));
    }
    zt::TempDir dir;
    std::unique_ptr<simserver::Program> server;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

// A data source with its user and stored password completes without a dialog (no window is
// given, so none could be shown); the answer holds the keys and the password.  A call without
// a user, then with one: a logon each; tables of one source and user share theirs; the source's
// name in other letters is a logon of its own.  Every connection shares the one host (one login
// on the server).
TEST_F(DriverLogon, StoredPasswordCompletesAndTablesOfOneSourceShareTheConnection) {
    if (zt::in_child()) {
        const std::string anna = "anna";
        const std::string* anyone = nullptr;
        ASSERT_EQ(LogonByDsn(nullptr, "sales", nullptr, &anyone), kLogonDone);
        ASSERT_NE(anyone, nullptr);
        for (const char* key : {"DSN=sales;", "UID=anna;", "PWD=tajne;", "ASNAME=sales;",
                                "ASADDRESS=127.0.0.1;", "ASPORT="})
            EXPECT_NE(anyone->find(key), std::string::npos) << key;
        const std::string* first = nullptr;
        ASSERT_EQ(LogonByDsn(nullptr, "sales", &anna, &first), kLogonDone);
        EXPECT_NE(first, anyone); // a user named: a logon of its own
        const std::string* second = nullptr;
        EXPECT_EQ(LogonByDsn(nullptr, "sales", &anna, &second), kLogonDone); // the next table
        EXPECT_EQ(second, first);
        EXPECT_EQ(LogonByDsn(nullptr, "sales", nullptr, &second), kLogonDone); // no user
        EXPECT_EQ(second, anyone);
        const std::string* upper = nullptr;
        EXPECT_EQ(LogonByDsn(nullptr, "SALES", &anna, &upper), kLogonDone);
        EXPECT_NE(upper, first);
        keep_the_connections();
        return;
    }
    start();
    const zt::ChildResult r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    // The child's end ended the host's session, and with it the server.
    ASSERT_EQ(server->wait(), 0);
    EXPECT_EQ(logins("anna"), 1);
    EXPECT_EQ(count_lines(server->record, "host message 1200"), 1);
}

// A source without a stored password: the driver's login dialog, owned by the given window,
// asks for it; the typed password completes the logon.  Cancelled, the logon fails and is not
// kept: the next call shows the dialog again.
TEST_F(DriverLogon, TheDriversLoginDialogAsksForTheMissingPassword) {
    if (zt::in_child()) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = zui_def_window_proc;
        wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&count_lines));
        wc.lpszClassName = reinterpret_cast<const WCHAR*>(u"viewer");
        zui_register_class_w(&wc);
        HWND owner = zui_create_window_ex_w(0, wc.lpszClassName, nullptr,
                                            WS_OVERLAPPED | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                            nullptr, wc.hInstance, nullptr);
        ASSERT_NE(owner, nullptr);
        auto control = [](int id) {
            return [id] { return zui_get_dlg_item(zui_modal_window(), id); };
        };
        const std::string anna = "anna", carl = "carl";
        const std::string* done = nullptr;
        {
            zt::UiRobot robot;
            robot
                .then("the dialog, owned by the viewer's window, with the source's user",
                      [&] {
                          ASSERT_NE(zui_modal_window(), nullptr);
                          EXPECT_EQ(zui_get_parent(zui_modal_window()), owner);
                          EXPECT_EQ(zt::UiRobot::text(control(103)()), u"anna");
                      })
                .click_window(control(105))
                .type_into(control(105), u"tajne")
                .click_window(control(IDOK));
            ASSERT_EQ(LogonByDsn(owner, "nopwd", &anna, &done), kLogonDone);
            EXPECT_EQ(robot.steps_left(), 0u);
        }
        ASSERT_NE(done, nullptr);
        EXPECT_NE(done->find("PWD=tajne"), std::string::npos);
        for (int attempt = 0; attempt < 2; ++attempt) {
            zt::UiRobot robot;
            robot.click_window(control(IDCANCEL));
            const std::string* none = nullptr;
            EXPECT_EQ(LogonByDsn(owner, "carl", &carl, &none), kLogonFailed) << attempt;
            EXPECT_EQ(robot.steps_left(), 0u) << "no dialog on attempt " << attempt;
        }
        zui_destroy_window(owner);
        keep_the_connections();
        return;
    }
    start();
    const zt::ChildResult r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    ASSERT_EQ(server->wait(), 0);
    EXPECT_EQ(logins("anna"), 1);
    EXPECT_EQ(logins("carl"), 0); // a cancelled logon never reached the server
}

// Sources as the driver manager's tools write them: a data source naming the driver by its
// registered name, and file data sources (the registered name "ZorvaBASE" is the suite's
// driver, another name is not).
TEST_F(DriverLogon, RegisteredDriverNameAndFileDataSources) {
    if (zt::in_child()) {
        const std::string anna = "anna";
        const std::string* out = nullptr;
        ASSERT_EQ(LogonByDsn(nullptr, "named", &anna, &out), kLogonDone);
        EXPECT_NE(out->find("DSN=named;"), std::string::npos) << *out;
        const char* port = std::getenv("ROAD_PORT");
        ASSERT_NE(port, nullptr);
        const std::string ours =
            dir.write("sales.dsn", std::string("[ODBC]\nDRIVER=ZorvaBASE\nUID=anna\nPWD=tajne\n"
                                               "AS=1\nASNAME=sales\nASADDRESS=127.0.0.1\n"
                                               "ASPORT=") +
                                       port + "\n");
        ASSERT_EQ(LogonByFileDsn(nullptr, ours, &anna, &out), kLogonDone);
        EXPECT_NE(out->find("PWD=tajne;"), std::string::npos) << *out;
        EXPECT_NE(out->find("ASNAME=sales;"), std::string::npos) << *out;
        const std::string other = dir.write("other.dsn", "[ODBC]\nDRIVER=ZorvaBASE_20_32\n");
        EXPECT_EQ(LogonByFileDsn(nullptr, other, &anna, &out), kLogonNotOurs);
        keep_the_connections();
        return;
    }
    start();
    std::string out;
    ASSERT_TRUE(odbc->add_driver("ZorvaBASE", SQLGATE_DRIVER, {}, &out)) << out;
    odbc->add_dsn("named", "Zorva driver",
                  {{"UID", "anna"},
                   {"PWD", "tajne"},
                   {"AS", "1"},
                   {"ASNAME", "sales"},
                   {"ASADDRESS", "127.0.0.1"},
                   {"ASPORT", std::to_string(server->port)}});
    const zt::ChildResult r = zt::rerun_in_child({"ROAD_PORT=" + std::to_string(server->port)});
    EXPECT_TRUE(r.passed) << r.output;
    ASSERT_EQ(server->wait(), 0);
    EXPECT_EQ(logins("anna"), 1); // both logons of the one user share the host
}

// Without the installer library (hidden from the loader in a child process of its own mount
// namespace, or behind an empty file of its name where there are none) the source's driver
// cannot be read: the logon leaves the source alone.
TEST_F(DriverLogon, WithoutTheInstallerLibraryNothingIsOurs) {
    if (zt::in_child()) {
        const std::string anna = "anna";
        const std::string* out = nullptr;
        EXPECT_EQ(::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD), nullptr);
        EXPECT_EQ(LogonByDsn(nullptr, "sales", &anna, &out), kLogonNotOurs);
        EXPECT_EQ(LogonByDsn(nullptr, "nopwd", &anna, &out), kLogonNotOurs);
        return;
    }
    start(); // for the sources; no host is started
    std::string out;
    if (zt::run_program({"unshare", "-rm", "true"}, odbc->child_env(), "", &out) != 0) {
        // Without namespaces: an empty file of the library's name first on the loader's path
        // hides it from the child all the same.
        dir.write("hidden/libodbcinst.so.2", "");
        const char* path = std::getenv("LD_LIBRARY_PATH");
        const zt::ChildResult r = zt::rerun_in_child(
            {"LD_LIBRARY_PATH=" + dir.file("hidden") + (path ? ":" + std::string(path) : "")},
            "hidden");
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    const std::string library = "/usr/lib/x86_64-linux-gnu/libodbcinst.so.2";
    ASSERT_TRUE(fs::exists(library));
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::vector<std::string> env = odbc->child_env({"ZORVA_TEST_CHILD=hidden"});
    const int code = zt::run_program(
        {"unshare", "-rm", "sh", "-c",
         "mount --bind /dev/null \"$1\" && exec \"$2\" --gtest_filter=\"$3\"", "sh", library,
         self, "DriverLogon.WithoutTheInstallerLibraryNothingIsOurs"},
        env, "", &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The viewer in direct mode over the stand-in runtime: each table naming a data source is
// logged on through the real driver, its properties replaced by the completed text, with which
// the runtime reads its rows over the road for the export.
class DirectMode : public DriverLogon {
  protected:
    // One run of the viewer's dialog; `steps` drive the driver's login dialogs.  The runtime's
    // record, the boxes shown.
    std::string run(ReportViewerApp& app, const std::function<void(zt::UiRobot&)>& steps,
                    std::vector<std::string>& boxes) {
        const std::string record = dir.file("record" + std::to_string(++runs_));
        setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
        setenv("ZORVA_REPORT_RUNTIME_SCRIPT",
               dir.write("script" + std::to_string(runs_), "record " + record + "\n").c_str(), 1);
        Runtime runtime;
        EXPECT_TRUE(load_runtime(runtime));
        {
            ReportViewerDialog dialog(app, &runtime);
            zt::UiRobot robot;
            steps(robot);
            dialog.DoModal();
            EXPECT_EQ(robot.steps_left(), 0u) << "a login dialog that never came";
            for (const auto& b : robot.boxes())
                boxes.push_back(b.text);
        }
        unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
        std::error_code ec;
        return fs::exists(record, ec) ? zt::TempDir::read(record) : std::string();
    }
    static std::function<HWND()> control(int id) {
        return [id] { return zui_get_dlg_item(zui_modal_window(), id); };
    }
    static std::size_t count_of(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    }
    int runs_ = 0;
};

// A cancelled login for a main-report table ends the run (exit 1, no box, nothing exported).
// Then a report of three tables of one user (two of a source without a stored password, one
// of a source with it and no "User ID"), one naming no source, and a subreport table of another
// user: one dialog for
// the first source, none for the second, the subreport's cancelled login passed over; the
// tables' connection texts replaced, the rows read over the road into the PDF; one host.
TEST_F(DirectMode, TablesLoggedOnThroughTheDriver) {
    if (zt::in_child()) {
        const std::string query = "query select NAZWA from KONTRAH\n";
        const std::string pdf = dir.file("direct.pdf");
        {
            ReportViewerApp app;
            app.ReportFileName =
                dir.write("cancel.rpt", "zorva-report 1\ntable t1\nproperty DSN=carl\n"
                                        "property User ID=carl\n" +
                                            query + "section S1\nrows t1 NAZWA\nend-report\n");
            app.ExportFileName = std::u16string(pdf.begin(), pdf.end());
            app.ExportFormat = 200;
            std::vector<std::string> boxes;
            const std::string lines =
                run(app, [](zt::UiRobot& r) { r.click_window(control(IDCANCEL)); }, boxes);
            EXPECT_EQ(app.ExitCode, 1);
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            EXPECT_EQ(lines.find("Connection String"), std::string::npos) << lines;
            EXPECT_FALSE(fs::exists(pdf));
        }
        ReportViewerApp app;
        app.ReportFileName = dir.write(
            "direct.rpt", "zorva-report 1\n"
                          "table t1\nproperty DSN=nopwd\nproperty User ID=anna\n" + query +
                              "table t2\nproperty DSN=nopwd\nproperty User ID=anna\n" + query +
                              "table t3\nproperty DSN=sales\n" + query +
                              "table t4\nproperty Server=elsewhere\n" + query +
                              "section S1\nrows t1 NAZWA\n"
                              "subreport A\ntable s1\nproperty DSN=carl\nproperty User ID=carl\n" +
                              query + "section A1\nend\nend-report\n");
        app.ExportFileName = std::u16string(pdf.begin(), pdf.end());
        app.ExportFormat = 200;
        std::vector<std::string> boxes;
        const std::string lines = run(
            app,
            [](zt::UiRobot& r) {
                r.click_window(control(105))
                    .type_into(control(105), u"tajne")
                    .click_window(control(IDOK))
                    .click_window(control(IDCANCEL)); // the subreport table's login
            },
            boxes);
        EXPECT_EQ(app.ExitCode, 0);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        // The completed texts, the password masked by the record, as the tables' connections.
        std::map<std::string, int> replaced;
        std::istringstream in(lines);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("properties.10 (\"Connection String\", ", 0) == 0) {
                EXPECT_NE(l.find(";PWD=***;"), std::string::npos) << l;
                EXPECT_NE(l.find(";UID=anna;"), std::string::npos) << l;
                EXPECT_NE(l.find(";ASNAME=sales;"), std::string::npos) << l;
                for (const char* dsn : {"nopwd", "sales", "carl"})
                    replaced[dsn] += l.find(std::string(";DSN=") + dsn + ";") != std::string::npos;
            }
        EXPECT_EQ(replaced, (std::map<std::string, int>{{"carl", 0}, {"nopwd", 2}, {"sales", 1}}));
        EXPECT_EQ(count_of(lines, "properties.10 (\"Connection String\""), 3u); // not t4's
        EXPECT_EQ(count_of(lines, "properties.12 ()"), 3u); // only the replaced are cleared
        EXPECT_EQ(lines.find("tajne"), std::string::npos);
        std::string text;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        EXPECT_EQ(zt::run_program({"pdftotext", pdf, "-"}, env, "", &text), 0);
        EXPECT_NE(text.find("Alfa"), std::string::npos) << text;
        keep_the_connections();
        return;
    }
    start();
    const zt::ChildResult r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    ASSERT_EQ(server->wait(), 0);
    EXPECT_EQ(logins("anna"), 1);
    EXPECT_EQ(logins("carl"), 0);
}

} // namespace
} // namespace rptviewer
