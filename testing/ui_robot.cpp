#include "testing/ui_robot.h"

#include "platform/message_box.h"
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zt {

UiRobot::UiRobot() {
    ZuiFrontEnd f{};
    f.user = this;
    f.window_shown = on_shown;
    f.window_destroyed = on_destroyed;
    f.idle = on_idle;
    f.message_box = on_box;
    f.beep = on_beep;
    if (!zui_set_front_end(&f))
        ADD_FAILURE() << "another front end is installed";
    zui_clock_set_manual(1);
}

UiRobot::~UiRobot() {
    zui_set_front_end(nullptr);
    zui_clock_set_manual(0);
}

UiRobot& UiRobot::then(std::string what, std::function<void()> step) {
    steps_.push_back(Step{std::move(what), std::move(step)});
    return *this;
}

UiRobot& UiRobot::key(UINT vk, bool shift, bool ctrl, bool alt) {
    return then("key " + std::to_string(vk), [=] {
        if (shift)
            zui_inject_key(VK_SHIFT, 1);
        if (ctrl)
            zui_inject_key(VK_CONTROL, 1);
        if (alt)
            zui_inject_key(VK_MENU, 1);
        zui_inject_key(vk, 1);
        zui_inject_key(vk, 0);
        if (alt)
            zui_inject_key(VK_MENU, 0);
        if (ctrl)
            zui_inject_key(VK_CONTROL, 0);
        if (shift)
            zui_inject_key(VK_SHIFT, 0);
    });
}

namespace {

bool reachable(HWND h);

// Injects a text key by key.
void inject_text(const std::u16string& text) {
    for (char16_t c : text) {
        const int16_t scan = zui_vk_key_scan_w(static_cast<WCHAR>(c));
        if (scan < 0) {
            zui_inject_char(static_cast<WCHAR>(c));
            continue;
        }
        const UINT vk = static_cast<UINT>(scan & 0xFF);
        const bool shift = scan & 0x100;
        if (shift)
            zui_inject_key(VK_SHIFT, 1);
        zui_inject_key(vk, 1);
        zui_inject_key(vk, 0);
        if (shift)
            zui_inject_key(VK_SHIFT, 0);
    }
}

} // namespace

UiRobot& UiRobot::type(const std::u16string& text) {
    return then("type", [text] { inject_text(text); });
}

UiRobot& UiRobot::click_window(std::function<HWND()> find) {
    return then("click a window", [find] {
        HWND h = find();
        if (!h || !zui_is_window(h)) {
            ADD_FAILURE() << "no window to click:\n" << describe(nullptr);
            return;
        }
        if (!reachable(h)) {
            ADD_FAILURE() << "a person could not click that window:\n" << describe(nullptr);
            return;
        }
        RECT r;
        zui_get_window_rect(h, &r);
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
    });
}

UiRobot& UiRobot::click(int x, int y) {
    return then("click", [=] {
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
    });
}

UiRobot& UiRobot::double_click(int x, int y) {
    return then("double click", [=] {
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOUBLE, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
    });
}

namespace {

std::u16string text_of(HWND h) {
    WCHAR buf[512];
    zui_get_window_text_w(h, buf, 512);
    return reinterpret_cast<const char16_t*>(buf);
}

std::u16string without_marks(const std::u16string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&' && i + 1 < s.size())
            ++i;
        out.push_back(s[i]);
    }
    return out;
}

std::vector<HWND> list(HWND parent) {
    const int n = zui_list_windows(parent, nullptr, 0);
    std::vector<HWND> out(static_cast<std::size_t>(n > 0 ? n : 0));
    zui_list_windows(parent, out.data(), n);
    return out;
}

// A person can reach the window: shown, enabled with its parents, not under a modal dialog.
bool reachable(HWND h) {
    bool ok = zui_is_window_visible(h);
    for (HWND x = h; x && ok;
         x = (zui_get_window_long_ptr(x, GWL_STYLE) & WS_CHILD) ? zui_get_parent(x) : nullptr)
        ok = zui_is_window_enabled(x);
    HWND modal = zui_modal_window();
    return ok && (!modal || zui_get_ancestor_root(h) == modal);
}

} // namespace

