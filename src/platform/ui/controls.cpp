// The layer's own control classes: "BUTTON", "EDIT", "STATIC", and the dialog class "#32770".
#include "platform/ui/dialog.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <map>
#include <string>

namespace zui {

namespace {

struct Control {
    HFONT font = nullptr;
    // BUTTON
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool space_down = false;
    // EDIT
    int limit = 30000;
    int sel_start = 0;
    int sel_end = 0; // the caret
};

PerWindow<Control>& controls() {
    static auto* m = new PerWindow<Control>;
    return *m;
}

Control& state(HWND h) { return controls().of(h); }

void forget(HWND h) { controls().drop(h); }

DWORD style_of(HWND h) { return static_cast<DWORD>(zui_get_window_long_ptr(h, GWL_STYLE)); }

// A button's or label's text (never a password).
std::u16string text_of(HWND h) {
    const WipedOnExit<SecretText> s = window_text(h);
    return std::u16string(s.data(), s.size());
}

void notify(HWND h, UINT code) {
    HWND parent = zui_get_parent(h);
    if (parent)
        zui_send_message_w(parent, WM_COMMAND,
                           static_cast<WPARAM>(zui_get_dlg_ctrl_id(h) & 0xFFFF) | (code << 16),
                           reinterpret_cast<LPARAM>(h));
}

// The label as shown: "&&" a literal "&", "&x" x (unless SS_NOPREFIX).
std::u16string shown_label(const std::u16string& text, bool prefix) {
    if (!prefix)
        return text;
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out.push_back(text[i]);
    }
    return out;
}

// Paints the control's background and its text; the common part of the three classes.
void paint_text(HWND h, const std::u16string& text, int color_index, int align) {
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = begin_control_paint(h, ps, color_index, state(h).font, client);
    if (!dc)
        return;
    zui_set_text_color(dc, zui_get_sys_color(zui_is_window_enabled(h) ? COLOR_BTNTEXT : COLOR_BTNFACE));
    SIZE size{};
    zui_get_text_extent_point32_w(dc, reinterpret_cast<const WCHAR*>(text.c_str()),
                                  static_cast<int>(text.size()), &size);
    int x = 0;
    if (align == SS_CENTER)
        x = (client.right - size.cx) / 2;
    else if (align == SS_RIGHT)
        x = client.right - size.cx;
    zui_text_out_w(dc, x, std::max(0, (client.bottom - size.cy) / 2),
                   reinterpret_cast<const WCHAR*>(text.c_str()), static_cast<int>(text.size()));
    zui_end_paint(h, &ps);
}

LRESULT common(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool* done) {
    *done = true;
    switch (msg) {
    case WM_SETFONT:
        state(h).font = reinterpret_cast<HFONT>(wp);
        if (lp)
            zui_invalidate_rect(h, nullptr, 1);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state(h).font);
    case WM_ENABLE: zui_invalidate_rect(h, nullptr, 1); return 0;
    case WM_NCDESTROY: forget(h); return zui_def_window_proc(h, msg, wp, lp);
    default: *done = false; return 0;
    }
}

// ---- BUTTON ----

UINT button_type(HWND h) { return style_of(h) & BS_TYPEMASK; }

