/* The window layer: a headless window system of the suite's own, one per process, shared by
 * every library in it (libzorvaui.so).  Windows, classes, message queues, timers, the wait on
 * descriptors, events and input, input injection, focus and geometry, with the Windows names
 * and values of types and constants and snake_case functions.
 *
 * Handles are 32-bit (slot | generation << 16) carried in a pointer; never 0, and a destroyed
 * window's handle stops being one: every call given a NULL or stale handle fails with
 * ERROR_INVALID_WINDOW_HANDLE (1400).  A window belongs to the thread that created it and dies
 * with it; posting is thread-safe, but a call that would run a window procedure from another
 * thread fails with ERROR_WINDOW_OF_OTHER_THREAD (1408).  Failing calls set the thread's last
 * error (a Windows code) and errno.
 *
 * Window procedures see the wide (UTF-16) forms of the text messages and of the create record;
 * the _a calls take and give Windows-1250 text and convert.
 *
 * The screen is 1280 x 1024 unless zui_set_screen_size says otherwise.  Fixed metrics: caption
 * 19, fixed (dialog) frame 3, sizing frame 4, border 1, client edge 2, icon 32, small icon 16.
 * A window created with CW_USEDEFAULT is placed at (100, 100) and, for a size of CW_USEDEFAULT,
 * is 400 x 300. */
#pragma once

#include "platform/api.h"

#include <stddef.h>
#include <stdint.h>

typedef void* HWND;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* HBRUSH;
typedef void* HICON;
typedef void* HCURSOR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef unsigned int UINT;
typedef int BOOL;
typedef uint32_t DWORD;
typedef uint16_t ATOM;
typedef uint16_t WCHAR;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, uintptr_t, DWORD);

typedef struct POINT {
    int32_t x;
    int32_t y;
} POINT;

typedef struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

typedef struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; /* the UI clock at posting, in ms */
    POINT pt;   /* the mouse position at posting, in screen coordinates */
} MSG;

typedef struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const WCHAR* lpszMenuName;
    const WCHAR* lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

typedef struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA;

/* The create record WM_NCCREATE and WM_CREATE carry in lParam (wide forms). */
typedef struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    void* hMenu; /* the child identifier of a child window */
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    int32_t style;
    const WCHAR* lpszName;
    const WCHAR* lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW;

typedef struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT;

/* Messages. */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_ICONERASEBKGND 0x0027
#define WM_QUERYDRAGICON 0x0037
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_ENTERIDLE 0x0121
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MOUSELAST 0x0209
#define WM_USER 0x0400

/* WM_SETICON and WM_GETICON: the window's own icons (the default procedure keeps them; a
 * window that has none answers NULL). */
#define ICON_SMALL 0
#define ICON_BIG 1

/* A resource (an icon, a menu) by number, in the name's place. */
#define MAKEINTRESOURCEW(n) ((const WCHAR*)(uintptr_t)(uint16_t)(n))

#define SC_CLOSE 0xF060
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define HTCLIENT 1
#define HTCAPTION 2
#define HTBORDER 18

/* Key and mouse state bits of the mouse messages' wParam. */
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

/* Window styles. */
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_CLIENTEDGE 0x00000200L
#define CW_USEDEFAULT ((int)0x80000000)

/* Class styles. */
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_GLOBALCLASS 0x4000

/* Window and class slots. */
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)

/* Show states. */
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

/* SetWindowPos. */
#define HWND_TOP ((HWND)0)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

/* PeekMessage. */
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

/* Queue status masks of the waits. */
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

/* System metrics. */
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CYCAPTION 4
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50

/* Virtual keys. */
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

/* Errors. */
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_WINDOW_OF_OTHER_THREAD 1408
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CLASS_DOES_NOT_EXIST 1411
#define ERROR_CLASS_HAS_WINDOWS 1412
#define ERROR_INVALID_THREAD_ID 1444

