// Table logons and the viewer's direct mode over the road a user has: unixODBC, the suite's
// driver with its login dialog, the evaluation host it starts and a simulated application
// server.  Each case's logons run in a child process: a successful logon keeps its connection
// for the process's life, so the child's end is what lets the host end its session and the
// server's record be whole.  The parent registers the driver and the data sources, starts the
// server and reads the record and unixODBC's trace of the child's calls.
#include "rptviewer/database_logon.h"
#include "rptviewer/viewer_dialog.h"

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "testing/child.h"
#include "testing/end_check.h"
#include "testing/odbc_env.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rptviewer {
namespace {

namespace fs = std::filesystem;

// The one table the server's model knows, and the statement the stand-in runtime runs on it.
constexpr char kModel[] = "table KONTRAH\n"
                          "field NAZWA 27\n"
                          "result select NAZWA from @\"KONTRAH\"\n"
                          "column NAZWA 20\n"
                          "row Alfa\n"
                          "end\n";

// The driver's login dialog: its caption and controls.
constexpr char16_t kDialogCaption[] = u"ODBC ZorvaBASE ERP";
constexpr int kUserField = 103, kPasswordField = 105, kOk = 1, kCancel = 2;

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string read_or_empty(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec) ? zt::TempDir::read(path) : std::string();
}

// The parent's part: the configuration, the server and what the child left behind.  The
// child finds the parent's directory and the server's port in its environment.
class LogonRoad : public zt::TempDirTest {
  protected:
    // The driver registered by name and as "ZorvaBASE" (the name file data sources give),
    // data sources with and without a stored password, a file data source, the trace.
    void configure(int port) {
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva driver", SQLGATE_DRIVER, {}, &out)) << out;
        ASSERT_TRUE(odbc->add_driver("ZorvaBASE", SQLGATE_DRIVER, {}, &out)) << out;
        const std::map<std::string, std::string> server_keys = {{"AS", "1"},
                                                                {"ASNAME", "sales"},
                                                                {"ASADDRESS", "127.0.0.1"},
                                                                {"ASPORT", std::to_string(port)}};
        auto with = [&](std::map<std::string, std::string> keys) {
            keys.insert(server_keys.begin(), server_keys.end());
            return keys;
        };
        odbc->add_dsn("stored", "Zorva driver", with({{"UID", "anna"}, {"PWD", "tajne"}}));
        odbc->add_dsn("nopw", "Zorva driver", with({{"UID", "anna"}}));
        odbc->add_dsn("later", "Zorva driver", with({{"UID", "anna"}}));
        std::string file = "[ODBC]\nDRIVER=ZorvaBASE\nUID=anna\nPWD=tajne\n";
        for (const auto& [k, v] : server_keys)
            file += k + "=" + v + "\n";
        tmp.write("sales.dsn", file);
        tmp.write("other.dsn", "[ODBC]\nDRIVER=ZorvaBASE_20_32\n");
        std::ofstream(odbc->odbcinst_ini(), std::ios::app)
            << "[ODBC]\nTrace=Yes\nTraceFile=" << tmp.file("trace.log") << "\n";
    }
    void start(int sessions) {
        server = std::make_unique<simserver::Program>(
            "engine_road", std::vector<std::string>{"model=" + tmp.write("model.txt", kModel),
                                                    "log=" + tmp.file("engine.log"), "apps=sales",
                                                    "sessions=" + std::to_string(sessions)});
        ASSERT_NE(server->port, 0);
        configure(server->port);
    }
    // The case's child part; then the server's end, once the child's connections are gone.
    void run_child(const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = {"LOGON_ROAD_DIR=" + tmp.path(),
                                        "LOGON_ROAD_PORT=" +
                                            std::to_string(server ? server->port : 0)};
        all.insert(all.end(), env.begin(), env.end());
        const zt::ChildResult r = zt::rerun_in_child(all);
        ASSERT_TRUE(r.passed) << r.output;
        if (server) {
            ASSERT_EQ(server->wait(), 0) << "the server did not see its sessions end";
        }
    }
    std::string record() const { return read_or_empty(server->record); }
    std::string trace() const { return read_or_empty(tmp.file("trace.log")); }
    // The text a connect was given, as unixODBC's trace shows it.
    static std::string connect_text(const std::string& text) { return "[" + text + "]"; }
    void TearDown() override {
        odbc.reset();
        server.reset();
        zt::TempDirTest::TearDown();
    }
    std::unique_ptr<simserver::Program> server;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

// The child's side.
std::string road_file(const std::string& name) {
    const char* dir = std::getenv("LOGON_ROAD_DIR");
    return std::string(dir ? dir : "") + "/" + name;
}

std::string road_port() {
    const char* port = std::getenv("LOGON_ROAD_PORT");
    return port ? port : "";
}

// The child's logons keep their connections on purpose until it ends: the descriptors the
// driver holds for its host (the host's files and process handle, the link to it).
void keep_connections() {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && (target.find("evalhost") != std::string::npos ||
                    target.find("pidfd") != std::string::npos || target.rfind("socket:", 0) == 0))
            zt::keep_descriptor(std::stoi(e.path().filename().string()));
    }
}

