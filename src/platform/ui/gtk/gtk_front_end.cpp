// The display front end: the GTK windows of the layer's top-level windows, the input a person
// gives them, and GTK's main context run inside the layer's waits.
//
// Nothing GTK calls back runs a window procedure: key and button handlers inject input, the
// close request posts WM_CLOSE, draw functions read drawing records.  The layer runs the
// procedures later from its own loop, and the widgets are brought in line with the layer in
// `prepare`, before each wait, outside GTK's dispatch.
#include "platform/ui/gtk/gtk_front_end.h"
#include "platform/ui/gtk/gtk_front_end_testing.h"
#include "platform/ui/gtk/gtk_internal.h"

#include "platform/thread.h"
#include "platform/ui/front_end.h"
#include "platform/ui/gtk_draw/record_cairo.h"
#include "platform/ui/menu.h"

#ifdef ZORVA_GTK_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unistd.h>

namespace zgtk {

namespace {

struct FrontEnd {
    uint32_t thread = 0;
    GMainContext* context = nullptr;
    std::map<HWND, std::unique_ptr<Top>> tops;
    // The block under way: GLib's descriptors and priority between prepare and dispatch.
    std::vector<GPollFD> polled;
    int priority = 0;
    bool prepared = false;
    // Keys pressed: the virtual key each hardware key gave the layer (0: a character).
    std::map<guint, UINT> keys_down;
    ZuiGtkShownFunc observer = nullptr;
    void* observer_user = nullptr;
    bool told_other_thread = false;
    bool syncing = false; // a window procedure run by the pass must not start another
};

FrontEnd* g_front = nullptr;

bool on_front_thread() { return g_front && zplat::current_thread_id() == g_front->thread; }

void say(const char* line) { std::fprintf(stderr, "%s\n", line); }

// ---- Keys ----

struct NamedKey {
    guint keyval;
    UINT vk;
};
constexpr NamedKey kKeys[] = {
    {GDK_KEY_Return, VK_RETURN},
    {GDK_KEY_KP_Enter, VK_RETURN},
    {GDK_KEY_ISO_Enter, VK_RETURN},
    {GDK_KEY_Escape, VK_ESCAPE},
    {GDK_KEY_Tab, VK_TAB},
    {GDK_KEY_ISO_Left_Tab, VK_TAB},
    {GDK_KEY_KP_Tab, VK_TAB},
    {GDK_KEY_BackSpace, VK_BACK},
    {GDK_KEY_Delete, VK_DELETE},
    {GDK_KEY_KP_Delete, VK_DELETE},
    {GDK_KEY_Insert, VK_INSERT},
    {GDK_KEY_KP_Insert, VK_INSERT},
    {GDK_KEY_Home, VK_HOME},
    {GDK_KEY_KP_Home, VK_HOME},
    {GDK_KEY_End, VK_END},
    {GDK_KEY_KP_End, VK_END},
    {GDK_KEY_Page_Up, VK_PRIOR},
    {GDK_KEY_KP_Page_Up, VK_PRIOR},
    {GDK_KEY_Page_Down, VK_NEXT},
    {GDK_KEY_KP_Page_Down, VK_NEXT},
    {GDK_KEY_Left, VK_LEFT},
    {GDK_KEY_KP_Left, VK_LEFT},
    {GDK_KEY_Right, VK_RIGHT},
    {GDK_KEY_KP_Right, VK_RIGHT},
    {GDK_KEY_Up, VK_UP},
    {GDK_KEY_KP_Up, VK_UP},
    {GDK_KEY_Down, VK_DOWN},
    {GDK_KEY_KP_Down, VK_DOWN},
    {GDK_KEY_Shift_L, VK_SHIFT},
    {GDK_KEY_Shift_R, VK_SHIFT},
    {GDK_KEY_Control_L, VK_CONTROL},
    {GDK_KEY_Control_R, VK_CONTROL},
    {GDK_KEY_Alt_L, VK_MENU},
    {GDK_KEY_Alt_R, VK_MENU},
    {GDK_KEY_Meta_L, VK_MENU},
    {GDK_KEY_Meta_R, VK_MENU},
    {GDK_KEY_Caps_Lock, VK_CAPITAL},
    {GDK_KEY_space, VK_SPACE},
    {GDK_KEY_KP_Space, VK_SPACE},
};

UINT named_vk(guint keyval) {
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return VK_F1 + (keyval - GDK_KEY_F1);
    for (const NamedKey& k : kKeys)
        if (k.keyval == keyval)
            return k.vk;
    return 0;
}

// A key the layer holds down whose release went elsewhere (its window went away under it, the
// focus moved to another program) is released first: the layer's key state follows the keys
// a person really holds.
void release_keys_where(bool (*stale)(UINT vk, GdkModifierType state), GdkModifierType state) {
    auto& down = g_front->keys_down;
    for (auto it = down.begin(); it != down.end();) {
        if (it->second && stale(it->second, state)) {
            zui_inject_key(it->second, 0);
            it = down.erase(it);
        } else {
            ++it;
        }
    }
}

void settle_modifiers(GdkModifierType state) {
    release_keys_where(
        [](UINT vk, GdkModifierType s) {
            return (vk == VK_MENU && !(s & GDK_ALT_MASK)) ||
                   (vk == VK_SHIFT && !(s & GDK_SHIFT_MASK)) ||
                   (vk == VK_CONTROL && !(s & GDK_CONTROL_MASK));
        },
        state);
}

void release_all_keys() {
    release_keys_where([](UINT, GdkModifierType) { return true; }, GdkModifierType{});
    g_front->keys_down.clear();
}

// A key pressed: a named key goes as itself; a character as the key that types it in the
// layer's layout when the Shift the layer sees agrees, else (a letter of another layout, a
// character with no key there) as the character itself.  With Ctrl or Alt held the key goes as
// the key of its character, so that shortcuts and mnemonics reach the layer.
void press_key(guint keyval, guint keycode, GdkModifierType state) {
    settle_modifiers(state);
    UINT vk = named_vk(keyval);
    if (!vk) {
        const gunichar ch = gdk_keyval_to_unicode(keyval);
        if (!ch || ch < 0x20 || ch == 0x7F)
            return;
        const bool shift = state & GDK_SHIFT_MASK;
        const bool chord = state & (GDK_CONTROL_MASK | GDK_ALT_MASK);
        const int16_t scan =
            ch <= 0xFFFF ? zui_vk_key_scan_w(static_cast<WCHAR>(ch)) : static_cast<int16_t>(-1);
        if (scan >= 0 && (chord || ((scan & 0x100) != 0) == shift)) {
            vk = static_cast<UINT>(scan & 0xFF);
        } else if (chord && ch < 0x80 && g_ascii_isalpha(static_cast<gchar>(ch))) {
            vk = static_cast<UINT>(g_ascii_toupper(static_cast<gchar>(ch)));
        } else {
            if (ch > 0xFFFF) {
                const gunichar v = ch - 0x10000;
                zui_inject_char(static_cast<WCHAR>(0xD800 + (v >> 10)));
                zui_inject_char(static_cast<WCHAR>(0xDC00 + (v & 0x3FF)));
            } else {
                zui_inject_char(static_cast<WCHAR>(ch));
            }
            g_front->keys_down[keycode] = 0;
            return;
        }
    }
    zui_inject_key(vk, 1);
    g_front->keys_down[keycode] = vk;
}

// Every key is the layer's: none reaches a widget.  (GTK calls from C: nothing may be thrown
// through it.)
gboolean on_key_pressed(GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType state,
                        gpointer) {
    try {
        press_key(keyval, keycode, state);
    } catch (...) {
        // Out of memory for the record of keys held: the key still went to the layer.
    }
    return TRUE;
}

void on_key_released(GtkEventControllerKey*, guint, guint keycode, GdkModifierType, gpointer) {
    auto it = g_front->keys_down.find(keycode);
    if (it == g_front->keys_down.end())
        return;
    if (it->second)
        zui_inject_key(it->second, 0);
    g_front->keys_down.erase(it);
}

// ---- Mouse ----

POINT to_screen(Top* top, double x, double y) {
    POINT pt{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    zui_client_to_screen(top->hwnd, &pt);
    return pt;
}

void on_pressed(GtkGestureClick* g, int n_press, double x, double y, gpointer data) {
    auto* top = static_cast<Top*>(data);
    gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
    const POINT pt = to_screen(top, x, y);
    if (button == GDK_BUTTON_PRIMARY)
        zui_inject_mouse(n_press == 2 ? ZUI_MOUSE_LEFT_DOUBLE : ZUI_MOUSE_LEFT_DOWN, pt.x, pt.y);
    else if (button == GDK_BUTTON_SECONDARY)
        zui_inject_mouse(ZUI_MOUSE_RIGHT_DOWN, pt.x, pt.y);
}

void on_released(GtkGestureClick* g, int, double x, double y, gpointer data) {
    auto* top = static_cast<Top*>(data);
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
    const POINT pt = to_screen(top, x, y);
    if (button == GDK_BUTTON_PRIMARY)
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, pt.x, pt.y);
    else if (button == GDK_BUTTON_SECONDARY)
        zui_inject_mouse(ZUI_MOUSE_RIGHT_UP, pt.x, pt.y);
}

void on_motion(GtkEventControllerMotion*, double x, double y, gpointer data) {
    const POINT pt = to_screen(static_cast<Top*>(data), x, y);
    zui_inject_mouse(ZUI_MOUSE_MOVE, pt.x, pt.y);
}

gboolean on_close_request(GtkWindow*, gpointer data) {
    zui_post_message(static_cast<Top*>(data)->hwnd, WM_CLOSE, 0, 0);
    return TRUE; // the layer decides whether the window goes
}

void on_focus_leave(GtkEventControllerFocus*, gpointer) { release_all_keys(); }

void on_backdrop_drawn(GtkDrawingArea* area, cairo_t* cr, int w, int h, gpointer data) {
    auto* top = static_cast<Top*>(data);
    top->drawn = true;
    draw_record(area, cr, w, h, top->hwnd);
}

// ---- The menu bar ----

// The bar's items as the layer lays them out, in the bar's own coordinates.
struct BarItem {
    RECT rect;
    std::u16string text;
};

std::vector<BarItem> bar_items(HWND hwnd) {
    std::vector<BarItem> out;
    HMENU m = zui_get_menu(hwnd);
    if (!m)
        return out;
    POINT origin{0, 0};
    zui_client_to_screen(hwnd, &origin);
    const int bar = zui_get_system_metrics(SM_CYMENU);
    for (int i = 0; i < zui_get_menu_item_count(m); ++i) {
        RECT r{};
        if (!zui_get_menu_item_rect(hwnd, m, static_cast<UINT>(i), &r))
            continue;
        WCHAR t[256];
        const int n = zui_get_menu_string_w(m, static_cast<UINT>(i), t, 256, MF_BYPOSITION);
        std::u16string text;
        for (int k = 0; k < n; ++k) {
            if (t[k] == u'&' && k + 1 < n)
                ++k;
            else if (t[k] == u'&')
                continue;
            text += static_cast<char16_t>(t[k]);
        }
        out.push_back(BarItem{RECT{r.left - origin.x, r.top - (origin.y - bar), r.right - origin.x,
                                   r.bottom - (origin.y - bar)},
                              std::move(text)});
    }
    return out;
}

// Painted as the layer would: the button face, each item's text 6 pixels in, 3 down, in the
// menu font.
void on_bar_drawn(GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer data) {
    auto* top = static_cast<Top*>(data);
    try {
        const auto items = bar_items(top->hwnd);
        std::vector<ZuiDrawOp> ops;
        ZuiDrawOp fill{};
        fill.kind = ZUI_DRAW_FILL;
        fill.rect = RECT{0, 0, w, h};
        fill.color = zui_get_sys_color(COLOR_BTNFACE);
        ops.push_back(fill);
        for (const BarItem& i : items) {
            ZuiDrawOp t{};
            t.kind = ZUI_DRAW_TEXT;
            const int width = static_cast<int>(i.text.size()) * 6;
            t.rect = RECT{i.rect.left + 6, 3, i.rect.left + 6 + width, 3 + 13};
            t.color = zui_get_sys_color(COLOR_BTNTEXT);
            t.bk_mode = TRANSPARENT;
            t.font = zui_get_stock_object(DEFAULT_GUI_FONT);
            t.text = reinterpret_cast<const WCHAR*>(i.text.c_str());
            t.text_length = static_cast<int>(i.text.size());
            ops.push_back(t);
        }
        zgtk_render_record(cr, ops.data(), static_cast<int>(ops.size()));
    } catch (...) {
        // Out of memory: the bar stays as it was this frame.
    }
}

// A press on the bar is the layer's: the point given in the screen's coordinates, above the
// client area.
POINT bar_to_screen(Top* top, double x, double y) {
    POINT pt{static_cast<int32_t>(x), static_cast<int32_t>(y) - top->bar_height};
    zui_client_to_screen(top->hwnd, &pt);
    return pt;
}

void on_bar_pressed(GtkGestureClick* g, int, double x, double y, gpointer data) {
    gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
    const POINT pt = bar_to_screen(static_cast<Top*>(data), x, y);
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, pt.x, pt.y);
}

void on_bar_released(GtkGestureClick*, int, double x, double y, gpointer data) {
    const POINT pt = bar_to_screen(static_cast<Top*>(data), x, y);
    zui_inject_mouse(ZUI_MOUSE_LEFT_UP, pt.x, pt.y);
}

void sync_bar(Top& t, int width) {
    const int height = zui_get_menu(t.hwnd) ? zui_get_system_metrics(SM_CYMENU) : 0;
    if (height != t.bar_height) {
        gtk_widget_set_visible(t.bar, height > 0);
        t.bar_height = height;
    }
    if (height > 0) {
        gtk_widget_set_size_request(t.bar, std::max(width, 1), height);
        std::u16string texts;
        for (const BarItem& i : bar_items(t.hwnd))
            texts += i.text + u'\n';
        if (texts != t.bar_items) {
            t.bar_items = texts;
            gtk_widget_queue_draw(t.bar);
        }
    }
}

// ---- Windows ----

// The look: the layer lays dialogs out for a small font and tight controls.
void add_style() {
    static bool added = false;
    if (added)
        return;
    added = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css,
        "window.zorva { font-size: 8pt; }\n"
        "window.zorva button { min-height: 0; min-width: 0; padding: 0 2px; }\n"
        "window.zorva entry { min-height: 0; padding: 0 3px; }\n"
        "window.zorva checkbutton { min-height: 0; padding: 0; }\n"
        "window.zorva check, window.zorva radio { min-width: 11px; min-height: 11px;"
        " margin: 0 4px 0 0; padding: 0; }\n"
        "window.zorva dropdown > button { padding: 0 3px; }\n"
        "window.zorva frame > label { padding: 0 2px; }\n"
        "window.zorva .zlist { background: @theme_base_color; }\n"
        "window.zorva .zrow { padding: 0 1px; min-height: 0; }\n"
        "window.zorva .zrow.zsel { background: @theme_selected_bg_color;"
        " color: @theme_selected_fg_color; }\n",
        -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

unsigned long native_id(Top& t) {
#ifdef ZORVA_GTK_X11
    GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(t.window));
    if (s && GDK_IS_X11_SURFACE(s))
        return gdk_x11_surface_get_xid(s);
#endif
    (void)t;
    return 0;
}

// Where the layer has the window's client area on the screen; on X11 the window goes there
// (other displays leave placing to the desktop).
void place(Top& t, const POINT& origin) {
#ifdef ZORVA_GTK_X11
    GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(t.window));
    if (s && GDK_IS_X11_SURFACE(s)) {
        Display* d = gdk_x11_display_get_xdisplay(gdk_surface_get_display(s));
        t.placed_serial = NextRequest(d);
        XMoveWindow(d, gdk_x11_surface_get_xid(s), origin.x, origin.y);
        XFlush(d);
    }
#endif
    (void)t;
    (void)origin;
}

