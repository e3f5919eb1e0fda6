// The event sinks and handlers over the stand-in runtime, and the export and open steps that
// depend on them, seen in the runtime's record and in the boxes.
#include "rptviewer/viewer_events.h"

#include "rptviewer/viewer_dialog.h"
#include "testing/temp_dir.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace rptviewer {
namespace {

std::string testdata(const std::string& name) {
    return std::string(RPTVIEWER_SOURCE_DIR) + "/testdata/" + name;
}

struct Boxes {
    std::vector<std::pair<std::u16string, unsigned>> shown;
    EventContext context(ReportViewerApp& app) {
        return {&app, [this, &app](HWND, const std::u16string& t, const char*, unsigned type) {
                    if (!app.Silent)
                        shown.emplace_back(t, type);
                }};
    }
};

TEST(ViewerEvents, LinkedFileTargets) {
    struct Case {
        const char* report;
        const char* stored;
        const char* target;
    } cases[] = {
        {"C:\\reports\\r.rpt", "D:\\old\\pics\\logo.bmp", "C:\\reports\\logo.bmp"},
        {"r.rpt", "D:\\old\\pics\\logo.bmp", "/work/logo.bmp"},
        {"C:\\reports\\r.rpt", "a/b/c.png", "C:\\reports\\c.png"},
        {"C:r.rpt", "D:\\old\\pics\\logo.bmp", "C:logo.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linked_file_target(c.report, c.stored, "/work"), c.target) << c.report;
}

TEST(ViewerEvents, NoDataShowsOneBoxAtMost) {
    struct Case {
        uint32_t silent, format, show_after;
        std::size_t boxes;
    } cases[] = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 200, 0, 0}, {0, 200, 1, 1}};
    for (const Case& c : cases) {
        ReportViewerApp app;
        app.Silent = c.silent;
        app.ExportFormat = c.format;
        app.ShowAfterExport = c.show_after;
        Boxes boxes;
        set_event_context(boxes.context(app));
        reset_no_data_box();
        int16_t use_default = 0;
        OnNoData(&use_default);
        OnNoData(&use_default);
        EXPECT_EQ(use_default, -1);
        EXPECT_EQ(boxes.shown.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.shown[0].first, u"Raport nie zawiera danych.");
        }
    }
    set_event_context({});
}

TEST(ViewerEvents, ViewerErrors) {
    ReportViewerApp app;
    Boxes boxes;
    set_event_context(boxes.context(app));
    struct Case {
        uint32_t code;
        std::u16string text;
        int16_t use_default;
        std::u16string box;
    } cases[] = {
        {0x80047490u, u"x", 0, u"Błąd zgłoszony przez przeglądarkę.\n\nKod: 0x80047490\nOpis:\nx\n"},
        {0x80040001u, u"y", 0, u"Błąd zgłoszony przez źródło danych.\n\nKod: 0x80040001\nOpis:\ny\n"},
        {0x80047CB7u, u"z", 0,
         u"Wskazane miejsce nie zawiera odwołania do danych.\nNależy kliknąć na obiekcie z "
         u"przypisanymi danymi."},
        {0x80047D93u, u"w", -1, u""},
        {0x80040002u, u"", -1, u""},
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        int16_t use_default = 7;
        OnViewerError(nullptr, c.text, static_cast<int32_t>(c.code), &use_default);
        EXPECT_EQ(use_default, c.use_default);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].first, c.box);
        }
    }
    OnViewerError(nullptr, u"x", static_cast<int32_t>(0x80047490u), nullptr); // no flag: fine
    set_event_context({});
}