/* A source of zui_msg_wait: a descriptor that becomes readable (a pidfd, a pipe, a FIFO, an
 * eventfd), or a platform event (a zplat::Event; an auto-reset one is consumed by the wait that
 * reports it). */
#define ZUI_WAIT_FD 1
#define ZUI_WAIT_EVENT 2
typedef struct ZuiWaitObject {
    int kind;
    int fd;
    void* event;
} ZuiWaitObject;

/* Mouse actions of zui_inject_mouse. */
#define ZUI_MOUSE_MOVE 0
#define ZUI_MOUSE_LEFT_DOWN 1
#define ZUI_MOUSE_LEFT_UP 2
#define ZUI_MOUSE_LEFT_DOUBLE 3
#define ZUI_MOUSE_RIGHT_DOWN 4
#define ZUI_MOUSE_RIGHT_UP 5

ZORVA_BEGIN_DECLS

/* ---- Modules and classes ---- */

/* The module handle of the shared object (or program) holding `address`: its load address. */
ZORVA_API HMODULE zui_module_of(const void* address) ZORVA_NOEXCEPT;
/* Classes belong to (module, name); names compare without case.  A CS_GLOBALCLASS name is
 * unique in the process.  0 on failure (ERROR_CLASS_ALREADY_EXISTS, 87). */
ZORVA_API ATOM zui_register_class_w(const WNDCLASSEXW* wc) ZORVA_NOEXCEPT;
ZORVA_API ATOM zui_register_class_a(const WNDCLASSEXA* wc) ZORVA_NOEXCEPT;
/* Fails with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows use it. */
ZORVA_API BOOL zui_unregister_class_w(const WCHAR* name, HINSTANCE module) ZORVA_NOEXCEPT;
/* The class a name finds from `module`: the module's own, then a global one, then a built-in. */
ZORVA_API BOOL zui_get_class_info_w(HINSTANCE module, const WCHAR* name,
                                    WNDCLASSEXW* out) ZORVA_NOEXCEPT;
ZORVA_API int zui_get_class_name_w(HWND hwnd, WCHAR* buffer, int size) ZORVA_NOEXCEPT;
ZORVA_API uintptr_t zui_get_class_long_ptr(HWND hwnd, int index) ZORVA_NOEXCEPT;
ZORVA_API uintptr_t zui_set_class_long_ptr(HWND hwnd, int index, uintptr_t value) ZORVA_NOEXCEPT;

/* The calling thread's last error as the window layer recorded it (the platform layer's). */
ZORVA_API DWORD zui_get_last_error(void) ZORVA_NOEXCEPT;
ZORVA_API void zui_set_last_error(DWORD code) ZORVA_NOEXCEPT;

/* ---- Windows ---- */

/* A child (WS_CHILD) has a parent, given as `parent`, and `menu` is its identifier; any other
 * window takes `parent` as its owner.  NULL on failure (the class is unknown, the parent is no
 * window, WM_NCCREATE answered FALSE or WM_CREATE -1). */
ZORVA_API HWND zui_create_window_ex_w(DWORD ex_style, const WCHAR* class_name, const WCHAR* text,
                                      DWORD style, int x, int y, int width, int height,
                                      HWND parent, void* menu, HINSTANCE instance,
                                      void* param) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_create_window_ex_a(DWORD ex_style, const char* class_name, const char* text,
                                      DWORD style, int x, int y, int width, int height,
                                      HWND parent, void* menu, HINSTANCE instance,
                                      void* param) ZORVA_NOEXCEPT;
/* Destroys the window, the windows it owns and its children: WM_DESTROY top-down, then
 * WM_NCDESTROY bottom-up. */
