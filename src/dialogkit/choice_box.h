/* dialogkit's choice boxes: modal windows with a title, a text with a kind icon and a row of
 * buttons, answering the index of the button chosen; and MessageBoxLok, the platform's message
 * box made of one.
 *
 * Flags as for MsgGUI; in a choice box DIALOGKIT_ESC_BUTTON names the Esc button by the low
 * seven bits, and DIALOGKIT_TIMER ends the box with 0 after that many seconds.  Labels and
 * texts are EX_MAZOVIA (Windows-1250 with SetWindowsCodePageForDialogs).  Answers: the button
 * index, 0 from the timer, -1 when WM_QUIT ended the box (posted again), 0x8000 when the box
 * could not be made. */
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

#include <stdint.h>

#define DIALOGKIT_NO_BOX 0x8000

ZORVA_BEGIN_DECLS

/* `ignored` is not read; `text` is a string with "\n" between lines or, with
 * DIALOGKIT_LINE_ARRAY, a NULL-ended array of lines; `labels` holds `count` label pointers,
 * each button at its place and answering its index (a NULL label leaves its place empty; labels
 * past the tenth are dropped, with a log line); a default index past the buttons shown is the
 * last one, and one at an empty place the next button; parent NULL: the main window; with a
 * disable-parent flag of 1 an enabled parent is disabled while the box runs; `unused` has no
 * effect. */
ZORVA_API int ChoiceTxtGUIEx(void* ignored, int flags, int kind, const char* title,
                             const void* text, int default_index, int count,
                             const char* const* labels, HWND parent, int disable_parent,
                             uint8_t unused) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxtGUI(void* ignored, int flags, int kind, const char* title, const void* text,
                           int default_index, int count, const char* const* labels, HWND parent,
                           int disable_parent) ZORVA_NOEXCEPT;

/* The label wrappers: no parent, the parent disabled, the labels in argument order.  Each has a
 * second name with "GUI" at the end. */
ZORVA_API int ChoiceTxt0(int flags, int kind, const char* title, const void* text) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt1(int flags, int kind, const char* title, const void* text,
                         int default_index, const char* l1) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt2(int flags, int kind, const char* title, const void* text,
                         int default_index, const char* l1, const char* l2) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt3(int flags, int kind, const char* title, const void* text,
                         int default_index, const char* l1, const char* l2,
                         const char* l3) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt4(int flags, int kind, const char* title, const void* text,
                         int default_index, const char* l1, const char* l2, const char* l3,
                         const char* l4) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt5(int flags, int kind, const char* title, const void* text,
                         int default_index, const char* l1, const char* l2, const char* l3,
                         const char* l4, const char* l5) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt0GUI(int flags, int kind, const char* title,
                            const void* text) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt1GUI(int flags, int kind, const char* title, const void* text,
                            int default_index, const char* l1) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt2GUI(int flags, int kind, const char* title, const void* text,
                            int default_index, const char* l1, const char* l2) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt3GUI(int flags, int kind, const char* title, const void* text,
                            int default_index, const char* l1, const char* l2,
                            const char* l3) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt4GUI(int flags, int kind, const char* title, const void* text,
                            int default_index, const char* l1, const char* l2, const char* l3,
                            const char* l4) ZORVA_NOEXCEPT;
ZORVA_API int ChoiceTxt5GUI(int flags, int kind, const char* title, const void* text,
                            int default_index, const char* l1, const char* l2, const char* l3,
                            const char* l4, const char* l5) ZORVA_NOEXCEPT;

/* The platform's message box as a choice box: the button sets MB_OK (0) to MB_RETRYCANCEL (5),
 * icons by type & 0x70, MB_DEFBUTTON2/3 (0x100, 0x200), the owner disabled with 0x2000; the
 * answer IDOK (1) ... IDNO (7).  Other button sets show nothing and answer the default index.
 * `window` is not used. */
ZORVA_API int MessageBoxLok(HWND window, const char* text, const char* caption,
                            unsigned type) ZORVA_NOEXCEPT;
ZORVA_API int MessageBoxLokGUI(HWND window, const char* text, const char* caption,
                               unsigned type) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
