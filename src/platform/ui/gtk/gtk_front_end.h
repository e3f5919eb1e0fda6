/* The display front end of the window layer over GTK 4 (libzorvaui_gtk.so): what the layer's
 * top-level windows show becomes GTK windows a person sees and answers.  The window layer
 * loads it by itself (platform/ui/front_end.h says when); a program calls nothing here.
 *
 * The layer's model stays the truth.  Each top-level window shown becomes a GTK window at the
 * layer's place, size and caption, modal and transient for its owner where the layer says so;
 * its controls become GTK widgets at the layer's coordinates, and windows of other classes a
 * drawing area painted from the layer's drawing record.  The widgets are only shown: keys and
 * mouse buttons a person presses go to the layer as its injected input (so focus, Tab order,
 * mnemonics, Enter and Esc follow the layer's rules), and the widgets are brought in line with
 * the layer's state before every wait.  Closing a window by the window manager posts WM_CLOSE.
 *
 * One thread: GTK is run by the thread that showed the first window, inside that thread's own
 * waits (the layer polls the display's descriptors beside its queue and lets GTK dispatch what
 * is ready, never blocking in GTK).  Windows of any other thread are not shown: they get the
 * unattended answer, and one line says so. */
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

/* Opens the display and installs the front end for the calling thread: 1, or 0 when there is no
 * display to open or another front end is installed.  Called once by the window layer. */
ZORVA_API int zui_gtk_start(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
