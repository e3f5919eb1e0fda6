/* dialogkit's set-up and window services: the module handle, the dialog font, the main window,
 * centring, and the switches that message windows and choice boxes follow.
 *
 * Texts handed to dialogkit are EX_MAZOVIA unless SetWindowsCodePageForDialogs says they are
 * already Windows-1250.  The templates the library carries are found through
 * GethInstanceDialogKit() and the numbers below. */
#pragma once

#include "platform/api.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"

#include <stdint.h>

/* The dialog templates of dialogkit, by number. */
typedef enum DialogTemplateIds {
    DIALOG_REPORT_COMPILE_INFO = 2,
    DIALOG_FILE_OPEN = 10,
    DIALOG_SERVER_INFO = 19,
    DIALOG_COPY_FIELDS = 20,
    DIALOG_PRINT_SETTINGS = 100,
    DIALOG_FONT_AND_LINE_FEED = 101,
    DIALOG_PICK_FROM_LIST = 200,
    DIALOG_LOGIN_WITH_PASSWORD = 300,
    DIALOG_FIELD_SELECTION = 301,
    DIALOG_COLUMN_SELECTION = 310,
    DIALOG_FILTER_CONDITIONS = 311,
    DIALOG_SAVE_FILTER_AS = 312,
    DIALOG_LOGIN = 400,
    DIALOG_WRONG_USER_NAME = 500,
    DIALOG_WRONG_PASSWORD = 600,
    DIALOG_PASSWORD_CHANGE = 812,
    DIALOG_PASSWORD_CHANGE_WITH_KEY = 813,
    DIALOG_AUTOMATIC_REPORT = 901,
    DIALOG_SAVE_REPORT_AS = 902,
    DIALOG_PRINT = 1538,
    DIALOG_DISPLAY_PARAMETERS = 1543
} DialogTemplateIds;

ZORVA_BEGIN_DECLS

/* The module of dialogkit: the instance that finds its templates. */
ZORVA_API HINSTANCE GethInstanceDialogKit(void) ZORVA_NOEXCEPT;
/* The dialog font (16 x 8 "Courier New CE"), or the stock SYSTEM_FIXED_FONT when it could not
 * be made.  Shared: never delete it. */
ZORVA_API HFONT GetZorvaFont(void) ZORVA_NOEXCEPT;
/* The calling thread's largest top-level window with a system menu (wider and taller than
 * every one before it), or NULL. */
ZORVA_API HWND GetMainWindow(void) ZORVA_NOEXCEPT;
/* What every dialog procedure of dialogkit does first at WM_INITDIALOG: CentrujOknoEx. */
ZORVA_API int ZorvaSetupDialogFunc(HWND window) ZORVA_NOEXCEPT;
/* Centres the window on its parent's client area (kept on the screen), or on the screen when it
 * has no parent or the parent is minimised.  Nonzero when it was moved. */
ZORVA_API int CentrujOknoEx(HWND window) ZORVA_NOEXCEPT;
/* Message windows and choice boxes made afterwards are top-most when the flag is nonzero.
 * Returns the stored value, 1 or 0. */
ZORVA_API int SetAlwaysOnTop(int flag) ZORVA_NOEXCEPT;
/* Nonzero: the texts given to message windows and choice boxes are Windows-1250 already.
 * Both return the flag now in force. */
ZORVA_API uint8_t SetWindowsCodePageForDialogs(uint8_t flag) ZORVA_NOEXCEPT;
ZORVA_API uint8_t IsWindowsCodePageForDialogs(void) ZORVA_NOEXCEPT;
/* The frame of the choice box now running (the innermost one), or NULL. */
ZORVA_API HWND GetDialogHWND(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
