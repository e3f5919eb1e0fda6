// The front end and, without one, the unattended answer.
#include "platform/ui/front_end.h"
#include "platform/ui/window_internal.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"
#include "platform/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace zui {

void inject_to(uint32_t target, UINT vk);

namespace {

std::mutex g_lock;
bool g_installed = false;
ZuiFrontEnd g_front{};
ZuiLogSink g_sink = nullptr;
void* g_sink_user = nullptr;

ZuiFrontEnd front() {
    std::lock_guard hold(g_lock);
    return g_installed ? g_front : ZuiFrontEnd{};
}

bool installed() {
    std::lock_guard hold(g_lock);
    return g_installed;
}

void log_line(const std::string& line) {
    std::string out = line + '\n';
    zplat::write_all(STDERR_FILENO, out.data(), out.size()); // standard error is best effort
    ZuiLogSink sink;
    void* user;
    {
        std::lock_guard hold(g_lock);
        sink = g_sink;
        user = g_sink_user;
    }
    if (sink)
        sink(line.c_str(), user);
}

// The window's texts: its own and its descendants', quoted.
void texts_locked(uint32_t h, std::string& out) {
    Window* w = find_locked(h);
    if (!w)
        return;
    const std::u16string text = shown_text_locked(*w);
    if (!text.empty())
        out += " \"" + to_utf8(text) + '"';
    for (uint32_t c : w->children)
        texts_locked(c, out);
}

// The innermost modal window of the calling thread (under the table lock).
uint32_t modal_locked(ThreadQueue& q) {
    while (!q.modal.empty() && !find_locked(q.modal.back()))
        q.modal.pop_back();
    return q.modal.empty() ? 0 : q.modal.back();
}

void unattended() {
    uint32_t h = 0, target = 0;
    int stage = 0;
    UINT key = VK_ESCAPE;
    std::string line;
    {
        std::lock_guard hold(table_lock());
        ThreadQueue* q = current_queue();
        if (!q)
            return;
        h = modal_locked(*q);
        Window* w = find_locked(h);
        if (!w || (w->style & WS_DISABLED))
            return;
        stage = w->unattended_stage++;
        key = w->answer == ZUI_ANSWER_ENTER ? VK_RETURN : VK_ESCAPE;
        target = q->focus && within_locked(q->focus, h) ? 0 : h;
        char head[64];
        std::snprintf(head, sizeof head, "window 0x%08x \"", h);
        line = head + to_utf8(w->cls->name) + "\"";
        texts_locked(h, line);
    }
    if (stage == 0) {
        log_line("unattended: " + line + " waits for an answer; pressing " +
                 (key == VK_RETURN ? "Enter" : "Esc"));
        inject_to(target, key);
    } else if (stage == 1) {
        log_line("unattended: " + line + " is still open; closing it");
        zui_post_message(to_hwnd(h), WM_CLOSE, 0, 0);
        // And moves on, as a person does: a loop that takes an end request at its next message
        // (the suite's dialogs) gets one and leaves.
        zui_post_message(to_hwnd(h), WM_NULL, 0, 0);
    } else if (stage == 2) {
        log_line("unattended: " + line + " did not close; ending the thread's message loop");
        zui_post_quit_message(0);
    }
}

// The display front end's library: the path of the setting, else the file beside this one.
std::string front_end_path() {
    const char* set = std::getenv("ZORVA_UI_LIBRARY");
    if (set && *set)
        return set;
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&zui_set_front_end), &info) || !info.dli_fname)
        return {};
    std::string dir = info.dli_fname;
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    const std::string versioned = dir + "/libzorvaui_gtk.so." ZORVA_UI_SOVERSION;
    if (::access(versioned.c_str(), F_OK) == 0)
        return versioned;
    return dir + "/libzorvaui_gtk.so";
}

bool set_in_environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Once per process, at the first top-level window shown with no front end installed: the
// display front end, where there is a display and the process did not ask for none.  It stays
// loaded for good (a toolkit cannot be unloaded), and starts on the thread that shows that
// window, which becomes the one thread whose windows it shows.
void load_display_front_end() {
    static std::mutex once_lock;
    static bool tried = false;
    std::lock_guard hold(once_lock);
    if (tried || installed())
        return;
    tried = true;
    const char* mode = std::getenv("ZORVA_UI");
    if (mode && std::strcmp(mode, "headless") == 0)
        return;
    if (!set_in_environment("WAYLAND_DISPLAY") && !set_in_environment("DISPLAY"))
        return;
    const std::string path = front_end_path();
    void* lib =
        path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) {
        const char* why = ::dlerror();
        log_line("ui: display front end not loaded (" + std::string(why ? why : path) +
                 "); dialogs get the unattended answer");
        return;
    }
    using Start = int (*)(void);
    auto start = reinterpret_cast<Start>(::dlsym(lib, "zui_gtk_start"));
    if (!start || !start())
        log_line("ui: display front end " + path +
                 " did not start; dialogs get the unattended answer");
}

} // namespace

