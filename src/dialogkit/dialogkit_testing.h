// Test helpers of dialogkit: a parent window that records the dialog notices, a dialog
// procedure run by a script, and readers of windows.
#pragma once

#include "dialogkit/modal.h"
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dkt {

inline HINSTANCE test_module() {
    return zui_module_of(reinterpret_cast<const void*>(&test_module));
}

inline std::u16string text_of(HWND h) {
    WCHAR buf[512] = {};
    zui_get_window_text_w(h, buf, 512);
    return reinterpret_cast<const char16_t*>(buf);
}

inline std::u16string u16(const char* utf8) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (s && *s) {
        uint32_t c = *s++;
        int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            c &= 0x3F >> more;
        for (; more > 0 && *s; --more)
            c = (c << 6) | (*s++ & 0x3F);
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

struct Notice {
    WPARAM which;
    HWND dialog;
};

// A top-level window with a system menu whose procedure records DIALOGKIT_NOTICE.
class NoticeWindow {
  public:
    explicit NoticeWindow(int width = 600, int height = 400, DWORD style = WS_OVERLAPPEDWINDOW) {
        static const ATOM atom = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = proc;
            wc.hInstance = test_module();
            wc.lpszClassName = "dk_notice_window";
            return zui_register_class_a(&wc);
        }();
        EXPECT_NE(atom, 0);
        hwnd_ = zui_create_window_ex_a(0, "dk_notice_window", "parent", style | WS_VISIBLE, 100,
                                       100, width, height, nullptr, nullptr, test_module(), this);
        zui_set_window_long_ptr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NoticeWindow() {
        if (zui_is_window(hwnd_))
            zui_destroy_window(hwnd_);
    }
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;
    HWND hwnd() const { return hwnd_; }
    const std::vector<Notice>& notices() const { return notices_; }
    int idles = 0; // WM_ENTERIDLE received

  private:
    static LRESULT proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<NoticeWindow*>(zui_get_window_long_ptr(h, GWLP_USERDATA));
        if (self && msg == DIALOGKIT_NOTICE)
            self->notices_.push_back(Notice{wp, reinterpret_cast<HWND>(lp)});
        if (self && msg == WM_ENTERIDLE)
            ++self->idles;
        return zui_def_window_proc(h, msg, wp, lp);
    }
    HWND hwnd_ = nullptr;
    std::vector<Notice> notices_;
};

// What a scripted dialog does; kept in the dialog's record slot.
struct Script {
    std::function<void(HWND)> on_init;
    std::function<void(HWND, int)> on_command;
    std::vector<UINT> seen; // every message the procedure saw after WM_INITDIALOG
    HWND dialog = nullptr;
};

inline intptr_t scripted_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        dk::set_dialog_record(dialog, reinterpret_cast<void*>(lp));
        auto* s = reinterpret_cast<Script*>(lp);
        s->dialog = dialog;
        if (s->on_init)
            s->on_init(dialog);
        return 1;
    }
    auto* s = static_cast<Script*>(dk::dialog_record(dialog));
    if (!s)
        return 0;
    s->seen.push_back(msg);
    if (msg == WM_COMMAND && s->on_command) {
        s->on_command(dialog, static_cast<int>(wp & 0xFFFF));
        return 1;
    }
    return 0;
}

// Runs template `number` of dialogkit with the script.
inline int run_scripted(int number, HWND parent, Script& script, int disable_parent) {
    return MDialogBoxParam(GethInstanceDialogKit(), ZUI_DIALOG_ID(number), parent, scripted_proc,
                           reinterpret_cast<LPARAM>(&script), disable_parent);
}

} // namespace dkt
