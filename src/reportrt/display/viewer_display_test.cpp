// The viewer control on a display of its own, through the GTK front end: the shown report's rows
// are what the list shows on the screen, and a screenshot is written for a person to look at.
#include "platform/ui/gtk/display_testing.h"

#include "platform/ui/dialog.h"
#include "reportrt/runtime_testing.h"
#include "reportrt/viewer_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace reportrt {
namespace {

using namespace reportrt::testing;

LRESULT CALLBACK_top(HWND h, UINT m, WPARAM w, LPARAM l) { return zui_def_window_proc(h, m, w, l); }

std::string shot_path(const std::string& name) {
    ::mkdir(ZORVA_SCREENSHOT_DIR, 0755);
    return std::string(ZORVA_SCREENSHOT_DIR) + "/" + name + ".png";
}

TEST(ViewerDisplay, TheShownReportIsOnTheScreen) {
    ZT_ON_DISPLAY();
    zt::LoopGuard guard(30);
    zt::TempDir dir;
    make_source(dir, "CREATE TABLE orders(id INTEGER, customer TEXT, amount REAL);"
                     "INSERT INTO orders VALUES(1, 'Acme', 10.5);"
                     "INSERT INTO orders VALUES(2, 'Bolt', 7);"
                     "CREATE TABLE notes(note TEXT); INSERT INTO notes VALUES('first');");
    HWND top = zt::make_top_window(u"report", CALLBACK_top, COLOR_BTNFACE, u"Przeglądarka raportów",
                                   100, 100, 520, 360);
    ASSERT_TRUE(top);
    Ref viewer;
    ASSERT_EQ(create_viewer(top, 1000, viewer.out()), RR_OK);
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    set_text_parameter(report.get(), "region", "North");
    RrVariant source{};
    source.type = RR_VT_OBJECT;
    source.u.object = report.get();
    ASSERT_EQ(RR_SLOT(viewer.get(), RR_DISPATCH_INVOKE, RrInvokeFn)(
                  viewer.get(), RR_VIEWER_REPORT_SOURCE, RR_DISPATCH_PUT, &source, 1, nullptr),
              RR_OK);
    ASSERT_EQ(RR_SLOT(viewer.get(), RR_DISPATCH_INVOKE, RrInvokeFn)(
                  viewer.get(), RR_VIEWER_SHOW_REPORT, RR_DISPATCH_METHOD, nullptr, 0, nullptr),
              RR_OK);
    HWND control = zui_get_dlg_item(top, 1000);
    RECT client{};
    zui_get_client_rect(top, &client);
    zui_move_window(control, 0, 0, client.right, client.bottom, 1);
    HWND list = zui_get_dlg_item(control, kViewerListId);
    ASSERT_TRUE(list);

    zui_show_window(top, SW_SHOW);
    zt::Tools tools;
    bool shown = false;
    ASSERT_TRUE(zt::Display::watch([&](HWND w, unsigned long xid) {
        if (w != top || shown)
            return;
        shown = true;
        tools.start({"sleep 0.4", "import -window " + std::to_string(xid) + " '" +
                                      shot_path("report_viewer") + "'"});
    })) << "the window layer did not load the display front end";
    zt::pump(15000, [&] { return shown && tools.finished(); });
    EXPECT_EQ(tools.wait(), (std::vector<int>{0, 0}));
    std::string on_screen = zt::Display::shown(list);
    std::size_t at = 0;
    for (const char* line : {"Orders of North", "id\tcustomer\tamount", "1\tAcme\t10.5",
                             "2\tBolt\t7.0", "first", "End of report"}) {
        std::size_t found = on_screen.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << on_screen;
        if (found != std::string::npos)
            at = found;
    }
    const std::string colours =
        zt::tool_output("identify -format '%k' '" + shot_path("report_viewer") + "'");
    EXPECT_GT(std::atoi(colours.c_str()), 2) << colours;
    zui_destroy_window(top);
}

} // namespace
} // namespace reportrt