void notify_shown(HWND hwnd) {
    load_display_front_end();
    const ZuiFrontEnd f = front();
    if (f.window_shown)
        f.window_shown(f.user, hwnd);
}

void notify_destroyed(HWND hwnd) {
    const ZuiFrontEnd f = front();
    if (f.window_destroyed)
        f.window_destroyed(f.user, hwnd);
}

void notify_beep(UINT type) {
    const ZuiFrontEnd f = front();
    if (f.beep)
        f.beep(f.user, type);
}

bool before_block() {
    if (!installed()) {
        unattended();
        return false;
    }
    const ZuiFrontEnd f = front();
    const int acted = f.idle ? f.idle(f.user, zui_modal_window()) : 0;
    if (acted == ZUI_IDLE_UNATTENDED) {
        unattended();
        return false;
    }
    return acted != 0;
}

bool front_quiet() {
    if (installed())
        return false;
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    if (!q)
        return true;
    Window* w = find_locked(modal_locked(*q));
    return !w || (w->style & WS_DISABLED);
}

int front_prepare(pollfd* fds, int max, int* timeout_ms) {
    const ZuiFrontEnd f = front();
    if (!f.prepare)
        return 0;
    const int n = f.prepare(f.user, fds, max, timeout_ms);
    return n < 0 ? 0 : std::min(n, max);
}

void front_dispatch(pollfd* fds, int count) {
    const ZuiFrontEnd f = front();
    if (f.dispatch)
        f.dispatch(f.user, fds, count);
}

void front_step() {
    pollfd fds[ZUI_FRONT_END_FDS];
    int ms = 0;
    const int n = front_prepare(fds, ZUI_FRONT_END_FDS, &ms);
    if (n > 0) {
        for (int i = 0; i < n; ++i)
            fds[i].revents = 0;
        while (::poll(fds, static_cast<nfds_t>(n), 0) < 0 && errno == EINTR) {
        }
    }
    front_dispatch(fds, n);
}

} // namespace zui

using namespace zui;

BOOL zui_set_front_end(const ZuiFrontEnd* front_end) noexcept {
    std::lock_guard hold(g_lock);
    if (!front_end) {
        g_installed = false;
        g_front = ZuiFrontEnd{};
        return 1;
    }
    if (g_installed) {
        zplat::set_error(zplat::kErrorBusy, EBUSY);
        return 0;
    }
    g_front = *front_end;
    g_installed = true;
    return 1;
}

void zui_modal_enter(HWND hwnd) noexcept try {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(to_handle(hwnd));
    ThreadQueue* q = current_queue();
    if (!w || !q) {
        zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
        return;
    }
    w->unattended_stage = 0;
    q->modal.push_back(to_handle(hwnd));
} catch (...) {
    zplat::set_error_from_exception();
}

void zui_modal_leave(HWND hwnd) noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    if (!q)
        return;
    auto& m = q->modal;
    // The innermost run of that window ends (a window may run modally inside itself).
    auto it = std::find(m.rbegin(), m.rend(), to_handle(hwnd));
    if (it != m.rend())
        m.erase(std::next(it).base());
}

HWND zui_modal_window() noexcept {
    std::lock_guard hold(table_lock());
    ThreadQueue* q = current_queue();
    return q ? to_hwnd(modal_locked(*q)) : nullptr;
}

BOOL zui_set_unattended_answer(HWND hwnd, int answer) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(to_handle(hwnd));
    if (!w || (answer != ZUI_ANSWER_ESCAPE && answer != ZUI_ANSWER_ENTER)) {
        zplat::set_error(w ? zplat::kErrorInvalidParameter : ERROR_INVALID_WINDOW_HANDLE,
                         w ? EINVAL : EBADF);
        return 0;
    }
    w->answer = answer;
    return 1;
}

void zui_set_log_sink(ZuiLogSink sink, void* user) noexcept {
    std::lock_guard hold(g_lock);
    g_sink = sink;
    g_sink_user = sink ? user : nullptr;
}

int zui_message_box(HWND owner, const char* text, const char* caption, unsigned type) noexcept try {
    // A box is something a person sees, as a window is.
    load_display_front_end();
    const ZuiFrontEnd f = front();
    if (!f.message_box)
        return 0;
    return f.message_box(f.user, owner, text, caption, type);
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

int zui_describe_windows(HWND hwnd, char* buffer, int size) noexcept try {
    const std::string d = describe(hwnd);
    if (buffer && size > 0) {
        const std::size_t n = std::min(d.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(buffer, d.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int>(d.size());
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}
