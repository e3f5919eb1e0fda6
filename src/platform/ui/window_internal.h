// The window layer's own state: the window table, the classes, the thread queues.  One lock
// (the table lock) guards the table, the classes and every window's fields; each queue has its
// own lock, so that other threads can post.  Neither lock is held while a window procedure
// runs.
#pragma once

#include "platform/ui/draw.h"
#include "platform/ui/front_end.h"
#include "platform/ui/window.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zui {

// Typed text can be a password, so the buffers that hold a window's text are cleared before
// the heap gets them back: the allocator clears every block it frees (a string's old buffers
// as it grows), and wipe() clears what a string holds in place (its short-string storage too)
// before it is reused or dropped.
void wipe_bytes(void* p, std::size_t n) noexcept;

template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe_bytes(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

using SecretText =
    std::basic_string<char16_t, std::char_traits<char16_t>, WipingAllocator<char16_t>>;
using SecretBytes = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

template <class S>
void wipe(S& s) noexcept {
    wipe_bytes(s.data(), s.capacity() * sizeof(s[0]));
    s.clear();
}

// A text that is wiped when it goes out of scope.
template <class S>
struct WipedOnExit : S {
    using S::S;
    WipedOnExit(S&& s) : S(std::move(s)) {}
    ~WipedOnExit() { wipe(static_cast<S&>(*this)); }
};

struct WindowClass {
    HINSTANCE module = nullptr;
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int wnd_extra = 0;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::vector<unsigned char> class_extra;
    bool builtin = false;
    int windows = 0;
};

struct ThreadQueue;

struct Window {
    uint32_t handle = 0;
    std::shared_ptr<WindowClass> cls;
    std::shared_ptr<ThreadQueue> queue;
    uint32_t thread = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    SecretText text;
    DWORD style = 0;
    DWORD ex_style = 0;
    LONG_PTR id = 0;
    LONG_PTR user_data = 0;
    uint32_t parent = 0; // children
    uint32_t owner = 0;  // popups and overlapped windows
    std::vector<uint32_t> children;
    std::vector<unsigned char> extra;
    RECT rect{}; // in the parent's client coordinates, or the screen's
    RECT normal{};
    bool maximized = false;
    bool minimized = false;
    bool destroying = false;
    bool dead = false;
    // Painting: the update area, a union rectangle in client coordinates.
    bool dirty = false;
    bool erase = false;
    RECT update{};
    RECT painting{}; // the area of the paint under way, for the default erase
    HICON icons[2] = {}; // ICON_SMALL, ICON_BIG
    void* menu = nullptr; // the menu bar's menu (top-level windows)
    int answer = ZUI_ANSWER_ESCAPE;
    int unattended_stage = 0;
    ~Window() { wipe(text); }
};

struct Timer {
    uint32_t hwnd;
    uintptr_t id;
    uint32_t period;
    uint64_t due;
    TIMERPROC proc;
};

struct InputEvent {
    enum Kind { key, character, mouse } kind;
    UINT code;   // virtual key, character, mouse action
    bool down;   // keys
    POINT pt;    // mouse
    uint32_t target; // 0: found at retrieval
    DWORD time;
};

struct ThreadQueue {
    uint32_t thread = 0;
    int wake_fd = -1; // an eventfd, written whenever the queue gains something
    std::mutex lock;
    std::deque<MSG> posted;
    std::deque<InputEvent> input;
    bool quit = false;
    int quit_code = 0;
    std::vector<Timer> timers;
    uintptr_t next_timer_id = 1;
    // Under the table lock.
    uint32_t focus = 0;
    uint32_t active = 0;
    uint32_t capture = 0;
    std::vector<uint32_t> top_levels; // newest first
    std::vector<uint32_t> modal;      // innermost last
    unsigned char keys[256] = {};     // bit 0x80: down
    POINT cursor{};

    ~ThreadQueue();
    void wake();
};

// The table lock.
std::mutex& table_lock();
// Under the table lock: the live window of a handle, or NULL.
Window* find_locked(uint32_t handle);
inline uint32_t to_handle(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
inline HWND to_hwnd(uint32_t h) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(h)); }
// The calling thread's queue, made on first use (NULL when memory runs out).
ThreadQueue* current_queue();
std::shared_ptr<ThreadQueue> current_queue_shared();
uint32_t current_thread();
uint64_t clock_now();

