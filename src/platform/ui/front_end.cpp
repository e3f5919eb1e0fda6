// The front end and, without one, the unattended answer.
#include "platform/ui/front_end.h"
#include "platform/ui/window_internal.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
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

} // namespace

void notify_shown(HWND hwnd) {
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
    return f.idle && f.idle(f.user, zui_modal_window()) != 0;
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

int zui_message_box(HWND owner, const char* text, const char* caption, unsigned type) noexcept {
    const ZuiFrontEnd f = front();
    if (!f.message_box)
        return 0;
    return f.message_box(f.user, owner, text, caption, type);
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
