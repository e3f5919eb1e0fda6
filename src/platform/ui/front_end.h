/* The front end of the window layer: one per process, told of what a person would see (top-level
 * windows shown and destroyed, message boxes) and of every point where a thread is about to
 * block waiting for input, with the innermost modal window of that thread or none.
 *
 * Modal loops (the dialog manager's, the suite's own) mark their runs with zui_modal_enter and
 * zui_modal_leave, so that the front end knows what a wait waits for.
 *
 * Without a front end (the production case) the unattended answer stands in: when a thread is
 * about to block inside a modal run of an enabled window, one line naming the window and its
 * texts goes to standard error and to the log sink, and the window is answered as by a person
 * who walks away: Esc (or Enter, where the window declares it); still open at the next idle,
 * WM_CLOSE; still open after that, PostQuitMessage with a log line, so that nothing waits for
 * nobody.  It never confirms and never types.
 *
 * The display front end (libzorvaui_gtk.so) is loaded at the first top-level window shown when
 * no front end is installed, ZORVA_UI is not "headless" and WAYLAND_DISPLAY or DISPLAY is set:
 * from the path in ZORVA_UI_LIBRARY when that is set, else from beside libzorvaui.so.  When it
 * cannot be loaded or started, one line says so and the unattended answer stays. */
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

#include <poll.h>

typedef struct ZuiFrontEnd {
    void* user;
    /* A top-level window became visible, or is being destroyed.  May be NULL. */
    void (*window_shown)(void* user, HWND hwnd);
    void (*window_destroyed)(void* user, HWND hwnd);
    /* The calling thread is about to block in a wait; `modal` is its innermost modal window,
     * or NULL.  Nonzero when it acted (ran a step): the thread then looks at its queue and
     * sources again, and comes back here before it blocks.  May be NULL. */
    int (*idle)(void* user, HWND modal);
    /* A message box: caption and text in UTF-8; returns the button chosen (IDOK...).  NULL (or
     * an answer of 0) leaves the box to the platform's own writer. */
    int (*message_box)(void* user, HWND owner, const char* text, const char* caption,
                       unsigned type);
    /* A MessageBeep of the type given.  May be NULL. */
    void (*beep)(void* user, UINT type);
    /* A front end with events of its own (a display connection): before each block of the
     * calling thread, and whenever a peek finds its queue empty, `prepare` writes at most `max`
     * descriptors for the block to watch beside the queue's own and may lower `*timeout_ms`
     * (-1: no limit); it returns the count written.  Each call is followed, after the poll (of
     * no time, for a peek), by one call of `dispatch` with those descriptors and what the poll
     * reported in them, which runs the front end's ready events without blocking.  Both run on
     * the waiting thread and may be NULL. */
    int (*prepare)(void* user, struct pollfd* fds, int max, int* timeout_ms);
    void (*dispatch)(void* user, struct pollfd* fds, int count);
} ZuiFrontEnd;

/* What `idle` answers for a thread whose windows the front end does not show: the unattended
 * answer then stands in for it, as without a front end. */
#define ZUI_IDLE_UNATTENDED (-1)
/* The most descriptors `prepare` is given room for. */
#define ZUI_FRONT_END_FDS 16

/* What the unattended answer presses first. */
#define ZUI_ANSWER_ESCAPE 0
#define ZUI_ANSWER_ENTER 1

typedef void (*ZuiLogSink)(const char* line, void* user);

ZORVA_BEGIN_DECLS

/* Installs the front end (copied), or with NULL removes it.  Returns FALSE when another front end
 * is installed (one per process). */
ZORVA_API BOOL zui_set_front_end(const ZuiFrontEnd* front_end) ZORVA_NOEXCEPT;
ZORVA_API void zui_modal_enter(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API void zui_modal_leave(HWND hwnd) ZORVA_NOEXCEPT;
/* The calling thread's innermost modal window, or NULL. */
ZORVA_API HWND zui_modal_window(void) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_set_unattended_answer(HWND hwnd, int answer) ZORVA_NOEXCEPT;
/* Where the unattended answer's lines go besides standard error (NULL: nowhere else). */
ZORVA_API void zui_set_log_sink(ZuiLogSink sink, void* user) ZORVA_NOEXCEPT;
/* The route of the platform's message boxes: the front end's answer, or 0 when there is none. */
ZORVA_API int zui_message_box(HWND owner, const char* text, const char* caption,
                              unsigned type) ZORVA_NOEXCEPT;
/* A text description of the window and its descendants (NULL: every top-level window of the
 * calling thread), one window a line, indented by depth: handle, class, text in UTF-8, style
 * words, id and rectangle.  Returns the length; writes at most size - 1 bytes and a NUL. */
ZORVA_API int zui_describe_windows(HWND hwnd, char* buffer, int size) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
