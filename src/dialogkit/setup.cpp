// Load and unload of dialogkit: the dialog font, the drawing cache, the window classes and the
// templates, made once for every window of the library.
//
// A constructor cannot make the loading fail, so when "zorva_dialog_class" cannot be
// registered (another module holds the name) the library logs why and stays loaded but
// unusable: every entry point then answers its failure value and makes no window.
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"
#include "dialogkit/templates_internal.h"

#include "basekit/diag_log.h"
#include "platform/ui/front_end.h"

#include <initializer_list>

namespace dk {

namespace {

Library g_lib;

constexpr const char* kMessageClasses[] = {kFrameClass, kTextClass, kProgressClass,
                                           kButtonBarClass};

// The window layer's unattended-answer lines go to the diagnostic log too.
void log_sink(const char* line, void*) { SaveToLog(0, "%s", line); }

void make_font(Library& l) {
    l.font = zui_create_font_a(16, 8, 0, 0, FW_NORMAL, 0, 0, 0, 238, 0, 0, 0, 0, "Courier New CE");
}

void fill_cache(Library& l) {
    DrawingCache& c = l.cache;
    c.panel_brush = {zui_get_sys_color_brush(COLOR_BTNFACE), false};
    c.white_brush = {static_cast<HBRUSH>(zui_get_stock_object(WHITE_BRUSH)), false};
    c.panel_color = zui_get_sys_color(COLOR_BTNFACE);
    c.black_brush.handle = zui_create_solid_brush(RGB(0, 0, 0));
    c.black_brush.owned = c.black_brush.handle != nullptr;
    c.icon_slot_width = zui_get_system_metrics(SM_CXICON) * 3 / 2;
    c.icon_height = zui_get_system_metrics(SM_CYICON);
    c.information = zui_load_icon_w(nullptr, IDI_INFORMATION);
    c.warning = zui_load_icon_w(nullptr, IDI_WARNING);
    c.error = zui_load_icon_w(nullptr, IDI_ERROR);
    c.question = zui_load_icon_w(nullptr, IDI_QUESTION);
    HDC dc = zui_get_dc(nullptr);
    if (!dc)
        return;
    HGDIOBJ old = zui_select_object(dc, GetZorvaFont());
    TEXTMETRICW tm{};
    if (zui_get_text_metrics_w(dc, &tm)) {
        c.char_width = tm.tmAveCharWidth;
        c.char_height = tm.tmHeight;
    }
    zui_select_object(dc, old);
    release_dc(nullptr, dc);
}

ATOM register_class(const char* name, WNDPROC proc, UINT style, int extra, HCURSOR cursor,
                    HBRUSH background) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.hInstance = g_lib.module;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return zui_register_class_a(&wc);
}

void register_classes(Library& l) {
    HCURSOR arrow = zui_load_cursor_w(nullptr, IDC_ARROW);
    const UINT redraw = CS_HREDRAW | CS_VREDRAW;
    const struct {
        const char* name;
        WNDPROC proc;
        int extra;
        HBRUSH background;
    } message_classes[] = {
        {kFrameClass, frame_proc, kFrameExtra, l.cache.panel_brush.handle},
        {kTextClass, text_proc, 0, l.cache.panel_brush.handle},
        {kProgressClass, progress_proc, 0, l.cache.white_brush.handle},
        {kButtonBarClass, button_bar_proc, 0, l.cache.panel_brush.handle},
    };
    for (const auto& c : message_classes)
        if (!register_class(c.name, c.proc, redraw, c.extra, arrow, c.background))
            SaveToLog(1, "dialogkit: window class \"%s\" not registered (error %u)", c.name,
                      zui_get_last_error());
    if (register_class(kDialogClass, zui_def_dlg_proc, CS_GLOBALCLASS | redraw, DLGWINDOWEXTRA + 8,
                       nullptr, nullptr)) {
        l.usable = true;
        return;
    }
    SaveToLog(1, "dialogkit: window class \"%s\" not registered (error %u); no dialog can be made",
              kDialogClass, zui_get_last_error());
}

void unregister_classes(const Library& l) {
    for (const char* name : kMessageClasses) {
        WCHAR wide[16] = {};
        for (int i = 0; name[i]; ++i)
            wide[i] = static_cast<WCHAR>(name[i]);
        zui_unregister_class_w(wide, l.module);
    }
    if (l.usable) {
        WCHAR wide[32] = {};
        for (int i = 0; kDialogClass[i]; ++i)
            wide[i] = static_cast<WCHAR>(kDialogClass[i]);
        zui_unregister_class_w(wide, l.module);
    }
}

__attribute__((constructor)) void load() noexcept {
    Library& l = g_lib;
    l.module = zui_module_of(reinterpret_cast<const void*>(&load));
    make_font(l);
    fill_cache(l);
    register_classes(l);
    if (l.usable && !register_templates(l.module))
        SaveToLog(1, "dialogkit: the dialog templates could not be registered");
    zui_set_log_sink(log_sink, nullptr);
}

__attribute__((destructor)) void unload() noexcept {
    Library& l = g_lib;
    zui_set_log_sink(nullptr, nullptr);
    unregister_templates(l.module);
    // Linux does not drop a module's classes with it: procedures would point into unmapped code.
    unregister_classes(l);
    if (l.font)
        zui_delete_object(l.font);
    for (Cached<HBRUSH>* b : {&l.cache.panel_brush, &l.cache.white_brush, &l.cache.black_brush})
        if (b->owned && b->handle)
            zui_delete_object(b->handle);
    l = Library{};
}

} // namespace

Library& lib() { return g_lib; }

} // namespace dk

using namespace dk;

HINSTANCE GethInstanceDialogKit(void) noexcept { return lib().module; }

HFONT GetZorvaFont(void) noexcept {
    return lib().font ? lib().font : static_cast<HFONT>(zui_get_stock_object(SYSTEM_FIXED_FONT));
}