// The connection texts the runtime was given for its tables that name `part`.
std::size_t given_connections(const std::string& record, const std::string& part) {
    std::size_t n = 0;
    std::istringstream in(record);
    for (std::string l; std::getline(in, l);)
        n += l.rfind("properties.10 (\"Connection String\", ", 0) == 0 &&
             l.find(part) != std::string::npos;
    return n;
}

// An application window of the window layer, the owner of the driver's dialog.
HWND application_window() {
    static HWND owner = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = zui_def_window_proc;
        wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&count_of));
        wc.lpszClassName = reinterpret_cast<const WCHAR*>(u"logonroad");
        zui_register_class_w(&wc);
        return zui_create_window_ex_w(0, wc.lpszClassName, nullptr, WS_OVERLAPPED | WS_VISIBLE, 0,
                                      0, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
    }();
    return owner;
}

std::function<HWND()> dialog_control(int id) {
    return [id] { return zui_get_dlg_item(zui_modal_window(), id); };
}

// Steps answering one login dialog: the password typed and confirmed, or the dialog cancelled.
void answer_login(zt::UiRobot& robot, const std::string& what, const char16_t* password) {
    robot.then("the driver's login dialog: " + what, [] {
        HWND d = zui_modal_window();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(zt::UiRobot::window_by_caption(kDialogCaption), d);
        EXPECT_EQ(zt::UiRobot::text(zui_get_dlg_item(d, kUserField)), u"anna");
    });
    if (password) {
        robot.click_window(dialog_control(kPasswordField))
            .type_into(dialog_control(kPasswordField), password)
            .click_window(dialog_control(kOk));
    } else {
        robot.click_window(dialog_control(kCancel));
    }
}

