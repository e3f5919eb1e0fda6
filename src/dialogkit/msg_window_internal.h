// The state of an open message window or choice box, and the steps that the message window,
// its button bar and the choice box share.
#pragma once

#include "dialogkit/message_window.h"
#include "dialogkit/modal_internal.h"
#include "dialogkit/msg_text.h"

#include "platform/ui/dialog.h"
#include "platform/ui/draw.h"

namespace dk {

inline constexpr int kTextId = 100;
inline constexpr int kProgressId = 200;
inline constexpr int kBarId = 300;
inline constexpr int kFirstButtonId = 400;
inline constexpr uintptr_t kTimerId = 100;
inline constexpr int kStateSlot = 0; // the state pointer in the frame's extra bytes

struct MsgWindowState {
    int timer_started;
    int shown;
    MsgWindowState* next; // the window opened before
    HWND frame;
    DialogStackEntry* entry; // the library's entry, held by a message window
    HWND text_window;
    HWND progress;
    HWND bar;
    HFONT font;
    int char_width;
    int char_height;
    // Text layout.
    HBRUSH text_brush;
    COLORREF background;
    int line_height;
    HICON icon;
    int icon_slot_width;
    int icon_height;
    int icon_moved;
    int icon_top;
    int text_top;
    int widest;
    int leftmost;
    int text_client_width;
    int centre;
    int16_t line_count;
    int arrow_column;
    int arrow_line;
    int line_width[kMaxLines];
    int line_extra[kMaxLines];
    int line_bytes[kMaxLines];
    int changed_from[kMaxLines]; // -1: unchanged since the last paint
    int column_offset[kMaxLines];
    int start_x[kMaxLines];
    char lines[kMaxLines][kLineBytes];
    // Progress.
    int percent;
    HBRUSH fill_brush;
    HBRUSH back_brush;
    // Buttons and answers.
    int focused;
    int count;
    int esc_id; // 400 + index, 0 for none
    int chosen; // -1, a button index, or a digit key code 48-57
    int esc_flag;
    int message_window; // 1 for windows of MsgGUI
    int running;        // a choice box whose loop runs
    int digits;
    int bar_height;
    int button_total;
    int button_width[kMaxButtons];
    HWND buttons[kMaxButtons];
    WNDPROC saved_procs[kMaxButtons];
    unsigned char hot_keys[kMaxButtons];
};

// What creation is given.
struct MsgRequest {
    int flags;
    int kind;
    const char* title;
    const void* text;
    int default_index;
    int count;
    const char* const* labels;
    HWND parent;
};

// The newest open window, and the one the pending choice belongs to.
MsgWindowState* newest_window();
// The newest that is not a running choice box: the one MsgGUI and MsgClearGUI work on.
MsgWindowState* newest_message_window();
int& pending_choice();
MsgWindowState* state_of_frame(HWND frame);

// Creation, shared by MsgGUI and the choice box: NULL when the frame cannot be made.
MsgWindowState* create_message_window(MsgRequest request);
// Unlinks the state from the list and frees it.
void free_message_window(MsgWindowState* s);
void beep_by_kind(int kind);
void set_caption(MsgWindowState* s, const char* title);

// The button bar (button_bar.cpp).  The bar and its buttons for `count` labels, each at its
// place (at most ten places), on a context with the font selected; the running height grows by
// the bar.
void make_button_bar(MsgWindowState* s, HDC dc, int flags, int default_index, int count,
                     const char* const* labels, int* running_height);
// The place a default index names among `count` places, `filled(k)` telling whether place k
// holds a button: an index not below the count is the last place, and an empty place gives way
// to the next button, else to the one before it.
template <class Filled> int usable_place(int count, int index, Filled filled) {
    if (count <= 0)
        return index < 0 ? 0 : index;
    index = index < 0 ? 0 : index >= count ? count - 1 : index;
    if (filled(index))
        return index;
    for (int k = index + 1; k < count; ++k)
        if (filled(k))
            return k;
    for (int k = index - 1; k >= 0; --k)
        if (filled(k))
            return k;
    return index;
}
void remove_button_bar(MsgWindowState* s);
void update_buttons(MsgWindowState* s, const MsgButtons* record, int flags, bool created);
// Sizes the frame for its contents and places its children (`progress_term` as the window
// size rule names it); the title is measured as shown, converted first with `convert_title`.
void size_window(MsgWindowState* s, int running_height, int progress_term, const char* title,
                 bool convert_title);
void place_buttons(MsgWindowState* s, int width);

} // namespace dk
