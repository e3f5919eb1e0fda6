// "LISTBOX" and "COMBOBOX": one list of items with their data and one selection, shared by the
// two classes.  The combo box's list is part of the control, since there is no screen to drop it
// onto; its text is the selected item's.
#include "platform/ui/dialog.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <map>
#include <string>

namespace zui {

namespace {

struct Item {
    std::u16string text;
    LPARAM data = 0;
};

struct List {
    std::vector<Item> items;
    int sel = -1;
    HFONT font = nullptr;
    bool showing = false; // the edit part is being given the selection: no edit notice
};

PerWindow<List>& lists() {
    static auto* m = new PerWindow<List>;
    return *m;
}

List& list_of(HWND h) { return lists().of(h); }

DWORD style_of(HWND h) { return static_cast<DWORD>(zui_get_window_long_ptr(h, GWL_STYLE)); }

bool less_nocase(const std::u16string& a, const std::u16string& b) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char16_t x, char16_t y) { return up(x) < up(y); });
}

void notify(HWND h, UINT code) {
    if (HWND parent = zui_get_parent(h))
        zui_send_message_w(parent, WM_COMMAND,
                           static_cast<WPARAM>(zui_get_dlg_ctrl_id(h) & 0xFFFF) | (code << 16),
                           reinterpret_cast<LPARAM>(h));
}

// The messages of the two classes, by meaning.
enum class Op { add, insert, remove, reset, set_sel, get_sel, text, text_len, count, get_data,
                set_data, find_exact, none };

struct Codes {
    UINT msg;
    Op op;
};
constexpr Codes kListCodes[] = {
    {LB_ADDSTRING, Op::add},          {LB_INSERTSTRING, Op::insert},
    {LB_DELETESTRING, Op::remove},    {LB_RESETCONTENT, Op::reset},
    {LB_SETCURSEL, Op::set_sel},      {LB_GETCURSEL, Op::get_sel},
    {LB_GETTEXT, Op::text},           {LB_GETTEXTLEN, Op::text_len},
    {LB_GETCOUNT, Op::count},         {LB_GETITEMDATA, Op::get_data},
    {LB_SETITEMDATA, Op::set_data},   {LB_FINDSTRINGEXACT, Op::find_exact}};
constexpr Codes kComboCodes[] = {
    {CB_ADDSTRING, Op::add},          {CB_INSERTSTRING, Op::insert},
    {CB_DELETESTRING, Op::remove},    {CB_RESETCONTENT, Op::reset},
    {CB_SETCURSEL, Op::set_sel},      {CB_GETCURSEL, Op::get_sel},
    {CB_GETLBTEXT, Op::text},         {CB_GETLBTEXTLEN, Op::text_len},
    {CB_GETCOUNT, Op::count},         {CB_GETITEMDATA, Op::get_data},
    {CB_SETITEMDATA, Op::set_data},   {CB_FINDSTRINGEXACT, Op::find_exact}};

template <std::size_t N> Op op_of(const Codes (&codes)[N], UINT msg) {
    for (const Codes& c : codes)
        if (c.msg == msg)
            return c.op;
    return Op::none;
}

constexpr int kEditPart = 1001;

// The edit part of a CBS_DROPDOWN combo box, or NULL.
HWND edit_part(HWND h) {
    return (style_of(h) & 3) == CBS_DROPDOWN ? zui_get_dlg_item(h, kEditPart) : nullptr;
}