// A top-most window of the layer is kept above the others: asked of the window manager as
// X11 desktops take it (GTK 4 has no call for it; elsewhere the desktop decides).
void keep_above(Top& t, bool above) {
#ifdef ZORVA_GTK_X11
    GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(t.window));
    if (!s || !GDK_IS_X11_SURFACE(s))
        return;
    Display* d = gdk_x11_display_get_xdisplay(gdk_surface_get_display(s));
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = gdk_x11_surface_get_xid(s);
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = above ? 1 : 0; // add, remove
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_ABOVE", False));
    e.xclient.data.l[3] = 1; // from an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(d);
#endif
    (void)t;
    (void)above;
}

#ifdef ZORVA_GTK_X11
// A window moved on the desktop (a person dragging it by its title bar, the window manager
// placing it): the X server tells its new place by ConfigureNotify, the window manager's own
// (synthetic) ones in root coordinates.  The place is kept for the next pass, which hands it to
// the layer; positions from before the front end's own last placing are stale and dropped.
gboolean on_xevent(GdkX11Display* display, gpointer xevent, gpointer) {
    const auto* e = static_cast<const XEvent*>(xevent);
    if (e->type != ConfigureNotify || !g_front)
        return FALSE;
    const XConfigureEvent& c = e->xconfigure;
    for (auto& [h, t] : g_front->tops) {
        if (native_id(*t) != c.window)
            continue;
        if (t->placed_serial == 0 || c.serial < t->placed_serial)
            return FALSE;
        int x = c.x, y = c.y;
        if (!c.send_event) {
            // A real event is relative to the parent, which a window manager may have put round
            // the window: where it is on the root window.
            Display* d = gdk_x11_display_get_xdisplay(display);
            ::Window child = 0;
            if (!XTranslateCoordinates(d, c.window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
                return FALSE;
        }
        t->desktop_origin = POINT{x, y};
        t->moved_by_desktop = true;
        return FALSE;
    }
    return FALSE;
}
#endif

// Moves the layer's window to where the desktop has put it, as the system tells a program whose
// window a person moved: WM_MOVE, and the new place for every reader.
void take_desktop_place(Top& t) {
    if (!t.moved_by_desktop)
        return;
    t.moved_by_desktop = false;
    POINT origin{0, 0};
    zui_client_to_screen(t.hwnd, &origin);
    origin.y -= t.bar_height; // the GTK window begins at the menu bar
    // A window not placed yet, or one the program moved since it was placed: the layer's place
    // is the newer, and goes to the screen.
    if (t.place.left == -1 || origin.x != t.place.left || origin.y != t.place.top)
        return;
    const int dx = t.desktop_origin.x - origin.x, dy = t.desktop_origin.y - origin.y;
    if (dx == 0 && dy == 0)
        return;
    RECT r{};
    zui_get_window_rect(t.hwnd, &r);
    zui_set_window_pos(t.hwnd, nullptr, r.left + dx, r.top + dy, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The window is where the layer has it now: nothing to place.
    t.place = RECT{t.place.left + dx, t.place.top + dy, t.place.right + dx, t.place.bottom + dy};
}

void on_realize(GtkWidget*, gpointer data) {
    auto* top = static_cast<Top*>(data);
    top->place = RECT{-1, -1, -1, -1}; // placed again at the next pass, now that it can be
}

Top* make_top(HWND hwnd) {
    auto t = std::make_unique<Top>();
    t->hwnd = hwnd;
    t->window = gtk_window_new();
    gtk_widget_add_css_class(t->window, "zorva");
    gtk_window_set_resizable(GTK_WINDOW(t->window), FALSE);
    // A window without a caption has no frame of the desktop's either (a menu's pull-down).
    if ((zui_get_window_long_ptr(hwnd, GWL_STYLE) & WS_CAPTION) != WS_CAPTION)
        gtk_window_set_decorated(GTK_WINDOW(t->window), FALSE);
    t->fixed = gtk_fixed_new();
    gtk_widget_set_overflow(t->fixed, GTK_OVERFLOW_HIDDEN);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    t->bar = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(t->bar), on_bar_drawn, t.get(), nullptr);
    gtk_widget_set_visible(t->bar, FALSE);
    GtkGesture* bar_click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(bar_click), GDK_BUTTON_PRIMARY);
    g_signal_connect(bar_click, "pressed", G_CALLBACK(on_bar_pressed), t.get());
    g_signal_connect(bar_click, "released", G_CALLBACK(on_bar_released), t.get());
    gtk_widget_add_controller(t->bar, GTK_EVENT_CONTROLLER(bar_click));
    gtk_box_append(GTK_BOX(column), t->bar);
    gtk_box_append(GTK_BOX(column), t->fixed);
    gtk_window_set_child(GTK_WINDOW(t->window), column);
    t->backdrop = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(t->backdrop), on_backdrop_drawn, t.get(),
                                   nullptr);
    gtk_fixed_put(GTK_FIXED(t->fixed), t->backdrop, 0, 0);
    gtk_widget_set_can_target(t->backdrop, FALSE);

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), t.get());
    g_signal_connect(keys, "key-released", G_CALLBACK(on_key_released), t.get());
    gtk_widget_add_controller(t->window, keys);

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), t.get());
    g_signal_connect(click, "released", G_CALLBACK(on_released), t.get());
    gtk_widget_add_controller(t->fixed, GTK_EVENT_CONTROLLER(click));

    GtkEventController* motion = gtk_event_controller_motion_new();
    gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
    g_signal_connect(motion, "motion", G_CALLBACK(on_motion), t.get());
    gtk_widget_add_controller(t->fixed, motion);

    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "leave", G_CALLBACK(on_focus_leave), t.get());
    gtk_widget_add_controller(t->window, focus);

    g_signal_connect(t->window, "close-request", G_CALLBACK(on_close_request), t.get());
    g_signal_connect(t->window, "realize", G_CALLBACK(on_realize), t.get());
    Top* raw = t.get();
    g_front->tops[hwnd] = std::move(t);
    return raw;
}

