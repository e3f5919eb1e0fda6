// The thread queues: posting, retrieval, timers on the UI clock, input and the waits.
#include "platform/event.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/menu.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zui {

namespace {

std::atomic<bool> g_manual_clock{false};
std::atomic<uint64_t> g_manual_now{0};

uint64_t real_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The queues by thread, under the table lock.
std::map<uint32_t, std::weak_ptr<ThreadQueue>>& queues() {
    static auto* m = new std::map<uint32_t, std::weak_ptr<ThreadQueue>>;
    return *m;
}

// The calling thread's queue; its windows die with the thread.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    bool made = false;
    ~QueueHolder() {
        if (!queue)
            return;
        destroy_thread_windows();
        std::lock_guard hold(table_lock());
        queues().erase(queue->thread);
        queue.reset();
    }
};

thread_local QueueHolder t_holder;

void wake_queue(void* user) { static_cast<ThreadQueue*>(user)->wake(); }

void drain(int fd) {
    uint64_t v;
    while (::read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

bool in_range(UINT msg, UINT first, UINT last) {
    return (first == 0 && last == 0) || (msg >= first && msg <= last);
}

// Under the table lock: the window filter admits messages of `hwnd`.
bool admits(HWND filter, uint32_t hwnd) {
    if (!filter)
        return true;
    if (filter == reinterpret_cast<HWND>(-1))
        return hwnd == 0;
    return hwnd && within_locked(hwnd, to_handle(filter));
}

uint32_t scan_code(UINT vk) { return vk & 0xFF; }

// Under both locks: an input event as the message it comes as now, or false when it goes to no
// window (dropped).
bool input_message(ThreadQueue& q, const InputEvent& e, MSG& m, bool* activate) {
    m = MSG{};
    m.time = e.time;
    m.pt = q.cursor;
    *activate = false;
    if (e.kind == InputEvent::key || e.kind == InputEvent::character) {
        uint32_t target = e.target ? e.target : q.focus;
        bool sys = false;
        const bool alt = q.keys[VK_MENU] & 0x80;
        const bool ctrl = q.keys[VK_CONTROL] & 0x80;
        if (!target) {
            target = q.active;
            sys = true;
        }
        if (!target || !find_locked(target))
            return false;
        m.hwnd = to_hwnd(target);
        if (e.kind == InputEvent::character) {
            m.message = WM_CHAR;
            m.wParam = e.code;
            m.lParam = 1;
            return true;
        }
        if (e.code == VK_MENU || e.code == VK_F10 || (alt && !ctrl))
            sys = true;
        m.message = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        m.wParam = e.code;
        uint32_t lp = 1 | (scan_code(e.code) << 16);
        if (alt || (e.code == VK_MENU && e.down))
            lp |= 1u << 29;
        if (!e.down)
            lp |= (1u << 30) | (1u << 31);
        m.lParam = static_cast<LPARAM>(static_cast<int32_t>(lp));
        return true;
    }
    m.pt = e.pt;
    uint32_t target = q.capture ? q.capture : window_at_locked(q, e.pt);
    if (!target || !enabled_chain_locked(target))
        return false;
    POINT local = e.pt;
    bool caption = false, menu = false;
    const bool client = to_client_locked(target, local, &caption, &menu) || q.capture;
    WPARAM keys = 0;
    if (q.keys[VK_LBUTTON] & 0x80)
        keys |= MK_LBUTTON;
    if (q.keys[VK_RBUTTON] & 0x80)
        keys |= MK_RBUTTON;
    if (q.keys[VK_SHIFT] & 0x80)
        keys |= MK_SHIFT;
    if (q.keys[VK_CONTROL] & 0x80)
        keys |= MK_CONTROL;
    UINT msg = WM_MOUSEMOVE;
    switch (e.code) {
    case ZUI_MOUSE_LEFT_DOWN: msg = WM_LBUTTONDOWN; keys |= MK_LBUTTON; break;
    case ZUI_MOUSE_LEFT_UP: msg = WM_LBUTTONUP; keys &= ~static_cast<WPARAM>(MK_LBUTTON); break;
    case ZUI_MOUSE_LEFT_DOUBLE:
        msg = (class_style_locked(target) & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        keys |= MK_LBUTTON;
        break;
    case ZUI_MOUSE_RIGHT_DOWN: msg = WM_RBUTTONDOWN; keys |= MK_RBUTTON; break;
    case ZUI_MOUSE_RIGHT_UP: msg = WM_RBUTTONUP; keys &= ~static_cast<WPARAM>(MK_RBUTTON); break;
    default: break;
    }
    m.hwnd = to_hwnd(target);
    const bool press = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN;
    if (!client) {
        // The frame: only a left press means anything there (it activates).
        if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK)
            return false;
        m.message = WM_NCLBUTTONDOWN;
        m.wParam = menu ? HTMENU : caption ? HTCAPTION : HTBORDER;
        m.lParam = static_cast<LPARAM>((e.pt.x & 0xFFFF) | ((e.pt.y & 0xFFFF) << 16));
        return true;
    }
    *activate = press;
    m.message = msg;
    m.wParam = keys;
    m.lParam = static_cast<LPARAM>((local.x & 0xFFFF) | ((local.y & 0xFFFF) << 16));
    return true;
}

// Under both locks: what the retrieval of an input event changes in the key state.
void apply_input(ThreadQueue& q, const InputEvent& e) {
    if (e.kind == InputEvent::key) {
        q.keys[e.code & 0xFF] = e.down ? 0x80 : 0;
        if (e.code == VK_CAPITAL && e.down)
            q.keys[VK_CAPITAL] |= 1; // toggled
    } else if (e.kind == InputEvent::mouse) {
        q.cursor = e.pt;
        if (e.code == ZUI_MOUSE_LEFT_DOWN || e.code == ZUI_MOUSE_LEFT_DOUBLE)
            q.keys[VK_LBUTTON] = 0x80;
        else if (e.code == ZUI_MOUSE_LEFT_UP)
            q.keys[VK_LBUTTON] = 0;
        else if (e.code == ZUI_MOUSE_RIGHT_DOWN)
            q.keys[VK_RBUTTON] = 0x80;
        else if (e.code == ZUI_MOUSE_RIGHT_UP)
            q.keys[VK_RBUTTON] = 0;
    }
}

// Under the queue lock: the earliest timer due now that the filter admits.
Timer* due_timer(ThreadQueue& q, HWND filter, uint64_t now) {
    Timer* best = nullptr;
    for (Timer& t : q.timers)
        if (t.due <= now && admits(filter, t.hwnd) && (!best || t.due < best->due))
            best = &t;
    return best;
}

bool peek(ThreadQueue& q, MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    bool activate = false;
    MSG m{};
    {
        std::lock_guard table_hold(table_lock());
        std::lock_guard hold(q.lock);
        bool found = false;
        for (auto it = q.posted.begin(); it != q.posted.end();) {
            const uint32_t h = to_handle(it->hwnd);
            if (h && !find_locked(h)) {
                it = q.posted.erase(it); // for a window that is gone
                continue;
            }
            if (admits(filter, h) && in_range(it->message, first, last)) {
                m = *it;
                if (remove)
                    q.posted.erase(it);
                found = true;
                break;
            }
            ++it;
        }
        for (auto it = q.input.begin(); !found && it != q.input.end();) {
            bool act = false;
            if (!input_message(q, *it, m, &act)) {
                apply_input(q, *it);
                it = q.input.erase(it);
                continue;
            }
            if (admits(filter, to_handle(m.hwnd)) && in_range(m.message, first, last)) {
                found = true;
                if (remove) {
                    apply_input(q, *it);
                    q.input.erase(it);
                    activate = act;
                }
                break;
            }
            ++it;
        }
        if (!found && q.quit && (!filter || filter == reinterpret_cast<HWND>(-1)) &&
            in_range(WM_QUIT, first, last)) {
            m = MSG{};
            m.message = WM_QUIT;
            m.wParam = static_cast<WPARAM>(q.quit_code);
            if (remove)
                q.quit = false;
            found = true;
        }
        if (!found && in_range(WM_PAINT, first, last)) {
            if (uint32_t h = paint_window_locked(q, filter)) {
                // Stays until the window is validated.
                m = MSG{};
                m.hwnd = to_hwnd(h);
                m.message = WM_PAINT;
                m.time = static_cast<DWORD>(clock_now());
                found = true;
            }
        }
        if (!found && in_range(WM_TIMER, first, last)) {
            const uint64_t now = clock_now();
            if (Timer* t = due_timer(q, filter, now)) {
                m = MSG{};
                m.hwnd = to_hwnd(t->hwnd);
                m.message = WM_TIMER;
                m.wParam = t->id;
                m.lParam = reinterpret_cast<LPARAM>(t->proc);
                m.time = static_cast<DWORD>(now);
                if (remove)
                    t->due = now + t->period;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    if (activate)
        set_active(zui_get_ancestor_root(m.hwnd));
    *out = m;
    return true;
}

// Under the table lock and the queue lock: the QS_* kinds the queue holds.
DWORD status_locked(ThreadQueue& q) {
    DWORD s = 0;
    if (paint_window_locked(q, nullptr))
        s |= QS_PAINT;
    // What was posted to a window that is gone is no input any more.
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                  [](const MSG& m) {
                                      return m.hwnd && !find_locked(to_handle(m.hwnd));
                                  }),
                   q.posted.end());
    if (!q.posted.empty() || q.quit)
        s |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    // Input that would go to no window is dropped, as its retrieval would.
    for (auto it = q.input.begin(); it != q.input.end();) {
        MSG m;
        bool activate;
        if (input_message(q, *it, m, &activate)) {
            ++it;
        } else {
            apply_input(q, *it);
            it = q.input.erase(it);
        }
    }
    for (const InputEvent& e : q.input)
        s |= e.kind == InputEvent::mouse ? (e.code == ZUI_MOUSE_MOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON)
                                         : QS_KEY;
    const uint64_t now = clock_now();
    for (const Timer& t : q.timers)
        if (t.due <= now)
            s |= QS_TIMER;
    return s;
}

// Milliseconds of poll until the next timer may be due (-1: none, or the manual clock, whose
// moves wake every queue).
int timer_wait(ThreadQueue& q) {
    if (g_manual_clock.load())
        return -1;
    std::lock_guard hold(q.lock);
    if (q.timers.empty())
        return -1;
    uint64_t next = UINT64_MAX;
    for (const Timer& t : q.timers)
        next = std::min(next, t.due);
    const uint64_t now = clock_now();
    return next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, 60000));
}

// Blocks until the queue's descriptor is written or `ms` (-1: no limit) has passed.
void block(ThreadQueue& q, int ms) {
    pollfd p[1 + ZUI_FRONT_END_FDS];
    p[0] = pollfd{q.wake_fd, POLLIN, 0};
    const int n = front_prepare(p + 1, ZUI_FRONT_END_FDS, &ms);
    for (int i = 0; i <= n; ++i)
        p[i].revents = 0;
    while (::poll(p, static_cast<nfds_t>(1 + n), ms) < 0 && errno == EINTR) {
    }
    front_dispatch(p + 1, n);
    if (p[0].revents & POLLIN)
        drain(q.wake_fd);
}

int min_wait(int a, int b) {
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

// The queue of the window (or, for NULL, the caller's); NULL with the last error set.  With
// `own` the window must be the caller's.
std::shared_ptr<ThreadQueue> queue_for(HWND hwnd, bool own) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard hold(table_lock());
        if (hwnd) {
            Window* w = find_locked(to_handle(hwnd));
            if (!w) {
                zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
                return nullptr;
            }
            if (own && w->thread != current_thread()) {
                zplat::set_error(ERROR_WINDOW_OF_OTHER_THREAD, EPERM);
                return nullptr;
            }
            q = w->queue;
        } else {
            q = current_queue_shared();
        }
    }
    if (!q)
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
    return q;
}

