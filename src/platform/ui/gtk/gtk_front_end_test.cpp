// The display front end under Xvfb: windows of the layer shown for real, and a person's keys
// and clicks (xdotool) reaching the layer.
#include "platform/ui/gtk/display_testing.h"

#include "platform/ui/dialog.h"
#include "platform/ui/front_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

namespace {

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

constexpr int kButton = 10, kEdit = 11;

struct Log {
    int clicked = 0;
    int closed = 0;
    bool timed_out = false;
} g_log;

LRESULT CALLBACK_plain(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_COMMAND:
        if ((wp & 0xFFFF) == kButton && (wp >> 16) == BN_CLICKED) {
            ++g_log.clicked;
            zui_post_quit_message(0);
        }
        return 0;
    case WM_CLOSE:
        ++g_log.closed;
        zui_post_quit_message(0);
        return 0;
    default:
        return zui_def_window_proc(h, m, wp, lp);
    }
}

void CALLBACK_timeout(HWND, UINT, uintptr_t, DWORD) {
    g_log.timed_out = true;
    zui_post_quit_message(1);
}

// Runs the thread's messages until WM_QUIT, or at most `seconds`.
void run_loop(int seconds) {
    const uintptr_t timer =
        zui_set_timer(nullptr, 0, static_cast<UINT>(seconds * 1000), CALLBACK_timeout);
    MSG m;
    while (zui_get_message(&m, nullptr, 0, 0) > 0) {
        zui_translate_message(&m);
        zui_dispatch_message(&m);
    }
    zui_kill_timer(nullptr, timer);
}

std::u16string text(HWND h) {
    WCHAR buf[256] = {};
    zui_get_window_text_w(h, buf, 256);
    return reinterpret_cast<const char16_t*>(buf);
}

HWND make_plain_window() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CALLBACK_plain;
    wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&make_plain_window));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = w(u"plain");
    zui_register_class_w(&wc);
    HWND top = zui_create_window_ex_w(0, w(u"plain"), w(u"Okno próbne"), WS_OVERLAPPEDWINDOW, 200,
                                      150, 320, 200, nullptr, nullptr, wc.hInstance, nullptr);
    zui_create_window_ex_w(0, w(u"EDIT"), nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP,
                           20, 20, 200, 22, top, reinterpret_cast<void*>(kEdit), nullptr, nullptr);
    zui_create_window_ex_w(0, w(u"BUTTON"), w(u"&Tak"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 80,
                           90, 26, top, reinterpret_cast<void*>(kButton), nullptr, nullptr);
    return top;
}

TEST(Display, WindowWithButtonAndEditTakesTypingAndClick) {
    ZT_ON_DISPLAY();
    HWND top = make_plain_window();
    ASSERT_TRUE(top);
    zui_show_window(top, SW_SHOW);
    zt::Tools tools;
    std::string geometry, name;
    unsigned long seen_xid = 0;
    ASSERT_TRUE(zt::Display::watch([&](HWND shown, unsigned long xid) {
        if (shown != top)
            return;
        seen_xid = xid;
        const POINT e = zt::centre_in_top(top, zui_get_dlg_item(top, kEdit));
        const POINT b = zt::centre_in_top(top, zui_get_dlg_item(top, kButton));
        const std::string id = std::to_string(xid);
        tools.start({"xdotool mousemove --sync --window " + id + " " + std::to_string(e.x) + " " +
                         std::to_string(e.y) + " click 1",
                     "xdotool type --delay 30 'abc'",
                     "xdotool mousemove --sync --window " + id + " " + std::to_string(b.x) + " " +
                         std::to_string(b.y) + " click 1"});
    })) << "the window layer did not load the display front end";
    run_loop(15);
    EXPECT_EQ(tools.wait(), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(g_log.timed_out);
    EXPECT_EQ(g_log.clicked, 1);
    EXPECT_EQ(text(zui_get_dlg_item(top, kEdit)), u"abc");
    ASSERT_NE(seen_xid, 0u);
    // The GTK window has the layer's caption and client size.
    EXPECT_EQ(zt::tool_output("xdotool getwindowname " + std::to_string(seen_xid)),
              "Okno próbne\n");
    RECT client{};
    zui_get_client_rect(top, &client);
    const std::string geo =
        zt::tool_output("xdotool getwindowgeometry " + std::to_string(seen_xid));
    EXPECT_NE(
        geo.find("Geometry: " + std::to_string(client.right) + "x" + std::to_string(client.bottom)),
        std::string::npos)
        << geo;
    zui_destroy_window(top);
}

} // namespace
