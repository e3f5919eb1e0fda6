// The modal dialog engine: dialogkit runs its dialogs in a loop of its own, with a stack of the
// dialogs now open, so that a dialog opened inside another's procedure disables every dialog
// beneath it, and so that the host can filter messages and work while the dialog waits.
//
// An end request (MEndDialog) only marks the entries; each loop leaves when it takes its next
// message, which it drops.  Everything runs on the thread that owns the dialogs, so the stack
// and the hooks have no lock.
#include "dialogkit/modal.h"
#include "dialogkit/modal_internal.h"
#include "dialogkit/setup_internal.h"

#include "platform/ui/front_end.h"

#include <utility>

namespace dk {

namespace {

DialogStackEntry* g_top = nullptr;
MDispatchMessageFunc g_dispatch = nullptr;
MWaitMessageFunc g_wait = nullptr;
DialogStackEntry g_message_window_entry;

void push(DialogStackEntry* entry, HWND window, int disable_parent) {
    *entry = DialogStackEntry{g_top, window, nullptr, 0, -1};
    g_top = entry;
    for (DialogStackEntry* e = entry->next; e; e = e->next)
        if (e->dialog)
            zui_enable_window(e->dialog, 0);
    if (window && disable_parent == 1) {
        HWND parent = zui_get_parent(window);
        // A parent disabled already is not ours to enable again.
        if (parent && zui_is_window_enabled(parent)) {
            zui_enable_window(parent, 0);
            entry->disabled_parent = parent;
        }
    }
}

void pop(DialogStackEntry* entry) {
    for (DialogStackEntry* e = entry->next; e; e = e->next)
        if (e->dialog)
            zui_enable_window(e->dialog, 1);
    if (entry->disabled_parent)
        zui_enable_window(entry->disabled_parent, 1);
    if (g_top == entry) {
        g_top = entry->next;
        return;
    }
    for (DialogStackEntry* e = g_top; e; e = e->next) {
        if (e->next == entry) {
            e->next = entry->next;
            return;
        }
    }
}

void send_notice(HWND window, WPARAM which) {
    if (HWND parent = zui_get_parent(window))
        zui_send_message_w(parent, DIALOGKIT_NOTICE, which, reinterpret_cast<LPARAM>(window));
}

} // namespace

DialogStackEntry* stack_top() { return g_top; }
MDispatchMessageFunc& g_dispatch_hook() { return g_dispatch; }
MWaitMessageFunc& g_wait_hook() { return g_wait; }

void run_modal_loop(HWND window, HWND dialog_window, int* result, int disable_parent) {
    DialogStackEntry entry;
    push(&entry, window, disable_parent);
    if (window) {
        // The window layer learns that a person is waited for (the robot, the unattended
        // answer).
        zui_modal_enter(window);
        zui_show_window(window, SW_SHOWNORMAL);
    }
    MSG msg;
    for (;;) {
        if (!zui_peek_message(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (window) {
                if (HWND parent = zui_get_parent(window))
                    zui_send_message_w(parent, WM_ENTERIDLE, 0, reinterpret_cast<LPARAM>(window));
                zui_send_message_w(window, WM_ENTERIDLE, 0, reinterpret_cast<LPARAM>(window));
            }
            if (g_wait)
                g_wait();
            else
                zui_wait_message();
            continue;
        }
        if (msg.message == WM_QUIT) {
            zui_post_quit_message(static_cast<int>(msg.wParam));
            break;
        }
        if (entry.done) {
            if (result)
                *result = entry.result;
            break;
        }
        if (g_dispatch && g_dispatch(&msg))
            continue;
        if (dialog_window && zui_is_dialog_message(dialog_window, &msg))
            continue;
        zui_translate_message(&msg);
        zui_dispatch_message(&msg);
    }
    if (window)
        zui_modal_leave(window);
    pop(&entry);
}

void end_dialog_entry(HWND window, int32_t value) {
    DialogStackEntry* match = nullptr;
    for (DialogStackEntry* e = g_top; e; e = e->next)
        if (e->dialog == window)
            match = e;
    if (!match)
        return;
    for (DialogStackEntry* e = g_top; e != match; e = e->next) {
        e->done = 1;
        e->result = 0;
    }
    match->done = 1;
    match->result = value;
}

DialogStackEntry* push_message_window_entry(HWND window, int disable_parent) {
    push(&g_message_window_entry, window, disable_parent);
    return &g_message_window_entry;
}

void pop_message_window_entry(DialogStackEntry* entry) {
    if (entry)
        pop(entry);
}

void notify_dialog_open(HWND window) { send_notice(window, DIALOGKIT_NOTICE_OPENED); }

void destroy_notified_window(HWND window) {
    if (!window)
        return;
    send_notice(window, DIALOGKIT_NOTICE_CLOSED);
    zui_destroy_window(window);
}

} // namespace dk

using namespace dk;

int MDialogBoxParam(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc, LPARAM init,
                    int disable_parent) noexcept try {
    int result = -1;
    if (!lib().usable)
        return -1;
    HWND active = zui_get_active_window();
    HWND dialog = zui_create_dialog_param_a(instance, name, parent, proc, init);
    if (!dialog)
        return -1;
    notify_dialog_open(dialog);
    run_modal_loop(dialog, dialog, &result, disable_parent);
    if (zui_is_window(dialog))
        destroy_notified_window(dialog);
    if (active && zui_is_window(active))
        zui_set_active_window(active);
    return result;
} catch (...) {
    return -1;
}

int MDialogBox(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc,
               int disable_parent) noexcept {
    return MDialogBoxParam(instance, name, parent, proc, 0, disable_parent);
}

void MEndDialog(HWND dialog, int result) noexcept { end_dialog_entry(dialog, result); }

void MEndAllDialog(void) noexcept {
    DialogStackEntry* oldest = stack_top();
    if (!oldest)
        return;
    while (oldest->next)
        oldest = oldest->next;
    for (DialogStackEntry* e = stack_top(); e; e = e->next) {
        e->done = 1;
        e->result = 0;
        if (e == oldest)
            break;
    }
}

MDispatchMessageFunc MSetDispatchMessageFunc(MDispatchMessageFunc hook) noexcept {
    return std::exchange(g_dispatch_hook(), hook);
}

MWaitMessageFunc MSetWaitMessageFunc(MWaitMessageFunc hook) noexcept {
    return std::exchange(g_wait_hook(), hook);
}