// The US layout: the characters of the digit keys with Shift, and of the OEM keys.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";
struct OemKey {
    UINT vk;
    char plain, shifted;
};
constexpr OemKey kOemKeys[] = {{VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'},
                               {VK_OEM_COMMA, ',', '<'},  {VK_OEM_MINUS, '-', '_'},
                               {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
                               {VK_OEM_3, '`', '~'},      {VK_OEM_4, '[', '{'},
                               {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},
                               {VK_OEM_7, '\'', '"'}};

bool post_to(const std::shared_ptr<ThreadQueue>& q, const MSG& m) {
    {
        std::lock_guard hold(q->lock);
        q->posted.push_back(m);
    }
    q->wake();
    return true;
}

bool inject(const InputEvent& e) {
    ThreadQueue* q = current_queue();
    if (!q) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return false;
    }
    {
        std::lock_guard hold(q->lock);
        q->input.push_back(e);
    }
    q->wake();
    return true;
}

} // namespace

ThreadQueue::~ThreadQueue() {
    if (wake_fd >= 0)
        ::close(wake_fd);
}

void ThreadQueue::wake() {
    const uint64_t one = 1;
    while (::write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::shared_ptr<ThreadQueue> current_queue_shared() {
    QueueHolder& h = t_holder;
    if (!h.queue) {
        try {
            auto q = std::make_shared<ThreadQueue>();
            q->thread = current_thread();
            q->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (q->wake_fd < 0)
                return nullptr;
            queues()[q->thread] = q; // the table lock is held by every caller
            h.queue = std::move(q);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return h.queue;
}

// Callers hold the table lock.
ThreadQueue* current_queue() { return current_queue_shared().get(); }

uint64_t clock_now() { return g_manual_clock.load() ? g_manual_now.load() : real_ms(); }

// Takes the calling thread's queue, making it under the table lock.
ThreadQueue* my_queue() {
    std::lock_guard hold(table_lock());
    return current_queue();
}

// Blocks until `ready` holds, telling the front end before each block.
template <class Ready> void wait_until(ThreadQueue& q, Ready ready) {
    while (!ready()) {
        if (before_block())
            continue;
        if (ready())
            return;
        block(q, timer_wait(q));
    }
}

} // namespace zui

using namespace zui;

LRESULT zui_send_message_w(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    return send(hwnd, msg, wp, lp);
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

LRESULT zui_send_message_a(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    if (msg == WM_SETTEXT) {
        const WipedOnExit<std::u16string> w = from_1250(reinterpret_cast<const char*>(lp));
        return send(hwnd, msg, wp, reinterpret_cast<LPARAM>(w.c_str()));
    }
    if (msg == WM_GETTEXT) {
        auto* out = reinterpret_cast<char*>(lp);
        if (!out || wp == 0)
            return 0;
        WipedOnExit<std::u16string> w(static_cast<std::size_t>(wp), u'\0');
        const LRESULT n = send(hwnd, msg, wp, reinterpret_cast<LPARAM>(w.data()));
        w.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
        const WipedOnExit<std::string> a = to_1250(w);
        const std::size_t copy = std::min(a.size(), static_cast<std::size_t>(wp) - 1);
        std::copy(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(copy), out);
        out[copy] = 0;
        return static_cast<LRESULT>(copy);
    }
    return send(hwnd, msg, wp, lp);
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_post_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    std::shared_ptr<ThreadQueue> q = queue_for(hwnd, false);
    if (!q)
        return 0;
    MSG m{hwnd, msg, wp, lp, static_cast<DWORD>(clock_now()), {}};
    return post_to(q, m) ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_post_thread_message(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard hold(table_lock());
        auto it = queues().find(thread_id);
        if (it != queues().end())
            q = it->second.lock();
    }
    if (!q) {
        zplat::set_error(ERROR_INVALID_THREAD_ID, ESRCH);
        return 0;
    }
    MSG m{nullptr, msg, wp, lp, static_cast<DWORD>(clock_now()), {}};
    return post_to(q, m) ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

void zui_post_quit_message(int exit_code) noexcept {
    ThreadQueue* q = my_queue();
    if (!q)
        return;
    {
        std::lock_guard hold(q->lock);
        q->quit = true;
        q->quit_code = exit_code;
    }
    q->wake();
}

BOOL zui_peek_message(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) noexcept try {
    ThreadQueue* q = my_queue();
    if (!q || !msg)
        return 0;
    if (peek(*q, msg, hwnd, first, last, remove & PM_REMOVE))
        return 1;
    // A loop that only peeks still lets the front end's events run.
    front_step();
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_get_message(MSG* msg, HWND hwnd, UINT first, UINT last) noexcept try {
    ThreadQueue* q = my_queue();
    if (!q || !msg) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return -1;
    }
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !zui_is_window(hwnd)) {
        zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
        return -1;
    }
    wait_until(*q, [&] { return peek(*q, msg, hwnd, first, last, true); });
    return msg->message == WM_QUIT ? 0 : 1;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

BOOL zui_wait_message() noexcept try {
    ThreadQueue* q = my_queue();
    if (!q)
        return 0;
    wait_until(*q, [&] {
        std::lock_guard table_hold(table_lock());
        std::lock_guard hold(q->lock);
        return status_locked(*q) != 0;
    });
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

DWORD zui_get_queue_status() noexcept {
    std::lock_guard table_hold(table_lock());
    ThreadQueue* q = current_queue();
    if (!q)
        return 0;
    std::lock_guard hold(q->lock);
    return status_locked(*q);
}

BOOL zui_translate_message(const MSG* msg) noexcept {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return 0;
    ThreadQueue* q = my_queue();
    if (!q)
        return 0;
    const UINT vk = static_cast<UINT>(msg->wParam);
    bool shift, ctrl, caps;
    {
        std::lock_guard hold(table_lock());
        shift = q->keys[VK_SHIFT] & 0x80;
        ctrl = q->keys[VK_CONTROL] & 0x80;
        caps = q->keys[VK_CAPITAL] & 1;
    }
    int ch = -1;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            ch = static_cast<int>(vk - 'A' + 1);
        else
            ch = static_cast<int>((shift != caps) ? vk : vk + 32);
    } else if (vk >= '0' && vk <= '9') {
        ch = shift ? kShiftedDigits[vk - '0'] : static_cast<int>(vk);
    } else if (vk == VK_SPACE) {
        ch = ' ';
    } else if (vk == VK_RETURN) {
        ch = '\r';
    } else if (vk == VK_ESCAPE) {
        ch = 0x1B;
    } else if (vk == VK_BACK) {
        ch = 8;
    } else if (vk == VK_TAB) {
        ch = '\t';
    } else {
        for (const OemKey& o : kOemKeys)
            if (o.vk == vk)
                ch = shift ? o.shifted : o.plain;
    }
    if (ch < 0)
        return 0;
    // The character comes next, before anything posted meanwhile.
    {
        std::lock_guard hold(q->lock);
        MSG m = *msg;
        m.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        m.wParam = static_cast<WPARAM>(ch);
        q->posted.push_front(m);
    }
    q->wake();
    return 1;
}

LRESULT zui_dispatch_message(const MSG* msg) noexcept try {
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        if (msg->hwnd && !zui_is_window(msg->hwnd))
            return 0;
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam,
                                                 static_cast<DWORD>(clock_now()));
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    if (msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONDBLCLK ||
        msg->message == WM_RBUTTONDOWN || msg->message == WM_NCLBUTTONDOWN)
        menu_press_seen(msg->hwnd, msg->message, msg->wParam);
    return send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

DWORD zui_msg_wait(DWORD count, const ZuiWaitObject* objects, DWORD timeout_ms,
                   DWORD wake_mask) noexcept try {
    if (count > 64 || (count && !objects)) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        const ZuiWaitObject& o = objects[i];
        if (!((o.kind == ZUI_WAIT_FD && o.fd >= 0) || (o.kind == ZUI_WAIT_EVENT && o.event))) {
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
            return WAIT_FAILED;
        }
    }
    ThreadQueue* q = my_queue();
    if (!q) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return WAIT_FAILED;
    }
    std::vector<pollfd> fds;
    fds.reserve(count + 1);
    std::vector<zplat::Event*> events;
    for (DWORD i = 0; i < count; ++i) {
        if (objects[i].kind == ZUI_WAIT_FD) {
            fds.push_back(pollfd{objects[i].fd, POLLIN, 0});
        } else {
            auto* e = static_cast<zplat::Event*>(objects[i].event);
            if (!e->add_waker(wake_queue, q)) {
                for (zplat::Event* r : events)
                    r->remove_waker(wake_queue, q);
                return WAIT_FAILED;
            }
            events.push_back(e);
        }
    }
    fds.push_back(pollfd{q->wake_fd, POLLIN, 0});
    struct Unhook {
        std::vector<zplat::Event*>& events;
        ThreadQueue* q;
        ~Unhook() {
            for (zplat::Event* e : events)
                e->remove_waker(wake_queue, q);
        }
    } unhook{events, q};

    const uint64_t start = real_ms();
    // The sources in order, then the queue.  `seen`: what the wait's own poll saw of the
    // descriptors (in the order of `fds`), so that they are not polled again; null: probe them.
    auto ready = [&](const pollfd* seen, DWORD* result) -> bool {
        std::vector<pollfd> probe;
        if (!seen) {
            probe.assign(fds.begin(), fds.end() - 1);
            if (!probe.empty()) {
                while (::poll(probe.data(), probe.size(), 0) < 0 && errno == EINTR) {
                }
            }
            seen = probe.data();
        }
        std::size_t f = 0;
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i].kind == ZUI_WAIT_FD) {
                const short r = seen[f++].revents;
                if (r & POLLNVAL) {
                    zplat::set_error(zplat::kErrorInvalidHandle, EBADF);
                    *result = WAIT_FAILED;
                    return true;
                }
                if (r & (POLLIN | POLLHUP | POLLERR)) {
                    *result = i;
                    return true;
                }
            } else if (static_cast<zplat::Event*>(objects[i].event)->wait(0) ==
                       zplat::WaitResult::signaled) {
                *result = i;
                return true;
            }
        }
        std::lock_guard table_hold(table_lock());
        std::lock_guard hold(q->lock);
        if (status_locked(*q) & wake_mask) {
            *result = count;
            return true;
        }
        return false;
    };
    auto queue_ready = [&]() -> bool {
        std::lock_guard table_hold(table_lock());
        std::lock_guard hold(q->lock);
        return (status_locked(*q) & wake_mask) != 0;
    };
    DWORD result;
    bool polled = false; // the descriptors' state is that of the poll just made
    // Only descriptors to wait for, nothing queued, and a front end with nothing to do before
    // the block: the wait's own poll is the first look at the sources (a ready one ends it at
    // once, and is taken in the same order).
    bool direct = events.empty() && !queue_ready() && front_quiet();
    for (;;) {
        if (!direct && ready(polled ? fds.data() : nullptr, &result))
            return result;
        polled = false;
        int ms = -1;
        if (timeout_ms != INFINITE) {
            const uint64_t spent = real_ms() - start;
            if (spent >= timeout_ms && !direct)
                return WAIT_TIMEOUT;
            ms = spent >= timeout_ms ? 0 : static_cast<int>(timeout_ms - spent);
        }
        if (wake_mask & QS_TIMER)
            ms = min_wait(ms, timer_wait(*q));
        // What the front end's turn may have queued is looked at next; a source that became
        // ready meanwhile ends the poll below at once (events wake the queue's descriptor).
        if (!direct && before_block())
            continue;
        if (!direct && queue_ready() && ready(nullptr, &result))
            return result;
        direct = false;
        const std::size_t own = fds.size();
        fds.resize(own + ZUI_FRONT_END_FDS);
        const int n = front_prepare(fds.data() + own, ZUI_FRONT_END_FDS, &ms);
        fds.resize(own + static_cast<std::size_t>(n));
        for (pollfd& p : fds)
            p.revents = 0;
        while (::poll(fds.data(), fds.size(), ms) < 0 && errno == EINTR) {
        }
        front_dispatch(fds.data() + own, n);
        const bool woken = fds[own - 1].revents & POLLIN;
        fds.resize(own);
        if (woken)
            drain(q->wake_fd);
        polled = true;
    }
} catch (...) {
    zplat::set_error_from_exception();
    return WAIT_FAILED;
}

