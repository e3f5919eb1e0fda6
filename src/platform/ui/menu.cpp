// Menus: the templates, the menu objects, a window's menu bar and the pull-down windows that
// show a bar item's menu and its submenus.
#include "platform/ui/menu.h"
#include "platform/ui/window_internal.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

struct ZuiMenu {
    struct Entry {
        UINT id = 0;
        std::u16string text;
        bool separator = false;
        ZuiMenu* sub = nullptr; // owned
    };
    std::vector<Entry> items;
    HWND window = nullptr; // the window whose bar it is
};

namespace zui {

namespace {

constexpr int kBarHeight = kMenuBarHeight;
constexpr int kCharWidth = 6; // the menu font's average width ("MS Sans Serif" 8 points)
constexpr int kBarItemPad = 12;
constexpr int kRow = 17;
constexpr int kSeparatorRow = 8;
constexpr int kPullDownPad = 32;
constexpr int kTextLeft = 16;
constexpr uint32_t kNotFound = 1814; // ERROR_RESOURCE_NAME_NOT_FOUND
constexpr uint32_t kInvalidMenu = 1401; // ERROR_INVALID_MENU_HANDLE

struct Registered {
    HINSTANCE module;
    const ZuiMenuTemplate* table;
    int count;
};

struct Menus {
    std::mutex lock;
    std::set<ZuiMenu*> live;   // every menu and submenu made and not destroyed
    std::vector<Registered> modules;
    // The pull-downs open for a window's bar, outermost first.
    std::map<HWND, std::vector<HWND>> open;
};

Menus& menus() {
    static Menus* m = new Menus;
    return *m;
}

std::u16string utf16_of(const char* s) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        char32_t c = *p++;
        int more = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;
        }
        for (; more > 0; --more) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// The text as shown: "&" marks dropped, "&&" one "&".
std::u16string shown(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        out += text[i];
    }
    return out;
}

bool nests(const ZuiMenuTemplate& t) {
    if (t.item_count < 0 || (t.item_count > 0 && !t.items))
        return false;
    int depth = 0;
    for (int i = 0; i < t.item_count; ++i) {
        const int d = t.items[i].depth;
        if (d < 0 || d > depth + (i == 0 ? 0 : 1))
            return false;
        depth = d;
    }
    return true;
}

// Under the menus lock.
void free_tree(ZuiMenu* m) {
    for (auto& e : m->items)
        if (e.sub)
            free_tree(e.sub);
    menus().live.erase(m);
    delete m;
}

// Under the menus lock: the items from `i` on at `depth`, into `m`.
void build(ZuiMenu* m, const ZuiMenuTemplate& t, int& i, int depth) {
    while (i < t.item_count && t.items[i].depth == depth) {
        const ZuiMenuItem& item = t.items[i++];
        ZuiMenu::Entry e;
        e.id = item.id;
        e.separator = !item.text;
        if (item.text)
            e.text = utf16_of(item.text);
        if (i < t.item_count && t.items[i].depth == depth + 1) {
            auto sub = std::make_unique<ZuiMenu>();
            menus().live.insert(sub.get());
            ZuiMenu* raw = sub.release();
            e.sub = raw;
            m->items.push_back(std::move(e));
            build(raw, t, i, depth + 1);
            continue;
        }
        m->items.push_back(std::move(e));
    }
}

bool live_locked(HMENU m) { return m && menus().live.count(m); }

bool same_name(const char* a, const WCHAR* b) {
    const uintptr_t na = reinterpret_cast<uintptr_t>(a), nb = reinterpret_cast<uintptr_t>(b);
    if (na < 0x10000 || nb < 0x10000)
        return na == nb;
    const std::u16string wa = utf16_of(a);
    std::u16string wb;
    for (const WCHAR* p = b; *p; ++p)
        wb += static_cast<char16_t>(*p);
    if (wa.size() != wb.size())
        return false;
    for (std::size_t i = 0; i < wa.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
        if (lower(wa[i]) != lower(wb[i]))
            return false;
    }
    return true;
}

