// Windows, classes, geometry, focus and state.  Queues, messages, timers and input are in
// queue.cpp.
#include "platform/ui/window_internal.h"
#include "platform/ui/menu.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <iconv.h>

namespace zui {

namespace {

constexpr int kCaption = 19;
constexpr int kFixedFrame = 3;
constexpr int kSizingFrame = 4;
constexpr int kBorder = 1;
constexpr int kClientEdge = 2;
constexpr int kIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kDefaultX = 100;
constexpr int kDefaultY = 100;
constexpr int kDefaultWidth = 400;
constexpr int kDefaultHeight = 300;
constexpr zplat::WinError kErrorInvalidIndex = 1413;

struct Slot {
    uint16_t generation = 1;
    std::shared_ptr<Window> window;
};

struct Table {
    std::mutex lock;
    std::vector<Slot> slots{1}; // slot 0 is never used, so no handle is 0
    std::vector<uint16_t> free_slots;
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM next_atom = 0xC000;
    int screen_width = 1280;
    int screen_height = 1024;
};

Table& table() {
    // Never destroyed: threads may still use their windows while the process exits.
    static Table* t = new Table;
    return *t;
}

void fail(zplat::WinError code) {
    int err = EINVAL;
    switch (code) {
    case ERROR_INVALID_WINDOW_HANDLE: err = EBADF; break;
    case ERROR_WINDOW_OF_OTHER_THREAD: err = EPERM; break;
    case ERROR_CLASS_ALREADY_EXISTS: err = EEXIST; break;
    case ERROR_CLASS_DOES_NOT_EXIST: err = ENOENT; break;
    case ERROR_CLASS_HAS_WINDOWS: err = EBUSY; break;
    case zplat::kErrorNotEnoughMemory: err = ENOMEM; break;
    default: break;
    }
    zplat::set_error(code, err);
}

// Under the table lock: the window, or NULL with ERROR_INVALID_WINDOW_HANDLE.
Window* get_locked(HWND hwnd) {
    Window* w = find_locked(to_handle(hwnd));
    if (!w)
        fail(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

bool same_name(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

std::u16string wide(const WCHAR* s) {
    std::u16string out;
    if (s)
        for (; *s; ++s)
            out.push_back(static_cast<char16_t>(*s));
    return out;
}

// Replaces a window's text, clearing the old one first (it may be a password).
void set_text_locked(Window& w, const WCHAR* s) {
    std::size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    wipe(w.text);
    if (s)
        w.text.assign(reinterpret_cast<const char16_t*>(s), n);
}

bool is_atom(const void* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Under the table lock: the class `name` (or atom) finds from `module`.
std::shared_ptr<WindowClass> find_class_locked(HINSTANCE module, const WCHAR* name) {
    Table& t = table();
    const bool atom = is_atom(name);
    const ATOM a = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    const std::u16string n = atom ? std::u16string() : wide(name);
    auto match = [&](const WindowClass& c) { return atom ? c.atom == a : same_name(c.name, n); };
    for (auto& c : t.classes)
        if (!c->builtin && !(c->style & CS_GLOBALCLASS) && c->module == module && match(*c))
            return c;
    for (auto& c : t.classes)
        if (!c->builtin && (c->style & CS_GLOBALCLASS) && match(*c))
            return c;
    for (auto& c : t.classes)
        if (c->builtin && match(*c))
            return c;
    return nullptr;
}

struct Insets {
    int frame;
    int caption;
};

Insets insets(DWORD style, DWORD ex_style) {
    Insets in{0, 0};
    if (style & WS_THICKFRAME)
        in.frame = kSizingFrame;
    else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
        in.frame = kFixedFrame;
    else if (style & WS_BORDER)
        in.frame = kBorder;
    if (ex_style & WS_EX_CLIENTEDGE)
        in.frame += kClientEdge;
    if ((style & WS_CAPTION) == WS_CAPTION)
        in.caption = kCaption;
    return in;
}

// The menu bar of a top-level window with a menu.
int bar_of(const Window& w) { return w.parent ? 0 : menu_bar_height(w.menu); }

// Under the table lock: the screen position of a window's client area.
POINT client_origin_locked(const Window& w) {
    POINT p{w.rect.left, w.rect.top};
    if (w.parent) {
        if (Window* parent = find_locked(w.parent)) {
            const POINT o = client_origin_locked(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    const Insets in = insets(w.style, w.ex_style);
    p.x += in.frame;
    p.y += in.frame + in.caption + bar_of(w);
    return p;
}

} // namespace

RECT client_rect_of(const Window& w) {
    const Insets in = insets(w.style, w.ex_style);
    RECT r{0, 0, w.rect.right - w.rect.left - 2 * in.frame,
           w.rect.bottom - w.rect.top - 2 * in.frame - in.caption - bar_of(w)};
    r.right = std::max(r.right, 0);
    r.bottom = std::max(r.bottom, 0);
    return r;
}

bool visible_locked(const Window& w) {
    if (!(w.style & WS_VISIBLE))
        return false;
    if (w.parent)
        if (Window* parent = find_locked(w.parent))
            return visible_locked(*parent);
    return true;
}

namespace {

} // namespace

bool within_locked(uint32_t inner, uint32_t outer) {
    for (uint32_t h = inner; h;) {
        if (h == outer)
            return true;
        Window* w = find_locked(h);
        h = w ? w->parent : 0;
    }
    return false;
}

namespace {

uint32_t root_locked(uint32_t h) {
    for (;;) {
        Window* w = find_locked(h);
        if (!w || !w->parent)
            return h;
        h = w->parent;
    }
}

// Under the table lock: the window may run its procedure on this thread.
Window* callable_locked(HWND hwnd) {
    Window* w = get_locked(hwnd);
    if (w && w->thread != current_thread()) {
        fail(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    return w;
}

// Converts with iconv.  The text may be a password, so the intermediate buffers are wiped as
// they are given back; the caller wipes the result.
SecretBytes convert(const char* to, const char* from, const char* in, std::size_t size,
                    const char* fallback, std::size_t fallback_size, std::size_t unit) {
    SecretBytes out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return out;
    char* src = const_cast<char*>(in);
    std::size_t left = size;
    char buffer[512];
    while (left > 0) {
        char* o = buffer;
        std::size_t o_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &left, &o, &o_left);
        out.append(buffer, sizeof buffer - o_left);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A character the other side does not have.
            out.append(fallback, fallback_size);
            const std::size_t skip = std::min(unit, left);
            src += skip;
            left -= skip;
        }
    }
    iconv_close(cd);
    wipe_bytes(buffer, sizeof buffer);
    return out;
}

} // namespace

std::mutex& table_lock() { return table().lock; }

void register_builtin(const char16_t* name, WNDPROC proc, int extra, UINT style,
                      HBRUSH background) {
    auto c = std::make_shared<WindowClass>();
    c->name = name;
    c->proc = proc;
    c->wnd_extra = extra;
    c->style = style;
    c->background = background;
    c->builtin = true;
    std::lock_guard hold(table_lock());
    c->atom = table().next_atom++;
    table().classes.push_back(std::move(c));
}

std::u16string shown_text_locked(const Window& w) {
    // A password edit never shows what it holds, only that it holds something.
    if (w.cls->builtin && same_name(w.cls->name, u"EDIT") && (w.style & 0x0020))
        return w.text.empty() ? u"" : u"(password)";
    return std::u16string(w.text.data(), w.text.size());
}

Window* find_locked(uint32_t handle) {
    Table& t = table();
    const uint32_t slot = handle & 0xFFFF;
    if (slot == 0 || slot >= t.slots.size())
        return nullptr;
    Slot& s = t.slots[slot];
    if (!s.window || s.generation != (handle >> 16) || s.window->dead)
        return nullptr;
    return s.window.get();
}

uint32_t current_thread() { return zplat::current_thread_id(); }

std::u16string from_1250(const char* text) {
    if (!text)
        return {};
    const WipedOnExit<SecretBytes> bytes =
        convert("UTF-16LE", "CP1250", text, std::strlen(text), "?\0", 2, 1);
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string to_1250(const std::u16string& text) {
    const WipedOnExit<SecretBytes> bytes = convert(
        "CP1250", "UTF-16LE", reinterpret_cast<const char*>(text.data()), text.size() * 2, "?", 1, 2);
    return std::string(bytes.data(), bytes.size());
}

std::string to_utf8(const std::u16string& text) {
    const SecretBytes bytes = convert(
        "UTF-8", "UTF-16LE", reinterpret_cast<const char*>(text.data()), text.size() * 2, "?", 1, 2);
    return std::string(bytes.data(), bytes.size());
}

WipedOnExit<SecretText> window_text(HWND hwnd) {
    const int n = zui_get_window_text_length_w(hwnd);
    WipedOnExit<SecretText> s(static_cast<std::size_t>(n) + 1, u'\0');
    zui_get_window_text_w(hwnd, reinterpret_cast<WCHAR*>(s.data()), n + 1);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

void wipe_bytes(void* p, std::size_t n) noexcept {
    if (p && n)
        explicit_bzero(p, n);
}

// ---- Sending ----

LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC proc;
    {
        std::lock_guard hold(table_lock());
        Window* w = callable_locked(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wp, lp) : zui_def_window_proc(hwnd, msg, wp, lp);
}

// ---- Destruction ----

namespace {

void free_window(uint32_t h) {
    std::shared_ptr<Window> keep;
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard hold(table_lock());
        Table& t = table();
        Window* w = find_locked(h);
        if (!w)
            return;
        const uint16_t slot = static_cast<uint16_t>(h & 0xFFFF);
        keep = std::move(t.slots[slot].window);
        keep->dead = true;
        t.slots[slot].generation = static_cast<uint16_t>(t.slots[slot].generation + 1);
        if (t.slots[slot].generation == 0)
            t.slots[slot].generation = 1;
        t.free_slots.push_back(slot);
        if (Window* parent = find_locked(keep->parent)) {
            auto& c = parent->children;
            c.erase(std::remove(c.begin(), c.end(), h), c.end());
        }
        queue = keep->queue;
        auto& tl = queue->top_levels;
        tl.erase(std::remove(tl.begin(), tl.end(), h), tl.end());
        auto& modal = queue->modal;
        modal.erase(std::remove(modal.begin(), modal.end(), h), modal.end());
        if (queue->focus == h)
            queue->focus = 0;
        if (queue->capture == h)
            queue->capture = 0;
        if (queue->active == h)
            queue->active = 0; // destroy() activates the owner, with its messages
        --keep->cls->windows;
    }
    drop_gdi_of(h);
    std::lock_guard hold(queue->lock);
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [h](const Timer& t) { return t.hwnd == h; }),
                 timers.end());
}

std::vector<uint32_t> children_of(uint32_t h) {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(h);
    return w ? w->children : std::vector<uint32_t>{};
}

void send_destroy(uint32_t h) {
    send(to_hwnd(h), WM_DESTROY, 0, 0);
    for (uint32_t c : children_of(h))
        send_destroy(c);
}

void send_ncdestroy(uint32_t h) {
    for (uint32_t c : children_of(h))
        send_ncdestroy(c);
    send(to_hwnd(h), WM_NCDESTROY, 0, 0);
    void* menu = nullptr;
    {
        std::lock_guard hold(table_lock());
        if (Window* w = find_locked(h))
            std::swap(menu, w->menu);
    }
    drop_window_menu(menu); // the window's menu goes with it
    free_window(h);
}

} // namespace

bool set_window_menu(HWND hwnd, void* menu, void** old) {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(to_handle(hwnd));
    if (!w || w->parent) {
        zplat::set_error(w ? 1401u : static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE),
                         w ? EINVAL : EBADF); // ERROR_INVALID_MENU_HANDLE for a child
        return false;
    }
    *old = w->menu;
    w->menu = menu;
    invalidate_all_locked(*w, true, true);
    return true;
}

void* window_menu(HWND hwnd) {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(to_handle(hwnd));
    return w ? w->menu : nullptr;
}

bool destroy(HWND hwnd) {
    const uint32_t h = to_handle(hwnd);
    std::vector<uint32_t> owned;
    bool top_level;
    bool was_shown;
    uint32_t activate_owner = 0;
    {
        std::lock_guard hold(table_lock());
        Window* w = callable_locked(hwnd);
        if (!w)
            return false;
        if (w->destroying)
            return true;
        w->destroying = true;
        top_level = !w->parent;
        was_shown = top_level && (w->style & WS_VISIBLE);
        w->style &= ~WS_VISIBLE;
        for (uint32_t other : w->queue->top_levels) {
            Window* o = find_locked(other);
            if (o && o->owner == h && !o->destroying)
                owned.push_back(other);
        }
        // Focus and capture do not stay in a window on its way out.
        ThreadQueue& q = *w->queue;
        if (q.focus && within_locked(q.focus, h))
            q.focus = 0;
        if (q.capture && within_locked(q.capture, h))
            q.capture = 0;
        if (q.active == h)
            activate_owner = w->owner;
    }
    for (uint32_t o : owned)
        destroy(to_hwnd(o));
    if (top_level && was_shown)
        notify_destroyed(hwnd);
    send_destroy(h);
    send_ncdestroy(h);
    // The owner of an active window takes its place, and is told so.
    if (activate_owner && zui_is_window(to_hwnd(activate_owner)) &&
        zui_is_window_visible(to_hwnd(activate_owner)))
        set_active(to_hwnd(activate_owner));
    return true;
}

// Every window of the calling thread, on its way out.
void destroy_thread_windows() {
    for (;;) {
        uint32_t h = 0;
        {
            std::lock_guard hold(table_lock());
            ThreadQueue* q = current_queue();
            if (!q)
                return;
            for (uint32_t t : q->top_levels)
                if (Window* w = find_locked(t); w && !w->destroying)
                    h = t;
        }
        if (!h)
            return;
        destroy(to_hwnd(h));
    }
}

// ---- Focus and activation ----

HWND set_focus(HWND hwnd);

HWND set_active(HWND hwnd) {
    uint32_t old;
    uint32_t h = to_handle(hwnd);
    uint32_t lost_focus = 0;
    {
        std::lock_guard hold(table_lock());
        ThreadQueue* q = current_queue();
        if (!q)
            return nullptr;
        if (hwnd) {
            if (!callable_locked(hwnd))
                return nullptr;
            h = root_locked(h);
        }
        old = q->active;
        if (old == h)
            return to_hwnd(old);
        q->active = h;
        if (q->focus && !(h && within_locked(q->focus, h))) {
            lost_focus = q->focus;
            q->focus = 0;
        }
    }
    if (lost_focus)
        send(to_hwnd(lost_focus), WM_KILLFOCUS, 0, 0);
    if (old)
        send(to_hwnd(old), WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(to_hwnd(h)));
    if (h)
        send(to_hwnd(h), WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(to_hwnd(old)));
    return to_hwnd(old);
}

HWND set_focus(HWND hwnd) {
    uint32_t old;
    const uint32_t h = to_handle(hwnd);
    uint32_t root = 0;
    {
        std::lock_guard hold(table_lock());
        ThreadQueue* q = current_queue();
        if (!q)
            return nullptr;
        old = q->focus;
        if (hwnd) {
            Window* w = callable_locked(hwnd);
            if (!w)
                return nullptr;
            // A disabled window takes no keyboard input, and so no focus.
            for (uint32_t x = h; x;) {
                Window* xw = find_locked(x);
                if (!xw)
                    break;
                if (xw->style & WS_DISABLED)
                    return nullptr;
                x = xw->parent;
            }
            root = root_locked(h);
            if (q->active == root)
                root = 0;
        }
    }
    if (root)
        set_active(to_hwnd(root));
    {
        std::lock_guard hold(table_lock());
        ThreadQueue* q = current_queue();
        if (hwnd && !find_locked(h))
            return nullptr;
        old = q->focus;
        if (old == h)
            return to_hwnd(old);
        q->focus = h;
    }
    if (old)
        send(to_hwnd(old), WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (h)
        send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(to_hwnd(old)), 0);
    return to_hwnd(old);
}

// ---- Geometry ----

namespace {

bool move(HWND hwnd, int x, int y, int width, int height, bool do_move, bool do_size) {
    bool moved = false, sized = false;
    RECT client{};
    POINT origin{};
    {
        std::lock_guard hold(table_lock());
        Window* w = callable_locked(hwnd);
        if (!w)
            return false;
        RECT r = w->rect;
        if (do_move) {
            moved = r.left != x || r.top != y;
            const int dx = x - r.left, dy = y - r.top;
            r.left += dx;
            r.right += dx;
            r.top += dy;
            r.bottom += dy;
        }
        if (do_size) {
            width = std::max(width, 0);
            height = std::max(height, 0);
            sized = r.right - r.left != width || r.bottom - r.top != height;
            r.right = r.left + width;
            r.bottom = r.top + height;
        }
        w->rect = r;
        w->maximized = w->minimized = false;
        if (sized)
            invalidate_all_locked(*w, true, false);
        client = client_rect_of(*w);
        const Insets in = insets(w->style, w->ex_style);
        origin = POINT{r.left + in.frame, r.top + in.frame + in.caption};
    }
    if (moved)
        send(hwnd, WM_MOVE, 0,
             static_cast<LPARAM>((origin.x & 0xFFFF) | ((origin.y & 0xFFFF) << 16)));
    if (sized)
        send(hwnd, WM_SIZE, 0,
             static_cast<LPARAM>((client.right & 0xFFFF) | ((client.bottom & 0xFFFF) << 16)));
    return true;
}

} // namespace

// ---- Description ----

namespace {

void describe_locked(uint32_t h, int depth, std::string& out) {
    Window* w = find_locked(h);
    if (!w)
        return;
    char line[160];
    std::snprintf(line, sizeof line, "%*s0x%08x ", depth * 2, "", h);
    out += line;
    out += '"' + to_utf8(w->cls->name) + "\" \"" + to_utf8(shown_text_locked(*w)) + '"';
    out += (w->style & WS_CHILD) ? " child" : (w->style & WS_POPUP) ? " popup" : " overlapped";
    out += visible_locked(*w) ? " visible" : " hidden";
    if (w->style & WS_DISABLED)
        out += " disabled";
    if (w->ex_style & WS_EX_TOPMOST)
        out += " topmost";
    if (w->queue->focus == h)
        out += " focus";
    const POINT o = client_origin_locked(*w);
    const RECT c = client_rect_of(*w);
    std::snprintf(line, sizeof line, " id %ld client (%d,%d) %dx%d\n", static_cast<long>(w->id),
                  o.x, o.y, c.right, c.bottom);
    out += line;
    for (uint32_t c : w->children)
        describe_locked(c, depth + 1, out);
}

} // namespace

std::string describe(HWND hwnd) {
    std::string out;
    std::lock_guard hold(table_lock());
    if (hwnd) {
        describe_locked(to_handle(hwnd), 0, out);
    } else if (ThreadQueue* q = current_queue()) {
        for (uint32_t h : q->top_levels)
            describe_locked(h, 0, out);
    }
    return out;
}

// The deepest visible window of the thread under a screen point.
uint32_t window_at_locked(ThreadQueue& q, POINT pt) {
    auto hit = [&](uint32_t h, auto& self) -> uint32_t {
        Window* w = find_locked(h);
        if (!w || !(w->style & WS_VISIBLE))
            return 0;
        const POINT o = client_origin_locked(*w);
        const Insets in = insets(w->style, w->ex_style);
        const int left = o.x - in.frame, top = o.y - in.frame - in.caption;
        if (pt.x < left || pt.y < top || pt.x >= left + (w->rect.right - w->rect.left) ||
            pt.y >= top + (w->rect.bottom - w->rect.top))
            return 0;
        // Later children lie above earlier ones.
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
            if (uint32_t c = self(*it, self))
                return c;
        return h;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t h : q.top_levels) {
            Window* w = find_locked(h);
            if (!w || ((w->ex_style & WS_EX_TOPMOST) != 0) != (pass == 0))
                continue;
            if (uint32_t found = hit(h, hit))
                return found;
        }
    }
    return 0;
}

bool enabled_chain_locked(uint32_t h) {
    for (; h;) {
        Window* w = find_locked(h);
        if (!w || (w->style & WS_DISABLED))
            return false;
        h = w->parent;
    }
    return true;
}

// Under the table lock: screen point to a window's client coordinates, and whether it is in
// the client area; with `caption` set when it is in the caption.
bool to_client_locked(uint32_t h, POINT& pt, bool* caption, bool* menu) {
    Window* w = find_locked(h);
    if (!w)
        return false;
    const POINT o = client_origin_locked(*w);
    const RECT c = client_rect_of(*w);
    pt.x -= o.x;
    pt.y -= o.y;
    const Insets in = insets(w->style, w->ex_style);
    const int bar = bar_of(*w);
    if (caption)
        *caption = in.caption && pt.y < -bar && pt.y >= -bar - in.caption;
    if (menu)
        *menu = bar && pt.y < 0 && pt.y >= -bar && pt.x >= 0 && pt.x < c.right;
    return pt.x >= 0 && pt.y >= 0 && pt.x < c.right && pt.y < c.bottom;
}

UINT class_style_locked(uint32_t h) {
    Window* w = find_locked(h);
    return w ? w->cls->style : 0;
}

} // namespace zui

using namespace zui;

// ---- Exports: modules and classes ----

HMODULE zui_module_of(const void* address) noexcept {
    Dl_info info;
    if (!address || !dladdr(address, &info)) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    return info.dli_fbase;
}

ATOM zui_register_class_w(const WNDCLASSEXW* wc) noexcept try {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || is_atom(wc->lpszClassName) ||
        wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 4096 ||
        wc->cbWndExtra > 4096) {
        fail(zplat::kErrorInvalidParameter);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->module = wc->hInstance;
    c->name = wide(wc->lpszClassName);
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->wnd_extra = wc->cbWndExtra;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    c->class_extra.assign(static_cast<std::size_t>(wc->cbClsExtra), 0);
    std::lock_guard hold(table_lock());
    Table& t = table();
    for (auto& other : t.classes) {
        if (other->builtin || !same_name(other->name, c->name))
            continue;
        const bool both_global = (other->style & CS_GLOBALCLASS) && (c->style & CS_GLOBALCLASS);
        const bool same_local = !(other->style & CS_GLOBALCLASS) &&
                                !(c->style & CS_GLOBALCLASS) && other->module == c->module;
        if (both_global || same_local) {
            fail(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    c->atom = t.next_atom++;
    t.classes.push_back(c);
    return c->atom;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

ATOM zui_register_class_a(const WNDCLASSEXA* wc) noexcept try {
    if (!wc || !wc->lpszClassName) {
        fail(zplat::kErrorInvalidParameter);
        return 0;
    }
    const std::u16string name = from_1250(wc->lpszClassName);
    WNDCLASSEXW w{};
    std::memcpy(&w, wc, sizeof w); // the same layout, pointers aside
    w.lpszMenuName = nullptr;
    w.lpszClassName = reinterpret_cast<const WCHAR*>(name.c_str());
    return zui_register_class_w(&w);
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_unregister_class_w(const WCHAR* name, HINSTANCE module) noexcept {
    std::lock_guard hold(table_lock());
    Table& t = table();
    auto c = find_class_locked(module, name);
    if (!c || c->builtin) {
        fail(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    if (c->windows > 0) {
        fail(ERROR_CLASS_HAS_WINDOWS);
        return 0;
    }
    t.classes.erase(std::find(t.classes.begin(), t.classes.end(), c));
    return 1;
}

BOOL zui_get_class_info_w(HINSTANCE module, const WCHAR* name, WNDCLASSEXW* out) noexcept {
    std::lock_guard hold(table_lock());
    auto c = find_class_locked(module, name);
    if (!c || !out) {
        fail(c ? zplat::kErrorInvalidParameter : ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    *out = WNDCLASSEXW{};
    out->cbSize = sizeof *out;
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbClsExtra = static_cast<int>(c->class_extra.size());
    out->cbWndExtra = c->wnd_extra;
    out->hInstance = c->module;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->background;
    // The name lives as long as the class.
    out->lpszClassName = reinterpret_cast<const WCHAR*>(c->name.c_str());
    return c->atom;
}

int zui_get_class_name_w(HWND hwnd, WCHAR* buffer, int size) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    const int n = std::min(static_cast<int>(w->cls->name.size()), size - 1);
    std::memcpy(buffer, w->cls->name.data(), static_cast<std::size_t>(n) * 2);
    buffer[n] = 0;
    return n;
}

uintptr_t zui_get_class_long_ptr(HWND hwnd, int index) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w)
        return 0;
    WindowClass& c = *w->cls;
    switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<uintptr_t>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<uintptr_t>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<uintptr_t>(c.icon);
    case GCLP_HMODULE: return reinterpret_cast<uintptr_t>(c.module);
    case GCL_CBWNDEXTRA: return static_cast<uintptr_t>(c.wnd_extra);
    case GCL_CBCLSEXTRA: return c.class_extra.size();
    case GCLP_WNDPROC: return reinterpret_cast<uintptr_t>(c.proc);
    case GCL_STYLE: return c.style;
    default: break;
    }
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(uintptr_t) > c.class_extra.size()) {
        fail(kErrorInvalidIndex);
        return 0;
    }
    uintptr_t v;
    std::memcpy(&v, c.class_extra.data() + index, sizeof v);
    return v;
}

uintptr_t zui_set_class_long_ptr(HWND hwnd, int index, uintptr_t value) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w)
        return 0;
    WindowClass& c = *w->cls;
    uintptr_t old = 0;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        old = reinterpret_cast<uintptr_t>(c.background);
        c.background = reinterpret_cast<HBRUSH>(value);
        return old;
    case GCLP_HCURSOR:
        old = reinterpret_cast<uintptr_t>(c.cursor);
        c.cursor = reinterpret_cast<HCURSOR>(value);
        return old;
    case GCLP_HICON:
        old = reinterpret_cast<uintptr_t>(c.icon);
        c.icon = reinterpret_cast<HICON>(value);
        return old;
    case GCL_STYLE:
        old = c.style;
        c.style = static_cast<UINT>(value);
        return old;
    case GCLP_WNDPROC:
        old = reinterpret_cast<uintptr_t>(c.proc);
        c.proc = reinterpret_cast<WNDPROC>(value);
        return old;
    default: break;
    }
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(uintptr_t) > c.class_extra.size()) {
        fail(kErrorInvalidIndex);
        return 0;
    }
    std::memcpy(&old, c.class_extra.data() + index, sizeof old);
    std::memcpy(c.class_extra.data() + index, &value, sizeof value);
    return old;
}

DWORD zui_get_last_error() noexcept { return zplat::last_error(); }

void zui_set_last_error(DWORD code) noexcept { zplat::set_last_error(code); }

// ---- Exports: windows ----

HWND zui_create_window_ex_w(DWORD ex_style, const WCHAR* class_name, const WCHAR* text,
                            DWORD style, int x, int y, int width, int height, HWND parent,
                            void* menu, HINSTANCE instance, void* param) noexcept try {
    auto w = std::make_shared<Window>();
    const bool visible = style & WS_VISIBLE;
    uint32_t h;
    {
        std::lock_guard hold(table_lock());
        Table& t = table();
        ThreadQueue* q = current_queue();
        if (!q) {
            fail(zplat::kErrorNotEnoughMemory);
            return nullptr;
        }
        w->cls = find_class_locked(instance, class_name);
        if (!w->cls) {
            fail(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        Window* p = nullptr;
        if (parent) {
            p = get_locked(parent);
            if (!p)
                return nullptr;
        } else if (style & WS_CHILD) {
            fail(zplat::kErrorInvalidParameter); // a child needs a parent
            return nullptr;
        }
        if (style & WS_CHILD) {
            w->parent = to_handle(parent);
            w->id = reinterpret_cast<LONG_PTR>(menu);
            if (x == CW_USEDEFAULT)
                x = y = 0;
            if (width == CW_USEDEFAULT)
                width = height = 0;
        } else {
            w->owner = p ? root_locked(to_handle(parent)) : 0;
            if (x == CW_USEDEFAULT) {
                x = kDefaultX;
                y = kDefaultY;
            }
            if (width == CW_USEDEFAULT) {
                width = kDefaultWidth;
                height = kDefaultHeight;
            }
        }
        // The window belongs to the creating thread, whatever its parent's thread.
        w->queue = current_queue_shared();
        w->thread = current_thread();
        w->proc = w->cls->proc;
        w->instance = instance;
        w->style = style & ~WS_VISIBLE;
        w->ex_style = ex_style;
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->normal = w->rect;
        w->extra.assign(static_cast<std::size_t>(w->cls->wnd_extra), 0);
        uint16_t slot;
        if (!t.free_slots.empty()) {
            slot = t.free_slots.back();
            t.free_slots.pop_back();
        } else {
            if (t.slots.size() >= 0x10000) {
                fail(zplat::kErrorNotEnoughMemory);
                return nullptr;
            }
            t.slots.emplace_back();
            slot = static_cast<uint16_t>(t.slots.size() - 1);
        }
        h = slot | (static_cast<uint32_t>(t.slots[slot].generation) << 16);
        w->handle = h;
        t.slots[slot].window = w;
        ++w->cls->windows;
        if (p && (style & WS_CHILD))
            p->children.push_back(h);
        if (!w->parent)
            q->top_levels.insert(q->top_levels.begin(), h);
    }
    HWND hwnd = to_hwnd(h);
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<int32_t>(style);
    cs.lpszName = text;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;
    if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        send_ncdestroy(h);
        return nullptr;
    }
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroy(hwnd);
        return nullptr;
    }
    if (visible && zui_is_window(hwnd))
        zui_show_window(hwnd, SW_SHOW);
    return zui_is_window(hwnd) ? hwnd : nullptr;
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HWND zui_create_window_ex_a(DWORD ex_style, const char* class_name, const char* text,
                            DWORD style, int x, int y, int width, int height, HWND parent,
                            void* menu, HINSTANCE instance, void* param) noexcept try {
    std::u16string cls, txt;
    const WCHAR* c = reinterpret_cast<const WCHAR*>(class_name);
    if (!is_atom(class_name)) {
        cls = from_1250(class_name);
        c = reinterpret_cast<const WCHAR*>(cls.c_str());
    }
    if (text)
        txt = from_1250(text);
    return zui_create_window_ex_w(ex_style, c, text ? reinterpret_cast<const WCHAR*>(txt.c_str())
                                                    : nullptr,
                                  style, x, y, width, height, parent, menu, instance, param);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

BOOL zui_destroy_window(HWND hwnd) noexcept try {
    return destroy(hwnd) ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_is_window(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    return find_locked(to_handle(hwnd)) ? 1 : 0;
}

DWORD zui_get_window_thread_id(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    return w ? w->thread : 0;
}

LRESULT zui_def_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    switch (msg) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        if (cs && cs->lpszName) {
            std::lock_guard hold(table_lock());
            if (Window* w = get_locked(hwnd))
                set_text_locked(*w, cs->lpszName);
        }
        return 1;
    }
    case WM_SETTEXT: {
        std::lock_guard hold(table_lock());
        Window* w = get_locked(hwnd);
        if (!w)
            return 0;
        set_text_locked(*w, reinterpret_cast<const WCHAR*>(lp));
        return 1;
    }
    case WM_GETTEXT: {
        std::lock_guard hold(table_lock());
        Window* w = get_locked(hwnd);
        auto* out = reinterpret_cast<WCHAR*>(lp);
        if (!w || !out || wp == 0)
            return 0;
        const std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(wp) - 1);
        std::memcpy(out, w->text.data(), n * 2);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard hold(table_lock());
        Window* w = get_locked(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        destroy(hwnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window's top level, as the system menu would.
        if (wp == VK_F4 && (lp & (1 << 29)))
            send(zui_get_ancestor_root(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_CLOSE)
            send(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_ACTIVATE:
        if ((wp & 0xFFFF) != WA_INACTIVE) {
            bool take;
            {
                std::lock_guard hold(table_lock());
                ThreadQueue* q = current_queue();
                take = q && !(q->focus && within_locked(q->focus, to_handle(hwnd)));
            }
            if (take)
                set_focus(hwnd);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        set_active(hwnd);
        if (wp == HTMENU)
            menu_bar_press(hwnd, POINT{static_cast<int16_t>(lp & 0xFFFF),
                                       static_cast<int16_t>((lp >> 16) & 0xFFFF)});
        return 0;
    case WM_SETICON:
    case WM_GETICON: {
        std::lock_guard hold(table_lock());
        Window* w = get_locked(hwnd);
        if (!w || wp > ICON_BIG)
            return 0;
        HICON old = w->icons[wp];
        if (msg == WM_SETICON)
            w->icons[wp] = reinterpret_cast<HICON>(lp);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND:
        return default_paint(hwnd, msg, wp);
    default:
        return 0;
    }
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

LRESULT zui_call_window_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return proc ? proc(hwnd, msg, wp, lp) : zui_def_window_proc(hwnd, msg, wp, lp);
}

namespace {

bool extra_slot(Window& w, int index, std::size_t size) {
    if (index < 0 || static_cast<std::size_t>(index) + size > w.extra.size()) {
        fail(kErrorInvalidIndex);
        return false;
    }
    return true;
}

} // namespace

LONG_PTR zui_get_window_long_ptr(HWND hwnd, int index) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(to_hwnd(w->parent ? w->parent : w->owner));
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    default: break;
    }
    if (!extra_slot(*w, index, sizeof(LONG_PTR)))
        return 0;
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR zui_set_window_long_ptr(HWND hwnd, int index, LONG_PTR value) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        if (w->parent) {
            fail(zplat::kErrorInvalidParameter);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(to_hwnd(w->owner));
        w->owner = find_locked(to_handle(reinterpret_cast<HWND>(value)))
                       ? root_locked(to_handle(reinterpret_cast<HWND>(value)))
                       : 0;
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->ex_style);
        w->ex_style = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->user_data;
        w->user_data = value;
        return old;
    default: break;
    }
    if (!extra_slot(*w, index, sizeof(LONG_PTR)))
        return 0;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

int32_t zui_get_window_long(HWND hwnd, int index) noexcept {
    if (index < 0)
        return static_cast<int32_t>(zui_get_window_long_ptr(hwnd, index));
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !extra_slot(*w, index, 4))
        return 0;
    int32_t v;
    std::memcpy(&v, w->extra.data() + index, 4);
    return v;
}

int32_t zui_set_window_long(HWND hwnd, int index, int32_t value) noexcept {
    if (index < 0)
        return static_cast<int32_t>(zui_set_window_long_ptr(hwnd, index, value));
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !extra_slot(*w, index, 4))
        return 0;
    int32_t old;
    std::memcpy(&old, w->extra.data() + index, 4);
    std::memcpy(w->extra.data() + index, &value, 4);
    return old;
}

BOOL zui_set_window_text_w(HWND hwnd, const WCHAR* text) noexcept {
    static const WCHAR empty[1] = {0};
    if (!zui_is_window(hwnd)) {
        fail(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : empty)) ? 1 : 0;
}

BOOL zui_set_window_text_a(HWND hwnd, const char* text) noexcept try {
    const WipedOnExit<std::u16string> w = from_1250(text ? text : "");
    return zui_set_window_text_w(hwnd, reinterpret_cast<const WCHAR*>(w.c_str()));
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

int zui_get_window_text_w(HWND hwnd, WCHAR* buffer, int size) noexcept {
    if (!zui_is_window(hwnd)) {
        fail(ERROR_INVALID_WINDOW_HANDLE);
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    return static_cast<int>(
        send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int zui_get_window_text_length_w(HWND hwnd) noexcept {
    if (!zui_is_window(hwnd)) {
        fail(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int zui_get_window_text_a(HWND hwnd, char* buffer, int size) noexcept try {
    if (buffer && size > 0)
        buffer[0] = 0;
    const int n = zui_get_window_text_length_w(hwnd);
    if (!buffer || size <= 0 || !zui_is_window(hwnd))
        return 0;
    WipedOnExit<std::u16string> w(static_cast<std::size_t>(n) + 1, u'\0');
    const int got = zui_get_window_text_w(hwnd, reinterpret_cast<WCHAR*>(w.data()), n + 1);
    w.resize(static_cast<std::size_t>(std::max(got, 0)));
    const WipedOnExit<std::string> a = to_1250(w);
    const std::size_t copy = std::min(a.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, a.data(), copy);
    buffer[copy] = 0;
    return static_cast<int>(copy);
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

HWND zui_get_parent(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w)
        return nullptr;
    if (w->style & WS_CHILD)
        return to_hwnd(w->parent);
    return (w->style & WS_POPUP) ? to_hwnd(w->owner) : nullptr;
}

HWND zui_get_owner(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    return w ? to_hwnd(w->owner) : nullptr;
}

HWND zui_get_ancestor_root(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    return get_locked(hwnd) ? to_hwnd(root_locked(to_handle(hwnd))) : nullptr;
}

BOOL zui_is_child(HWND parent, HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    if (!find_locked(to_handle(parent)) || !find_locked(to_handle(hwnd)) || parent == hwnd)
        return 0;
    return within_locked(to_handle(hwnd), to_handle(parent)) ? 1 : 0;
}

HWND zui_get_dlg_item(HWND parent, int id) noexcept {
    std::lock_guard hold(table_lock());
    Window* p = get_locked(parent);
    if (!p)
        return nullptr;
    for (uint32_t c : p->children)
        if (Window* w = find_locked(c); w && w->id == id)
            return to_hwnd(c);
    zplat::set_error(1421, ENOENT); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int zui_list_windows(HWND parent, HWND* out, int size) noexcept {
    std::lock_guard hold(table_lock());
    const std::vector<uint32_t>* list;
    if (parent) {
        Window* p = get_locked(parent);
        if (!p)
            return 0;
        list = &p->children;
    } else {
        ThreadQueue* q = current_queue();
        if (!q)
            return 0;
        list = &q->top_levels;
    }
    int n = 0;
    for (uint32_t h : *list) {
        if (!find_locked(h))
            continue;
        if (out && n < size)
            out[n] = to_hwnd(h);
        ++n;
    }
    return n;
}

// ---- Exports: focus and state ----

HWND zui_set_focus(HWND hwnd) noexcept try {
    return set_focus(hwnd);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HWND zui_get_focus() noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    return q ? to_hwnd(q->focus) : nullptr;
}

HWND zui_set_active_window(HWND hwnd) noexcept try {
    return set_active(hwnd);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HWND zui_get_active_window() noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    return q ? to_hwnd(q->active) : nullptr;
}

BOOL zui_enable_window(HWND hwnd, BOOL enable) noexcept try {
    bool was_disabled, lose_focus = false;
    {
        std::lock_guard hold(table_lock());
        Window* w = callable_locked(hwnd);
        if (!w)
            return 0;
        was_disabled = w->style & WS_DISABLED;
        if (was_disabled == !enable)
            return was_disabled ? 1 : 0;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            ThreadQueue& q = *w->queue;
            lose_focus = q.focus && within_locked(q.focus, to_handle(hwnd));
            if (q.capture && within_locked(q.capture, to_handle(hwnd)))
                q.capture = 0;
        }
    }
    if (lose_focus)
        set_focus(nullptr);
    send(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return was_disabled ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_is_window_enabled(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    return w && !(w->style & WS_DISABLED) ? 1 : 0;
}

BOOL zui_show_window(HWND hwnd, int cmd) noexcept try {
    bool was_visible, top_level, activate = false;
    uint32_t deactivate_to = 0;
    bool deactivate = false;
    {
        std::lock_guard hold(table_lock());
        Table& t = table();
        Window* w = callable_locked(hwnd);
        if (!w)
            return 0;
        was_visible = w->style & WS_VISIBLE;
        const bool was_minimized = w->minimized, was_maximized = w->maximized;
        top_level = !w->parent;
        if (cmd == SW_HIDE) {
            w->style &= ~WS_VISIBLE;
            ThreadQueue& q = *w->queue;
            if (q.active == to_handle(hwnd)) {
                deactivate = true;
                Window* o = find_locked(w->owner);
                deactivate_to = o && (o->style & WS_VISIBLE) ? w->owner : 0;
            }
        } else {
            if (!was_visible)
                invalidate_all_locked(*w, true, true);
            w->style |= WS_VISIBLE;
            const bool restore = cmd == SW_SHOWNORMAL || cmd == SW_RESTORE;
            if (cmd == SW_SHOWMAXIMIZED && !w->maximized) {
                if (!w->minimized)
                    w->normal = w->rect;
                w->maximized = true;
                w->minimized = false;
                if (top_level)
                    w->rect = RECT{0, 0, t.screen_width, t.screen_height};
            } else if (cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE ||
                       cmd == SW_SHOWMINNOACTIVE) {
                if (!w->maximized && !w->minimized)
                    w->normal = w->rect;
                w->minimized = true;
                w->maximized = false;
            } else if (restore && (w->maximized || w->minimized)) {
                w->rect = w->normal;
                w->maximized = w->minimized = false;
            }
            // A window that changes between minimised, maximised and normal is painted anew
            // (a minimised one shows its icon).
            if (was_visible && (w->minimized != was_minimized || w->maximized != was_maximized))
                invalidate_all_locked(*w, true, true);
            activate = top_level && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWNA &&
                       cmd != SW_SHOWMINNOACTIVE && cmd != SW_MINIMIZE;
        }
    }
    if (cmd == SW_HIDE ? was_visible : !was_visible)
        send(hwnd, WM_SHOWWINDOW, cmd == SW_HIDE ? 0 : 1, 0);
    if (top_level && !was_visible && cmd != SW_HIDE)
        notify_shown(hwnd);
    if (deactivate)
        set_active(to_hwnd(deactivate_to));
    if (activate)
        set_active(hwnd);
    return was_visible ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_is_window_visible(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(to_handle(hwnd));
    return w && visible_locked(*w) ? 1 : 0;
}

BOOL zui_is_iconic(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    return w && w->minimized ? 1 : 0;
}

BOOL zui_is_zoomed(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    return w && w->maximized ? 1 : 0;
}

HWND zui_set_capture(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    if (!q || !callable_locked(hwnd))
        return nullptr;
    const uint32_t old = q->capture;
    q->capture = to_handle(hwnd);
    return to_hwnd(old);
}

BOOL zui_release_capture() noexcept {
    std::lock_guard hold(table_lock());
    if (ThreadQueue* q = current_queue())
        q->capture = 0;
    return 1;
}

HWND zui_get_capture() noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    return q ? to_hwnd(q->capture) : nullptr;
}

// ---- Exports: geometry ----

BOOL zui_get_window_rect(HWND hwnd, RECT* out) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !out) {
        if (w)
            fail(zplat::kErrorInvalidParameter);
        return 0;
    }
    const POINT o = client_origin_locked(*w);
    const Insets in = insets(w->style, w->ex_style);
    out->left = o.x - in.frame;
    out->top = o.y - in.frame - in.caption;
    out->right = out->left + (w->rect.right - w->rect.left);
    out->bottom = out->top + (w->rect.bottom - w->rect.top);
    return 1;
}

BOOL zui_get_client_rect(HWND hwnd, RECT* out) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !out) {
        if (w)
            fail(zplat::kErrorInvalidParameter);
        return 0;
    }
    *out = client_rect_of(*w);
    return 1;
}

BOOL zui_move_window(HWND hwnd, int x, int y, int width, int height, BOOL) noexcept try {
    return move(hwnd, x, y, width, height, true, true) ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_set_window_pos(HWND hwnd, HWND after, int x, int y, int width, int height,
                        UINT flags) noexcept try {
    {
        std::lock_guard hold(table_lock());
        Window* w = callable_locked(hwnd);
        if (!w)
            return 0;
        if (!(flags & SWP_NOZORDER)) {
            if (after == HWND_TOPMOST)
                w->ex_style |= WS_EX_TOPMOST;
            else if (after == HWND_NOTOPMOST)
                w->ex_style &= ~WS_EX_TOPMOST;
        }
    }
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE) &&
        !move(hwnd, x, y, width, height, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE)))
        return 0;
    if (flags & SWP_SHOWWINDOW)
        zui_show_window(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        zui_show_window(hwnd, SW_HIDE);
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_get_window_placement(HWND hwnd, WINDOWPLACEMENT* out) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !out) {
        if (w)
            fail(zplat::kErrorInvalidParameter);
        return 0;
    }
    *out = WINDOWPLACEMENT{};
    out->length = sizeof *out;
    out->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
                   : w->maximized          ? SW_SHOWMAXIMIZED
                   : w->minimized          ? SW_SHOWMINIMIZED
                                           : SW_SHOWNORMAL;
    out->ptMinPosition = out->ptMaxPosition = POINT{-1, -1};
    out->rcNormalPosition = (w->maximized || w->minimized) ? w->normal : w->rect;
    return 1;
}

BOOL zui_set_window_placement(HWND hwnd, const WINDOWPLACEMENT* in) noexcept try {
    if (!in) {
        fail(zplat::kErrorInvalidParameter);
        return 0;
    }
    const RECT& r = in->rcNormalPosition;
    bool keep_state;
    {
        std::lock_guard hold(table_lock());
        Window* w = callable_locked(hwnd);
        if (!w)
            return 0;
        w->normal = r;
        keep_state = w->maximized || w->minimized;
    }
    if (!keep_state && !move(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, true, true))
        return 0;
    zui_show_window(hwnd, static_cast<int>(in->showCmd));
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_client_to_screen(HWND hwnd, POINT* pt) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !pt)
        return 0;
    const POINT o = client_origin_locked(*w);
    pt->x += o.x;
    pt->y += o.y;
    return 1;
}

BOOL zui_screen_to_client(HWND hwnd, POINT* pt) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = get_locked(hwnd);
    if (!w || !pt)
        return 0;
    const POINT o = client_origin_locked(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return 1;
}

int zui_map_window_points(HWND from, HWND to, POINT* points, UINT count) noexcept {
    std::lock_guard hold(table_lock());
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Window* w = get_locked(from);
        if (!w)
            return 0;
        a = client_origin_locked(*w);
    }
    if (to) {
        Window* w = get_locked(to);
        if (!w)
            return 0;
        b = client_origin_locked(*w);
    }
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    zplat::set_last_error(0);
    return static_cast<int>((dx & 0xFFFF) | ((dy & 0xFFFF) << 16));
}

BOOL zui_adjust_window_rect_ex(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) noexcept {
    if (!rect) {
        fail(zplat::kErrorInvalidParameter);
        return 0;
    }
    const Insets in = insets(style, ex_style);
    rect->left -= in.frame;
    rect->right += in.frame;
    rect->top -= in.frame + in.caption + (menu ? kMenuBarHeight : 0);
    rect->bottom += in.frame;
    return 1;
}

HWND zui_window_from_point(POINT pt) noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    return q ? to_hwnd(window_at_locked(*q, pt)) : nullptr;
}

int zui_get_system_metrics(int index) noexcept {
    std::lock_guard hold(table_lock());
    const Table& t = table();
    switch (index) {
    case SM_CXSCREEN: return t.screen_width;
    case SM_CYSCREEN: return t.screen_height;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CYCAPTION: return kCaption;
    case SM_CYMENU: return kMenuBarHeight;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return kFixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kSizingFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return kClientEdge;
    case SM_CXICON:
    case SM_CYICON: return kIcon;
    case SM_CXSMICON:
    case SM_CYSMICON: return kSmallIcon;
    default: return 0;
    }
}

void zui_set_screen_size(int width, int height) noexcept {
    std::lock_guard hold(table_lock());
    Table& t = table();
    t.screen_width = width > 0 ? width : 1280;
    t.screen_height = height > 0 ? height : 1024;
}