TEST_F(LogonRoad, StoredPasswordLoginDialogAndTheList) {
    if (!zt::in_child()) {
        start(1);
        ASSERT_NO_FATAL_FAILURE(run_child());
        const std::string t = trace();
        EXPECT_EQ(count_of(t, connect_text("DSN=stored;UID=anna;")), 1u) << t;
        EXPECT_EQ(count_of(t, connect_text("DSN=nopw;UID=anna;")), 2u); // cancelled, then typed
        EXPECT_EQ(count_of(t, connect_text("DSN=STORED;")), 1u);
        EXPECT_EQ(count_of(t, connect_text("DSN=STORED;UID=anna;")), 1u);
        EXPECT_EQ(count_of(t, connect_text("FILEDSN=" + tmp.file("sales.dsn") + ";UID=anna;")), 1u);
        EXPECT_EQ(count_of(t, "other.dsn"), 0u); // another driver's: no handle, no connect
        // Every connection of one user and password: one host logged in, and it ended.
        const std::string r = record();
        EXPECT_EQ(count_of(r, "host message 3101"), 1u) << r;
        EXPECT_EQ(count_of(r, "UserName 'anna'"), 1u);
        EXPECT_EQ(count_of(r, "host message 1200"), 1u);
        return;
    }
    HWND owner = application_window();
    ASSERT_NE(owner, nullptr);
    zt::UiRobot robot;
    answer_login(robot, "cancelled", nullptr);
    answer_login(robot, "shown again", u"tajne");
    const std::string anna = "anna";

    // A stored password: completed without a dialog, every key and the password in the answer.
    const std::string* stored = nullptr;
    ASSERT_EQ(LogonByDsn(owner, "stored", &anna, &stored), kLogonDone);
    EXPECT_EQ(robot.steps_left(), 6u);
    for (const std::string key : {"DSN=stored;", "UID=anna;", "PWD=tajne;", "AS=1;",
                                  "ASNAME=sales;", "ASADDRESS=127.0.0.1;", "ASGROUP=default;"})
        EXPECT_NE(stored->find(key), std::string::npos) << key << " in " << *stored;
    EXPECT_NE(stored->find("ASPORT=" + road_port()), std::string::npos) << *stored;

    // No password: the dialog; cancelled gives -1 and no entry, so the next call asks again.
    const std::string* typed = nullptr;
    EXPECT_EQ(LogonByDsn(owner, "nopw", &anna, &typed), kLogonFailed);
    EXPECT_EQ(robot.steps_left(), 4u);
    ASSERT_EQ(LogonByDsn(owner, "nopw", &anna, &typed), kLogonDone);
    EXPECT_EQ(robot.steps_left(), 0u);
    EXPECT_NE(typed->find("PWD=tajne;"), std::string::npos);
    // From the list now: no dialog (the robot has no step left to answer one).
    const std::string* again = nullptr;
    EXPECT_EQ(LogonByDsn(owner, "nopw", &anna, &again), kLogonDone);
    EXPECT_EQ(again, typed);
    EXPECT_EQ(LogonByDsn(owner, "stored", nullptr, &again), kLogonDone); // any user's entry
    EXPECT_EQ(again, stored);

    // The name in other letters (the driver manager finds the section all the same), first
    // without a user, then with one: two logons of their own.
    const std::string* upper = nullptr;
    const std::string* upper_user = nullptr;
    ASSERT_EQ(LogonByDsn(owner, "STORED", nullptr, &upper), kLogonDone);
    ASSERT_EQ(LogonByDsn(owner, "STORED", &anna, &upper_user), kLogonDone);
    EXPECT_NE(upper, stored);
    EXPECT_NE(upper_user, upper);

    // A file data source of the driver's registered name connects; another name is not ours.
    const std::string* file = nullptr;
    ASSERT_EQ(LogonByFileDsn(owner, road_file("sales.dsn"), &anna, &file), kLogonDone);
    EXPECT_NE(file->find("PWD=tajne;"), std::string::npos) << *file;
    EXPECT_EQ(LogonByFileDsn(owner, road_file("other.dsn"), &anna, &file), kLogonNotOurs);
    keep_connections();
}

// Without the installer library nothing is read: no data source is taken for the driver's.
TEST_F(LogonRoad, WithoutTheInstallerLibraryNothingIsOurs) {
    if (!zt::in_child()) {
        configure(1);
        // An empty file of the library's name first on the loader's path hides the real one.
        tmp.write("hidden/libodbcinst.so.2", "");
        const char* old = std::getenv("LD_LIBRARY_PATH");
        ASSERT_NO_FATAL_FAILURE(run_child(
            {"LD_LIBRARY_PATH=" + tmp.file("hidden") + (old ? ":" + std::string(old) : "")}));
        EXPECT_EQ(count_of(trace(), "SQLAllocHandle"), 0u);
        return;
    }
    const std::string anna = "anna";
    const std::string* out = nullptr;
    EXPECT_EQ(LogonByDsn(application_window(), "stored", &anna, &out), kLogonNotOurs);
    EXPECT_EQ(out, nullptr);
}

