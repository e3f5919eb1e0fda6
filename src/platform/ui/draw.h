/* Drawing in the window layer: fonts, brushes, icons, device contexts, the painting cycle and
 * the system's metrics, with no pixels behind them.  What would be drawn is recorded per window
 * (in its client coordinates; the screen's record under NULL), from the window's last
 * zui_begin_paint or zui_get_dc, so that tests and a front end can read it.
 *
 * The font metrics model, fixed so that sizes can be computed by hand:
 *   - cell height: lfHeight when positive, -lfHeight + 2 when negative, 16 when 0;
 *   - a point size P gives lfHeight = -ceil(P * 4 / 3) (zui_points_to_height): 8 points give a
 *     cell of 13, 10 points a cell of 16;
 *   - average width: lfWidth when set, else cell height / 2 (integer division); the widest
 *     character is as wide as the average;
 *   - every character advances the average width: one character per UTF-16 unit in the W calls,
 *     per byte in the A calls, so an extent is count x width by cell height;
 *   - the cell's descent is cell height / 4, its ascent the rest; the internal leading is 2 for a
 *     height given negative (the two added rows), else 0; no external leading.
 * So a 16 x 8 font is 8 wide and 16 high, "MS Sans Serif" at 8 points 6 x 13, and the caption
 * font (height -12) 7 x 14.  The face is kept and reported and does not change the metrics.
 *
 * Icons are 32 x 32.  The system icons, the stock objects and the system colour brushes are
 * shared: deleting one does nothing (and answers FALSE).  A module's icons are its own images,
 * registered as a table at load like its dialog templates and loaded by number; they are shared
 * the same way, and stop being icons when the module removes its table. */
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

typedef void* HDC;
typedef void* HGDIOBJ;
typedef void* HFONT;
typedef uint32_t COLORREF;

#define RGB(r, g, b) ((COLORREF)(((uint8_t)(r)) | ((uint16_t)((uint8_t)(g)) << 8) | \
                                 (((uint32_t)(uint8_t)(b)) << 16)))

#define LF_FACESIZE 32
typedef struct LOGFONTW {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW;

typedef struct LOGFONTA {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
} LOGFONTA;

typedef struct TEXTMETRICW {
    int32_t tmHeight;
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmInternalLeading;
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
    int32_t tmWeight;
    int32_t tmOverhang;
    int32_t tmDigitizedAspectX;
    int32_t tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    uint8_t tmItalic;
    uint8_t tmUnderlined;
    uint8_t tmStruckOut;
    uint8_t tmPitchAndFamily;
    uint8_t tmCharSet;
} TEXTMETRICW;

typedef struct SIZE {
    int32_t cx;
    int32_t cy;
} SIZE;

typedef struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    uintptr_t lbHatch;
} LOGBRUSH;

typedef struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase; /* the background still needs erasing (WM_ERASEBKGND answered 0) */
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    uint8_t rgbReserved[32];
} PAINTSTRUCT;

typedef struct NONCLIENTMETRICSW {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
} NONCLIENTMETRICSW;

/* Stock objects. */
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define SYSTEM_FONT 13
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

/* System colours (a class brush may also be given as (HBRUSH)(COLOR_x + 1)). */
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18

/* System icons. */
#define IDI_APPLICATION ((const WCHAR*)(uintptr_t)32512)
#define IDI_ERROR ((const WCHAR*)(uintptr_t)32513)
#define IDI_QUESTION ((const WCHAR*)(uintptr_t)32514)
#define IDI_WARNING ((const WCHAR*)(uintptr_t)32515)
#define IDI_INFORMATION ((const WCHAR*)(uintptr_t)32516)

/* An icon of a module: one or more images of the same picture at different sizes, each
 * width x height pixels of 0xAARRGGBB (straight alpha), rows top down.  The table and its
 * pixels are the module's static data and must outlive its registration. */
typedef struct ZuiIconImage {
    int width;
    int height;
    const uint32_t* pixels;
} ZuiIconImage;
typedef struct ZuiIconResource {
    int id; /* the number zui_load_icon_w is given (a value below 0x10000 in the name's place) */
    int image_count;
    const ZuiIconImage* images;
} ZuiIconResource;

/* System cursors. */
#define IDC_ARROW ((const WCHAR*)(uintptr_t)32512)

