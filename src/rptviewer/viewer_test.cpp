// The viewer in the test process (the UI robot, the stand-in runtime with its test script) and
// the real program.
#include "rptviewer/viewer_dialog.h"

#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "testing/temp_dir.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

// The SQLite ODBC driver keeps allocations for the process's life; it is held loaded (below) so
// that the leak report can name it, and unwound slowly, as it has no frame pointers.
// Fontconfig and cairo keep their caches for the process's life.  (For the whole binary.)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libsqlite3odbc\nleak:libfontconfig\nleak:libcairo\n";
}
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace rptviewer {
namespace {

namespace fs = std::filesystem;

constexpr char kDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

void make_source(const zt::TempDir& dir) {
    static void* keep = dlopen(kDriver, RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(keep, nullptr);
    std::string db = dir.file("shop.db");
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h,
                           "CREATE TABLE orders(id INTEGER, customer TEXT, amount REAL);"
                           "INSERT INTO orders VALUES(1, 'Acme', 10.5);"
                           "CREATE TABLE notes(note TEXT);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    dir.write("odbc.ini", std::string("[rtdb]\nDriver=") + kDriver + "\nDatabase=" + db + "\n");
    dir.write("odbcinst.ini", "");
    setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
}

std::size_t count_of_text(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string report_file() { return std::string(RPTVIEWER_SOURCE_DIR) + "/testdata/shop.rpt"; }

struct ProgramRun {
    int code = -1;
    std::string output;
};

ProgramRun run_program(const std::string& args) {
    ProgramRun r;
    // The driver's own allocations are not the program's leaks.
    FILE* p = ::popen((std::string("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 '") +
                       RPTVIEWER_PROGRAM + "' " + args + " 2>&1")
                          .c_str(),
                      "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string write_job(const zt::TempDir& dir, const std::string& spec) {
    std::string json = dir.write("job.json", spec);
    std::string out = dir.file("job");
    EXPECT_EQ(std::system(("python3 '" + std::string(RPTVIEWER_SOURCE_DIR) +
                           "/testdata/job_writer.py' '" + out + "' '" + json + "'")
                              .c_str()),
              0);
    return out;
}

TEST(ViewerProgram, BoxesGoToStandardErrorAndTheExitCodesAreTheTables) {
    zt::TempDir dir;
    ProgramRun none = run_program("");
    EXPECT_EQ(none.code, 1);
    // Without a display the boxes go to standard error, their letters kept.
    EXPECT_NE(none.output.find("Błąd: Brak nazwy raportu."), std::string::npos) << none.output;
    ProgramRun silent = run_program("-n");
    EXPECT_EQ(silent.code, 1);
    EXPECT_EQ(silent.output.find("Brak nazwy raportu."), std::string::npos) << silent.output;

    // A job over the stand-in runtime: exported, not shown, the job file gone.
    make_source(dir);
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    std::string out = dir.file("out.csv");
    std::string job = write_job(dir, R"({"report": ")" + report_file() +
                                         R"(", "connection": "DSN=rtdb;", "records": [
        [111, "Sprzedaż"], [101, "region", "North"], [170, 204], [171, ")" + out + R"("],
        [100]]})");
    ProgramRun exported = run_program("'" + job + "'");
    EXPECT_EQ(exported.code, 0) << exported.output;
    EXPECT_FALSE(fs::exists(job));
    EXPECT_NE(zt::TempDir::read(out).find("Orders of North\r\nAcme\r\nid,customer,amount\r\n1,Acme,10.5"),
              std::string::npos);
    unsetenv("ZORVA_REPORT_RUNTIME");

    // A runtime that cannot be loaded: the box, then the opening's own failure.
    setenv("ZORVA_REPORT_RUNTIME", dir.file("nosuch.so").c_str(), 1);
    ProgramRun no_runtime = run_program("'" + report_file() + "'");
    unsetenv("ZORVA_REPORT_RUNTIME");
    EXPECT_EQ(no_runtime.code, 1);
    EXPECT_NE(no_runtime.output.find("Błąd uruchomienia komponentów przeglądarki."),
              std::string::npos)
        << no_runtime.output;
    EXPECT_NE(no_runtime.output.find("Błąd wewnętrzny."), std::string::npos) << no_runtime.output;
}

TEST(ViewerDialog, SizePrinterOptionsAndAbout) {
    zt::TempDir dir;
    make_source(dir);
    std::string record = dir.file("record");
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    setenv("ZORVA_REPORT_RUNTIME_SCRIPT", dir.write("script", "record " + record + "\n").c_str(), 1);
    std::string printer_report = dir.write("p.rpt", [] {
        std::string t = zt::TempDir::read(report_file());
        t.replace(t.find("printer DISPLAY"), 15, "printer Laser 1");
        return t;
    }());
    for (const std::string& file : {report_file(), printer_report}) {
        SCOPED_TRACE(file);
        fs::remove(record);
        ReportViewerApp app;
        app.ReportFileName = file;
        Runtime runtime;
        ASSERT_TRUE(load_runtime(runtime));
        ReportViewerDialog dialog(app, &runtime);
        zt::UiRobot robot;
        RECT client{}, control{};
        robot.then("resize", [&] {
                 zui_move_window(dialog.window(), 10, 10, 700, 500, 1);
                 zui_get_client_rect(dialog.window(), &client);
                 zui_get_client_rect(zui_get_dlg_item(dialog.window(), kViewerControl), &control);
             })
            .then("printer options", [&] {
                zui_send_message_w(dialog.window(), WM_COMMAND, kCmdPrinterOptions, 0);
            })
            .then("about", [&] { zui_post_message(dialog.window(), WM_COMMAND, kCmdAbout, 0); })
            .then("about shown", [&] {
                HWND about = zt::UiRobot::window_by_caption(u" O programie");
                ASSERT_NE(about, nullptr);
                EXPECT_NE(zt::UiRobot::control_by_text(about, u"ZorvaRptviewer"), nullptr);
                EXPECT_NE(zt::UiRobot::control_by_text(about, u"Pomoc techniczna"), nullptr);
            })
            .key(VK_ESCAPE)
            .then("exit", [&] { zui_send_message_w(dialog.window(), WM_COMMAND, kCmdExit, 0); });
        dialog.DoModal();
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_EQ(control.right, client.right);
        EXPECT_EQ(control.bottom, client.bottom);
        EXPECT_EQ(app.ExitCode, 0); // shown
        std::string lines = zt::TempDir::read(record);
        const bool display = file == report_file();
        EXPECT_NE(lines.find(std::string("report.117 (0)\nreport.27 ()\nviewer.256 (put, bool:") +
                             (display ? "false" : "true") + ")\n"),
                  std::string::npos)
            << lines;
        EXPECT_TRUE(robot.boxes().empty());
    }
    unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
    unsetenv("ZORVA_REPORT_RUNTIME");
}

// The dialog carries icons 128 (large) and 129 (small); minimised it paints the large icon
// centred in its client area over the icon background, and a drag asks for the large icon.
TEST(ViewerDialog, IconsAndTheMinimisedPainting) {
    zt::TempDir dir;
    make_source(dir);
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    ReportViewerApp app;
    app.ReportFileName = report_file();
    Runtime runtime;
    ASSERT_TRUE(load_runtime(runtime));
    ReportViewerDialog dialog(app, &runtime);
    ASSERT_NE(dialog.large_icon(), nullptr);
    ASSERT_NE(dialog.small_icon(), nullptr);
    ZuiIconImage image{};
    ASSERT_TRUE(zui_get_icon_image(dialog.large_icon(), 48, &image));
    EXPECT_EQ(image.width, 48); // several sizes
    ASSERT_TRUE(zui_get_icon_image(dialog.large_icon(), 16, &image));
    EXPECT_EQ(image.width, 16);
    ASSERT_TRUE(zui_get_icon_image(dialog.small_icon(), 48, &image));
    EXPECT_EQ(image.width, 16); // one size
    zt::UiRobot robot;
    std::vector<zt::UiRobot::Drawn> normal, minimised;
    RECT client{};
    RECT template_size{0, 0, 586, 365}, initial{};
    std::vector<std::u16string> bar;
    robot.then("icons",
               [&] {
                   HWND h = dialog.window();
                   zui_map_dialog_rect(h, &template_size);
                   zui_get_client_rect(h, &initial);
                   HMENU m = zui_get_menu(h);
                   for (int i = 0; i < zui_get_menu_item_count(m); ++i) {
                       WCHAR t[64];
                       const int n = zui_get_menu_string_w(m, static_cast<UINT>(i), t, 64,
                                                           MF_BYPOSITION);
                       bar.emplace_back(reinterpret_cast<const char16_t*>(t),
                                        static_cast<std::size_t>(n));
                   }
                   EXPECT_EQ(zui_send_message_w(h, WM_GETICON, ICON_BIG, 0),
                             reinterpret_cast<LRESULT>(dialog.large_icon()));
                   EXPECT_EQ(zui_send_message_w(h, WM_GETICON, ICON_SMALL, 0),
                             reinterpret_cast<LRESULT>(dialog.small_icon()));
                   EXPECT_EQ(zui_send_message_w(h, WM_QUERYDRAGICON, 0, 0),
                             reinterpret_cast<LRESULT>(dialog.large_icon()));
                   zui_move_window(h, 10, 10, 301, 200, 1);
                   zui_get_client_rect(h, &client);
                   zui_invalidate_rect(h, nullptr, 1);
               })
        .then("normal painting", [&] {
            normal = zt::UiRobot::take_drawing(dialog.window());
            zui_show_window(dialog.window(), SW_MINIMIZE);
        })
        .then("minimised painting", [&] {
            minimised = zt::UiRobot::take_drawing(dialog.window());
            zui_show_window(dialog.window(), SW_RESTORE);
        })
        .then("exit", [&] { zui_send_message_w(dialog.window(), WM_COMMAND, kCmdExit, 0); });
    dialog.DoModal();
    unsetenv("ZORVA_REPORT_RUNTIME");
    EXPECT_EQ(robot.steps_left(), 0u);
    for (const auto& d : normal)
        EXPECT_NE(d.op.kind, ZUI_DRAW_ICON);
    // Menu 132 is the dialog's bar, and the client area keeps the template's size under it.
    EXPECT_EQ(bar, (std::vector<std::u16string>{u"Plik", u"Pomoc"}));
    EXPECT_EQ(initial.right, template_size.right);
    EXPECT_EQ(initial.bottom, template_size.bottom);
    ASSERT_FALSE(minimised.empty());
    const auto& icon = minimised.back();
    EXPECT_EQ(icon.op.kind, ZUI_DRAW_ICON);
    EXPECT_EQ(icon.op.icon, dialog.large_icon());
    EXPECT_EQ(icon.op.rect.left, (client.right - 32 + 1) / 2);
    EXPECT_EQ(icon.op.rect.top, (client.bottom - 32 + 1) / 2);
    // The icon background first: the dialog's brush over the client area.
    EXPECT_EQ(minimised.front().op.kind, ZUI_DRAW_FILL);
}

TEST(ViewerDialog, ComponentErrorText) {
    EXPECT_EQ(ComponentErrorText(u""), u"Błąd wewnętrzny.");
    EXPECT_EQ(ComponentErrorText(u"x"),
              u"Błąd wewnętrzny.\n\nTreść błędu zgłoszonego przez komponent przeglądarki:\nx");
}

} // namespace
} // namespace rptviewer

namespace rptviewer {
namespace {

// Presses, level by level, the items of the dialog's menu bar on the way to a command: the bar
// item, then the rows of the pull-downs it opens.
void choose_from_menu(zt::UiRobot& robot, const ReportViewerDialog& dialog,
                      std::vector<int> path) {
    for (std::size_t level = 0; level < path.size(); ++level) {
        robot.then("menu", [&dialog, path, level] {
            HMENU m = zui_get_menu(dialog.window());
            for (std::size_t i = 0; i < level; ++i)
                m = zui_get_sub_menu(m, path[i]);
            RECT r{};
            ASSERT_TRUE(zui_get_menu_item_rect(dialog.window(), m,
                                               static_cast<UINT>(path[level]), &r));
            zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            zui_inject_mouse(ZUI_MOUSE_LEFT_UP, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        });
    }
}

// The addresses go to the desktop's handler through the platform's shell stand-in: a handler
// of the test's own is registered for https and mailto, and tells each address it is given
// through a FIFO.
TEST(ViewerDialog, AddressesGoToTheShell) {
    zt::TempDir dir;
    make_source(dir);
    std::string fifo = dir.file("opened");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string probe = dir.write("probe.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + fifo + "'\n");
    ASSERT_EQ(::chmod(probe.c_str(), 0755), 0);
    fs::create_directories(dir.file("data/applications"));
    fs::create_directories(dir.file("config"));
    dir.write("data/applications/probe.desktop",
              "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + probe + " %u\n");
    dir.write("config/mimeapps.list", "[Default Applications]\n"
                                      "x-scheme-handler/https=probe.desktop\n"
                                      "x-scheme-handler/mailto=probe.desktop\n");
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    // Held open for reading and writing, so that neither side's open waits for the other.
    FILE* lines = std::fopen(fifo.c_str(), "r+");
    ASSERT_NE(lines, nullptr);

    ReportViewerApp app;
    app.ReportFileName = report_file();
    Runtime runtime;
    ASSERT_TRUE(load_runtime(runtime));
    ReportViewerDialog dialog(app, &runtime);
    zt::UiRobot robot;
    HWND about = nullptr;
    // Through the menu bar as a person chooses: "Pomoc", its submenu, each address; then
    // "O programie".
    for (int item : {0, 2, 3})
        choose_from_menu(robot, dialog, {1, 0, item});
    choose_from_menu(robot, dialog, {1, 2});
    robot.then("about", [&] { about = zt::UiRobot::window_by_caption(u" O programie"); })
        .click_window([&] { return zt::UiRobot::control_by_text(about, u"Kontakt"); })
        .click_window([&] { return zt::UiRobot::control_by_text(about, u"Pomoc techniczna"); })
        .click_window([&] { return zt::UiRobot::control_by_text(about, u"OK"); });
    choose_from_menu(robot, dialog, {0, 2}); // "Plik", "Koniec"
    dialog.DoModal();
    EXPECT_EQ(robot.steps_left(), 0u);
    const Addresses& a = configured_addresses();
    for (const char* expected :
         {a.home_page, a.contact_mail, a.support_portal, a.contact_mail, a.support_portal}) {
        char buf[512] = {};
        ASSERT_NE(std::fgets(buf, sizeof buf, lines), nullptr);
        EXPECT_EQ(std::string(buf), std::string(expected) + "\n");
    }
    std::fclose(lines);
    unsetenv("ZORVA_REPORT_RUNTIME");
}

} // namespace
} // namespace rptviewer

namespace rptviewer {
namespace {

// The whole road as processes: a job file and a password block written by Python, the real
// program over the stand-in runtime, a PDF a person can open.
TEST(ReportRoad, JobWithPasswordBlockGivesAPdf) {
    zt::TempDir dir;
    make_source(dir);
    const std::string fifo = dir.file("go");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FILE* block = ::popen(("python3 '" + std::string(RPTVIEWER_SOURCE_DIR) +
                           "/testdata/password_block.py' roadpw 's3cret' '" + fifo + "'")
                              .c_str(),
                          "r");
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, block), nullptr);
    ASSERT_STREQ(line, "ready\n");

    const std::string pdf = dir.file("road.pdf");
    const std::string record = dir.file("record");
    const std::string job = write_job(dir, R"({"report": ")" + report_file() +
                                               R"(", "connection": "DSN=rtdb;UID=ann;", "records": [
        [101, "region", "North"], [109, "roadpw"], [170, 200], [171, ")" + pdf + R"("], [100]]})");
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    setenv("ZORVA_REPORT_RUNTIME_SCRIPT", dir.write("script", "record " + record + "\n").c_str(), 1);
    ProgramRun run = run_program("'" + job + "'");
    unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
    unsetenv("ZORVA_REPORT_RUNTIME");
    FILE* go = std::fopen(fifo.c_str(), "w");
    std::fputc('g', go);
    std::fclose(go);
    ASSERT_NE(std::fgets(line, sizeof line, block), nullptr);
    ::pclose(block);
    EXPECT_STREQ(line, "2\n"); // the password was taken

    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_FALSE(fs::exists(job));
    const std::string lines = zt::TempDir::read(record);
    // Every table got the job's connection text with the password (masked in the record).
    EXPECT_EQ(count_of_text(lines, "properties.10 (\"Connection String\", \"DSN=rtdb;UID=ann;PWD=***\")"),
              2u)
        << lines;
    EXPECT_EQ(lines.find("s3cret"), std::string::npos);
    EXPECT_NE(lines.find("field.57 (\"region\", text:\"North\")"), std::string::npos) << lines;
    EXPECT_NE(lines.find("options.9 (31)"), std::string::npos) << lines;
    FILE* info = ::popen(("pdfinfo '" + pdf + "'").c_str(), "r");
    std::string text;
    while (std::fgets(line, sizeof line, info))
        text += line;
    ::pclose(info);
    EXPECT_NE(text.find("Pages:"), std::string::npos) << text;
}

} // namespace
} // namespace rptviewer
