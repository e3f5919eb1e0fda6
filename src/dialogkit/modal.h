/* dialogkit's modal dialogs: a message loop of its own with a stack of the dialogs now open.
 * Opening a dialog disables the windows of the dialogs beneath it; the dialog's parent is told
 * of its opening and closing (DIALOGKIT_NOTICE with DIALOGKIT_NOTICE_OPENED or _CLOSED and the
 * dialog in lParam); the host may filter the messages and do its own work while the queue is
 * empty.
 *
 * Results: what MEndDialog gave, or -1 when the dialog could not be made or the loop ended on
 * WM_QUIT (which is posted again for the loops outside). */
#pragma once

#include "platform/api.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

#include <stdint.h>

/* The notice sent to a dialog's parent when the dialog opens and closes. */
#define DIALOGKIT_NOTICE (WM_USER + 12)
#define DIALOGKIT_NOTICE_OPENED 0xF0F0F0F1u
#define DIALOGKIT_NOTICE_CLOSED 0xF0F0F0F2u

/* Called with each message taken from the queue; nonzero when it handled the message. */
typedef int (*MDispatchMessageFunc)(MSG* msg);
/* Called in place of waiting when the queue is empty. */
typedef void (*MWaitMessageFunc)(void);

ZORVA_BEGIN_DECLS

/* Runs the template (a name, or a number below 0x10000) of `instance` as a modal dialog.  With
 * a disable-parent flag of 1 an enabled parent is disabled while it runs. */
ZORVA_API int MDialogBoxParam(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc,
                              LPARAM init, int disable_parent) ZORVA_NOEXCEPT;
ZORVA_API int MDialogBox(HINSTANCE instance, const char* name, HWND parent, DLGPROC proc,
                         int disable_parent) ZORVA_NOEXCEPT;
/* Ends the dialog of the window with `result`, and every dialog opened above it with 0.  The
 * loops leave as each takes its next message. */
ZORVA_API void MEndDialog(HWND dialog, int result) ZORVA_NOEXCEPT;
/* Ends every open dialog with 0. */
ZORVA_API void MEndAllDialog(void) ZORVA_NOEXCEPT;
/* Install a hook (NULL removes it); the previous one is returned. */
ZORVA_API MDispatchMessageFunc MSetDispatchMessageFunc(MDispatchMessageFunc hook) ZORVA_NOEXCEPT;
ZORVA_API MWaitMessageFunc MSetWaitMessageFunc(MWaitMessageFunc hook) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
