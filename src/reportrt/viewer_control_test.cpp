// The viewer control in the test process: its list before and after "show the report", its
// size, and its error event.
#include "reportrt/runtime_testing.h"
#include "reportrt/viewer_window.h"

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace reportrt {
namespace {

using namespace reportrt::testing;

constexpr int kControlId = 1000;

LRESULT parent_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return zui_def_window_proc(h, m, w, l); }

HWND make_parent() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &parent_proc;
        wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&parent_proc));
        wc.lpszClassName = reinterpret_cast<const WCHAR*>(u"ViewerTestParent");
        return zui_register_class_w(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"ViewerTestParent"),
                                  reinterpret_cast<const WCHAR*>(u"viewer"),
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                  nullptr, zui_module_of(reinterpret_cast<const void*>(&parent_proc)),
                                  nullptr);
}

RrResult invoke(RrObject* viewer, int32_t dispid, int32_t kind, RrVariant* args, int32_t n) {
    return RR_SLOT(viewer, RR_DISPATCH_INVOKE, RrInvokeFn)(viewer, dispid, kind, args, n, nullptr);
}

// An event sink recording the viewer's error events.
struct Sink {
    RrObject head;
    Sink* self;
    int refs = 1;
    std::vector<std::pair<std::string, int32_t>> errors;
    static RrResult query(RrObject* o, int32_t iid, RrObject** out) {
        if (iid != RR_IID_BASE && iid != RR_IID_DISPATCH)
            return RR_E_NOINTERFACE;
        ++reinterpret_cast<Sink*>(o)->refs;
        *out = o;
        return RR_OK;
    }
    static uint32_t add_ref(RrObject* o) { return ++reinterpret_cast<Sink*>(o)->refs; }
    static uint32_t release(RrObject* o) { return --reinterpret_cast<Sink*>(o)->refs; }
    static RrResult call(RrObject* o, int32_t dispid, int32_t, RrVariant* args, int32_t n,
                         RrVariant*) {
        if (dispid == RR_VIEWER_ERROR_EVENT && n == 3) {
            reinterpret_cast<Sink*>(o)->errors.emplace_back(utf8_of(args[0].u.text), args[1].u.i4);
            *args[2].u.boolean_ref = -1;
        }
        return RR_OK;
    }
    const void* table[8] = {reinterpret_cast<const void*>(&query),
                            reinterpret_cast<const void*>(&add_ref),
                            reinterpret_cast<const void*>(&release),
                            nullptr, nullptr, nullptr, nullptr,
                            reinterpret_cast<const void*>(&call)};
    Sink() {
        head.slots = table;
        self = this;
    }
};