// A run of the dialog over the stand-in with the record; returns the record.
std::string run_dialog(const zt::TempDir& dir, ReportViewerApp& app, const std::string& script_extra = "",
                       std::vector<std::string>* boxes = nullptr) {
    const std::string record = dir.file("record");
    std::remove(record.c_str());
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    // A script file of its own per run: the runtime reads a script once per file name.
    static int runs = 0;
    setenv("ZORVA_REPORT_RUNTIME_SCRIPT",
           dir.write("script" + std::to_string(++runs), "record " + record + "\n" + script_extra)
               .c_str(),
           1);
    Runtime runtime;
    EXPECT_TRUE(load_runtime(runtime));
    {
        ReportViewerDialog dialog(app, &runtime);
        zt::UiRobot robot;
        robot.then("close", [&] {
            if (zui_is_window(dialog.window()))
                zui_send_message_w(dialog.window(), WM_COMMAND, kCmdExit, 0);
        });
        dialog.DoModal();
        if (boxes)
            for (const auto& b : robot.boxes())
                boxes->push_back(b.text);
    }
    unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
    std::error_code ec;
    return std::filesystem::exists(record, ec) ? zt::TempDir::read(record) : std::string();
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(ViewerEvents, SectionSinksOfTheWholeWalkAndTheirFormatEvents) {
    zt::TempDir dir;
    ReportViewerApp app;
    app.ReportFileName = testdata("walk.rpt");
    app.ExportFormat = 203;
    app.ExportFileName = u"/nonexistent-dir/x.txt"; // fails: the dialog closes after it
    const std::string lines = run_dialog(dir, app);
    // 3 sections and subreports of 4 and 5: 12 sinks, each advised once.
    EXPECT_EQ(count_of(lines, "point.7 (iid:17)"), 12u) << lines;
    // The export lays the sections out, raising "Format" in the walk's order; the handler
    // reads each section's objects.
    const char* order[] = {"S1", "S2", "A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4", "B5", "S3"};
    std::size_t at = lines.find("report.54");
    ASSERT_NE(at, std::string::npos) << lines;
    for (const char* s : order) {
        const std::size_t found = lines.find("section.11 (\"" + std::string(s) + "\")", at);
        EXPECT_NE(found, std::string::npos) << s << "\n" << lines;
        if (found != std::string::npos)
            at = found;
    }
    // The linked object was pointed at the report's directory.
    EXPECT_NE(lines.find("linked.53 (\"" + std::string(RPTVIEWER_SOURCE_DIR) + "/testdata/logo.bmp\")"),
              std::string::npos)
        << lines;
    EXPECT_EQ(app.ExitCode, 1);
    // Closing disconnected every sink.
    EXPECT_EQ(count_of(lines, "point.8 (iid:17)"), 12u);
}

TEST(ViewerEvents, ExportSelectorsAndOutcomes) {
    zt::TempDir dir;
    struct Case {
        uint32_t selector;
        std::string fail; // a scripted failure of the export
        int exit_code;
        std::vector<std::string> in;
        uint32_t show_after = 0;
        bool shown = false;
        const char* box = nullptr; // the one box shown: the runtime's description in it
        bool no_file_name = false;
    } cases[] = {
        {202, "", 0, {"options.11 (1)\noptions.9 (14)\noptions.15"}},
        {205, "", 0, {"options.9 (37)\noptions.95 (", "options.15 ("}},
        {207, "", 0, {"options.9 (38)\noptions.69 (-1)\noptions.61 (-1)\noptions.57 (0)\noptions.125 (0)"}},
        {200, "fail report.54 80004005 User cancelled.\n", 2, {}},
        {200, "fail report.54 80004005 Disk full.\n", 1, {}, 0, false, "Disk full."},
        // Shown after the export only when it succeeded.
        {200, "", 0, {"report.54"}, 1, true},
        {200, "fail report.54 80004005 User cancelled.\n", 2, {}, 1, false},
        {200, "fail report.54 80004005 Disk full.\n", 1, {}, 1, false, "Disk full."},
        // An empty file name is passed on to the runtime as it stands.
        {200, "fail report.54 80004005 No file.\n", 1, {"options.15 (\"\")"}, 0, false, "No file.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        SCOPED_TRACE(c.fail);
        ReportViewerApp app;
        app.ReportFileName = testdata("walk.rpt");
        app.ExportFormat = c.selector;
        app.ShowAfterExport = c.show_after;
        const std::string out = dir.file("out" + std::to_string(c.selector));
        if (!c.no_file_name)
            app.ExportFileName.assign(out.begin(), out.end());
        std::vector<std::string> boxes;
        const std::string lines = run_dialog(dir, app, c.fail, &boxes);
        EXPECT_EQ(app.ExitCode, c.exit_code) << lines;
        for (const std::string& f : c.in)
            EXPECT_NE(lines.find(f), std::string::npos) << f << "\n" << lines;
        EXPECT_EQ(lines.find("viewer.265") != std::string::npos, c.shown) << lines;
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u); // "User cancelled.": none, even without "-n"
        if (c.box) {
            EXPECT_EQ(boxes[0], "Błąd wewnętrzny.\n\nTreść błędu zgłoszonego przez komponent "
                                "przeglądarki:\n" + std::string(c.box));
        }
    }
}

TEST(ViewerEvents, SwitchesOfTheOpening) {
    zt::TempDir dir;
    const std::string body = zt::TempDir::read(testdata("walk.rpt"));
    struct Case {
        std::string file;
        bool on;
    } cases[] = {{"report.RPC", false}, {"report.rpc", false}, {"rpc", true}, {"xrpc", true},
                 {"x.rpcx", true}};
    for (const Case& c : cases) {
        ReportViewerApp app;
        app.ReportFileName = dir.write(c.file, body);
        const std::string lines = run_dialog(dir, app);
        EXPECT_NE(lines.find(std::string("viewer.261 (put, bool:") + (c.on ? "true" : "false") + ")"),
                  std::string::npos)
            << c.file << "\n" << lines;
        EXPECT_EQ(app.ExitCode, 0) << c.file; // shown
    }
    // Switch 256 is off only for the report's printer named exactly "DISPLAY".
    struct Printer {
        std::string name;
        bool printing;
    } printers[] = {{"DISPLAY", false}, {"display", true}, {"DISPLAY ", true}};
    for (const Printer& p : printers) {
        ReportViewerApp app;
        app.ReportFileName = dir.write("printer.rpt", "zorva-report 1\nprinter " + p.name + "\n" +
                                                          body.substr(body.find('\n') + 1));
        const std::string lines = run_dialog(dir, app);
        EXPECT_NE(lines.find(std::string("viewer.256 (put, bool:") +
                             (p.printing ? "true" : "false") + ")"),
                  std::string::npos)
            << "[" << p.name << "]\n" << lines;
        EXPECT_EQ(app.ExitCode, 0) << p.name;
    }
}

TEST(ViewerEvents, CasesOfTheOpening) {
    zt::TempDir dir;
    {
        // Job mode with an empty connection text: no table touched, the rest runs.
        ReportViewerApp app;
        app.ReportFileName = testdata("walk.rpt");
        app.JobComplete = 1;
        app.ParameterEntries.Append(
            std::make_unique<ValueAssignment>(AssignmentKind::TextValue, "region", u"x"));
        const std::string lines = run_dialog(dir, app);
        EXPECT_EQ(lines.find("properties.12"), std::string::npos) << lines;
        EXPECT_NE(lines.find("report.58 (0)\nviewer.261 (put, bool:false)\nreport.37 ()"),
                  std::string::npos)
            << lines;
        EXPECT_EQ(app.ExitCode, 0);
    }
    {
        // A report saved with its data: the box, nothing logged on or applied.
        std::string saved = dir.write("saved.rpt", "zorva-report 1\nsaved-with-data yes\n"
                                                   "section S\ntext x\nend-report\n");
        ReportViewerApp app;
        app.ReportFileName = saved;
        app.JobComplete = 1;
        app.ConnectionText = "DSN=x;";
        std::vector<std::string> boxes;
        const std::string lines = run_dialog(dir, app, "", &boxes);
        EXPECT_EQ(boxes, std::vector<std::string>{"Raport został zapisany wraz z danymi."});
        EXPECT_EQ(lines.find("properties.12"), std::string::npos);
        EXPECT_EQ(lines.find("report.37"), std::string::npos);
        EXPECT_EQ(app.ExitCode, 1);
    }
    {
        // A file that is not a report: the general handler's text with the runtime's words.
        ReportViewerApp app;
        app.ReportFileName = dir.write("hello.rpt", "hello\n");
        std::vector<std::string> boxes;
        run_dialog(dir, app, "", &boxes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Błąd wewnętrzny.\n\nTreść błędu zgłoszonego przez komponent "
                                 "przeglądarki:\n",
                                 0),
                  0u)
            << boxes[0];
        EXPECT_NE(boxes[0].find("not a report description"), std::string::npos);
        EXPECT_EQ(app.ExitCode, 1);
    }
    {
        // A report without sections: counted, no sink made or advised, shown.
        ReportViewerApp app;
        app.ReportFileName = dir.write("empty.rpt", "zorva-report 1\nend-report\n");
        const std::string lines = run_dialog(dir, app);
        EXPECT_NE(lines.find("sections.9 ()"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("(iid:17)"), std::string::npos) << lines;
        EXPECT_NE(lines.find("viewer.265"), std::string::npos) << lines;
        EXPECT_EQ(app.ExitCode, 0);
    }
    {
        // "-n" reaching the show step: boxes are shown again from then on.
        ReportViewerApp app;
        app.ReportFileName = testdata("walk.rpt");
        app.Silent = 1;
        run_dialog(dir, app);
        EXPECT_EQ(app.Silent, 0u);
        EXPECT_EQ(app.ExitCode, 0);
    }
}

} // namespace
} // namespace rptviewer

