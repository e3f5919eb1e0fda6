// For tests of the display front end: a call on the front end's thread, outside GTK's own
// dispatch, each time a top-level window has been drawn on the display for the first time,
// with the window's native identifier (the X window; 0 where there is none).  The callback may
// call the window layer.  NULL removes it.
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

typedef void (*ZuiGtkShownFunc)(void* user, HWND top, unsigned long native_id);

ZORVA_BEGIN_DECLS

ZORVA_API void zui_gtk_set_shown_observer(ZuiGtkShownFunc func, void* user) ZORVA_NOEXCEPT;
/* What the widget of a control shows, in UTF-8, as of the last pass: an entry's or label's
 * text, a button's label ("[x] " or "[ ] " before a check or radio button's), a text view's
 * text with bold parts between "*", a list's or tree's rows one a line with "> " before the
 * selected one, a drop-down's chosen item; "(hidden) " before it when the widget is hidden,
 * "(disabled) " when it is insensitive.  Returns the length (at most size - 1 bytes and a
 * NUL written), or -1 when the control has no widget. */
ZORVA_API int zui_gtk_shown_text(HWND control, char* buffer, int size) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
