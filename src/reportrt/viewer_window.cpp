// The viewer control's window.
#include "reportrt/viewer_window.h"

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace reportrt {
namespace {

LRESULT viewer_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) {
        // The list follows the control's size.
        HWND list = zui_get_dlg_item(hwnd, kViewerListId);
        if (list)
            zui_move_window(list, 0, 0, static_cast<int>(lp & 0xFFFF),
                            static_cast<int>((lp >> 16) & 0xFFFF), 1);
        return 0;
    }
    return zui_def_window_proc(hwnd, msg, wp, lp);
}

bool register_class() {
    static const bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &viewer_proc;
        wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&viewer_proc));
        wc.lpszClassName = reinterpret_cast<const WCHAR*>(kViewerClass);
        return zui_register_class_w(&wc) != 0;
    }();
    return done;
}

std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c = b;
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        if (n > 1) {
            c = b & (0xFF >> (n + 1));
            for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += n;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

} // namespace

void* viewer_window_create(void* parent, int id) {
    if (!register_class())
        return nullptr;
    HWND w = zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(kViewerClass), reinterpret_cast<const WCHAR*>(u""), WS_CHILD,
                                    0, 0, 0, 0, static_cast<HWND>(parent),
                                    reinterpret_cast<void*>(static_cast<intptr_t>(id)),
                                    zui_module_of(reinterpret_cast<const void*>(&viewer_proc)),
                                    nullptr);
    if (!w)
        return nullptr;
    HWND list = zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"LISTBOX"),
                                       reinterpret_cast<const WCHAR*>(u""), WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0,
                                       0, 0, w,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(kViewerListId)),
                                       nullptr, nullptr);
    if (!list) {
        zui_destroy_window(w);
        return nullptr;
    }
    return w;
}

bool viewer_window_show(void* window, const std::vector<Line>& lines) {
    HWND w = static_cast<HWND>(window);
    HWND list = zui_get_dlg_item(w, kViewerListId);
    if (!list)
        return false;
    zui_send_message_w(list, LB_RESETCONTENT, 0, 0);
    for (const Line& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.cells.size(); ++i) {
            if (i)
                text += '\t';
            text += line.cells[i];
        }
        std::u16string units = utf16(text);
        zui_send_message_w(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(units.c_str()));
    }
    RECT rc{};
    zui_get_client_rect(w, &rc);
    zui_move_window(list, 0, 0, rc.right - rc.left, rc.bottom - rc.top, 1);
    zui_show_window(w, SW_SHOW);
    return true;
}

void viewer_window_destroy(void* window) {
    if (window && zui_is_window(static_cast<HWND>(window)))
        zui_destroy_window(static_cast<HWND>(window));
}

} // namespace reportrt
