#include "platform/ui/front_end.h"

#include "basekit/exmaz_winapi.h"
#include "platform/message_box.h"
#include "testing/child.h"
#include "testing/ui_robot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

// What the dialog of these tests saw, and how it behaves.
struct Log {
    std::vector<std::pair<UINT, WPARAM>> seen;
    bool closes_on_escape = true;
    bool closes_on_close = true;
};
Log g_log;

LRESULT CALLBACK_dialog(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_TIMER:
        g_log.seen.emplace_back(m, wp);
        if (m == WM_KEYDOWN && ((wp == VK_ESCAPE && g_log.closes_on_escape) || wp == VK_RETURN))
            zui_destroy_window(h);
        return 0;
    case WM_CLOSE:
        g_log.seen.emplace_back(m, 0);
        if (g_log.closes_on_close)
            zui_destroy_window(h);
        return 0;
    default:
        return zui_def_window_proc(h, m, wp, lp);
    }
}

class FrontEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log = Log{};
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = CALLBACK_dialog;
        wc.hInstance = this_module();
        wc.lpszClassName = w(u"dialog");
        ASSERT_NE(zui_register_class_w(&wc), 0);
    }
    void TearDown() override {
        HWND all[16];
        const int n = zui_list_windows(nullptr, all, 16);
        for (int i = 0; i < n && i < 16; ++i)
            zui_destroy_window(all[i]);
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        zui_unregister_class_w(w(u"dialog"), this_module());
    }
    HWND dialog(const char16_t* text) {
        HWND h = zui_create_window_ex_w(0, w(u"dialog"), w(text), WS_POPUP | WS_CAPTION, 100,
                                        100, 200, 100, nullptr, nullptr, this_module(), nullptr);
        zui_create_window_ex_w(0, w(u"dialog"), w(u"Tak"), WS_CHILD | WS_VISIBLE, 10, 10, 40,
                               20, h, reinterpret_cast<void*>(1), this_module(), nullptr);
        zui_show_window(h, SW_SHOWNORMAL);
        return h;
    }
};

// A modal run as the dialog manager's: until the window is gone; false when WM_QUIT ended it.
bool run_modal(HWND h) {
    zui_modal_enter(h);
    bool ended = true;
    MSG m;
    while (zui_is_window(h)) {
        if (zui_get_message(&m, nullptr, 0, 0) <= 0) {
            ended = false;
            break;
        }
        zui_translate_message(&m);
        zui_dispatch_message(&m);
    }
    zui_modal_leave(h);
    return ended;
}

TEST_F(FrontEnd, TheRobotRunsOneStepPerIdlePointThroughInputAndTheClock) {
    zt::UiRobot robot;
    HWND h = dialog(u"Pytanie");
    zui_set_timer(h, 1, 1000, nullptr);
    robot.key('A').advance(999).advance(1).type(u"ł").key(VK_ESCAPE);
    EXPECT_TRUE(run_modal(h));
    EXPECT_EQ(robot.steps_left(), 0u);
    // The clock step of 999 ms gave nothing: the idle point after it ran the next step.
    EXPECT_EQ(g_log.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'},
                                                               {WM_CHAR, 'a'},
                                                               {WM_TIMER, 1},
                                                               {WM_CHAR, u'ł'},
                                                               {WM_KEYDOWN, VK_ESCAPE}}));
    EXPECT_EQ(robot.idle_points(), 5);
    EXPECT_EQ(robot.shown(), std::vector<HWND>{h});
    EXPECT_EQ(robot.destroyed(), std::vector<HWND>{h});
    // One front end per process.
    ZuiFrontEnd other{};
    EXPECT_FALSE(zui_set_front_end(&other));
}

