/* Dialogs: templates as data, the dialog manager, the modal loop, and the layer's own control
 * classes "BUTTON", "EDIT" and "STATIC" (with the dialog class "#32770"), which exist from load
 * on.
 *
 * A module registers its table of templates at load and removes it at unload; a template is
 * found by (module, number or name), a number being a value below 0x10000 in the name's place.
 * Texts are UTF-8.  Dialog units become pixels by the template font's base units (the drawing
 * model's average width and cell height): x * width / 4, y * height / 8; without a font, the
 * system font (8 x 16).
 *
 * A template's class must have zui_def_dlg_proc as its procedure and at least DLGWINDOWEXTRA
 * extra bytes; the bytes after DLGWINDOWEXTRA are the caller's.  A template naming a class that
 * does not exist, or an item of such a class, fails the creation and destroys what was made. */
#pragma once

#include "platform/api.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"

typedef intptr_t (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct ZuiDialogItem {
    int id;
    const char* class_name; /* "BUTTON", "EDIT", "STATIC", or a registered class */
    DWORD style;            /* WS_CHILD is added */
    DWORD ex_style;
    int16_t x, y, cx, cy; /* dialog units */
    const char* text;     /* UTF-8, or NULL */
} ZuiDialogItem;

typedef struct ZuiDialogTemplate {
    const char* name; /* a name, or a number below 0x10000 (ZUI_DIALOG_ID) */
    DWORD style;
    DWORD ex_style;
    int16_t x, y, cx, cy; /* dialog units; cx, cy the client size */
    const char* caption;  /* UTF-8, or NULL */
    const char* class_name; /* NULL: "#32770" */
    const char* font_face;  /* NULL: the system font */
    int point_size;
    int item_count;
    const ZuiDialogItem* items;
} ZuiDialogTemplate;

#define ZUI_DIALOG_ID(n) ((const char*)(uintptr_t)(n))

/* Dialog bytes. */
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

/* Dialog styles. */
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_CENTER 0x0800L

/* Messages of the dialog manager and the controls. */
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NEXTDLGCTL 0x0028
#define WM_GETDLGCODE 0x0087
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#define IDOK 1
#define IDCANCEL 2

/* BUTTON. */
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_CHECKBOX 0x2L
#define BS_AUTOCHECKBOX 0x3L
#define BS_RADIOBUTTON 0x4L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
#define BS_TYPEMASK 0xFL
#define BS_NOTIFY 0x4000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_PUSHED 4
#define BST_FOCUS 8
#define BN_CLICKED 0
#define BN_SETFOCUS 6 /* BS_NOTIFY buttons */
#define BN_KILLFOCUS 7

/* EDIT. */
#define ES_LEFT 0x0000L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
#define EN_CHANGE 0x0300

/* STATIC. */
#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_NOPREFIX 0x80L

/* LISTBOX: one selection, rows as high as the font's cell. */
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

/* COMBOBOX: the list is part of the control (there is no screen to drop it onto). */
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_FINDSTRINGEXACT 0x0158
#define CB_ERR (-1)
#define CBN_SELCHANGE 1
#define CBN_EDITCHANGE 5

/* "RichEdit20A" and "RichEdit20W": text as runs of characters with a bold flag.  EM_SETTEXTEX
 * takes code page 1200 (UTF-16) or 1250; a text beginning "{\rtf" is read as rich text. */
#define EM_EXSETSEL 0x0437
#define EM_SETCHARFORMAT 0x0444
#define EM_SETTEXTEX 0x0461
#define ST_DEFAULT 0
#define SCF_SELECTION 0x0001
#define CFM_BOLD 0x00000001
#define CFE_BOLD 0x00000001
typedef struct SETTEXTEX {
    DWORD flags;
    UINT codepage;
} SETTEXTEX;
typedef struct CHARRANGE {
    int32_t cpMin;
    int32_t cpMax; /* -1: to the end */
} CHARRANGE;
typedef struct CHARFORMAT2W {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    int32_t yHeight;
    int32_t yOffset;
    COLORREF crTextColor;
    uint8_t bCharSet;
    uint8_t bPitchAndFamily;
    WCHAR szFaceName[LF_FACESIZE];
    uint16_t wWeight;
} CHARFORMAT2W;
/* A run of a rich edit's text: its place in the plain text and its bold flag. */
typedef struct ZuiRichRun {
    int start;
    int length;
    BOOL bold;
} ZuiRichRun;

/* "SysTreeView32": items under the root or an item; the selection is told to the parent as
 * WM_NOTIFY TVN_SELCHANGEDW, also when a call makes it. */
typedef struct ZuiTreeItem* HTREEITEM;
#define TVI_ROOT ((HTREEITEM)(intptr_t)-0x10000)
#define TVI_FIRST ((HTREEITEM)(intptr_t)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(intptr_t)-0x0FFFE)
#define TVIF_TEXT 0x0001
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIS_SELECTED 0x0002
#define TVIS_EXPANDED 0x0020
#define TVIF_HANDLE 0x0010
#define TVM_DELETEITEM 0x1101
#define TVM_EXPAND 0x1102
#define TVM_GETCOUNT 0x1105
#define TVM_GETNEXTITEM 0x110A
#define TVM_SELECTITEM 0x110B
#define TVM_INSERTITEMW 0x1132
#define TVM_GETITEMW 0x113E
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_CARET 0x0009
#define WM_NOTIFY 0x004E
#define TVN_SELCHANGEDW (-451)
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002
typedef struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    WCHAR* pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
} TVITEMW;
typedef struct TVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
} TVINSERTSTRUCTW;
typedef struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
} NMHDR;
typedef struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
} NMTREEVIEWW;