class ViewerControl : public zt::TempDirTest {
  protected:
    void SetUp() override {
        static void* keep = dlopen(SQLITE_ODBC_DRIVER, RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE(keep, nullptr);
        make_source(dir_, "CREATE TABLE orders(id INTEGER, customer TEXT, amount REAL);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 200) INSERT INTO orders SELECT i, 'c' || i, i FROM n;"
                          "CREATE TABLE notes(note TEXT);");
    }
    zt::TempDir dir_;
};

TEST_F(ViewerControl, ShowsTheRowsInOrderAndFollowsItsSize) {
    std::string record = dir_.file("record");
    use_script(dir_.write("script", "record " + record + "\nviewer-error 80047490 x\n"));
    HWND parent = make_parent();
    ASSERT_NE(parent, nullptr);
    Ref viewer;
    ASSERT_EQ(create_viewer(parent, kControlId, viewer.out()), RR_OK);
    HWND control = zui_get_dlg_item(parent, kControlId);
    ASSERT_NE(control, nullptr);
    HWND list = zt::UiRobot::control_by_class(control, u"LISTBOX", 0);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(zt::UiRobot::visible(control));
    EXPECT_TRUE(zt::UiRobot::items(list).empty());

    Sink sink;
    Ref points, point;
    ASSERT_EQ(RR_QUERY(viewer.get(), RR_IID_CONNECTION_POINTS, points.out()), RR_OK);
    ASSERT_EQ(RR_SLOT(points.get(), RR_CONTAINER_FIND, RrFindConnectionPointFn)(
                  points.get(), RR_IID_VIEWER_EVENTS, point.out()),
              RR_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(RR_SLOT(point.get(), RR_POINT_ADVISE, RrAdviseFn)(point.get(), &sink.head, &cookie),
              RR_OK);

    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    set_text_parameter(report.get(), "region", "South");
    RrVariant source{};
    source.type = RR_VT_OBJECT;
    source.u.object = report.get();
    ASSERT_EQ(invoke(viewer.get(), RR_VIEWER_REPORT_SOURCE, RR_DISPATCH_PUT, &source, 1), RR_OK);
    RrVariant off{};
    off.type = RR_VT_BOOL;
    ASSERT_EQ(invoke(viewer.get(), RR_VIEWER_PRINTING, RR_DISPATCH_PUT, &off, 1), RR_OK);
    EXPECT_TRUE(zt::UiRobot::items(list).empty());
    ASSERT_EQ(invoke(viewer.get(), RR_VIEWER_SHOW_REPORT, RR_DISPATCH_METHOD, nullptr, 0), RR_OK);

    auto items = zt::UiRobot::items(list);
    ASSERT_EQ(items.size(), 2u + 1u + 200u + 2u + 1u);
    EXPECT_EQ(items[0], u"Orders of South");
    EXPECT_EQ(items[1], u"c1");
    EXPECT_EQ(items[2], u"id\tcustomer\tamount");
    EXPECT_EQ(items[3], u"1\tc1\t1.0");
    EXPECT_EQ(items[202], u"200\tc200\t200.0");
    EXPECT_EQ(items.back(), u"End of report");
    EXPECT_TRUE(zt::UiRobot::visible(control));
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], std::make_pair(std::string("x"), static_cast<int32_t>(0x80047490)));

    // The dialog places the control over its client area; the list follows the control.
    RECT client{};
    zui_move_window(parent, 0, 0, 640, 480, 1);
    zui_get_client_rect(parent, &client);
    zui_move_window(control, 0, 0, client.right, client.bottom, 1);
    RECT rc{};
    zui_get_client_rect(list, &rc);
    EXPECT_EQ(rc.right, client.right);
    EXPECT_EQ(rc.bottom, client.bottom);
    zt::UiRobot robot;
    robot.click_window([&] { return list; })
        .choose_index([&] { return list; }, static_cast<int>(items.size()) - 1)
        .then("done", [] { zui_post_quit_message(0); });
    MSG m{};
    while (zui_get_message(&m, nullptr, 0, 0) > 0) {
        zui_translate_message(&m);
        zui_dispatch_message(&m);
    }
    EXPECT_EQ(zui_send_message_w(list, LB_GETCURSEL, 0, 0), static_cast<LRESULT>(items.size() - 1));

    EXPECT_EQ(RR_SLOT(point.get(), RR_POINT_UNADVISE, RrUnadviseFn)(point.get(), cookie), RR_OK);
    std::string lines = zt::TempDir::read(record);
    EXPECT_NE(lines.find("viewer.250 (put, object)\nviewer.256 (put, bool:false)\n"
                         "viewer.265 (method)\n"),
              std::string::npos)
        << lines;
    zui_destroy_window(parent);
    use_script("");
}

TEST_F(ViewerControl, ShowWithoutASourceFails) {
    use_script("");
    HWND parent = make_parent();
    Ref viewer;
    ASSERT_EQ(create_viewer(parent, kControlId, viewer.out()), RR_OK);
    EXPECT_TRUE(RR_FAILED(invoke(viewer.get(), RR_VIEWER_SHOW_REPORT, RR_DISPATCH_METHOD, nullptr, 0)));
    EXPECT_EQ(error_description(viewer.get()), "No report source to show.");
    EXPECT_TRUE(RR_FAILED(invoke(viewer.get(), 999, RR_DISPATCH_METHOD, nullptr, 0)));
    zui_destroy_window(parent);
}

} // namespace
} // namespace reportrt