TEST_F(FrontEnd, AModalWaitWithNoStepLeftFailsTheTestAndEndsTheRun) {
    zt::UiRobot robot;
    HWND h = dialog(u"Czy zapisać?");
    bool ended = true;
    EXPECT_NONFATAL_FAILURE(ended = run_modal(h), "Czy zapisać?");
    EXPECT_FALSE(ended); // WM_QUIT ended it
    EXPECT_TRUE(zui_is_window(h));
    const std::string d = zt::UiRobot::describe(h);
    EXPECT_NE(d.find("\"dialog\" \"Czy zapisać?\" popup visible"), std::string::npos) << d;
    EXPECT_NE(d.find("\n  0x"), std::string::npos) << d; // the child, indented
    EXPECT_NE(d.find("\"Tak\" child visible id 1"), std::string::npos) << d;
}

TEST_F(FrontEnd, BoxesTakeTheOneRouteToTheRobot) {
    {
        zt::UiRobot robot;
        robot.answer_box(7);
        // Through basekit's export (EX_MAZOVIA text), and through the platform layer here.
        EXPECT_EQ(MessageBoxExMaz(nullptr, "Zapisac zmiany?", "Pytanie", 4), 7);
        zplat::MessageBoxRequest box;
        box.text = "Brak pliku";
        box.type = zplat::kMbOkCancel | zplat::kMbDefButton2;
        EXPECT_EQ(zplat::show_message_box(box), zplat::kIdCancel); // nothing scripted: default
        ASSERT_EQ(robot.boxes().size(), 2u);
        EXPECT_EQ(robot.boxes()[0].text, "Zapisac zmiany?");
        EXPECT_EQ(robot.boxes()[0].caption, "Pytanie");
        EXPECT_EQ(robot.boxes()[0].type, 4u);
        EXPECT_EQ(robot.boxes()[1].caption, "");

        // A hook set explicitly wins.
        zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 42; },
                                    nullptr);
        EXPECT_EQ(zplat::show_message_box(box), 42);
        zplat::set_message_box_hook(nullptr, nullptr);
        EXPECT_EQ(robot.boxes().size(), 2u);
    }
    // Without a front end the built writer answers with the default button.
    EXPECT_EQ(zui_message_box(nullptr, "x", "y", 0), 0);
}

TEST_F(FrontEnd, UnattendedAnswerEscalatesFromEscapeToCloseToQuit) {
    if (zt::in_child()) {
        std::vector<std::string> lines;
        zui_set_log_sink(
            [](const char* line, void* user) {
                static_cast<std::vector<std::string>*>(user)->push_back(line);
            },
            &lines);
        // A window that ignores Esc and WM_CLOSE: the thread's loop is ended.
        g_log.closes_on_escape = false;
        g_log.closes_on_close = false;
        HWND stubborn = dialog(u"Uparte okno");
        EXPECT_FALSE(run_modal(stubborn));
        EXPECT_EQ(g_log.seen, (std::vector<std::pair<UINT, WPARAM>>{
                                  {WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 0x1B}, {WM_CLOSE, 0}}));
        EXPECT_EQ(lines.size(), 3u);
        zui_destroy_window(stubborn);

        // A window that declares Enter gets Enter, and closes on it.
        g_log = Log{};
        HWND choice = dialog(u"Wybór");
        zui_set_unattended_answer(choice, ZUI_ANSWER_ENTER);
        EXPECT_TRUE(run_modal(choice));
        EXPECT_EQ(g_log.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, VK_RETURN}}));

        // Outside a modal run nothing is answered.
        lines.clear();
        HWND idle = dialog(u"Bez odpowiedzi");
        zui_post_message(idle, WM_USER, 0, 0);
        MSG m;
        EXPECT_EQ(zui_get_message(&m, nullptr, 0, 0), 1);
        EXPECT_TRUE(lines.empty());
        zui_set_log_sink(nullptr, nullptr);
        return;
    }
    const zt::ChildResult r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_NE(r.output.find("unattended: window"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"Uparte okno\" \"Tak\" waits for an answer; pressing Esc"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("pressing Enter"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ending the thread's message loop"), std::string::npos) << r.output;
}

} // namespace