HWND UiRobot::window_by_caption(const std::u16string& caption) {
    for (HWND h : list(nullptr))
        if (text_of(h) == caption)
            return h;
    return nullptr;
}

HWND UiRobot::control_by_text(HWND parent, const std::u16string& text) {
    for (HWND h : list(parent))
        if (without_marks(text_of(h)) == without_marks(text))
            return h;
    return nullptr;
}

HWND UiRobot::control_after_label(HWND parent, const std::u16string& label) {
    const std::vector<HWND> all = list(parent);
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (without_marks(text_of(all[i])) == without_marks(label))
            return all[i + 1];
    return nullptr;
}

HWND UiRobot::control_by_class(HWND parent, const std::u16string& cls, int index) {
    for (HWND h : list(parent)) {
        WCHAR name[64];
        zui_get_class_name_w(h, name, 64);
        if (std::u16string(reinterpret_cast<const char16_t*>(name)) == cls && index-- == 0)
            return h;
    }
    return nullptr;
}

UiRobot& UiRobot::tick(std::function<HWND()> find, bool checked) {
    return then("tick", [find, checked] {
        HWND h = find();
        if (!h || !reachable(h)) {
            ADD_FAILURE() << "a person could not tick that box:\n" << describe(nullptr);
            return;
        }
        if ((zui_send_message_w(h, BM_GETCHECK, 0, 0) == BST_CHECKED) == checked)
            return;
        RECT r;
        zui_get_window_rect(h, &r);
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
}

UiRobot& UiRobot::type_into(std::function<HWND()> find, const std::u16string& text) {
    return then("type into", [find, text] {
        HWND h = find();
        if (!h || !reachable(h) || zui_get_focus() != h ||
            (zui_get_window_long_ptr(h, GWL_STYLE) & ES_READONLY)) {
            ADD_FAILURE() << "a person could not type there:\n" << describe(nullptr);
            return;
        }
        inject_text(text);
    });
}

namespace {

bool is_combo(HWND h) {
    WCHAR name[16];
    zui_get_class_name_w(h, name, 16);
    return std::u16string(reinterpret_cast<const char16_t*>(name)) == u"COMBOBOX";
}

} // namespace

std::u16string UiRobot::text(HWND h) {
    WCHAR name[16];
    zui_get_class_name_w(h, name, 16);
    if (std::u16string(reinterpret_cast<const char16_t*>(name)) == u"EDIT" &&
        (zui_get_window_long_ptr(h, GWL_STYLE) & ES_PASSWORD))
        return zui_get_window_text_length_w(h) ? u"(password)" : u"";
    return text_of(h);
}

bool UiRobot::checked(HWND h) { return zui_send_message_w(h, BM_GETCHECK, 0, 0) == BST_CHECKED; }

int UiRobot::default_button(HWND dialog) {
    const LRESULT def = zui_send_message_w(dialog, DM_GETDEFID, 0, 0);
    return (def >> 16) == DC_HASDEFID ? static_cast<int>(def & 0xFFFF) : 0;
}

std::vector<std::u16string> UiRobot::items(HWND list) {
    const bool combo = is_combo(list);
    std::vector<std::u16string> out;
    const int n = static_cast<int>(zui_send_message_w(list, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const int len = static_cast<int>(zui_send_message_w(
            list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
        std::u16string t(static_cast<std::size_t>(len > 0 ? len : 0) + 1, u'\0');
        zui_send_message_w(list, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(t.data()));
        t.resize(static_cast<std::size_t>(len > 0 ? len : 0));
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::pair<std::u16string, bool>> UiRobot::rich_runs(HWND rich) {
    const std::u16string text = text_of(rich);
    const int n = zui_get_rich_runs(rich, nullptr, 0);
    std::vector<ZuiRichRun> runs(static_cast<std::size_t>(n > 0 ? n : 0));
    zui_get_rich_runs(rich, runs.data(), n);
    std::vector<std::pair<std::u16string, bool>> out;
    for (const ZuiRichRun& r : runs)
        out.emplace_back(text.substr(static_cast<std::size_t>(r.start),
                                     static_cast<std::size_t>(r.length)),
                         r.bold != 0);
    return out;
}

UiRobot& UiRobot::choose(std::function<HWND()> find, const std::u16string& text) {
    return choose_where(find, [text](const std::vector<std::u16string>& all) {
        return static_cast<int>(std::find(all.begin(), all.end(), text) - all.begin());
    });
}

UiRobot& UiRobot::choose_index(std::function<HWND()> find, int index) {
    return choose_where(find, [index](const std::vector<std::u16string>&) { return index; });
}

UiRobot& UiRobot::choose_where(std::function<HWND()> find,
                               std::function<int(const std::vector<std::u16string>&)> pick) {
    return then("choose", [find, pick] {
        HWND h = find();
        if (!h || !reachable(h) || zui_get_focus() != h) {
            ADD_FAILURE() << "a person could not choose there:\n" << describe(nullptr);
            return;
        }
        const std::vector<std::u16string> all = items(h);
        const int at = pick(all);
        if (at < 0 || at >= static_cast<int>(all.size())) {
            ADD_FAILURE() << "no item to choose:\n" << describe(nullptr);
            return;
        }
        zui_inject_key(VK_HOME, 1);
        zui_inject_key(VK_HOME, 0);
        for (int k = 0; k < at; ++k) {
            zui_inject_key(VK_DOWN, 1);
            zui_inject_key(VK_DOWN, 0);
        }
    });
}

namespace {

// The tree's visible items in row order.
void tree_rows(HWND tree, HTREEITEM first, std::vector<HTREEITEM>& out) {
    for (HTREEITEM it = first; it;
         it = reinterpret_cast<HTREEITEM>(zui_send_message_w(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                             reinterpret_cast<LPARAM>(it)))) {
        out.push_back(it);
        TVITEMW item{};
        item.mask = TVIF_STATE;
        item.hItem = it;
        zui_send_message_w(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (item.state & TVIS_EXPANDED)
            tree_rows(tree,
                      reinterpret_cast<HTREEITEM>(zui_send_message_w(
                          tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(it))),
                      out);
    }
}

int row_height_of(HWND h) {
    HDC dc = zui_get_dc(h);
    zui_select_object(dc, reinterpret_cast<HGDIOBJ>(zui_send_message_w(h, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    zui_get_text_metrics_w(dc, &tm);
    zui_release_dc(h, dc);
    return tm.tmHeight;
}

void double_click_at(HWND h, POINT p) {
    zui_client_to_screen(h, &p);
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, p.x, p.y);
    zui_inject_mouse(ZUI_MOUSE_LEFT_UP, p.x, p.y);
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOUBLE, p.x, p.y);
    zui_inject_mouse(ZUI_MOUSE_LEFT_UP, p.x, p.y);
}

} // namespace

UiRobot& UiRobot::choose_tree_item(std::function<HWND()> find, const std::u16string& text) {
    return then("choose a tree item", [find, text] {
        HWND h = find();
        if (!h || !reachable(h)) {
            ADD_FAILURE() << "a person could not click there:\n" << describe(nullptr);
            return;
        }
        std::vector<HTREEITEM> rows;
        tree_rows(h, reinterpret_cast<HTREEITEM>(zui_send_message_w(h, TVM_GETNEXTITEM, TVGN_ROOT, 0)),
                  rows);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            WCHAR buf[128] = {};
            TVITEMW item{};
            item.mask = TVIF_TEXT;
            item.hItem = rows[k];
            item.pszText = buf;
            item.cchTextMax = 128;
            zui_send_message_w(h, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            if (std::u16string(reinterpret_cast<const char16_t*>(buf)) != text)
                continue;
            const int rh = row_height_of(h);
            POINT p{4, static_cast<int>(k) * rh + rh / 2};
            zui_client_to_screen(h, &p);
            zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, p.x, p.y);
            zui_inject_mouse(ZUI_MOUSE_LEFT_UP, p.x, p.y);
            return;
        }
        ADD_FAILURE() << "no visible tree item to choose:\n" << describe(nullptr);
    });
}

UiRobot& UiRobot::answer_file_open(const std::u16string& path) {
    return then("answer the file-open dialog", [path] {
        HWND modal = zui_modal_window();
        HWND name = modal ? zui_get_dlg_item(modal, 1152) : nullptr;
        if (!name || !reachable(name) || zui_get_focus() != name) {
            ADD_FAILURE() << "no file-open dialog waits for a name:\n" << describe(nullptr);
            return;
        }
        zui_inject_key(VK_HOME, 1);
        zui_inject_key(VK_HOME, 0);
        zui_inject_key(VK_SHIFT, 1);
        zui_inject_key(VK_END, 1);
        zui_inject_key(VK_END, 0);
        zui_inject_key(VK_SHIFT, 0);
        inject_text(path);
        zui_inject_key(VK_RETURN, 1);
        zui_inject_key(VK_RETURN, 0);
    });
}

UiRobot& UiRobot::double_click_item(std::function<HWND()> find, int index) {
    return then("double click an item", [find, index] {
        HWND h = find();
        if (!h || !reachable(h)) {
            ADD_FAILURE() << "a person could not click there:\n" << describe(nullptr);
            return;
        }
        const int rh = row_height_of(h);
        double_click_at(h, POINT{4, index * rh + rh / 2});
    });
}

UiRobot& UiRobot::advance(DWORD ms) {
    return then("advance the clock", [ms] { zui_clock_advance(ms); });
}

UiRobot& UiRobot::idle() {
    return then("idle", [] {});
}

UiRobot& UiRobot::answer_box(int button) {
    answers_.push_back(button);
    return *this;
}

std::string UiRobot::describe(HWND hwnd) {
    const int n = zui_describe_windows(hwnd, nullptr, 0);
    if (n <= 0)
        return "(no windows)";
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    zui_describe_windows(hwnd, s.data(), n + 1);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

std::vector<UiRobot::Drawn> UiRobot::take_drawing(HWND hwnd) {
    std::vector<Drawn> out;
    const int n = zui_get_draw_record(hwnd, nullptr, 0);
    std::vector<ZuiDrawOp> ops(static_cast<std::size_t>(n));
    zui_get_draw_record(hwnd, ops.data(), n);
    for (const ZuiDrawOp& op : ops) {
        Drawn d{op, {}};
        if (op.text)
            d.text.assign(reinterpret_cast<const char16_t*>(op.text), op.text_length);
        d.op.text = nullptr;
        out.push_back(std::move(d));
    }
    zui_clear_draw_record(hwnd);
    return out;
}

void UiRobot::on_beep(void* user, UINT type) { static_cast<UiRobot*>(user)->beeps_.push_back(type); }

void UiRobot::on_shown(void* user, HWND hwnd) { static_cast<UiRobot*>(user)->shown_.push_back(hwnd); }

void UiRobot::on_destroyed(void* user, HWND hwnd) {
    static_cast<UiRobot*>(user)->destroyed_.push_back(hwnd);
}

int UiRobot::on_idle(void* user, HWND modal) {
    auto* self = static_cast<UiRobot*>(user);
    ++self->idles_;
    if (!self->steps_.empty()) {
        Step step = std::move(self->steps_.front());
        self->steps_.pop_front();
        step.run();
        return 1;
    }
    if (modal) {
        ADD_FAILURE() << "a modal window waits and the test has no step left:\n"
                      << describe(nullptr);
        zui_post_quit_message(0);
    }
    return 0;
}

int UiRobot::on_box(void* user, HWND owner, const char* text, const char* caption,
                    unsigned type) {
    auto* self = static_cast<UiRobot*>(user);
    int answer = zplat::default_button(type);
    if (!self->answers_.empty()) {
        answer = self->answers_.front();
        self->answers_.pop_front();
    }
    self->boxes_.push_back(Box{owner, text ? text : "", caption ? caption : "", type, answer});
    return answer;
}

} // namespace zt