void drop_top(HWND hwnd) {
    auto it = g_front->tops.find(hwnd);
    if (it == g_front->tops.end())
        return;
    std::unique_ptr<Top> t = std::move(it->second);
    g_front->tops.erase(it);
    // Keys pressed in it are released where the layer can see it.
    release_all_keys();
    drop_controls(*t);
    gtk_window_destroy(GTK_WINDOW(t->window));
}

// Brings one GTK window in line with its layer window.
void sync_top(Top& t) {
    const std::string title = utf8(text_of(t.hwnd));
    if (title != t.title) {
        gtk_window_set_title(GTK_WINDOW(t.window), title.c_str());
        t.title = title;
    }
    HWND owner = zui_get_owner(t.hwnd);
    auto o = g_front->tops.find(owner);
    HWND transient = o == g_front->tops.end() ? nullptr : owner;
    if (transient != t.transient) {
        gtk_window_set_transient_for(GTK_WINDOW(t.window),
                                     transient ? GTK_WINDOW(o->second->window) : nullptr);
        t.transient = transient;
    }
    // Modal while the layer runs it modally, or while its owner is kept disabled for it.
    const int modal =
        zui_modal_window() == t.hwnd || (owner && transient && !zui_is_window_enabled(owner));
    if (modal != t.modal) {
        gtk_window_set_modal(GTK_WINDOW(t.window), modal);
        t.modal = modal;
    }
    take_desktop_place(t);
    RECT client{};
    zui_get_client_rect(t.hwnd, &client);
    sync_bar(t, client.right);
    // With a menu bar the GTK window begins at the bar, above the client area.
    POINT origin{0, 0};
    zui_client_to_screen(t.hwnd, &origin);
    origin.y -= t.bar_height;
    const RECT where{origin.x, origin.y, origin.x + client.right,
                     origin.y + t.bar_height + client.bottom};
    if (std::memcmp(&where, &t.place, sizeof where) != 0) {
        const int w = std::max(client.right, 1), h = std::max(client.bottom, 1);
        gtk_widget_set_size_request(t.fixed, w, h);
        gtk_widget_set_size_request(t.backdrop, w, h);
        gtk_window_set_default_size(GTK_WINDOW(t.window), w, h + t.bar_height);
        if (gtk_widget_get_realized(t.window))
            place(t, origin);
        t.place = gtk_widget_get_realized(t.window) ? where : RECT{-1, -1, -1, -1};
    }
    const uint64_t record = record_hash(t.hwnd);
    if (record != t.record) {
        gtk_widget_queue_draw(t.backdrop);
        t.record = record;
    }
    sync_controls(t);
    const int visible = zui_is_window_visible(t.hwnd) && !zui_is_iconic(t.hwnd);
    if (visible != t.visible) {
        if (visible)
            gtk_window_present(GTK_WINDOW(t.window));
        else
            gtk_widget_set_visible(t.window, FALSE);
        t.visible = visible;
        t.above = -1; // asked again once it is on the screen
    }
    const int above = (zui_get_window_long_ptr(t.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0;
    if (visible && above != t.above && gtk_widget_get_mapped(t.window)) {
        if (above || t.above == 1)
            keep_above(t, above);
        t.above = above;
    }
}

// Window procedures run by the pass (the layer answers its readers by messages) may show or
// destroy windows: the pass works on a list of handles and looks each one up again.
void sync_all() {
    std::vector<HWND> all;
    for (auto& [h, t] : g_front->tops)
        all.push_back(h);
    for (HWND h : all)
        if (!zui_is_window(h))
            drop_top(h);
    for (HWND h : all) {
        auto it = g_front->tops.find(h);
        if (it != g_front->tops.end())
            sync_top(*it->second);
    }
    if (!g_front->observer)
        return;
    for (HWND h : all) {
        auto it = g_front->tops.find(h);
        if (it == g_front->tops.end())
            continue;
        Top& t = *it->second;
        if (t.drawn && !t.told && t.visible == 1) {
            t.told = true;
            g_front->observer(g_front->observer_user, h, native_id(t));
        }
    }
}

// ---- The table's hooks ----

void on_shown(void*, HWND hwnd) {
    try {
        if (!on_front_thread()) {
            if (!g_front->told_other_thread) {
                g_front->told_other_thread = true;
                say("ui: the display shows the windows of one thread only; windows of other "
                    "threads get the unattended answer");
            }
            return;
        }
        if (g_front->tops.count(hwnd) == 0)
            make_top(hwnd);
    } catch (...) {
        say("ui: out of memory showing a window");
    }
}

void on_destroyed(void*, HWND hwnd) {
    if (on_front_thread())
        drop_top(hwnd);
}

int on_box(void*, HWND owner, const char* text, const char* caption, unsigned type) {
    if (!on_front_thread())
        return 0; // the platform's own writer answers for other threads
    try {
        return run_message_box(owner, text, caption, type);
    } catch (...) {
        return 0;
    }
}

int on_idle(void*, HWND) { return on_front_thread() ? 0 : ZUI_IDLE_UNATTENDED; }

int on_prepare(void*, struct pollfd* fds, int max, int* timeout_ms) {
    if (!on_front_thread() || g_front->prepared || g_front->syncing)
        return 0;
    try {
        FrontEnd& f = *g_front;
        f.syncing = true;
        try {
            sync_all();
        } catch (...) {
            f.syncing = false;
            throw;
        }
        f.syncing = false;
        g_main_context_prepare(f.context, &f.priority);
        int timeout = -1;
        if (f.polled.size() < 8)
            f.polled.resize(8);
        int n = g_main_context_query(f.context, f.priority, &timeout, f.polled.data(),
                                     static_cast<int>(f.polled.size()));
        if (n > static_cast<int>(f.polled.size())) {
            f.polled.resize(static_cast<std::size_t>(n));
            n = g_main_context_query(f.context, f.priority, &timeout, f.polled.data(), n);
        }
        f.polled.resize(static_cast<std::size_t>(n));
        f.prepared = true;
        const int shown = std::min(n, max);
        for (int i = 0; i < shown; ++i) {
            const GPollFD& g = f.polled[static_cast<std::size_t>(i)];
            fds[i].fd = g.fd;
            fds[i].events = static_cast<short>(g.events);
            fds[i].revents = 0;
        }
        // Descriptors beyond the room given are looked at often instead.
        if (n > max && (timeout < 0 || timeout > 10))
            timeout = 10;
        if (timeout >= 0 && (*timeout_ms < 0 || timeout < *timeout_ms))
            *timeout_ms = timeout;
        return shown;
    } catch (...) {
        return 0;
    }
}

void on_dispatch(void*, struct pollfd* fds, int count) {
    if (!on_front_thread() || !g_front->prepared)
        return;
    FrontEnd& f = *g_front;
    f.prepared = false;
    for (std::size_t i = 0; i < f.polled.size(); ++i)
        f.polled[i].revents =
            i < static_cast<std::size_t>(count) ? static_cast<gushort>(fds[i].revents) : 0;
    if (g_main_context_check(f.context, f.priority, f.polled.data(),
                             static_cast<int>(f.polled.size())))
        g_main_context_dispatch(f.context);
}

} // namespace

} // namespace zgtk

