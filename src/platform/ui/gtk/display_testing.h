// The frame of the display front end's tests: each test runs in a child process of its own
// with its own Xvfb, so that GTK starts once per test on a fresh display, and the window layer
// loads the front end by itself as it does for a program (the test binary does not link it).
//
//   TEST(Display, Something) {
//       ZT_ON_DISPLAY();
//       ...show windows; zt::Display::watch(...) acts when one is on the screen...
//   }
#pragma once

#include "platform/thread.h"
#include "platform/ui/draw.h"
#include "platform/ui/gtk/gtk_front_end_testing.h"
#include "platform/ui/window.h"
#include "testing/child.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zt {

// The variables under which the child runs GTK: the X display only, no desktop services.
inline std::vector<std::string> display_env() {
    return {"ZORVA_UI=",        "GDK_BACKEND=x11",          "GTK_A11Y=none",
            "NO_AT_BRIDGE=1",   "GSETTINGS_BACKEND=memory", "WAYLAND_DISPLAY=",
            "GTK_THEME=Adwaita"};
}

// Sets them here, for the child to inherit (an entry the child is given besides does not
// replace one it inherits).
inline void set_display_env() {
    for (const std::string& e : display_env()) {
        const std::size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

inline bool display_tools_missing(std::string& why) {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (find_program(tool).empty()) {
            why = std::string(tool) +
                  " is not installed (Debian packages xvfb, xdotool, imagemagick)";
            return true;
        }
    return false;
}

// Called on the window loop's thread when a top-level window is first drawn on the screen.
using ShownFunc = std::function<void(HWND top, unsigned long xid)>;

class Display {
  public:
    // Hands the front end, which the layer has loaded by now, the function to call.  False
    // when the front end is not loaded.
    static bool watch(ShownFunc f) {
        void* lib = ::dlopen(ZORVA_GTK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return false;
        auto set = reinterpret_cast<void (*)(ZuiGtkShownFunc, void*)>(
            ::dlsym(lib, "zui_gtk_set_shown_observer"));
        ::dlclose(lib);
        if (!set)
            return false;
        static ShownFunc current;
        current = std::move(f);
        set([](void*, HWND top, unsigned long xid) { current(top, xid); }, nullptr);
        return true;
    }
    // What the widget of a control shows (zui_gtk_shown_text); "(none)" without a widget.
    static std::string shown(HWND control) {
        void* lib = ::dlopen(ZORVA_GTK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return "(not loaded)";
        auto get = reinterpret_cast<int (*)(HWND, char*, int)>(::dlsym(lib, "zui_gtk_shown_text"));
        ::dlclose(lib);
        char buf[4096];
        return get && get(control, buf, sizeof buf) >= 0 ? std::string(buf) : "(none)";
    }
};

// Runs the thread's messages and the display's events for `ms`, or until `until` holds.
inline void pump(int ms, const std::function<bool()>& until = {}) {
    const DWORD start = zui_clock_now();
    MSG m;
    while (zui_clock_now() - start < static_cast<DWORD>(ms) && !(until && until())) {
        zui_msg_wait(0, nullptr, 20, QS_ALLINPUT);
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
            zui_translate_message(&m);
            zui_dispatch_message(&m);
        }
    }
}

// Ends the test thread's window loops (WM_QUIT, which every modal loop honours) when the test
// is still running after `seconds`, so that a dialog nobody answers fails the test instead of
// hanging it.
class LoopGuard {
  public:
    explicit LoopGuard(int seconds)
        : thread_(zplat::current_thread_id()), worker_([this, seconds] {
              std::unique_lock hold(lock_);
              if (!done_cv_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; }))
                  zui_post_thread_message(thread_, WM_QUIT, 0, 0);
          }) {}
    ~LoopGuard() {
        {
            std::lock_guard hold(lock_);
            done_ = true;
        }
        done_cv_.notify_all();
        worker_.join();
    }

  private:
    DWORD thread_;
    std::mutex lock_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread worker_;
};

// A top-level window of a class of the test's own (registered at the first call for `cls`),
// not yet shown.
inline HWND make_top_window(const char16_t* cls, WNDPROC proc, int colour, const char16_t* caption,
                            int x, int y, int width, int height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&make_top_window));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(colour + 1));
    wc.lpszClassName = reinterpret_cast<const WCHAR*>(cls);
    zui_register_class_w(&wc); // fails, harmlessly, when it is registered already
    return zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(cls),
                                  reinterpret_cast<const WCHAR*>(caption), WS_OVERLAPPEDWINDOW, x,
                                  y, width, height, nullptr, nullptr, wc.hInstance, nullptr);
}

// Where the centre of a window is in the client area of its top-level window.
inline POINT centre_in_top(HWND top, HWND h) {
    RECT r{};
    zui_get_window_rect(h, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    zui_screen_to_client(top, &p);
    return p;
}

} // namespace zt

// The test's body runs in a child with its own display; in the parent, the child's verdict.
#define ZT_ON_DISPLAY()                                                                            \
    std::unique_ptr<zt::Xvfb> zt_xvfb;                                                             \
    do {                                                                                           \
        std::string zt_why;                                                                        \
        if (zt::display_tools_missing(zt_why))                                                     \
            GTEST_SKIP() << zt_why;                                                                \
        if (!zt::in_child()) {                                                                     \
            zt::set_display_env();                                                                 \
            const zt::ChildResult zt_r = zt::rerun_in_child();                                     \
            EXPECT_TRUE(zt_r.passed) << zt_r.output;                                               \
            return;                                                                                \
        }                                                                                          \
        zt_xvfb = std::make_unique<zt::Xvfb>();                                                    \
        ASSERT_TRUE(zt_xvfb->running()) << zt_xvfb->why();                                         \
    } while (0)