ZORVA_API BOOL zui_destroy_window(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_is_window(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API DWORD zui_get_window_thread_id(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API LRESULT zui_def_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) ZORVA_NOEXCEPT;
ZORVA_API LRESULT zui_call_window_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp,
                                       LPARAM lp) ZORVA_NOEXCEPT;
/* Slots: GWL* indexes, or byte offsets into the class's window extra bytes. */
ZORVA_API LONG_PTR zui_get_window_long_ptr(HWND hwnd, int index) ZORVA_NOEXCEPT;
ZORVA_API LONG_PTR zui_set_window_long_ptr(HWND hwnd, int index, LONG_PTR value) ZORVA_NOEXCEPT;
ZORVA_API int32_t zui_get_window_long(HWND hwnd, int index) ZORVA_NOEXCEPT;
ZORVA_API int32_t zui_set_window_long(HWND hwnd, int index, int32_t value) ZORVA_NOEXCEPT;
/* Text: through WM_SETTEXT and WM_GETTEXT.  The get calls return the count copied without the
 * terminator (the buffer is always terminated when size > 0). */
ZORVA_API BOOL zui_set_window_text_w(HWND hwnd, const WCHAR* text) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_set_window_text_a(HWND hwnd, const char* text) ZORVA_NOEXCEPT;
ZORVA_API int zui_get_window_text_w(HWND hwnd, WCHAR* buffer, int size) ZORVA_NOEXCEPT;
ZORVA_API int zui_get_window_text_a(HWND hwnd, char* buffer, int size) ZORVA_NOEXCEPT;
ZORVA_API int zui_get_window_text_length_w(HWND hwnd) ZORVA_NOEXCEPT;
/* The parent of a child, the owner of a popup (as the system's GetParent). */
ZORVA_API HWND zui_get_parent(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_get_owner(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_get_ancestor_root(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_is_child(HWND parent, HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_get_dlg_item(HWND parent, int id) ZORVA_NOEXCEPT;
/* The children of `parent` in creation order, or with NULL the calling thread's top-level
 * windows, newest first.  Returns the count there is; writes at most `size`. */
ZORVA_API int zui_list_windows(HWND parent, HWND* out, int size) ZORVA_NOEXCEPT;

/* ---- Messages ---- */

ZORVA_API LRESULT zui_send_message_w(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) ZORVA_NOEXCEPT;
/* As the _w form, with Windows-1250 text in WM_SETTEXT and WM_GETTEXT. */
ZORVA_API LRESULT zui_send_message_a(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) ZORVA_NOEXCEPT;
/* From any thread.  A NULL window posts to the calling thread. */
ZORVA_API BOOL zui_post_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_post_thread_message(DWORD thread_id, UINT msg, WPARAM wp,
                                       LPARAM lp) ZORVA_NOEXCEPT;
ZORVA_API void zui_post_quit_message(int exit_code) ZORVA_NOEXCEPT;
/* Order: posted, input, WM_QUIT, WM_PAINT, WM_TIMER.  `hwnd` NULL: any; (HWND)-1: thread
 * messages only; a window: it and its descendants.  A range of 0, 0 takes every message. */
ZORVA_API BOOL zui_peek_message(MSG* msg, HWND hwnd, UINT first, UINT last,
                                UINT remove) ZORVA_NOEXCEPT;
/* 0 for WM_QUIT, -1 on failure, else nonzero. */
ZORVA_API BOOL zui_get_message(MSG* msg, HWND hwnd, UINT first, UINT last) ZORVA_NOEXCEPT;
/* Returns when the queue holds a message (seen or not). */
ZORVA_API BOOL zui_wait_message(void) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_translate_message(const MSG* msg) ZORVA_NOEXCEPT;
ZORVA_API LRESULT zui_dispatch_message(const MSG* msg) ZORVA_NOEXCEPT;
/* The QS_* kinds the queue holds now. */
ZORVA_API DWORD zui_get_queue_status(void) ZORVA_NOEXCEPT;
/* Waits for one of `count` sources, a message of `wake_mask` in the queue, or the time-out
 * (real clock, ms; INFINITE): the index of the first source ready, `count` for input,
 * WAIT_TIMEOUT, or WAIT_FAILED. */
ZORVA_API DWORD zui_msg_wait(DWORD count, const ZuiWaitObject* objects, DWORD timeout_ms,
                             DWORD wake_mask) ZORVA_NOEXCEPT;

/* ---- Timers, on the UI clock ---- */

/* A due timer gives one WM_TIMER when the queue has nothing else; it is due again one period
 * after that, however late it was taken, so missed periods never pile up.  With a NULL window
 * the id is chosen and returned. */
ZORVA_API uintptr_t zui_set_timer(HWND hwnd, uintptr_t id, UINT period_ms,
                                  TIMERPROC proc) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_kill_timer(HWND hwnd, uintptr_t id) ZORVA_NOEXCEPT;
/* The UI clock: monotonic milliseconds, or a manual clock that tests switch on (starting where
 * the real one stands) and move on; waits' time-outs stay on the real clock. */
ZORVA_API DWORD zui_clock_now(void) ZORVA_NOEXCEPT;
ZORVA_API void zui_clock_set_manual(BOOL manual) ZORVA_NOEXCEPT;
ZORVA_API void zui_clock_advance(DWORD ms) ZORVA_NOEXCEPT;

/* ---- Input ---- */

/* Input goes into the calling thread's queue and to its target at retrieval: keys to the focus
 * window (the active window without one, as WM_SYS* keys), mouse to the capture or the window
 * under the point (dropped on a disabled one).  A key held with Alt, and Alt and F10
 * themselves, come as WM_SYSKEYDOWN/UP. */
ZORVA_API BOOL zui_inject_key(UINT vk, BOOL down) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_inject_char(WCHAR ch) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_inject_mouse(int action, int x, int y) ZORVA_NOEXCEPT;
/* The key of a character in the US layout: the virtual key in the low byte, 1 in the high byte
 * when Shift is needed; -1 for a character without a key. */
ZORVA_API int16_t zui_vk_key_scan_w(WCHAR ch) ZORVA_NOEXCEPT;
/* The high bit (0x8000) while the key is down, as the retrieved input left it. */
ZORVA_API int16_t zui_get_key_state(int vk) ZORVA_NOEXCEPT;

/* ---- Focus, activation, state ---- */

ZORVA_API HWND zui_set_focus(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_get_focus(void) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_set_active_window(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_get_active_window(void) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_enable_window(HWND hwnd, BOOL enable) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_is_window_enabled(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_show_window(HWND hwnd, int cmd) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_is_window_visible(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_is_iconic(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_is_zoomed(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_set_capture(HWND hwnd) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_release_capture(void) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_get_capture(void) ZORVA_NOEXCEPT;

/* ---- Geometry ---- */

ZORVA_API BOOL zui_get_window_rect(HWND hwnd, RECT* out) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_get_client_rect(HWND hwnd, RECT* out) ZORVA_NOEXCEPT;
/* x, y in the parent's client coordinates for a child, the screen's otherwise. */
ZORVA_API BOOL zui_move_window(HWND hwnd, int x, int y, int width, int height,
                               BOOL repaint) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_set_window_pos(HWND hwnd, HWND after, int x, int y, int width, int height,
                                  UINT flags) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_get_window_placement(HWND hwnd, WINDOWPLACEMENT* out) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_set_window_placement(HWND hwnd, const WINDOWPLACEMENT* in) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_client_to_screen(HWND hwnd, POINT* pt) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_screen_to_client(HWND hwnd, POINT* pt) ZORVA_NOEXCEPT;
/* NULL windows stand for the screen. */
ZORVA_API int zui_map_window_points(HWND from, HWND to, POINT* points, UINT count) ZORVA_NOEXCEPT;
/* The window rectangle a client rectangle needs with the given styles. */
ZORVA_API BOOL zui_adjust_window_rect_ex(RECT* rect, DWORD style, BOOL menu,
                                         DWORD ex_style) ZORVA_NOEXCEPT;
/* The deepest visible window of the calling thread under a screen point, or NULL. */
ZORVA_API HWND zui_window_from_point(POINT pt) ZORVA_NOEXCEPT;
ZORVA_API int zui_get_system_metrics(int index) ZORVA_NOEXCEPT;
ZORVA_API void zui_set_screen_size(int width, int height) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