// The front end (in front_end.cpp).
void notify_shown(HWND hwnd);
void notify_destroyed(HWND hwnd);
// Called before every blocking wait of the calling thread; true when the front end acted, so
// that the wait looks again before it blocks.
bool before_block();
// True when before_block would do nothing now: no front end, and no modal window that an
// unattended run answers.
bool front_quiet();
// The front end's descriptors around a block (see ZuiFrontEnd's prepare and dispatch), and one
// step of its events without blocking, for a peek that found nothing.
int front_prepare(pollfd* fds, int max, int* timeout_ms);
void front_dispatch(pollfd* fds, int count);
void front_step();

std::u16string from_1250(const char* text);
std::string to_1250(const std::u16string& text);
std::string to_utf8(const std::u16string& text);
// A window's text as WM_GETTEXT gives it; it may be an edit's password, so it is wiped when it
// goes.
WipedOnExit<SecretText> window_text(HWND hwnd);

// In window.cpp, for the queue and the front end.
LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool destroy(HWND hwnd);
void destroy_thread_windows();
HWND set_active(HWND hwnd);
HWND set_focus(HWND hwnd);
std::string describe(HWND hwnd);
// Under the table lock.
uint32_t window_at_locked(ThreadQueue& q, POINT pt);
bool enabled_chain_locked(uint32_t h);
bool to_client_locked(uint32_t h, POINT& pt, bool* caption, bool* menu = nullptr);
UINT class_style_locked(uint32_t h);
bool within_locked(uint32_t inner, uint32_t outer);
bool visible_locked(const Window& w);
RECT client_rect_of(const Window& w);

// The layer's own classes ("#32770", "BUTTON", "EDIT", "STATIC"), found after every module's.
void register_builtin(const char16_t* name, WNDPROC proc, int extra, UINT style,
                      HBRUSH background);
// Under the table lock: the text a description may show.
std::u16string shown_text_locked(const Window& w);

// What a control class keeps per window: made on first use, dropped at WM_NCDESTROY.  The
// procedure runs on the window's thread, so an entry stays while that procedure uses it.
template <class T> class PerWindow {
  public:
    T& of(HWND h) {
        std::lock_guard hold(lock_);
        return map_[h];
    }
    T* find(HWND h) {
        std::lock_guard hold(lock_);
        auto it = map_.find(h);
        return it == map_.end() ? nullptr : &it->second;
    }
    void drop(HWND h) {
        std::lock_guard hold(lock_);
        map_.erase(h);
    }

  private:
    std::mutex lock_;
    std::map<HWND, T> map_;
};

// The cell height of a font (NULL: the system font) in the drawing model: a list's row.
int font_cell_height(HFONT font);

// Begins a control's paint: the client filled with the system colour, the font (if any)
// selected, the background mode transparent.  NULL when there is nothing to paint on.
HDC begin_control_paint(HWND h, PAINTSTRUCT& ps, int color_index, HFONT font, RECT& client);

// The menu bar's height (SM_CYMENU), and a window's bar by its menu.
inline constexpr int kMenuBarHeight = 19;
inline int menu_bar_height(const void* menu) { return menu ? kMenuBarHeight : 0; }
// In menu.cpp (never called under the table lock).
void drop_window_menu(void* menu);
void menu_bar_press(HWND hwnd, POINT screen);
// A press about to be dispatched: one outside the open pull-downs and the bars closes them.
void menu_press_seen(HWND target, UINT msg, WPARAM wp);
// In window.cpp, for menu.cpp.
bool set_window_menu(HWND hwnd, void* menu, void** old);
void* window_menu(HWND hwnd);

// In draw.cpp.
// Under the table lock: marks the window's whole client (and with `tree` its descendants')
// invalid.
void invalidate_all_locked(Window& w, bool erase, bool tree);
// Under the table lock: the first visible window of the thread needing a paint, or 0.
uint32_t paint_window_locked(ThreadQueue& q, HWND filter);
void drop_gdi_of(uint32_t hwnd);
LRESULT default_paint(HWND hwnd, UINT msg, WPARAM wp);
void notify_beep(UINT type);

} // namespace zui
