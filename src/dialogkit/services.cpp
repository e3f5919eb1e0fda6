// The window services of dialogkit: the main window, centring, and the switches.
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include <algorithm>
#include <vector>

using namespace dk;

HWND GetMainWindow(void) noexcept try {
    const int n = zui_list_windows(nullptr, nullptr, 0);
    std::vector<HWND> all(static_cast<std::size_t>(std::max(n, 0)));
    const int got = zui_list_windows(nullptr, all.data(), n);
    all.resize(static_cast<std::size_t>(std::clamp(got, 0, n)));
    HWND best = nullptr;
    int best_width = 0, best_height = 0;
    for (HWND h : all) {
        if (!(zui_get_window_long_ptr(h, GWL_STYLE) & WS_SYSMENU))
            continue;
        RECT r;
        if (!zui_get_window_rect(h, &r))
            continue;
        const int width = r.right - r.left, height = r.bottom - r.top;
        if (width > best_width && height > best_height) {
            best = h;
            best_width = width;
            best_height = height;
        }
    }
    return best;
} catch (...) {
    return nullptr;
}

int ZorvaSetupDialogFunc(HWND window) noexcept { return CentrujOknoEx(window); }

int CentrujOknoEx(HWND window) noexcept {
    RECT wr;
    if (!zui_get_window_rect(window, &wr))
        return 0;
    const int sw = zui_get_system_metrics(SM_CXSCREEN), sh = zui_get_system_metrics(SM_CYSCREEN);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    HWND parent = zui_get_parent(window);
    int x, y;
    if (!parent || zui_is_iconic(parent)) {
        x = (sw - w) / 2;
        y = (sh - h) / 2;
    } else {
        RECT client;
        zui_get_client_rect(parent, &client);
        POINT origin{0, 0};
        zui_client_to_screen(parent, &origin);
        // Each axis: centred on the parent, kept on the screen, centred on the screen when
        // larger than it.
        auto axis = [](int parent_size, int origin_at, int size, int screen) {
            int at = std::max(0, parent_size / 2 + origin_at - size / 2);
            if (at + size > screen)
                at = screen - size;
            if (size > screen)
                at = (screen - size) / 2;
            return at;
        };
        x = axis(client.right - client.left, origin.x, w, sw);
        y = axis(client.bottom - client.top, origin.y, h, sh);
        if (zui_get_window_long_ptr(window, GWL_STYLE) & WS_CHILD) {
            POINT p{x, y};
            zui_screen_to_client(parent, &p);
            x = p.x;
            y = p.y;
        }
    }
    return zui_move_window(window, x, y, w, h, 0) ? 1 : 0;
}

int SetAlwaysOnTop(int flag) noexcept {
    lib().always_on_top = flag != 0;
    return lib().always_on_top ? 1 : 0;
}

uint8_t SetWindowsCodePageForDialogs(uint8_t flag) noexcept {
    lib().windows_code_page = flag;
    return flag;
}

uint8_t IsWindowsCodePageForDialogs(void) noexcept { return lib().windows_code_page; }

HWND GetDialogHWND(void) noexcept { return lib().choice_box; }
