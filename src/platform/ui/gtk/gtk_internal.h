// The display front end's own state: one GTK window per top-level window of the layer that is
// shown, and one widget per descendant.  Everything here is used on the front end's thread
// only.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zgtk {

enum class Kind {
    push,
    check,
    radio,
    group,
    edit,
    multi_edit,
    label,
    list,
    combo,
    tree,
    rich,
    painted
};

struct Top;

// A descendant window of the layer and the widget that shows it.
struct Control {
    HWND hwnd = nullptr;
    Top* top = nullptr;
    Kind kind = Kind::painted;
    GtkWidget* outer = nullptr; // placed in the top's GtkFixed
    GtkWidget* inner = nullptr; // what takes the content (entry, label, text view, box...)
    // What is shown now, so that only changes touch the widget.
    RECT place{-1, -1, -1, -1};
    int visible = -1;
    int enabled = -1;
    DWORD style = 0;
    std::string text;
    std::vector<std::string> rows;
    int selected = -2;
    int sel_start = -1, sel_end = -1;
    uint64_t record = 0;
    bool seen = false;
};

struct Top {
    HWND hwnd = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* backdrop = nullptr; // the top-level window's own painting
    GtkWidget* bar = nullptr;      // the menu bar, above the client area
    std::u16string bar_items;      // what the bar shows now (its items' texts)
    int bar_height = 0;
    std::map<HWND, Control> controls;
    std::string title;
    RECT place{-1, -1, -1, -1};
    int visible = -1;
    int modal = -1;
    int above = -1; // kept above other windows (WS_EX_TOPMOST), as last asked of the desktop
    HWND transient = nullptr;
    uint64_t record = 0;
    bool drawn = false; // GTK has drawn it once
    bool told = false;  // the observer was told of it
    HWND focus = nullptr;
    // Where the window manager put the client area (screen coordinates), for the next pass to
    // hand to the layer; and the display request by which the front end last placed the
    // window, so that positions older than that are not taken for the manager's (0: the
    // window has not been placed yet).
    bool moved_by_desktop = false;
    POINT desktop_origin{0, 0};
    unsigned long placed_serial = 0;
};

// Text of the layer (UTF-16) in UTF-8, and back.
std::string utf8(const std::u16string& text);
std::u16string text_of(HWND h);
std::u16string class_of(HWND h);

// Brings the top's widgets in line with the layer's windows.
void sync_controls(Top& top);
void drop_controls(Top& top);
// What the control's widget shows (see zui_gtk_shown_text).
std::string shown_text(const Control& c);
// A message box of the platform as a dialog of the layer, run modally: the button chosen, or 0.
int run_message_box(HWND owner, const char* text, const char* caption, unsigned type);
// A hash of the window's drawing record, to tell a new painting from the one shown.
uint64_t record_hash(HWND h);
// The draw function of a drawing area showing the window `data` (a HWND).
void draw_record(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data);

} // namespace zgtk