uintptr_t zui_set_timer(HWND hwnd, uintptr_t id, UINT period_ms, TIMERPROC proc) noexcept try {
    std::shared_ptr<ThreadQueue> q = queue_for(hwnd, true);
    if (!q)
        return 0;
    const uint32_t period = std::max<UINT>(period_ms, 10);
    const uint32_t h = to_handle(hwnd);
    {
        std::lock_guard hold(q->lock);
        if (!hwnd)
            id = q->next_timer_id++;
        const uint64_t due = clock_now() + period;
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == h && t.id == id; });
        if (it != q->timers.end())
            *it = Timer{h, id, period, due, proc};
        else
            q->timers.push_back(Timer{h, id, period, due, proc});
    }
    q->wake();
    return hwnd && id == 0 ? 1 : id;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_kill_timer(HWND hwnd, uintptr_t id) noexcept {
    ThreadQueue* q = my_queue();
    if (!q)
        return 0;
    const uint32_t h = to_handle(hwnd);
    std::lock_guard hold(q->lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == h && t.id == id; });
    if (it == q->timers.end()) {
        zplat::set_error(1402, ENOENT); // ERROR_INVALID_TIMER_ID... as the system reports it
        return 0;
    }
    q->timers.erase(it);
    return 1;
}

DWORD zui_clock_now() noexcept { return static_cast<DWORD>(clock_now()); }