// The viewer opening a report in direct mode, its tables logged on through the road and then
// read by the stand-in runtime through the completed connections.
TEST_F(LogonRoad, DirectModeLogsTheTablesOn) {
    if (!zt::in_child()) {
        start(1);
        tmp.write("report.rpt", "zorva-report 1\n"
                                "printer DISPLAY\n"
                                // Two tables of one source and user: one logon, one dialog.
                                "table first\n"
                                "property DSN=nopw\n"
                                "property User ID=anna\n"
                                "query select NAZWA from KONTRAH\n"
                                "table second\n"
                                "property DSN=nopw\n"
                                "property User ID=anna\n"
                                "query select NAZWA from KONTRAH\n"
                                // No "User ID": the data source's user.
                                "table third\n"
                                "property DSN=stored\n"
                                "query select NAZWA from KONTRAH\n"
                                // Neither property: left as it is.
                                "table fourth\n"
                                "property Connection String=DSN=stored;UID=anna;PWD=tajne\n"
                                "query select NAZWA from KONTRAH\n"
                                "section Details\n"
                                "rows first\n"
                                "rows second\n"
                                "rows third\n"
                                "rows fourth\n"
                                // A subreport's table whose login is cancelled: the opening
                                // goes on, and the runtime connects it with its own password.
                                "subreport Later\n"
                                "table fifth\n"
                                "property DSN=later\n"
                                "property User ID=anna\n"
                                "property Password=tajne\n"
                                "query select NAZWA from KONTRAH\n"
                                "section Later\n"
                                "rows fifth\n"
                                "end\n"
                                "end-report\n");
        // A main report's table whose login is cancelled: the viewer ends.
        tmp.write("cancel.rpt", "zorva-report 1\n"
                                "printer DISPLAY\n"
                                "table only\n"
                                "property DSN=later\n"
                                "property User ID=anna\n"
                                "query select NAZWA from KONTRAH\n"
                                "section Details\n"
                                "rows only\n"
                                "end-report\n");
        ASSERT_NO_FATAL_FAILURE(run_child());
        const std::string t = trace();
        EXPECT_EQ(count_of(t, connect_text("DSN=nopw;UID=anna;")), 1u) << t;
        EXPECT_EQ(count_of(t, connect_text("DSN=stored;")), 1u);
        EXPECT_EQ(count_of(t, connect_text("DSN=later;UID=anna;")), 2u);
        const std::string r = record();
        EXPECT_EQ(count_of(r, "host message 3101"), 1u) << r;
        EXPECT_EQ(count_of(r, "host message 1200"), 1u);
        return;
    }
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    const std::string runtime_record = road_file("runtime-record");
    setenv("ZORVA_REPORT_RUNTIME_SCRIPT",
           tmp.write("script", "record " + runtime_record + "\n").c_str(), 1);
    Runtime runtime;
    ASSERT_TRUE(load_runtime(runtime));
    {
        ReportViewerApp app;
        app.ReportFileName = road_file("report.rpt");
        app.ExportFormat = 204;
        const std::string csv = road_file("report.csv");
        app.ExportFileName = std::u16string(csv.begin(), csv.end());
        ReportViewerDialog dialog(app, &runtime);
        zt::UiRobot robot;
        answer_login(robot, "the main report's tables", u"tajne");
        answer_login(robot, "the subreport's table", nullptr);
        dialog.DoModal();
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_TRUE(robot.boxes().empty());
        EXPECT_EQ(app.ExitCode, 0);
        // Every table read through the server: its row under each table's heading.
        EXPECT_EQ(count_of(read_or_empty(csv), "Alfa"), 5u) << read_or_empty(csv);
        const std::string lines = read_or_empty(runtime_record);
        EXPECT_EQ(given_connections(lines, ";DSN=nopw;"), 2u) << lines;
        EXPECT_EQ(given_connections(lines, ";DSN=stored;"), 1u) << lines;
        EXPECT_EQ(given_connections(lines, "DSN=later;"), 0u) << lines;
        EXPECT_EQ(given_connections(lines, ";PWD=***;"), 3u) << lines;
        EXPECT_EQ(lines.find("tajne"), std::string::npos);
    }
    {
        ReportViewerApp app;
        app.ReportFileName = road_file("cancel.rpt");
        ReportViewerDialog dialog(app, &runtime);
        zt::UiRobot robot;
        answer_login(robot, "cancelled for the main report", nullptr);
        dialog.DoModal();
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_TRUE(robot.boxes().empty());
        EXPECT_EQ(app.ExitCode, 1);
    }
    unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
    unsetenv("ZORVA_REPORT_RUNTIME");
    keep_connections();
}

} // namespace
} // namespace rptviewer