#define TRANSPARENT 1
#define OPAQUE 2
#define BS_SOLID 0
#define BS_NULL 1
#define FW_NORMAL 400
#define SPI_GETNONCLIENTMETRICS 0x0029

/* MessageBeep types. */
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u

/* One recorded drawing operation. */
#define ZUI_DRAW_FILL 1 /* rect filled with colour */
#define ZUI_DRAW_TEXT 2 /* text at (rect.left, rect.top), rect its extent; colour, background */
#define ZUI_DRAW_LINE 3 /* from (rect.left, rect.top) to (rect.right, rect.bottom), black */
#define ZUI_DRAW_ICON 4 /* icon in rect, at the system's icon size */
typedef struct ZuiDrawOp {
    int kind;
    RECT rect;
    COLORREF color;
    COLORREF background; /* text: the background colour, when bk_mode is OPAQUE */
    int bk_mode;
    HFONT font;
    HICON icon;
    const WCHAR* text; /* text: UTF-16, valid until the record is cleared or restarted */
    int text_length;
} ZuiDrawOp;

ZORVA_BEGIN_DECLS

/* ---- Objects ---- */

ZORVA_API int zui_points_to_height(int points) ZORVA_NOEXCEPT;
ZORVA_API HFONT zui_create_font_indirect_w(const LOGFONTW* lf) ZORVA_NOEXCEPT;
ZORVA_API HFONT zui_create_font_indirect_a(const LOGFONTA* lf) ZORVA_NOEXCEPT;
ZORVA_API HFONT zui_create_font_w(int height, int width, int escapement, int orientation,
                                  int weight, DWORD italic, DWORD underline, DWORD strike_out,
                                  DWORD charset, DWORD out_precision, DWORD clip_precision,
                                  DWORD quality, DWORD pitch_and_family,
                                  const WCHAR* face) ZORVA_NOEXCEPT;
ZORVA_API HFONT zui_create_font_a(int height, int width, int escapement, int orientation,
                                  int weight, DWORD italic, DWORD underline, DWORD strike_out,
                                  DWORD charset, DWORD out_precision, DWORD clip_precision,
                                  DWORD quality, DWORD pitch_and_family,
                                  const char* face) ZORVA_NOEXCEPT;
ZORVA_API HBRUSH zui_create_solid_brush(COLORREF color) ZORVA_NOEXCEPT;
ZORVA_API HGDIOBJ zui_get_stock_object(int index) ZORVA_NOEXCEPT;
ZORVA_API COLORREF zui_get_sys_color(int index) ZORVA_NOEXCEPT;
ZORVA_API HBRUSH zui_get_sys_color_brush(int index) ZORVA_NOEXCEPT;
/* A system icon (IDI_*, with a NULL instance), or with a module the icon of that number from
 * the module's table; the same handle each time.  NULL with ERROR_RESOURCE_TYPE_NOT_FOUND (1813)
 * for none. */
ZORVA_API HICON zui_load_icon_w(HINSTANCE instance, const WCHAR* name) ZORVA_NOEXCEPT;
/* A module's icons: registering again replaces the table (numbers keep their handles); FALSE
 * for a NULL module, a negative count or an entry without images. */
ZORVA_API BOOL zui_register_icons(HINSTANCE module, const ZuiIconResource* table,
                                  int count) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_unregister_icons(HINSTANCE module) ZORVA_NOEXCEPT;
/* The image of a module's icon nearest to `size` pixels (the larger one on a tie); FALSE for a
 * system icon, which has no pixels of its own, and for no icon. */
ZORVA_API BOOL zui_get_icon_image(HICON icon, int size, ZuiIconImage* out) ZORVA_NOEXCEPT;
/* A system cursor (IDC_ARROW, with a NULL instance), shared like the system icons; nothing
 * shows it, classes and windows only carry it. */
ZORVA_API HCURSOR zui_load_cursor_w(HINSTANCE instance, const WCHAR* name) ZORVA_NOEXCEPT;
/* FALSE, doing nothing, for a stock or system object, and for an object selected into a
 * device context; FALSE with ERROR_INVALID_HANDLE for no object. */