namespace rptviewer {
namespace {

// A failed call of the viewer control is the wrapper's own error: not the runtime-error
// handlers' (which would close the dialog), but the dialog's message handling, which reports
// it in a box (none when silent) and leaves the dialog open.
TEST(ViewerEvents, FailedViewerControlCalls) {
    zt::TempDir dir;
    struct Case {
        const char* fail;
        uint32_t silent;
        std::size_t boxes;
        int exit_code;     // after the user closes the dialog
        const char* after; // a call after the failed one that the run never reaches
    } cases[] = {
        // The first switch: the opening stops there.
        {"viewer.365", 0, 1, 1, "viewer.261 ("},
        {"viewer.365", 1, 0, 1, "viewer.261 ("},
        // Showing the report, once the exit code was set: nothing more is asked of the viewer.
        {"viewer.250", 0, 1, 0, "viewer.265 ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        const std::string record = dir.file("record");
        std::remove(record.c_str());
        setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
        static int runs = 0;
        setenv("ZORVA_REPORT_RUNTIME_SCRIPT",
               dir.write("control" + std::to_string(++runs),
                         "record " + record + "\nfail " + c.fail + " 80004005\n")
                   .c_str(),
               1);
        Runtime runtime;
        ASSERT_TRUE(load_runtime(runtime));
        ReportViewerApp app;
        app.ReportFileName = testdata("walk.rpt");
        app.Silent = c.silent;
        std::vector<zt::UiRobot::Box> boxes;
        {
            ReportViewerDialog dialog(app, &runtime);
            zt::UiRobot robot;
            robot.then("the dialog is still open; the user closes it", [&] {
                ASSERT_TRUE(zui_is_window(dialog.window()));
                zui_send_message_w(dialog.window(), WM_COMMAND, kCmdExit, 0);
            });
            dialog.DoModal();
            EXPECT_EQ(robot.steps_left(), 0u);
            boxes = robot.boxes();
        }
        unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes[0].text, "Błąd wewnętrzny.");
        }
        EXPECT_EQ(app.ExitCode, c.exit_code);
        const std::string lines = zt::TempDir::read(record);
        EXPECT_NE(lines.find(std::string(c.fail) + " ("), std::string::npos) << lines;
        EXPECT_EQ(lines.find(c.after), std::string::npos) << lines;
    }
}

} // namespace
} // namespace rptviewer