void zui_clock_set_manual(BOOL manual) noexcept {
    if (manual && !g_manual_clock.load())
        g_manual_now.store(real_ms());
    g_manual_clock.store(manual != 0);
}

void zui_clock_advance(DWORD ms) noexcept {
    if (!g_manual_clock.load())
        return;
    g_manual_now.fetch_add(ms);
    std::vector<std::shared_ptr<ThreadQueue>> all;
    {
        std::lock_guard hold(table_lock());
        for (auto& [id, weak] : queues())
            if (auto q = weak.lock())
                all.push_back(std::move(q));
    }
    for (auto& q : all)
        q->wake();
}

BOOL zui_inject_key(UINT vk, BOOL down) noexcept try {
    if (vk == 0 || vk > 0xFE) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    return inject(InputEvent{InputEvent::key, vk, down != 0, {}, 0,
                             static_cast<DWORD>(clock_now())})
               ? 1
               : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_inject_char(WCHAR ch) noexcept try {
    return inject(InputEvent{InputEvent::character, ch, true, {}, 0,
                             static_cast<DWORD>(clock_now())})
               ? 1
               : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_inject_mouse(int action, int x, int y) noexcept try {
    if (action < ZUI_MOUSE_MOVE || action > ZUI_MOUSE_RIGHT_UP) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    return inject(InputEvent{InputEvent::mouse, static_cast<UINT>(action), false, POINT{x, y}, 0,
                             static_cast<DWORD>(clock_now())})
               ? 1
               : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

int16_t zui_vk_key_scan_w(WCHAR ch) noexcept {
    const char16_t c = static_cast<char16_t>(ch);
    if (c >= 'a' && c <= 'z')
        return static_cast<int16_t>(c - 32);
    if ((c >= 'A' && c <= 'Z'))
        return static_cast<int16_t>(0x100 | c);
    if ((c >= '0' && c <= '9'))
        return static_cast<int16_t>(c);
    if (c == ' ')
        return VK_SPACE;
    for (int d = 0; d < 10; ++d)
        if (c == static_cast<char16_t>(kShiftedDigits[d]))
            return static_cast<int16_t>(0x100 | ('0' + d));
    for (const OemKey& o : kOemKeys) {
        if (c == static_cast<char16_t>(o.plain))
            return static_cast<int16_t>(o.vk);
        if (c == static_cast<char16_t>(o.shifted))
            return static_cast<int16_t>(0x100 | o.vk);
    }
    return -1;
}

int16_t zui_get_key_state(int vk) noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    if (!q || vk < 0 || vk > 0xFF)
        return 0;
    const unsigned char k = q->keys[vk];
    return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

namespace zui {

// The unattended answer's keys, aimed at the window itself when the focus is elsewhere.
void inject_to(uint32_t target, UINT vk) {
    const DWORD now = static_cast<DWORD>(clock_now());
    inject(InputEvent{InputEvent::key, vk, true, {}, target, now});
    inject(InputEvent{InputEvent::key, vk, false, {}, target, now});
}

} // namespace zui
