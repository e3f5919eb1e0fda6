/* Menus: templates as data, menu objects, a top-level window's menu bar and its pull-down
 * menus.
 *
 * A module registers its table of menu templates at load, as it does its dialog templates; a
 * template is a flat list of items, each with its depth: an item followed by items one level
 * deeper is a pull-down (or, inside one, a submenu) holding them; an item without text is a
 * separator.  Texts are UTF-8 with "&" before the mnemonic letter.
 *
 * A window given a menu (zui_set_menu; top-level windows only) has a menu bar of SM_CYMENU (19)
 * pixels between its caption and its client area, and destroys the menu with itself.  The bar's
 * items lie side by side from the client area's left edge, each as wide as its text (without
 * the "&") in the menu font (6 pixels a character) plus 12.  A left press on a bar item opens
 * its pull-down under it, a window of the class "#32768" owned by the menu's window, one row of
 * 17 pixels an item (a separator 8), as wide as its longest text plus 32; a press on a
 * submenu's row opens the submenu beside the row; a press on a command's row closes the open
 * pull-downs and posts WM_COMMAND (the command in the low word, 0 above it, lParam 0) to the
 * menu's window.  A second press on the bar item, or pressing another, closes what was open
 * first; so does a press anywhere outside the pull-downs and the bar.  The pull-downs paint their texts, so the drawing record shows them. */
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

typedef struct ZuiMenu* HMENU;

typedef struct ZuiMenuItem {
    int depth;        /* 0 for the bar's items */
    UINT id;          /* the command; 0 for a pull-down, a submenu or a separator */
    const char* text; /* UTF-8, or NULL for a separator */
} ZuiMenuItem;

typedef struct ZuiMenuTemplate {
    const char* name; /* a name, or a number below 0x10000 (ZUI_MENU_ID) */
    int item_count;
    const ZuiMenuItem* items;
} ZuiMenuTemplate;

#define ZUI_MENU_ID(n) ((const char*)(uintptr_t)(n))

#define SM_CYMENU 15
#define HTMENU 5
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400

ZORVA_BEGIN_DECLS

/* FALSE for a NULL module, a negative count, or a template whose depths do not nest (an item
 * more than one level deeper than the one before it, a first item deeper than 0). */
ZORVA_API BOOL zui_register_menus(HINSTANCE module, const ZuiMenuTemplate* table,
                                  int count) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_unregister_menus(HINSTANCE module) ZORVA_NOEXCEPT;
/* A new menu made from the module's template of that number (a value below 0x10000 in the
 * name's place) or name; NULL with ERROR_RESOURCE_NAME_NOT_FOUND (1814) for none. */
ZORVA_API HMENU zui_load_menu_w(HINSTANCE instance, const WCHAR* name) ZORVA_NOEXCEPT;
/* A menu not given to a window; its submenus go with it. */
ZORVA_API BOOL zui_destroy_menu(HMENU menu) ZORVA_NOEXCEPT;
/* Gives the window its menu bar (NULL: none), or FALSE for a child window.  The client area
 * shrinks by the bar (the window keeps its rectangle) and the window is sent WM_SIZE.  The
 * menu it had before is not destroyed. */
ZORVA_API BOOL zui_set_menu(HWND hwnd, HMENU menu) ZORVA_NOEXCEPT;
ZORVA_API HMENU zui_get_menu(HWND hwnd) ZORVA_NOEXCEPT;
/* -1 for no menu. */
ZORVA_API int zui_get_menu_item_count(HMENU menu) ZORVA_NOEXCEPT;
/* The item's command: 0 for a separator, -1 (as UINT) for a pull-down or submenu. */
ZORVA_API UINT zui_get_menu_item_id(HMENU menu, int position) ZORVA_NOEXCEPT;
ZORVA_API HMENU zui_get_sub_menu(HMENU menu, int position) ZORVA_NOEXCEPT;
/* The item's text (by position, or by command with MF_BYCOMMAND, looked for in submenus
 * too): the count copied without the terminator, 0 for none. */
ZORVA_API int zui_get_menu_string_w(HMENU menu, UINT item, WCHAR* buffer, int size,
                                    UINT flags) ZORVA_NOEXCEPT;
/* Where an item is on the screen: an item of `hwnd`'s menu bar, or of a pull-down of it that
 * is open.  FALSE when it is not shown. */
ZORVA_API BOOL zui_get_menu_item_rect(HWND hwnd, HMENU menu, UINT position,
                                      RECT* out) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
