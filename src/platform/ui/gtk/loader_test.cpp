// When the window layer takes the display front end, and what happens without it: the
// unattended answer stays, and one line says why.
#include "platform/ui/gtk/display_testing.h"

#include "platform/ui/dialog.h"
#include "testing/stderr_capture.h"
#include "testing/temp_dir.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// The toolkit, once loaded, keeps its font configuration open for the whole process.
ZT_BEFORE_FIRST_TEST(keep_font_configuration) {
    zt::keep_descriptors_to("/etc/fonts");
    zt::keep_descriptors_to("/fontconfig/");
}

intptr_t CALLBACK_ask(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && ((wp & 0xFFFF) == IDOK || (wp & 0xFFFF) == IDCANCEL)) {
        zui_end_dialog(dialog, static_cast<intptr_t>(wp & 0xFFFF));
        return 1;
    }
    return msg == WM_INITDIALOG;
}

const ZuiDialogItem kItems[] = {
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 10, 30, 50, 14, "&OK"},
    {IDCANCEL, "BUTTON", WS_TABSTOP | WS_VISIBLE, 0, 70, 30, 50, 14, "&Anuluj"}};
const ZuiDialogTemplate kAsk = {nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                                0,       0,
                                0,       140,
                                60,      "Pytanie",
                                nullptr, nullptr,
                                0,       2,
                                kItems};

// A modal dialog run as a caller runs it: its answer.
intptr_t ask() { return zui_dialog_box_indirect_param(nullptr, &kAsk, nullptr, CALLBACK_ask, 0); }

int count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

struct Case {
    const char* name;
    const char* ui;      // ZORVA_UI
    const char* library; // ZORVA_UI_LIBRARY
    const char* display; // DISPLAY
    const char* line;    // what the one line says, or NULL for no line
};
const Case kCases[] = {
    {"library missing", "", "/nonexistent/libzorvaui_gtk.so", ":0", "display front end not loaded"},
    {"no X server there", "", "", ":31999", "did not start"},
    {"headless asked for", "headless", "", ":0", nullptr},
    {"no display", "", "", "", nullptr},
};

TEST(Loader, WithoutAFrontEndThatStartsDialogsKeepTheUnattendedAnswer) {
    if (!zt::in_child()) {
        for (std::size_t i = 0; i < std::size(kCases); ++i) {
            const Case& c = kCases[i];
            SCOPED_TRACE(c.name);
            zt::set_display_env();
            ::setenv("ZORVA_UI", c.ui, 1);
            ::setenv("ZORVA_UI_LIBRARY", c.library, 1);
            ::setenv("DISPLAY", c.display, 1);
            const zt::ChildResult r = zt::rerun_in_child({}, std::to_string(i));
            EXPECT_TRUE(r.passed) << r.output;
        }
        ::setenv("ZORVA_UI", "headless", 1);
        return;
    }
    const Case& c = kCases[std::stoul(zt::child_tag())];
    zt::TempDir dir;
    zt::StderrCapture err(dir);
    EXPECT_EQ(ask(), IDCANCEL);
    EXPECT_EQ(ask(), IDCANCEL); // the second window tries nothing again
    const std::string said = err.stop();
    EXPECT_EQ(count(said, "unattended: "), 2) << said;
    EXPECT_EQ(count(said, "ui: "), c.line ? 1 : 0) << said;
    if (c.line) {
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
    }
}

// GTK runs on the thread that showed the first window; a dialog of another thread is not shown
// and gets the unattended answer, with one line saying so.
TEST(Loader, WindowsOfAnotherThreadGetTheUnattendedAnswer) {
    ZT_ON_DISPLAY();
    HWND main = zui_create_window_ex_a(0, "STATIC", "Program", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                       nullptr, nullptr, nullptr, nullptr);
    zui_show_window(main, SW_SHOW);
    bool shown = false;
    ASSERT_TRUE(zt::Display::watch([&](HWND, unsigned long) { shown = true; }));
    zt::pump(5000, [&] { return shown; });
    ASSERT_TRUE(shown);
    zt::TempDir dir;
    zt::StderrCapture err(dir);
    auto other = std::async(std::launch::async, [] { return ask(); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), IDCANCEL);
    const std::string said = err.stop();
    EXPECT_EQ(count(said, "windows of other threads get the unattended answer"), 1) << said;
    EXPECT_EQ(count(said, "unattended: "), 1) << said;
    zui_destroy_window(main);
}

} // namespace
