// Templates, dialog creation, the default dialog procedure, the modal loop and the dialog
// manager.
#include "platform/ui/dialog.h"
#include "platform/ui/front_end.h"
#include "platform/ui/window_internal.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace zui {

namespace {

struct Registered {
    HINSTANCE module;
    const ZuiDialogTemplate* table;
    int count;
};

// What the layer keeps of each dialog besides its bytes.
struct DialogState {
    HFONT font = nullptr; // made for the template, deleted with the dialog
    int base_x = 8;
    int base_y = 16;
    int def_id = 0;
    HWND saved_focus = nullptr;
    bool ended = false;
    intptr_t result = 0;
};

std::mutex g_lock;
std::vector<Registered>& templates() {
    static auto* t = new std::vector<Registered>;
    return *t;
}
std::map<HWND, DialogState>& dialogs() {
    static auto* d = new std::map<HWND, DialogState>;
    return *d;
}

bool is_number(const void* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

std::u16string utf16(const char* utf8) {
    std::u16string out;
    if (!utf8)
        return out;
    // UTF-8 to UTF-16 by hand: the texts are the layer's own literals.
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        uint32_t c = *s++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            c &= (0x3F >> more);
        for (; more > 0 && (*s & 0xC0) == 0x80; --more)
            c = (c << 6) | (*s++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

const WCHAR* wp(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

DLGPROC dlgproc_of(HWND h) {
    return reinterpret_cast<DLGPROC>(zui_get_window_long_ptr(h, DWLP_DLGPROC));
}

DialogState* state_of(HWND h) {
    auto it = dialogs().find(h);
    return it == dialogs().end() ? nullptr : &it->second;
}

bool is_button_push(HWND h) {
    const LRESULT code = send(h, WM_GETDLGCODE, 0, 0);
    return code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

std::vector<HWND> children(HWND dialog) {
    const int n = zui_list_windows(dialog, nullptr, 0);
    std::vector<HWND> out(static_cast<std::size_t>(std::max(n, 0)));
    zui_list_windows(dialog, out.data(), n);
    return out;
}

bool usable(HWND h) { return zui_is_window_visible(h) && zui_is_window_enabled(h); }
DWORD style_of(HWND h) { return static_cast<DWORD>(zui_get_window_long_ptr(h, GWL_STYLE)); }

// The child of the dialog that holds `h` (h itself, or its ancestor).
HWND top_child(HWND dialog, HWND h) {
    while (h && zui_get_parent(h) != dialog) {
        if (!(style_of(h) & WS_CHILD))
            return nullptr;
        h = zui_get_parent(h);
    }
    return h;
}

void focus_control(HWND dialog, HWND control, bool by_keyboard) {
    if (!control)
        return;
    zui_set_focus(control);
    if (by_keyboard && (send(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        send(control, EM_SETSEL, 0, -1);
    (void)dialog;
}

void command(HWND dialog, int id, HWND from) {
    send(dialog, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF) | (BN_CLICKED << 16),
         reinterpret_cast<LPARAM>(from));
}

// The mnemonic of a text ("&x"), upper-cased, or 0.
char16_t mnemonic(std::u16string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] == u'&') {
                ++i;
                continue;
            }
            char16_t c = text[i + 1];
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - 32);
            if (c >= 0x0105 && c <= 0x017C && (c & 1)) // Polish lower-case letters
                c = static_cast<char16_t>(c - 1);
            return c;
        }
    }
    return 0;
}

bool try_mnemonic(HWND dialog, char16_t key) {
    if (key >= u'a' && key <= u'z')
        key = static_cast<char16_t>(key - 32);
    const std::vector<HWND> all = children(dialog);
    for (std::size_t i = 0; i < all.size(); ++i) {
        HWND c = all[i];
        const LRESULT code = send(c, WM_GETDLGCODE, 0, 0);
        if ((code & DLGC_STATIC) && (style_of(c) & SS_NOPREFIX))
            continue;
        if (!zui_is_window_visible(c) || mnemonic(std::u16string_view(window_text(c))) != key)
            continue;
        if ((code & DLGC_STATIC) && !(code & DLGC_BUTTON)) {
            // A label: the next control that takes the focus.
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                if (usable(all[j]) && !(send(all[j], WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) {
                    focus_control(dialog, all[j], true);
                    return true;
                }
            }
            return true;
        }
        if (!zui_is_window_enabled(c))
            continue;
        if ((style_of(c) & BS_TYPEMASK) == BS_GROUPBOX)
            continue;
        zui_set_focus(c);
        send(c, BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

HWND create_dialog(HINSTANCE instance, const ZuiDialogTemplate* t, HWND parent, DLGPROC proc,
                   LPARAM init) {
    if (!t) {
        zplat::set_error(1814, ENOENT); // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    const std::u16string cls = utf16(t->class_name ? t->class_name : "#32770");
    WNDCLASSEXW info{};
    if (!zui_get_class_info_w(instance, wp(cls), &info))
        return nullptr;
    if (info.lpfnWndProc != zui_def_dlg_proc || info.cbWndExtra < DLGWINDOWEXTRA) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    DialogState st;
    if (t->font_face) {
        LOGFONTW lf{};
        lf.lfHeight = zui_points_to_height(t->point_size);
        lf.lfWeight = FW_NORMAL;
        const std::u16string face = utf16(t->font_face);
        for (std::size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i)
            lf.lfFaceName[i] = face[i];
        st.font = zui_create_font_indirect_w(&lf);
        st.base_y = lf.lfHeight < 0 ? -lf.lfHeight + 2 : lf.lfHeight ? lf.lfHeight : 16;
        st.base_x = st.base_y / 2;
    }
    auto px = [&](int v) { return v * st.base_x / 4; };
    auto py = [&](int v) { return v * st.base_y / 8; };
    const DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE);
    RECT r{0, 0, px(t->cx), py(t->cy)};
    zui_adjust_window_rect_ex(&r, style, 0, t->ex_style);
    int x = px(t->x), y = py(t->y);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (t->style & DS_CENTER) {
        x = (zui_get_system_metrics(SM_CXSCREEN) - width) / 2;
        y = (zui_get_system_metrics(SM_CYSCREEN) - height) / 2;
    }
    const std::u16string caption = utf16(t->caption);
    HWND dlg = zui_create_window_ex_w(t->ex_style, wp(cls), wp(caption), style, x, y, width,
                                      height, parent, nullptr, instance, nullptr);
    if (!dlg) {
        if (st.font)
            zui_delete_object(st.font);
        return nullptr;
    }
    {
        std::lock_guard hold(g_lock);
        dialogs()[dlg] = st;
    }
    zui_set_window_long_ptr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    HFONT font = st.font ? st.font : static_cast<HFONT>(zui_get_stock_object(SYSTEM_FONT));
    for (int i = 0; i < t->item_count; ++i) {
        const ZuiDialogItem& it = t->items[i];
        const std::u16string icls = utf16(it.class_name);
        const std::u16string itext = utf16(it.text);
        HWND c = zui_create_window_ex_w(
            it.ex_style, wp(icls), it.text ? wp(itext) : nullptr, it.style | WS_CHILD, px(it.x),
            py(it.y), px(it.cx), py(it.cy), dlg,
            reinterpret_cast<void*>(static_cast<intptr_t>(it.id)), instance, nullptr);
        if (!c) {
            const zplat::WinError e = zplat::last_error();
            zui_destroy_window(dlg);
            zplat::set_last_error(e);
            return nullptr;
        }
        send(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        if ((it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !st.def_id &&
            (send(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
            std::lock_guard hold(g_lock);
            dialogs()[dlg].def_id = it.id;
        }
    }
    HWND first = zui_get_next_dlg_tab_item(dlg, nullptr, 0);
    if (send(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init) && first &&
        zui_is_window(dlg))
        focus_control(dlg, first, true);
    if (zui_is_window(dlg) && (t->style & WS_VISIBLE))
        zui_show_window(dlg, SW_SHOWNORMAL);
    return zui_is_window(dlg) ? dlg : nullptr;
}

intptr_t run_modal(HINSTANCE instance, const ZuiDialogTemplate* t, HWND parent, DLGPROC proc,
                   LPARAM init) {
    HWND owner = parent ? zui_get_ancestor_root(parent) : nullptr;
    HWND dlg = create_dialog(instance, t, owner, proc, init);
    if (!dlg)
        return -1;
    const bool disabled_owner = owner && zui_is_window_enabled(owner);
    if (disabled_owner)
        zui_enable_window(owner, 0);
    zui_show_window(dlg, SW_SHOWNORMAL);
    zui_modal_enter(dlg);
    intptr_t result = -1;
    MSG m;
    for (;;) {
        {
            std::lock_guard hold(g_lock);
            DialogState* s = state_of(dlg);
            if (!s || s->ended) {
                result = s ? s->result : -1;
                break;
            }
        }
        if (!zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (owner)
                send(owner, WM_ENTERIDLE, 0, reinterpret_cast<LPARAM>(dlg));
            if (!zui_peek_message(&m, nullptr, 0, 0, PM_NOREMOVE))
                zui_wait_message();
            continue;
        }
        if (m.message == WM_QUIT) {
            zui_post_quit_message(static_cast<int>(m.wParam));
            result = -1;
            break;
        }
        if (!zui_is_dialog_message(dlg, &m)) {
            zui_translate_message(&m);
            zui_dispatch_message(&m);
        }
    }
    zui_modal_leave(dlg);
    if (disabled_owner)
        zui_enable_window(owner, 1);
    if (zui_is_window(dlg))
        zui_destroy_window(dlg);
    if (owner && zui_is_window(owner))
        zui_set_active_window(owner);
    return result;
}

const ZuiDialogTemplate* find_w(HINSTANCE module, const WCHAR* name) {
    if (is_number(name))
        return zui_find_dialog_template(module, reinterpret_cast<const char*>(name));
    const std::string utf8 = to_utf8(std::u16string(reinterpret_cast<const char16_t*>(name)));
    return zui_find_dialog_template(module, utf8.c_str());
}

const ZuiDialogTemplate* find_a(HINSTANCE module, const char* name) {
    if (is_number(name))
        return zui_find_dialog_template(module, name);
    return find_w(module, reinterpret_cast<const WCHAR*>(from_1250(name).c_str()));
}

} // namespace

} // namespace zui

using namespace zui;

BOOL zui_register_dialog_templates(HINSTANCE module, const ZuiDialogTemplate* table,
                                   int count) noexcept try {
    if (!table || count < 0) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    std::lock_guard hold(g_lock);
    templates().push_back(Registered{module, table, count});
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_unregister_dialog_templates(HINSTANCE module) noexcept {
    std::lock_guard hold(g_lock);
    auto& t = templates();
    const std::size_t before = t.size();
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Registered& r) { return r.module == module; }),
            t.end());
    return t.size() != before;
}

const ZuiDialogTemplate* zui_find_dialog_template(HINSTANCE module, const char* name) noexcept {
    std::lock_guard hold(g_lock);
    for (const Registered& r : templates()) {
        if (r.module != module)
            continue;
        for (int i = 0; i < r.count; ++i) {
            const char* n = r.table[i].name;
            if (is_number(name) ? n == name
                                : !is_number(n) && std::strcmp(n, name) == 0)
                return &r.table[i];
        }
    }
    zplat::set_error(1814, ENOENT);
    return nullptr;
}

BOOL zui_map_dialog_rect(HWND dialog, RECT* rect) noexcept {
    std::lock_guard hold(g_lock);
    DialogState* s = state_of(dialog);
    if (!s || !rect) {
        zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
        return 0;
    }
    rect->left = rect->left * s->base_x / 4;
    rect->right = rect->right * s->base_x / 4;
    rect->top = rect->top * s->base_y / 8;
    rect->bottom = rect->bottom * s->base_y / 8;
    return 1;
}

HWND zui_create_dialog_indirect_param(HINSTANCE instance, const ZuiDialogTemplate* tmpl,
                                      HWND parent, DLGPROC proc, LPARAM init) noexcept try {
    return create_dialog(instance, tmpl, parent, proc, init);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HWND zui_create_dialog_param_a(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc,
                               LPARAM init) noexcept try {
    return create_dialog(instance, find_a(instance, name), parent, proc, init);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HWND zui_create_dialog_param_w(HINSTANCE instance, const WCHAR* name, HWND parent, DLGPROC proc,
                               LPARAM init) noexcept try {
    return create_dialog(instance, find_w(instance, name), parent, proc, init);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

intptr_t zui_dialog_box_param_a(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc,
                                LPARAM init) noexcept try {
    return run_modal(instance, find_a(instance, name), parent, proc, init);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

intptr_t zui_dialog_box_param_w(HINSTANCE instance, const WCHAR* name, HWND parent, DLGPROC proc,
                                LPARAM init) noexcept try {
    return run_modal(instance, find_w(instance, name), parent, proc, init);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

intptr_t zui_dialog_box_indirect_param(HINSTANCE instance, const ZuiDialogTemplate* tmpl,
                                       HWND parent, DLGPROC proc, LPARAM init) noexcept try {
    return run_modal(instance, tmpl, parent, proc, init);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

BOOL zui_end_dialog(HWND dialog, intptr_t result) noexcept {
    {
        std::lock_guard hold(g_lock);
        DialogState* s = state_of(dialog);
        if (!s || !zui_is_window(dialog)) {
            zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
            return 0;
        }
        s->ended = true;
        s->result = result;
    }
    // The loop sees the end after the message being handled; nothing needs to arrive.
    zui_post_message(dialog, WM_NULL, 0, 0);
    return 1;
}

LRESULT zui_def_dlg_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    if (DLGPROC proc = dlgproc_of(dialog)) {
        zui_set_window_long_ptr(dialog, DWLP_MSGRESULT, 0);
        const intptr_t handled = proc(dialog, msg, wp, lp);
        if (msg == WM_INITDIALOG || msg == WM_QUERYDRAGICON)
            return handled;
        if (handled)
            return zui_is_window(dialog) ? zui_get_window_long_ptr(dialog, DWLP_MSGRESULT) : 0;
    }
    if (msg == WM_INITDIALOG)
        return 1;
    switch (msg) {
    case WM_CLOSE:
        command(dialog, IDCANCEL, zui_get_dlg_item(dialog, IDCANCEL));
        return 0;
    case DM_GETDEFID: {
        std::lock_guard hold(g_lock);
        DialogState* s = state_of(dialog);
        return s && s->def_id ? static_cast<LRESULT>((s->def_id & 0xFFFF) | (DC_HASDEFID << 16))
                              : 0;
    }
    case DM_SETDEFID: {
        HWND old_button = nullptr;
        {
            std::lock_guard hold(g_lock);
            DialogState* s = state_of(dialog);
            if (!s)
                return 0;
            old_button = s->def_id ? zui_get_dlg_item(dialog, s->def_id) : nullptr;
            s->def_id = static_cast<int>(wp);
        }
        HWND new_button = zui_get_dlg_item(dialog, static_cast<int>(wp));
        if (old_button && old_button != new_button && is_button_push(old_button))
            send(old_button, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        if (new_button && is_button_push(new_button))
            send(new_button, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
        return 1;
    }
    case WM_NEXTDLGCTL: {
        HWND target = lp ? reinterpret_cast<HWND>(wp)
                         : zui_get_next_dlg_tab_item(dialog, zui_get_focus(), wp != 0);
        focus_control(dialog, target, true);
        return 0;
    }
    case WM_ACTIVATE:
        if ((wp & 0xFFFF) == WA_INACTIVE) {
            HWND f = zui_get_focus();
            std::lock_guard hold(g_lock);
            if (DialogState* s = state_of(dialog); s && f && zui_is_child(dialog, f))
                s->saved_focus = f;
            return 0;
        }
        [[fallthrough]];
    case WM_SETFOCUS: {
        HWND restore;
        {
            std::lock_guard hold(g_lock);
            DialogState* s = state_of(dialog);
            restore = s ? s->saved_focus : nullptr;
        }
        if (!restore || !zui_is_window(restore) || !usable(restore))
            restore = zui_get_next_dlg_tab_item(dialog, nullptr, 0);
        focus_control(dialog, restore, true);
        return 0;
    }
    case WM_NCDESTROY: {
        HFONT font = nullptr;
        {
            std::lock_guard hold(g_lock);
            if (DialogState* s = state_of(dialog))
                font = s->font;
            dialogs().erase(dialog);
        }
        if (font)
            zui_delete_object(font);
        return zui_def_window_proc(dialog, msg, wp, lp);
    }
    default:
        return zui_def_window_proc(dialog, msg, wp, lp);
    }
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_is_dialog_message(HWND dialog, MSG* msg) noexcept try {
    if (!msg || !zui_is_window(dialog))
        return 0;
    if (msg->hwnd != dialog && !zui_is_child(dialog, msg->hwnd))
        return 0;
    const LRESULT code =
        send(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (msg->message == WM_KEYDOWN && !(code & DLGC_WANTALLKEYS)) {
        const bool shift = zui_get_key_state(VK_SHIFT) & 0x8000;
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB)
                break;
            focus_control(dialog,
                          zui_get_next_dlg_tab_item(dialog, top_child(dialog, zui_get_focus()),
                                                    shift),
                          true);
            return 1;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            HWND next = zui_get_next_dlg_group_item(
                dialog, top_child(dialog, zui_get_focus()),
                msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            if (next) {
                focus_control(dialog, next, true);
                if ((send(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
                    (style_of(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    send(next, BM_CLICK, 0, 0);
            }
            return 1;
        }
        case VK_RETURN: {
            HWND focus = zui_get_focus();
            if (focus && zui_is_child(dialog, focus) && is_button_push(focus) &&
                zui_is_window_enabled(focus)) {
                command(dialog, zui_get_dlg_ctrl_id(focus), focus);
                return 1;
            }
            const LRESULT def = send(dialog, DM_GETDEFID, 0, 0);
            const int id = (def >> 16) == DC_HASDEFID ? static_cast<int>(def & 0xFFFF) : IDOK;
            HWND button = zui_get_dlg_item(dialog, id);
            if (!button || zui_is_window_enabled(button))
                command(dialog, id, button);
            return 1;
        }
        case VK_ESCAPE:
            command(dialog, IDCANCEL, zui_get_dlg_item(dialog, IDCANCEL));
            return 1;
        default: break;
        }
    }
    if (msg->message == WM_SYSCHAR && try_mnemonic(dialog, static_cast<char16_t>(msg->wParam)))
        return 1;
    if (msg->message == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) &&
        msg->wParam > 0x20 && try_mnemonic(dialog, static_cast<char16_t>(msg->wParam)))
        return 1;
    zui_translate_message(msg);
    zui_dispatch_message(msg);
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

int zui_get_dlg_ctrl_id(HWND control) noexcept {
    return static_cast<int>(zui_get_window_long_ptr(control, GWLP_ID));
}

BOOL zui_set_dlg_item_text_w(HWND dialog, int id, const WCHAR* text) noexcept {
    HWND c = zui_get_dlg_item(dialog, id);
    return c ? zui_set_window_text_w(c, text) : 0;
}

BOOL zui_set_dlg_item_text_a(HWND dialog, int id, const char* text) noexcept {
    HWND c = zui_get_dlg_item(dialog, id);
    return c ? zui_set_window_text_a(c, text) : 0;
}

UINT zui_get_dlg_item_text_w(HWND dialog, int id, WCHAR* buffer, int size) noexcept {
    HWND c = zui_get_dlg_item(dialog, id);
    if (!c) {
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(zui_get_window_text_w(c, buffer, size));
}

UINT zui_get_dlg_item_text_a(HWND dialog, int id, char* buffer, int size) noexcept {
    HWND c = zui_get_dlg_item(dialog, id);
    if (!c) {
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(zui_get_window_text_a(c, buffer, size));
}

BOOL zui_set_dlg_item_int(HWND dialog, int id, UINT value, BOOL is_signed) noexcept {
    char text[16];
    if (is_signed)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    return zui_set_dlg_item_text_a(dialog, id, text);
}

UINT zui_get_dlg_item_int(HWND dialog, int id, BOOL* ok, BOOL is_signed) noexcept {
    char text[64];
    if (ok)
        *ok = 0;
    if (!zui_get_dlg_item(dialog, id))
        return 0;
    zui_get_dlg_item_text_a(dialog, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (is_signed && *p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return 0;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > (is_signed ? 0x80000000ull : 0xFFFFFFFFull))
            return 0;
    }
    while (*p == ' ')
        ++p;
    if (*p || (is_signed && !negative && v > 0x7FFFFFFF))
        return 0;
    if (ok)
        *ok = 1;
    return negative ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

LRESULT zui_send_dlg_item_message_w(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    HWND c = zui_get_dlg_item(dialog, id);
    return c ? zui_send_message_w(c, msg, wp, lp) : 0;
}

BOOL zui_check_dlg_button(HWND dialog, int id, UINT check) noexcept {
    HWND c = zui_get_dlg_item(dialog, id);
    if (!c)
        return 0;
    zui_send_message_w(c, BM_SETCHECK, check, 0);
    return 1;
}

UINT zui_is_dlg_button_checked(HWND dialog, int id) noexcept {
    HWND c = zui_get_dlg_item(dialog, id);
    return c ? static_cast<UINT>(zui_send_message_w(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL zui_check_radio_button(HWND dialog, int first, int last, int check) noexcept {
    bool any = false;
    for (int id = first; id <= last; ++id) {
        if (HWND c = zui_get_dlg_item(dialog, id)) {
            zui_send_message_w(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
            any = true;
        }
    }
    return any ? 1 : 0;
}

HWND zui_get_next_dlg_tab_item(HWND dialog, HWND control, BOOL previous) noexcept try {
    const std::vector<HWND> all = children(dialog);
    const int n = static_cast<int>(all.size());
    if (n == 0)
        return nullptr;
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (all[static_cast<std::size_t>(i)] == control)
            start = i;
    const int step = previous ? -1 : 1;
    if (start < 0)
        start = previous ? 0 : n - 1;
    for (int k = 1; k <= n; ++k) {
        HWND c = all[static_cast<std::size_t>(((start + step * k) % n + n) % n)];
        if ((style_of(c) & WS_TABSTOP) && usable(c))
            return c;
    }
    return nullptr;
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HWND zui_get_next_dlg_group_item(HWND dialog, HWND control, BOOL previous) noexcept try {
    const std::vector<HWND> all = children(dialog);
    const int n = static_cast<int>(all.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (all[static_cast<std::size_t>(i)] == control)
            at = i;
    if (at < 0)
        return nullptr;
    // The group: from the WS_GROUP control at or before `control` to the one before the next.
    int first = at;
    while (first > 0 && !(style_of(all[static_cast<std::size_t>(first)]) & WS_GROUP))
        --first;
    int last = at + 1;
    while (last < n && !(style_of(all[static_cast<std::size_t>(last)]) & WS_GROUP))
        ++last;
    const int size = last - first;
    for (int k = 1; k <= size; ++k) {
        const int off = ((at - first + (previous ? -k : k)) % size + size) % size;
        HWND c = all[static_cast<std::size_t>(first + off)];
        if (usable(c))
            return c;
    }
    return control;
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}
