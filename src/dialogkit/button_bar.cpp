// The button bar of message windows and choice boxes ("dial_but"): push buttons 400-409 with
// hot keys, the keyboard of the frame, the bar and the buttons, and the answers a press gives.
#include "dialogkit/msg_window_internal.h"
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "basekit/diag_log.h"

#include <algorithm>
#include <cstring>

namespace dk {

namespace {

MsgWindowState* state_of_bar(HWND bar) { return state_of_frame(zui_get_parent(bar)); }

int index_of_button(MsgWindowState* s, HWND button) {
    for (int i = 0; i < s->count && i < kMaxButtons; ++i)
        if (s->buttons[i] == button)
            return i;
    return -1;
}

LRESULT button_filter(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    HWND bar = zui_get_parent(h);
    MsgWindowState* s = state_of_bar(bar);
    const int i = s ? index_of_button(s, h) : -1;
    if (i < 0)
        return 0;
    if (msg == WM_SETFOCUS)
        s->focused = i;
    if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP)
        zui_post_message(bar, msg, wp, lp);
    return zui_call_window_proc(s->saved_procs[i], h, msg, wp, lp);
} catch (...) {
    return 0;
}

void make_button(MsgWindowState* s, HDC dc, int i, const char* label, bool is_default) {
    ButtonLabel l;
    make_button_label(label, !lib().windows_code_page, l);
    SIZE o{}, p{};
    zui_get_text_extent_point32_a(dc, "OOOO", 4, &o);
    zui_get_text_extent_point32_a(dc, l.plain, static_cast<int>(std::strlen(l.plain)), &p);
    const int width = std::max(o.cx, p.cx) + 13, height = std::max(o.cy, p.cy) + 9;
    s->button_width[i] = width;
    s->button_total += width;
    s->hot_keys[i] = l.hot_key;
    HWND b = zui_create_window_ex_a(
        0, "BUTTON", l.caption,
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
        0, 0, width, height, s->bar,
        reinterpret_cast<void*>(static_cast<intptr_t>(kFirstButtonId + i)), lib().module, nullptr);
    s->buttons[i] = b;
    if (!b)
        return;
    zui_send_message_w(b, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), 0);
    s->saved_procs[i] = reinterpret_cast<WNDPROC>(zui_get_window_long_ptr(b, GWLP_WNDPROC));
    zui_set_window_long_ptr(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&button_filter));
    if (is_default)
        zui_set_focus(b);
}

// The places a label list fills: up to the last label, at most ten.  A place without a label
// stays empty, so that every button keeps the index its caller gave it.
int places_of(int count, const char* const* labels) {
    int places = 0;
    for (int k = 0; labels && k < count; ++k) {
        if (!labels[k])
            continue;
        if (k >= kMaxButtons) {
            SaveToLog(1, "dialogkit: more than %d buttons; \"%.40s\" and the rest are dropped",
                      kMaxButtons, labels[k]);
            break;
        }
        places = k + 1;
    }
    return places;
}

// An empty place is as wide as the narrowest button, so that the row shows the gap.
void make_empty_place(MsgWindowState* s, HDC dc, int i) {
    SIZE o{};
    zui_get_text_extent_point32_a(dc, "OOOO", 4, &o);
    s->button_width[i] = o.cx + 13;
    s->button_total += s->button_width[i];
    s->buttons[i] = nullptr;
    s->hot_keys[i] = 0;
}

void make_buttons(MsgWindowState* s, HDC dc, int default_index, const char* const* labels) {
    for (int k = 0; k < s->count; ++k) {
        if (labels[k])
            make_button(s, dc, k, labels[k], k == default_index);
        else
            make_empty_place(s, dc, k);
    }
}

void press(MsgWindowState* s, int index) {
    if (index >= 0 && index < s->count && s->buttons[index])
        zui_post_message(s->buttons[index], BM_SETSTATE, 1, 0);
}

