/* dialogkit's message window: a non-modal window with a multi-line text, a kind icon, an
 * optional progress bar and up to five buttons, which a host shows, updates while it works,
 * polls for a pressed button, a digit key or Esc, and clears.
 *
 * Flags (the first argument of MsgGUI and of the choice boxes): */
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

#include <stdint.h>

#define DIALOGKIT_TIMER_SECONDS                                                                    \
    0x007F /* with DIALOGKIT_TIMER: the period; in a choice box with                               \
              DIALOGKIT_ESC_BUTTON: the Esc button's index */
#define DIALOGKIT_ESC_BUTTON 0x0080
#define DIALOGKIT_CLEAR_ESC 0x0100
#define DIALOGKIT_BEEP 0x0400
#define DIALOGKIT_TIMER 0x0800
#define DIALOGKIT_LINE_ARRAY 0x1000 /* the text is a NULL-ended array of line pointers */
#define DIALOGKIT_PROGRESS 0x4000

/* The buttons of MsgGUI.  NULL pointers count as 0; a NULL label leaves its place empty. */
typedef struct MsgButtons {
    const uint8_t* digits;    /* nonzero: the digit keys 0-9 are answers */
    const uint8_t* focused;   /* the default (focused) button */
    const uint8_t* esc_index; /* the Esc button, with DIALOGKIT_ESC_BUTTON */
    const char* labels[5];    /* "&" marks the hot key, "&&" is one "&" */
} MsgButtons;

ZORVA_BEGIN_DECLS

/* Creates the message window on the first call, updates the newest one on every call.  `text`
 * is a string with "\n" between lines, or with DIALOGKIT_LINE_ARRAY a `const char* const*`.
 * Parent NULL: the main window.  x, y, width, height all other than -1 place the window when its
 * width is that width.  Returns the pending choice (a button index, or a digit key code 48-57)
 * once, else -1; -1 when the window cannot be made. */
ZORVA_API int MsgGUI(int flags, int kind, const char* title, const void* text, int percent,
                     HWND parent, int disable_parent, int x, int y, int width, int height,
                     const MsgButtons* buttons) ZORVA_NOEXCEPT;
/* Destroys the newest message window, writes its last normal place through the non-NULL
 * pointers (all -1 when it cannot be told), forgets the pending choice when `forget` is
 * nonzero, and returns the pending choice as it was. */
ZORVA_API int MsgClearGUI(int* x, int* y, int* width, int* height, uint8_t forget) ZORVA_NOEXCEPT;
/* Gives the keyboard focus to the newest message window. */
ZORVA_API void MsgGUI_SetFocus(void) ZORVA_NOEXCEPT;
/* The Esc flag of the newest window (0 or 1), cleared by the call; -1 when none is open. */
ZORVA_API int Dialogkit_EscPressed(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
