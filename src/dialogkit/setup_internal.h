// What dialogkit makes at load and shares between its windows: the font, the drawing cache,
// the switches, and the window procedures of its own classes.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"

#include <cstdint>

namespace dk {

// A drawing object with the flag that says whether the library made it (and deletes it).
template <class H> struct Cached {
    H handle = nullptr;
    bool owned = false;
};

struct DrawingCache {
    Cached<HBRUSH> panel_brush;
    Cached<HBRUSH> white_brush;
    COLORREF panel_color = 0;
    Cached<HBRUSH> black_brush;
    int icon_slot_width = 0;
    int icon_height = 0;
    HICON information = nullptr;
    HICON warning = nullptr;
    HICON error = nullptr;
    HICON question = nullptr;
    int char_width = 0;  // the dialog font's average width
    int char_height = 0; // and cell height
};

struct Library {
    HINSTANCE module = nullptr;
    HFONT font = nullptr; // the dialog font, NULL when it could not be made
    DrawingCache cache;
    bool usable = false; // "zorva_dialog_class" was registered
    bool always_on_top = false;
    uint8_t windows_code_page = 0;
    HWND choice_box = nullptr; // the choice box now running
};

Library& lib();

// Class names and the record slot of the template class.
inline constexpr char kDialogClass[] = "zorva_dialog_class";
inline constexpr char kFrameClass[] = "dial_win";
inline constexpr char kTextClass[] = "dial_txt";
inline constexpr char kProgressClass[] = "dial_per";
inline constexpr char kButtonBarClass[] = "dial_but";
inline constexpr int kFrameExtra = 16;
inline constexpr int kRecordSlot = DLGWINDOWEXTRA; // the 8 bytes after the dialog manager's

// The procedures of the message-window classes (message_window.cpp, button_bar.cpp).
LRESULT frame_proc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT text_proc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT progress_proc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT button_bar_proc(HWND, UINT, WPARAM, LPARAM) noexcept;

// The record a dialog procedure keeps in the template class's slot.
inline void* dialog_record(HWND dialog) {
    return reinterpret_cast<void*>(zui_get_window_long_ptr(dialog, kRecordSlot));
}
inline void set_dialog_record(HWND dialog, void* record) {
    zui_set_window_long_ptr(dialog, kRecordSlot, reinterpret_cast<LONG_PTR>(record));
}

// ---- Text helpers ----

// Sets the window's text from EX_MAZOVIA through UTF-16; nothing for a NULL window or text, or
// when the buffer cannot be had.
void set_window_text_exmaz(HWND window, const char* text);
// Reads at most 40 characters of the item into `dst` (of `size` bytes) as EX_MAZOVIA,
// terminated; the length written.
int get_item_text_exmaz(HWND dialog, int item, char* dst, int size);
// Copies `src` without its NUL; the place just behind the last byte copied.
char* copy_to_end(char* dst, const char* src);
// Releases the context, logging "ReleaseDC failed" when the window layer refuses.
void release_dc(HWND window, HDC dc);
// A byte as it is shown: through _FromMazowiaToWindows unless the texts are Windows-1250.
unsigned char shown_byte(unsigned char c);

} // namespace dk