void button_click(HWND h) {
    const UINT type = button_type(h);
    if (type == BS_AUTOCHECKBOX) {
        Control& c = state(h);
        c.check = c.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        zui_invalidate_rect(h, nullptr, 1);
    } else if (type == BS_AUTORADIOBUTTON) {
        // One checked in the group: this one.
        HWND parent = zui_get_parent(h);
        for (HWND x = zui_get_next_dlg_group_item(parent, h, 0); x && x != h;
             x = zui_get_next_dlg_group_item(parent, x, 0))
            if ((style_of(x) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                zui_send_message_w(x, BM_SETCHECK, BST_UNCHECKED, 0);
        zui_send_message_w(h, BM_SETCHECK, BST_CHECKED, 0);
    }
    notify(h, BN_CLICKED);
}

LRESULT CALLBACK_button(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    bool done;
    const LRESULT r = common(h, msg, wp, lp, &done);
    if (done)
        return r;
    const UINT type = button_type(h);
    switch (msg) {
    case WM_GETDLGCODE:
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        if (type == BS_PUSHBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON;
    case BM_CLICK:
        if (zui_is_window_enabled(h) && type != BS_GROUPBOX)
            button_click(h);
        return 0;
    case BM_GETCHECK: return state(h).check;
    case BM_SETCHECK:
        state(h).check = static_cast<UINT>(wp) & 3;
        zui_invalidate_rect(h, nullptr, 1);
        return 0;
    case BM_GETSTATE: {
        const Control& c = state(h);
        return c.check | (c.pushed ? BST_PUSHED : 0) | (zui_get_focus() == h ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
        state(h).pushed = wp != 0;
        zui_invalidate_rect(h, nullptr, 1);
        return 0;
    case BM_SETSTYLE:
        zui_set_window_long_ptr(h, GWL_STYLE,
                                static_cast<LONG_PTR>((style_of(h) & ~BS_TYPEMASK) |
                                                      (wp & BS_TYPEMASK)));
        if (lp)
            zui_invalidate_rect(h, nullptr, 1);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        zui_set_capture(h);
        zui_set_focus(h);
        zui_send_message_w(h, BM_SETSTATE, 1, 0);
        return 0;
    case WM_LBUTTONUP: {
        if (zui_get_capture() != h)
            return 0;
        zui_release_capture();
        zui_send_message_w(h, BM_SETSTATE, 0, 0);
        RECT client;
        zui_get_client_rect(h, &client);
        const int x = static_cast<int16_t>(lp & 0xFFFF), y = static_cast<int16_t>(lp >> 16);
        if (x >= 0 && y >= 0 && x < client.right && y < client.bottom)
            button_click(h);
        return 0;
    }
    case WM_KEYDOWN:
        if (wp == VK_SPACE && type != BS_GROUPBOX) {
            state(h).space_down = true;
            zui_send_message_w(h, BM_SETSTATE, 1, 0);
        }
        return 0;
    case WM_KEYUP:
        if (wp == VK_SPACE && state(h).space_down) {
            state(h).space_down = false;
            zui_send_message_w(h, BM_SETSTATE, 0, 0);
            button_click(h);
        }
        return 0;
    case WM_SETFOCUS:
        if (style_of(h) & BS_NOTIFY)
            notify(h, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        state(h).space_down = false;
        if (state(h).pushed)
            zui_send_message_w(h, BM_SETSTATE, 0, 0);
        if (style_of(h) & BS_NOTIFY)
            notify(h, BN_KILLFOCUS);
        return 0;
    case WM_PAINT: {
        std::u16string label = shown_label(text_of(h), true);
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)
            label = (state(h).check ? u"[x] " : u"[ ] ") + label;
        else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            label = (state(h).check ? u"(o) " : u"( ) ") + label;
        paint_text(h, label, COLOR_BTNFACE,
                   type <= BS_DEFPUSHBUTTON ? static_cast<int>(SS_CENTER) : static_cast<int>(SS_LEFT));
        return 0;
    }
    default: return zui_def_window_proc(h, msg, wp, lp);
    }
}

// ---- EDIT ----

void edit_set_sel(HWND h, int start, int end) {
    const int n = zui_get_window_text_length_w(h);
    Control& c = state(h);
    if (start < 0) {
        c.sel_start = c.sel_end = std::clamp(c.sel_end, 0, n);
        return;
    }
    if (end < 0 || end > n)
        end = n;
    c.sel_start = std::clamp(start, 0, n);
    c.sel_end = std::clamp(end, 0, n);
}

// Replaces the selection; false (with a beep) when the limit refuses it.
bool edit_replace(HWND h, const std::u16string& with, bool limited) {
    WipedOnExit<SecretText> text = window_text(h);
    Control& c = state(h);
    const int a = std::min(c.sel_start, c.sel_end), b = std::max(c.sel_start, c.sel_end);
    if (limited && static_cast<int>(text.size()) - (b - a) + static_cast<int>(with.size()) > c.limit) {
        zui_message_beep(MB_OK);
        return false;
    }
    text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), with.data(),
                 with.size());
    zui_def_window_proc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    Control& after = state(h);
    after.sel_start = after.sel_end = a + static_cast<int>(with.size());
    zui_invalidate_rect(h, nullptr, 1);
    notify(h, EN_CHANGE);
    return true;
}

LRESULT CALLBACK_edit(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    bool done;
    const LRESULT r = common(h, msg, wp, lp, &done);
    if (done)
        return r;
    const DWORD style = style_of(h);
    switch (msg) {
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && wp == VK_RETURN)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT: {
        // Not cut by the limit: only typing is limited.
        zui_def_window_proc(h, msg, wp, lp);
        Control& c = state(h);
        c.sel_start = c.sel_end = 0;
        zui_invalidate_rect(h, nullptr, 1);
        notify(h, EN_CHANGE);
        return 1;
    }
    case EM_LIMITTEXT:
        state(h).limit = wp ? static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT: return state(h).limit;
    case EM_SETSEL: edit_set_sel(h, static_cast<int>(wp), static_cast<int>(lp)); return 0;
    case EM_GETSEL: {
        const Control& c = state(h);
        const int a = std::min(c.sel_start, c.sel_end), b = std::max(c.sel_start, c.sel_end);
        if (wp)
            *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(a);
        if (lp)
            *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(b);
        return static_cast<LRESULT>((a & 0xFFFF) | ((b & 0xFFFF) << 16));
    }
    case EM_REPLACESEL: {
        const auto* t = reinterpret_cast<const char16_t*>(lp);
        edit_replace(h, t ? std::u16string(t) : std::u16string(), false);
        return 0;
    }
    case EM_SETREADONLY:
        zui_set_window_long_ptr(h, GWL_STYLE,
                                static_cast<LONG_PTR>(wp ? (style | ES_READONLY)
                                                         : (style & ~ES_READONLY)));
        return 1;
    case WM_CHAR: {
        const char16_t ch = static_cast<char16_t>(wp);
        if (style & ES_READONLY) {
            zui_message_beep(MB_OK);
            return 0;
        }
        if (ch == 8) { // Backspace
            Control& c = state(h);
            if (c.sel_start == c.sel_end && c.sel_end > 0)
                c.sel_start = c.sel_end - 1;
            if (c.sel_start != c.sel_end)
                edit_replace(h, u"", false);
            return 0;
        }
        if (ch == '\r') {
            if (style & ES_MULTILINE)
                edit_replace(h, u"\r\n", true);
            return 0;
        }
        if (ch < 0x20)
            return 0;
        if ((style & ES_NUMBER) && (ch < '0' || ch > '9')) {
            zui_message_beep(MB_OK);
            return 0;
        }
        edit_replace(h, std::u16string(1, ch), true);
        return 0;
    }
    case WM_KEYDOWN: {
        const bool shift = zui_get_key_state(VK_SHIFT) & 0x8000;
        const int n = zui_get_window_text_length_w(h);
        Control& c = state(h);
        int caret = c.sel_end;
        switch (wp) {
        case VK_LEFT: caret = std::max(0, caret - 1); break;
        case VK_RIGHT: caret = std::min(n, caret + 1); break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = n; break;
        case VK_UP:
        case VK_DOWN: {
            // In a combo box's edit part, the combo box's selection moves.
            HWND parent = zui_get_parent(h);
            WCHAR name[16] = {};
            if (parent)
                zui_get_class_name_w(parent, name, 16);
            if (std::u16string(reinterpret_cast<const char16_t*>(name)) == u"COMBOBOX")
                zui_send_message_w(parent, WM_KEYDOWN, wp, lp);
            return 0;
        }
        case VK_DELETE:
            if (!(style & ES_READONLY)) {
                if (c.sel_start == c.sel_end && c.sel_end < n)
                    c.sel_end = c.sel_end + 1;
                if (c.sel_start != c.sel_end)
                    edit_replace(h, u"", false);
            }
            return 0;
        default: return 0;
        }
        c.sel_end = caret;
        if (!shift)
            c.sel_start = caret;
        return 0;
    }
    case WM_LBUTTONDOWN: zui_set_focus(h); return 0;
    case WM_PAINT: {
        const WipedOnExit<SecretText> text = window_text(h);
        const std::u16string shown = (style & ES_PASSWORD)
                                         ? std::u16string(text.size(), u'*')
                                         : std::u16string(text.data(), text.size());
        paint_text(h, shown, COLOR_WINDOW, SS_LEFT);
        return 0;
    }
    default: return zui_def_window_proc(h, msg, wp, lp);
    }
}

// ---- STATIC ----

LRESULT CALLBACK_static(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    bool done;
    const LRESULT r = common(h, msg, wp, lp, &done);
    if (done)
        return r;
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT: {
        const LRESULT ok = zui_def_window_proc(h, msg, wp, lp);
        zui_invalidate_rect(h, nullptr, 1);
        return ok;
    }
    case WM_PAINT: {
        const DWORD style = style_of(h);
        paint_text(h, shown_label(text_of(h), !(style & SS_NOPREFIX)), COLOR_BTNFACE,
                   static_cast<int>(style & 3));
        return 0;
    }
    default: return zui_def_window_proc(h, msg, wp, lp);
    }
}

HBRUSH sys_brush(int index) {
    return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(index + 1));
}

// The layer's own classes exist from load on.
struct Builtins {
    Builtins() {
        register_builtin(u"#32770", zui_def_dlg_proc, DLGWINDOWEXTRA, CS_DBLCLKS,
                         sys_brush(COLOR_BTNFACE));
        register_builtin(u"BUTTON", CALLBACK_button, 0, CS_DBLCLKS, sys_brush(COLOR_BTNFACE));
        register_builtin(u"EDIT", CALLBACK_edit, 0, CS_DBLCLKS, sys_brush(COLOR_WINDOW));
        register_builtin(u"STATIC", CALLBACK_static, 0, 0, sys_brush(COLOR_BTNFACE));
    }
} g_builtins;

} // namespace

} // namespace zui