int row_height(const ZuiMenu::Entry& e) { return e.separator ? kSeparatorRow : kRow; }

// The bar's items in the window's client coordinates (above 0).
std::vector<RECT> bar_rects(const ZuiMenu& m) {
    std::vector<RECT> out;
    int x = 0;
    for (const auto& e : m.items) {
        const int w = static_cast<int>(shown(e.text).size()) * kCharWidth + kBarItemPad;
        out.push_back(RECT{x, -kBarHeight, x + w, 0});
        x += w;
    }
    return out;
}

// Rows of a pull-down in its client coordinates.
std::vector<RECT> row_rects(const ZuiMenu& m, int width) {
    std::vector<RECT> out;
    int y = 0;
    for (const auto& e : m.items) {
        out.push_back(RECT{0, y, width, y + row_height(e)});
        y += row_height(e);
    }
    return out;
}

ZuiMenu* menu_of_popup(HWND popup) {
    return reinterpret_cast<ZuiMenu*>(zui_get_window_long_ptr(popup, GWLP_USERDATA));
}

// Closes the pull-downs of `owner` from `level` on (0: all).
void close_from(HWND owner, std::size_t level) {
    std::vector<HWND> doomed;
    {
        std::lock_guard hold(menus().lock);
        auto it = menus().open.find(owner);
        if (it == menus().open.end())
            return;
        auto& chain = it->second;
        if (level < chain.size()) {
            doomed.assign(chain.begin() + static_cast<std::ptrdiff_t>(level), chain.end());
            chain.resize(level);
        }
        if (chain.empty())
            menus().open.erase(it);
    }
    for (auto i = doomed.rbegin(); i != doomed.rend(); ++i)
        zui_destroy_window(*i);
}

void open_pull_down(HWND owner, ZuiMenu* menu, int x, int y) {
    int width = 0, height = 0;
    {
        std::lock_guard hold(menus().lock);
        for (const auto& e : menu->items) {
            width = std::max(width, static_cast<int>(shown(e.text).size()) * kCharWidth);
            height += row_height(e);
        }
    }
    width += kPullDownPad;
    HWND popup = zui_create_window_ex_w(WS_EX_TOPMOST, reinterpret_cast<const WCHAR*>(u"#32768"),
                                        nullptr, WS_POPUP | WS_BORDER, x, y, width + 2,
                                        height + 2, owner, nullptr, nullptr, nullptr);
    if (!popup)
        return;
    zui_set_window_long_ptr(popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(menu));
    try {
        std::lock_guard hold(menus().lock);
        menus().open[owner].push_back(popup);
    } catch (...) {
        zui_destroy_window(popup);
        return;
    }
    zui_show_window(popup, SW_SHOWNA);
}

// The position of `popup` in its owner's chain, or -1.
int level_of(HWND owner, HWND popup) {
    std::lock_guard hold(menus().lock);
    auto it = menus().open.find(owner);
    if (it == menus().open.end())
        return -1;
    for (std::size_t i = 0; i < it->second.size(); ++i)
        if (it->second[i] == popup)
            return static_cast<int>(i);
    return -1;
}

void choose(HWND owner, UINT id) {
    close_from(owner, 0);
    zui_post_message(owner, WM_COMMAND, id & 0xFFFF, 0);
}