typedef struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX;

ZORVA_BEGIN_DECLS

/* The classes exist from load on ("SysTabControl32" as an inert control that keeps its id,
 * style and text): TRUE. */
ZORVA_API BOOL zui_init_common_controls_ex(const INITCOMMONCONTROLSEX* init) ZORVA_NOEXCEPT;
/* The runs of a rich edit: the count there is, at most `size` written (0 for another window);
 * -1 for no window. */
ZORVA_API int zui_get_rich_runs(HWND hwnd, ZuiRichRun* out, int size) ZORVA_NOEXCEPT;

/* ---- Templates ---- */

ZORVA_API BOOL zui_register_dialog_templates(HINSTANCE module, const ZuiDialogTemplate* table,
                                             int count) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_unregister_dialog_templates(HINSTANCE module) ZORVA_NOEXCEPT;
ZORVA_API const ZuiDialogTemplate* zui_find_dialog_template(HINSTANCE module,
                                                            const char* name) ZORVA_NOEXCEPT;
/* Dialog units of the dialog's font to pixels. */
ZORVA_API BOOL zui_map_dialog_rect(HWND dialog, RECT* rect) ZORVA_NOEXCEPT;

/* ---- Dialogs ---- */

ZORVA_API HWND zui_create_dialog_indirect_param(HINSTANCE instance,
                                                const ZuiDialogTemplate* tmpl, HWND parent,
                                                DLGPROC proc, LPARAM init) ZORVA_NOEXCEPT;
/* The template by number or name; the A form takes a Windows-1250 name. */
ZORVA_API HWND zui_create_dialog_param_a(HINSTANCE instance, const char* name, HWND parent,
                                         DLGPROC proc, LPARAM init) ZORVA_NOEXCEPT;
ZORVA_API HWND zui_create_dialog_param_w(HINSTANCE instance, const WCHAR* name, HWND parent,
                                         DLGPROC proc, LPARAM init) ZORVA_NOEXCEPT;
/* The system's modal loop: the owner disabled when it was enabled (and enabled again only
 * then), the modal marker, IsDialogMessage on every message, WM_ENTERIDLE to the owner when the
 * queue is empty; WM_QUIT is posted again and gives -1, as does a dialog that cannot be made. */
ZORVA_API intptr_t zui_dialog_box_param_a(HINSTANCE instance, const char* name, HWND parent,
                                          DLGPROC proc, LPARAM init) ZORVA_NOEXCEPT;
ZORVA_API intptr_t zui_dialog_box_param_w(HINSTANCE instance, const WCHAR* name, HWND parent,
                                          DLGPROC proc, LPARAM init) ZORVA_NOEXCEPT;
ZORVA_API intptr_t zui_dialog_box_indirect_param(HINSTANCE instance,
                                                 const ZuiDialogTemplate* tmpl, HWND parent,
                                                 DLGPROC proc, LPARAM init) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_end_dialog(HWND dialog, intptr_t result) ZORVA_NOEXCEPT;
ZORVA_API LRESULT zui_def_dlg_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_is_dialog_message(HWND dialog, MSG* msg) ZORVA_NOEXCEPT;

/* ---- Items ---- */

ZORVA_API int zui_get_dlg_ctrl_id(HWND control) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_set_dlg_item_text_w(HWND dialog, int id, const WCHAR* text) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_set_dlg_item_text_a(HWND dialog, int id, const char* text) ZORVA_NOEXCEPT;
ZORVA_API UINT zui_get_dlg_item_text_w(HWND dialog, int id, WCHAR* buffer,
                                       int size) ZORVA_NOEXCEPT;
ZORVA_API UINT zui_get_dlg_item_text_a(HWND dialog, int id, char* buffer,
                                       int size) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_set_dlg_item_int(HWND dialog, int id, UINT value, BOOL is_signed) ZORVA_NOEXCEPT;
ZORVA_API UINT zui_get_dlg_item_int(HWND dialog, int id, BOOL* ok, BOOL is_signed) ZORVA_NOEXCEPT;
ZORVA_API LRESULT zui_send_dlg_item_message_w(HWND dialog, int id, UINT msg, WPARAM wp,
                                              LPARAM lp) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_check_dlg_button(HWND dialog, int id, UINT check) ZORVA_NOEXCEPT;
ZORVA_API UINT zui_is_dlg_button_checked(HWND dialog, int id) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_check_radio_button(HWND dialog, int first, int last, int check) ZORVA_NOEXCEPT;
/* The next (or previous) visible, enabled WS_TABSTOP control after `control` (NULL: the
 * first), wrapping round. */
ZORVA_API HWND zui_get_next_dlg_tab_item(HWND dialog, HWND control, BOOL previous) ZORVA_NOEXCEPT;
/* The next (or previous) visible, enabled control of the WS_GROUP group of `control`. */
ZORVA_API HWND zui_get_next_dlg_group_item(HWND dialog, HWND control,
                                           BOOL previous) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