void post_command(HWND bar, int id) {
    zui_post_message(bar, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

bool usable_button(HWND b) { return b && zui_is_window_visible(b) && zui_is_window_enabled(b); }

void focus_step(MsgWindowState* s, int step, bool wrap) {
    if (s->count == 0)
        return;
    int i = std::clamp(s->focused, 0, s->count - 1);
    for (int k = 0; k < s->count; ++k) {
        int next = i + step;
        if (wrap)
            next = (next + s->count) % s->count;
        else if (next < 0 || next >= s->count)
            return;
        i = next;
        if (usable_button(s->buttons[i])) {
            zui_set_focus(s->buttons[i]);
            return;
        }
    }
}

void bar_key(MsgWindowState* s, HWND bar, WPARAM key) {
    if (s->count == 0 && !s->digits)
        return;
    switch (key) {
    case VK_TAB:
        focus_step(s, 1, true);
        return;
    case VK_RIGHT:
    case VK_DOWN:
        focus_step(s, 1, false);
        return;
    case VK_LEFT:
    case VK_UP:
        focus_step(s, -1, false);
        return;
    case VK_RETURN:
    case VK_SPACE:
        if (s->count)
            post_command(bar, kFirstButtonId + s->focused);
        return;
    case VK_ESCAPE:
        if (s->esc_id)
            post_command(bar, s->esc_id);
        return;
    default:
        break;
    }
    if (zui_get_key_state(VK_CONTROL) & 0x8000)
        return;
    for (int i = 0; i < s->count; ++i)
        if (s->hot_keys[i] && s->hot_keys[i] == key) {
            post_command(bar, kFirstButtonId + i);
            return;
        }
    if (s->digits && key >= '0' && key <= '9' && s->chosen == -1) {
        s->chosen = static_cast<int>(key);
        if (s->message_window)
            pending_choice() = s->chosen;
    }
}

bool pending_press(const MsgWindowState* s) {
    return s->message_window && s->chosen >= 0 && s->chosen <= 5;
}

LRESULT bar_command(MsgWindowState* s, HWND bar, UINT msg, WPARAM wp, LPARAM lp) {
    // Only clicks: the buttons' focus notifications (BS_NOTIFY) are no presses.
    if (((wp >> 16) & 0xFFFF) != BN_CLICKED)
        return 0;
    const int id = static_cast<int>(wp & 0xFFFF);
    if (pending_press(s)) {
        press(s, s->chosen);
        return 0;
    }
    if (id == s->esc_id)
        s->esc_flag = 1;
    if (id < kFirstButtonId || id >= kFirstButtonId + kMaxButtons)
        return zui_def_window_proc(bar, msg, wp, lp);
    const int index = id - kFirstButtonId;
    s->chosen = index;
    if (s->message_window)
        pending_choice() = index;
    press(s, index);
    end_dialog_entry(s->frame, index);
    return 0;
}

} // namespace

void make_button_bar(MsgWindowState* s, HDC dc, int flags, int default_index, int count,
                     const char* const* labels, int* running_height) {
    const int ch = s->char_height;
    const int h = std::max(ch * 3 / 2, ch + 9);
    s->bar_height = h;
    *running_height = ch / 2 + h;
    s->bar =
        zui_create_window_ex_a(0, kButtonBarClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 10, h,
                               s->frame, reinterpret_cast<void*>(kBarId), lib().module, nullptr);
    const bool esc = flags & DIALOGKIT_ESC_BUTTON;
    s->chosen = esc ? (flags & DIALOGKIT_TIMER_SECONDS) : 0;
    s->esc_id = esc ? kFirstButtonId + (flags & DIALOGKIT_TIMER_SECONDS) : 0;
    s->esc_flag = 0;
    s->button_total = 0;
    s->count = s->bar ? places_of(count, labels) : 0;
    s->focused = usable_place(s->count, default_index, [&](int k) { return labels[k] != nullptr; });
    make_buttons(s, dc, s->focused, labels);
}

void place_buttons(MsgWindowState* s, int width) {
    if (!s->count)
        return;
    const int c = (width - s->button_total) * 3 / (s->count + 5);
    int x = c;
    for (int i = 0; i < s->count; ++i) {
        if (s->buttons[i]) {
            RECT r{};
            zui_get_window_rect(s->buttons[i], &r);
            zui_move_window(s->buttons[i], x, 0, r.right - r.left, r.bottom - r.top, 1);
        }
        x += s->button_width[i] + c / 3;
    }
}

void remove_button_bar(MsgWindowState* s) {
    if (!s->bar)
        return;
    destroy_notified_window(s->bar);
    s->bar = nullptr;
    s->count = 0;
    std::memset(s->buttons, 0, sizeof s->buttons);
    RECT r{};
    zui_get_window_rect(s->frame, &r);
    zui_move_window(s->frame, r.left, r.top, r.right - r.left,
                    r.bottom - r.top - (s->bar_height + s->char_height / 2), 1);
}

void update_buttons(MsgWindowState* s, const MsgButtons* record, int flags, bool created) {
    if (!record) {
        if (s->count > 0 || created)
            remove_button_bar(s);
        return;
    }
    bool rebuild = false;
    for (int i = 0; i < 5 && !rebuild; ++i) {
        // Place by place: a label where no button is, a button where no label is, or another
        // text.
        const char* label = record->labels[i];
        HWND button = i < s->count ? s->buttons[i] : nullptr;
        if (!label != !button)
            rebuild = true;
        else if (label) {
            // National letters are compared before conversion, so such labels always differ.
            char current[kCaptionBytes + 2] = {}, a[kCaptionBytes + 2], b[kCaptionBytes + 2];
            zui_get_window_text_a(button, current, sizeof current);
            strip_marks(label, a, sizeof a);
            strip_marks(current, b, sizeof b);
            rebuild = std::strcmp(a, b) != 0;
        }
    }
    if (!rebuild)
        return;
    remove_button_bar(s);
    RECT client{};
    zui_get_client_rect(s->frame, &client);
    const int focused = record->focused ? *record->focused : 0;
    int bar_running = 0;
    HDC dc = zui_get_dc(nullptr);
    HGDIOBJ old = dc ? zui_select_object(dc, s->font) : nullptr;
    make_button_bar(s, dc, flags & ~DIALOGKIT_ESC_BUTTON, focused, 5, record->labels, &bar_running);
    if (dc) {
        zui_select_object(dc, old);
        release_dc(nullptr, dc);
    }
    s->chosen = -1;
    const int running = client.bottom + bar_running;
    char title[kTitleBytes + 2] = {};
    zui_get_window_text_a(s->frame, title, sizeof title);
    // The caption is shown text already: measured as it stands.
    size_window(s, running, client.right - 2 * s->char_width, title, false);
    const int esc_index = record->esc_index ? *record->esc_index : 0;
    s->esc_id =
        (flags & DIALOGKIT_ESC_BUTTON) && esc_index < s->count ? kFirstButtonId + esc_index : 0;
    s->shown = 0;
}

LRESULT frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    MsgWindowState* s = state_of_frame(h);
    switch (msg) {
    case WM_CLOSE:
        return 0; // a person cannot close it
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (s && s->bar && zui_is_window_enabled(s->bar))
            return zui_send_message_w(s->bar, msg, wp, lp);
        return 0;
    case WM_TIMER:
        if (wp == kTimerId) {
            end_dialog_entry(h, 0);
            // The ended loop leaves at its next message: one is posted, so that it does not
            // wait for the next tick.
            zui_post_message(h, WM_NULL, 0, 0);
        }
        return 0;
    case WM_DESTROY:
        if (s && s->timer_started) {
            zui_kill_timer(h, kTimerId);
            s->timer_started = 0;
        }
        return 0;
    default:
        return zui_def_window_proc(h, msg, wp, lp);
    }
} catch (...) {
    return 0;
}

LRESULT button_bar_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    MsgWindowState* s = state_of_bar(h);
    if (!s)
        return zui_def_window_proc(h, msg, wp, lp);
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        bar_key(s, h, wp);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (pending_press(s))
            press(s, s->chosen);
        return 0;
    case WM_COMMAND:
        return bar_command(s, h, msg, wp, lp);
    default:
        return zui_def_window_proc(h, msg, wp, lp);
    }
} catch (...) {
    return 0;
}

} // namespace dk