// Selects `index` (-1: none); the combo box shows the item as its text (in its edit part).
void select(HWND h, int index, bool combo) {
    List& l = list_of(h);
    l.sel = index >= 0 && index < static_cast<int>(l.items.size()) ? index : -1;
    if (combo) {
        const std::u16string text = l.sel >= 0 ? l.items[static_cast<std::size_t>(l.sel)].text
                                               : std::u16string();
        zui_def_window_proc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (HWND e = edit_part(h)) {
            l.showing = true;
            zui_send_message_w(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            list_of(h).showing = false;
        }
    }
    zui_invalidate_rect(h, nullptr, 1);
}

LRESULT list_op(HWND h, Op op, WPARAM wp, LPARAM lp, bool combo) {
    List& l = list_of(h);
    const int n = static_cast<int>(l.items.size());
    const int i = static_cast<int>(wp);
    const bool valid = i >= 0 && i < n;
    switch (op) {
    case Op::add:
    case Op::insert: {
        const auto* t = reinterpret_cast<const char16_t*>(lp);
        Item item{t ? std::u16string(t) : std::u16string(), 0};
        int at = n;
        if (op == Op::insert) {
            at = i < 0 || i > n ? n : i;
        } else if (!combo && (style_of(h) & LBS_SORT)) {
            at = static_cast<int>(std::upper_bound(l.items.begin(), l.items.end(), item,
                                                   [](const Item& a, const Item& b) {
                                                       return less_nocase(a.text, b.text);
                                                   }) -
                                  l.items.begin());
        }
        l.items.insert(l.items.begin() + at, std::move(item));
        if (l.sel >= at)
            ++l.sel;
        zui_invalidate_rect(h, nullptr, 1);
        return at;
    }
    case Op::remove:
        if (!valid)
            return LB_ERR;
        l.items.erase(l.items.begin() + i);
        if (l.sel == i)
            select(h, -1, combo);
        else if (l.sel > i)
            --l.sel;
        return n - 1;
    case Op::reset:
        l.items.clear();
        select(h, -1, combo);
        return 0;
    case Op::set_sel:
        select(h, i, combo);
        return valid ? i : LB_ERR;
    case Op::get_sel: return l.sel;
    case Op::text: {
        if (!valid)
            return LB_ERR;
        const std::u16string& t = l.items[static_cast<std::size_t>(i)].text;
        if (auto* out = reinterpret_cast<char16_t*>(lp)) {
            std::copy(t.begin(), t.end(), out);
            out[t.size()] = 0;
        }
        return static_cast<LRESULT>(t.size());
    }
    case Op::text_len:
        return valid ? static_cast<LRESULT>(l.items[static_cast<std::size_t>(i)].text.size())
                     : LB_ERR;
    case Op::count: return n;
    case Op::get_data: return valid ? l.items[static_cast<std::size_t>(i)].data : LB_ERR;
    case Op::set_data:
        if (!valid)
            return LB_ERR;
        l.items[static_cast<std::size_t>(i)].data = lp;
        return 0;
    case Op::find_exact: {
        const auto* t = reinterpret_cast<const char16_t*>(lp);
        const std::u16string want = t ? t : u"";
        for (int k = 0; k < n; ++k) {
            const int at = ((i + 1 + k) % n + n) % n; // after `wParam`, wrapping round
            const std::u16string& s = l.items[static_cast<std::size_t>(at)].text;
            if (!less_nocase(s, want) && !less_nocase(want, s))
                return at;
        }
        return LB_ERR;
    }
    case Op::none: break;
    }
    return 0;
}

// A selection moved by the user, told to the parent.
void user_select(HWND h, int index, bool combo) {
    const int before = list_of(h).sel;
    select(h, index, combo);
    if (list_of(h).sel != before && (combo || (style_of(h) & LBS_NOTIFY)))
        notify(h, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
}

bool key_move(HWND h, WPARAM vk, bool combo) {
    const List& l = list_of(h);
    const int n = static_cast<int>(l.items.size());
    if (n == 0)
        return false;
    int to = l.sel;
    switch (vk) {
    case VK_UP: to = std::max(0, l.sel - 1); break;
    case VK_DOWN: to = std::min(n - 1, l.sel + 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    default: return false;
    }
    user_select(h, to, combo);
    return true;
}

int row_height(HWND h) { return font_cell_height(list_of(h).font); }

void paint(HWND h) {
    PAINTSTRUCT ps;
    RECT client;
    const List& l = list_of(h);
    HDC dc = begin_control_paint(h, ps, COLOR_WINDOW, l.font, client);
    if (!dc)
        return;
    TEXTMETRICW tm{};
    zui_get_text_metrics_w(dc, &tm);
    for (std::size_t k = 0; k < l.items.size(); ++k) {
        const int y = static_cast<int>(k) * tm.tmHeight;
        if (static_cast<int>(k) == l.sel) {
            const RECT row{0, y, client.right, y + tm.tmHeight};
            zui_fill_rect(dc, &row, zui_get_stock_object(BLACK_BRUSH));
        }
        zui_set_text_color(dc, static_cast<int>(k) == l.sel ? RGB(255, 255, 255) : RGB(0, 0, 0));
        const std::u16string& t = l.items[k].text;
        zui_text_out_w(dc, 1, y, reinterpret_cast<const WCHAR*>(t.c_str()),
                       static_cast<int>(t.size()));
    }
    zui_end_paint(h, &ps);
}

LRESULT common(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool combo) {
    const Op op = combo ? op_of(kComboCodes, msg) : op_of(kListCodes, msg);
    if (op != Op::none)
        return list_op(h, op, wp, lp, combo);
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT: list_of(h).font = reinterpret_cast<HFONT>(wp); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(list_of(h).font);
    case WM_KEYDOWN: key_move(h, wp, combo); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        zui_set_focus(h);
        if (combo)
            return 0;
        const int y = static_cast<int16_t>(lp >> 16);
        const int row = y / row_height(h);
        if (row < static_cast<int>(list_of(h).items.size()))
            user_select(h, row, false);
        if (msg == WM_LBUTTONDBLCLK && (style_of(h) & LBS_NOTIFY) && list_of(h).sel == row)
            notify(h, LBN_DBLCLK);
        return 0;
    }
    case WM_PAINT: paint(h); return 0;
    case WM_NCDESTROY:
        lists().drop(h);
        return zui_def_window_proc(h, msg, wp, lp);
    default: return zui_def_window_proc(h, msg, wp, lp);
    }
}

LRESULT CALLBACK_listbox(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return common(h, msg, wp, lp, false);
}

LRESULT CALLBACK_combobox(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        if ((style_of(h) & 3) == CBS_DROPDOWN) {
            // The edit part: text and typing as the edit control's.
            RECT r;
            zui_get_client_rect(h, &r);
            zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"EDIT"), nullptr,
                                   WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, h,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(kEditPart)),
                                   nullptr, nullptr);
        }
        return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (HWND e = edit_part(h))
            return zui_send_message_w(e, msg, wp, lp);
        break;
    case WM_SETFOCUS:
        if (HWND e = edit_part(h)) {
            zui_set_focus(e);
            return 0;
        }
        break;
    case WM_SETFONT:
        if (HWND e = edit_part(h))
            zui_send_message_w(e, msg, wp, lp);
        break;
    case WM_COMMAND:
        // The edit part's changes, told on as the combo box's.
        if ((wp & 0xFFFF) == kEditPart && (wp >> 16) == EN_CHANGE && !list_of(h).showing)
            notify(h, CBN_EDITCHANGE);
        return 0;
    default: break;
    }
    return common(h, msg, wp, lp, true);
}

struct Builtins {
    Builtins() {
        const HBRUSH window = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        register_builtin(u"LISTBOX", CALLBACK_listbox, 0, CS_DBLCLKS, window);
        register_builtin(u"COMBOBOX", CALLBACK_combobox, 0, CS_DBLCLKS, window);
    }
} g_builtins;

} // namespace

} // namespace zui