ZORVA_API BOOL zui_delete_object(HGDIOBJ object) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_destroy_icon(HICON icon) ZORVA_NOEXCEPT;
/* A font's LOGFONTW or a brush's LOGBRUSH: the bytes written, 0 on failure. */
ZORVA_API int zui_get_object_w(HGDIOBJ object, int size, void* out) ZORVA_NOEXCEPT;
/* The objects made and not yet deleted (stock and system objects not counted). */
ZORVA_API int zui_gdi_object_count(void) ZORVA_NOEXCEPT;

/* ---- Device contexts ---- */

/* A window's context (NULL: the screen's).  It starts with the system font, the white brush,
 * black text on white, opaque. */
ZORVA_API HDC zui_get_dc(HWND hwnd) ZORVA_NOEXCEPT;
/* Fails (0) when `hdc` is not a context of that window. */
ZORVA_API int zui_release_dc(HWND hwnd, HDC hdc) ZORVA_NOEXCEPT;
/* Returns the previous object of the same kind. */
ZORVA_API HGDIOBJ zui_select_object(HDC hdc, HGDIOBJ object) ZORVA_NOEXCEPT;
ZORVA_API COLORREF zui_set_text_color(HDC hdc, COLORREF color) ZORVA_NOEXCEPT;
ZORVA_API COLORREF zui_set_bk_color(HDC hdc, COLORREF color) ZORVA_NOEXCEPT;
ZORVA_API int zui_set_bk_mode(HDC hdc, int mode) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_get_text_metrics_w(HDC hdc, TEXTMETRICW* out) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_get_text_extent_point32_w(HDC hdc, const WCHAR* text, int count,
                                             SIZE* out) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_get_text_extent_point32_a(HDC hdc, const char* text, int count,
                                             SIZE* out) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_text_out_w(HDC hdc, int x, int y, const WCHAR* text, int count) ZORVA_NOEXCEPT;
/* Windows-1250 text. */
ZORVA_API BOOL zui_text_out_a(HDC hdc, int x, int y, const char* text, int count) ZORVA_NOEXCEPT;
ZORVA_API int zui_fill_rect(HDC hdc, const RECT* rect, HBRUSH brush) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_move_to_ex(HDC hdc, int x, int y, POINT* old) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_line_to(HDC hdc, int x, int y) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_draw_icon(HDC hdc, int x, int y, HICON icon) ZORVA_NOEXCEPT;

/* ---- Painting ---- */

/* The update area is the union rectangle of what was invalidated (NULL: the whole client). */
ZORVA_API BOOL zui_invalidate_rect(HWND hwnd, const RECT* rect, BOOL erase) ZORVA_NOEXCEPT;
/* NULL, or a rectangle that covers the update area, validates it; a smaller one leaves it. */
ZORVA_API BOOL zui_validate_rect(HWND hwnd, const RECT* rect) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_get_update_rect(HWND hwnd, RECT* out, BOOL erase) ZORVA_NOEXCEPT;
/* Sends WM_PAINT at once when the window is visible and has an update area. */
ZORVA_API BOOL zui_update_window(HWND hwnd) ZORVA_NOEXCEPT;
/* Sends WM_ERASEBKGND when erasing was asked, validates, and restarts the window's record. */
ZORVA_API HDC zui_begin_paint(HWND hwnd, PAINTSTRUCT* ps) ZORVA_NOEXCEPT;
ZORVA_API BOOL zui_end_paint(HWND hwnd, const PAINTSTRUCT* ps) ZORVA_NOEXCEPT;

/* ---- System ---- */

/* SPI_GETNONCLIENTMETRICS: the caption font (height -12), the message and status fonts
 * ("MS Sans Serif" 8 points). */
ZORVA_API BOOL zui_system_parameters_info_w(UINT action, UINT param, void* out,
                                            UINT win_ini) ZORVA_NOEXCEPT;
/* Recorded in order with its type; the front end is told. */
ZORVA_API BOOL zui_message_beep(UINT type) ZORVA_NOEXCEPT;
/* The beeps since the last clear: count there is, at most `size` written. */
ZORVA_API int zui_get_beeps(UINT* out, int size) ZORVA_NOEXCEPT;
ZORVA_API void zui_clear_beeps(void) ZORVA_NOEXCEPT;

/* ---- The record ---- */

/* The window's record (NULL: the screen's): the count there is, at most `size` written. */
ZORVA_API int zui_get_draw_record(HWND hwnd, ZuiDrawOp* out, int size) ZORVA_NOEXCEPT;
ZORVA_API void zui_clear_draw_record(HWND hwnd) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