using namespace zgtk;

int zui_gtk_start() noexcept try {
    if (g_front)
        return 0;
    if (!gtk_init_check())
        return 0;
    auto f = std::make_unique<FrontEnd>();
    f->thread = zplat::current_thread_id();
    f->context = g_main_context_default();
    if (!g_main_context_acquire(f->context))
        return 0;
    g_front = f.release();
    add_style();
#ifdef ZORVA_GTK_X11
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display))
        g_signal_connect(display, "xevent", G_CALLBACK(on_xevent), nullptr);
#endif
    ZuiFrontEnd table{};
    table.window_shown = on_shown;
    table.window_destroyed = on_destroyed;
    table.idle = on_idle;
    table.message_box = on_box;
    table.prepare = on_prepare;
    table.dispatch = on_dispatch;
    if (!zui_set_front_end(&table)) {
        g_main_context_release(g_front->context);
        delete g_front;
        g_front = nullptr;
        return 0;
    }
    return 1;
} catch (...) {
    return 0;
}

void zui_gtk_set_shown_observer(ZuiGtkShownFunc func, void* user) noexcept {
    if (!g_front)
        return;
    g_front->observer = func;
    g_front->observer_user = func ? user : nullptr;
}

int zui_gtk_shown_text(HWND control, char* buffer, int size) noexcept try {
    if (!g_front || !on_front_thread())
        return -1;
    for (auto& [h, t] : g_front->tops) {
        auto it = t->controls.find(control);
        if (it == t->controls.end())
            continue;
        const Control& c = it->second;
        const std::string text = std::string(gtk_widget_get_visible(c.outer) ? "" : "(hidden) ") +
                                 (gtk_widget_get_sensitive(c.outer) ? "" : "(disabled) ") +
                                 shown_text(c);
        if (buffer && size > 0) {
            const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
            std::memcpy(buffer, text.data(), n);
            buffer[n] = 0;
        }
        return static_cast<int>(text.size());
    }
    return -1;
} catch (...) {
    return -1;
}
