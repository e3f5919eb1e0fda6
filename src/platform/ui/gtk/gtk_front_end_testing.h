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

ZORVA_END_DECLS