void press_row(HWND popup, POINT pt) {
    HWND owner = zui_get_owner(popup);
    ZuiMenu* menu = menu_of_popup(popup);
    const int level = level_of(owner, popup);
    if (!menu || level < 0)
        return;
    RECT client{};
    zui_get_client_rect(popup, &client);
    ZuiMenu* sub = nullptr;
    UINT id = 0;
    RECT row{};
    {
        std::lock_guard hold(menus().lock);
        if (!live_locked(menu))
            return;
        const auto rows = row_rects(*menu, client.right);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (pt.y >= rows[i].top && pt.y < rows[i].bottom) {
                const auto& e = menu->items[i];
                if (e.separator)
                    return;
                sub = e.sub;
                id = e.id;
                row = rows[i];
            }
        }
    }
    if (!sub && !id)
        return;
    if (!sub) {
        choose(owner, id);
        return;
    }
    close_from(owner, static_cast<std::size_t>(level) + 1);
    POINT at{row.right, row.top};
    zui_client_to_screen(popup, &at);
    open_pull_down(owner, sub, at.x, at.y - 1);
}

LRESULT paint_pull_down(HWND popup) {
    PAINTSTRUCT ps;
    HDC dc = zui_begin_paint(popup, &ps);
    if (!dc)
        return 0;
    RECT client{};
    zui_get_client_rect(popup, &client);
    zui_select_object(dc, zui_get_stock_object(DEFAULT_GUI_FONT));
    zui_set_bk_mode(dc, TRANSPARENT);
    ZuiMenu* menu = menu_of_popup(popup);
    std::vector<std::pair<RECT, std::u16string>> texts;
    std::vector<RECT> lines;
    {
        std::lock_guard hold(menus().lock);
        if (live_locked(menu)) {
            const auto rows = row_rects(*menu, client.right);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& e = menu->items[i];
                if (e.separator)
                    lines.push_back(rows[i]);
                else
                    texts.emplace_back(rows[i], shown(e.text) + (e.sub ? u" \u25B8" : u""));
            }
        }
    }
    for (const RECT& r : lines) {
        const int y = (r.top + r.bottom) / 2;
        zui_move_to_ex(dc, 2, y, nullptr);
        zui_line_to(dc, client.right - 2, y);
    }
    for (const auto& [r, t] : texts)
        zui_text_out_w(dc, kTextLeft, r.top + 2, reinterpret_cast<const WCHAR*>(t.c_str()),
                       static_cast<int>(t.size()));
    zui_end_paint(popup, &ps);
    return 0;
}

LRESULT CALLBACK_pull_down(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    switch (msg) {
    case WM_PAINT: return paint_pull_down(h);
    case WM_LBUTTONDOWN:
        press_row(h, POINT{static_cast<int16_t>(lp & 0xFFFF), static_cast<int16_t>((lp >> 16) & 0xFFFF)});
        return 0;
    case WM_NCDESTROY: {
        HWND owner = zui_get_owner(h);
        std::lock_guard hold(menus().lock);
        auto it = menus().open.find(owner);
        if (it != menus().open.end()) {
            auto& chain = it->second;
            chain.erase(std::remove(chain.begin(), chain.end(), h), chain.end());
            if (chain.empty())
                menus().open.erase(it);
        }
        return zui_def_window_proc(h, msg, wp, lp);
    }
    default: return zui_def_window_proc(h, msg, wp, lp);
    }
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

struct Builtin {
    Builtin() {
        register_builtin(u"#32768", CALLBACK_pull_down, 0, 0,
                         reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
    }
} g_builtin;

} // namespace

void drop_window_menu(void* menu) {
    if (!menu)
        return;
    std::lock_guard hold(menus().lock);
    if (live_locked(static_cast<HMENU>(menu)))
        free_tree(static_cast<HMENU>(menu));
}

void menu_press_seen(HWND target, UINT msg, WPARAM wp) {
    std::vector<HWND> owners;
    {
        std::lock_guard hold(menus().lock);
        if (menus().open.empty())
            return;
        for (const auto& [owner, chain] : menus().open)
            owners.push_back(owner);
    }
    // Presses inside a pull-down, and on a bar (which closes and opens by itself), are the
    // menu's own.
    WCHAR cls[16] = {};
    zui_get_class_name_w(target, cls, 16);
    if (std::u16string(reinterpret_cast<const char16_t*>(cls)) == u"#32768")
        return;
    if (msg == WM_NCLBUTTONDOWN && wp == HTMENU)
        return;
    const DWORD thread = zui_get_window_thread_id(target);
    for (HWND owner : owners)
        if (zui_get_window_thread_id(owner) == thread)
            close_from(owner, 0);
}

void menu_bar_press(HWND hwnd, POINT screen) {
    HMENU bar = zui_get_menu(hwnd);
    if (!bar)
        return;
    POINT local = screen;
    zui_screen_to_client(hwnd, &local);
    ZuiMenu* sub = nullptr;
    UINT id = 0;
    RECT item{};
    bool hit = false;
    {
        std::lock_guard hold(menus().lock);
        if (!live_locked(bar))
            return;
        const auto rects = bar_rects(*bar);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (local.x >= rects[i].left && local.x < rects[i].right) {
                hit = true;
                sub = bar->items[i].sub;
                id = bar->items[i].id;
                item = rects[i];
            }
        }
    }
    // A press on the item whose pull-down is open closes it.
    HWND first = nullptr;
    {
        std::lock_guard hold(menus().lock);
        auto it = menus().open.find(hwnd);
        if (it != menus().open.end() && !it->second.empty())
            first = it->second.front();
    }
    const bool was_open = first && sub && menu_of_popup(first) == sub;
    close_from(hwnd, 0);
    if (!hit || was_open)
        return;
    if (!sub) {
        if (id)
            choose(hwnd, id);
        return;
    }
    POINT at{item.left, 0};
    zui_client_to_screen(hwnd, &at);
    open_pull_down(hwnd, sub, at.x, at.y);
}

} // namespace zui

