// The modal loop and the dialog stack, for the message windows and choice boxes.
#pragma once

#include "platform/ui/window.h"

#include <cstdint>

namespace dk {

// One open modal dialog.  An entry pushed by run_modal_loop lives in that call's frame.
struct DialogStackEntry {
    DialogStackEntry* next; // the entry below (opened before)
    HWND dialog;
    HWND disabled_parent; // the parent this entry disabled, or NULL
    int done;
    int32_t result;
};

// The loop: runs until the entry of `window` is ended (the result written through `result`
// when not NULL) or WM_QUIT arrives (posted again, the result left alone).  Messages that no
// hook takes go to the dialog manager of `dialog_window` when one is given.
void run_modal_loop(HWND window, HWND dialog_window, int* result, int disable_parent);
// The marking of MEndDialog.
void end_dialog_entry(HWND window, int32_t value);
// The library's own entry, held by the message window without a loop.
DialogStackEntry* push_message_window_entry(HWND window, int disable_parent);
void pop_message_window_entry(DialogStackEntry* entry);
// The open notice to the window's parent; for a window, the close notice then its end.
void notify_dialog_open(HWND window);
void destroy_notified_window(HWND window);
// The newest entry.
DialogStackEntry* stack_top();

} // namespace dk