using namespace zui;

BOOL zui_register_menus(HINSTANCE module, const ZuiMenuTemplate* table, int count) noexcept try {
    if (!module || count < 0 || (count > 0 && !table)) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!nests(table[i])) {
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
            return 0;
        }
    }
    std::lock_guard hold(menus().lock);
    auto& mods = menus().modules;
    for (auto& r : mods) {
        if (r.module == module) {
            r.table = table;
            r.count = count;
            return 1;
        }
    }
    mods.push_back(Registered{module, table, count});
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_unregister_menus(HINSTANCE module) noexcept {
    std::lock_guard hold(menus().lock);
    auto& mods = menus().modules;
    for (auto it = mods.begin(); it != mods.end(); ++it) {
        if (it->module == module) {
            mods.erase(it);
            return 1;
        }
    }
    zplat::set_error(kNotFound, ENOENT);
    return 0;
}

HMENU zui_load_menu_w(HINSTANCE instance, const WCHAR* name) noexcept try {
    std::lock_guard hold(menus().lock);
    for (const auto& r : menus().modules) {
        if (r.module != instance)
            continue;
        for (int i = 0; i < r.count; ++i) {
            if (!same_name(r.table[i].name, name))
                continue;
            auto m = std::make_unique<ZuiMenu>();
            menus().live.insert(m.get());
            ZuiMenu* raw = m.release();
            try {
                int at = 0;
                build(raw, r.table[i], at, 0);
            } catch (...) {
                free_tree(raw);
                throw;
            }
            return raw;
        }
    }
    zplat::set_error(kNotFound, ENOENT);
    return nullptr;
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

BOOL zui_destroy_menu(HMENU menu) noexcept {
    std::lock_guard hold(menus().lock);
    if (!live_locked(menu) || menu->window) {
        zplat::set_error(kInvalidMenu, EINVAL);
        return 0;
    }
    free_tree(menu);
    return 1;
}

BOOL zui_set_menu(HWND hwnd, HMENU menu) noexcept try {
    {
        std::lock_guard hold(menus().lock);
        if (menu && !live_locked(menu)) {
            zplat::set_error(kInvalidMenu, EINVAL);
            return 0;
        }
    }
    void* old = nullptr;
    if (!set_window_menu(hwnd, menu, &old))
        return 0;
    close_from(hwnd, 0);
    {
        std::lock_guard hold(menus().lock);
        if (old && live_locked(static_cast<HMENU>(old)))
            static_cast<HMENU>(old)->window = nullptr;
        if (menu)
            menu->window = hwnd;
    }
    RECT c{};
    zui_get_client_rect(hwnd, &c);
    send(hwnd, WM_SIZE, 0, static_cast<LPARAM>((c.right & 0xFFFF) | ((c.bottom & 0xFFFF) << 16)));
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

HMENU zui_get_menu(HWND hwnd) noexcept { return static_cast<HMENU>(window_menu(hwnd)); }

int zui_get_menu_item_count(HMENU menu) noexcept {
    std::lock_guard hold(menus().lock);
    if (!live_locked(menu)) {
        zplat::set_error(kInvalidMenu, EINVAL);
        return -1;
    }
    return static_cast<int>(menu->items.size());
}

UINT zui_get_menu_item_id(HMENU menu, int position) noexcept {
    std::lock_guard hold(menus().lock);
    if (!live_locked(menu) || position < 0 ||
        position >= static_cast<int>(menu->items.size()))
        return static_cast<UINT>(-1);
    const auto& e = menu->items[static_cast<std::size_t>(position)];
    return e.sub ? static_cast<UINT>(-1) : e.id;
}

HMENU zui_get_sub_menu(HMENU menu, int position) noexcept {
    std::lock_guard hold(menus().lock);
    if (!live_locked(menu) || position < 0 ||
        position >= static_cast<int>(menu->items.size()))
        return nullptr;
    return menu->items[static_cast<std::size_t>(position)].sub;
}

namespace {
const ZuiMenu::Entry* find_command(const ZuiMenu& m, UINT id) {
    for (const auto& e : m.items) {
        if (!e.sub && !e.separator && e.id == id)
            return &e;
        if (e.sub)
            if (const ZuiMenu::Entry* f = find_command(*e.sub, id))
                return f;
    }
    return nullptr;
}
} // namespace

int zui_get_menu_string_w(HMENU menu, UINT item, WCHAR* buffer, int size, UINT flags) noexcept {
    std::lock_guard hold(menus().lock);
    if (!live_locked(menu)) {
        zplat::set_error(kInvalidMenu, EINVAL);
        return 0;
    }
    const ZuiMenu::Entry* e = nullptr;
    if (flags & MF_BYPOSITION) {
        if (item < menu->items.size())
            e = &menu->items[item];
    } else {
        e = find_command(*menu, item);
    }
    if (!e)
        return 0;
    if (!buffer || size <= 0)
        return static_cast<int>(e->text.size());
    const std::size_t n = std::min(e->text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, e->text.data(), n * 2);
    buffer[n] = 0;
    return static_cast<int>(n);
}

BOOL zui_get_menu_item_rect(HWND hwnd, HMENU menu, UINT position, RECT* out) noexcept try {
    if (!out)
        return 0;
    RECT r{};
    HWND where = nullptr;
    {
        std::lock_guard hold(menus().lock);
        if (!live_locked(menu) || position >= menu->items.size())
            return 0;
        if (menu->window == hwnd && hwnd) {
            r = bar_rects(*menu)[position];
            where = hwnd;
        } else {
            auto it = menus().open.find(hwnd);
            if (it == menus().open.end())
                return 0;
            for (HWND popup : it->second) {
                if (menu_of_popup(popup) != menu)
                    continue;
                RECT c{};
                zui_get_client_rect(popup, &c);
                r = row_rects(*menu, c.right)[position];
                where = popup;
            }
        }
    }
    if (!where)
        return 0;
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    zui_client_to_screen(where, &a);
    zui_client_to_screen(where, &b);
    *out = RECT{a.x, a.y, b.x, b.y};
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}
