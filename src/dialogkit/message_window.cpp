// The message window of dialogkit: a frame ("dial_win") holding the text area ("dial_txt"), an
// optional progress bar ("dial_per") and the button bar ("dial_but", button_bar.cpp).  Its
// sizes follow from the dialog font: lines one character high, the icon in a slot 1.5 icons
// wide, margins in whole or half characters.
//
// The window is not modal: MsgGUI returns at once, and the host polls it again for a choice.
#include "dialogkit/message_window.h"
#include "dialogkit/msg_window_internal.h"
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dk {

namespace {

MsgWindowState* g_newest = nullptr;
int g_pending = -1;

// What each kind shows and sounds: one row a kind, every other kind neither.  Kind 263 is
// meant to beep as information while showing no icon.
struct KindLook {
    int kind;
    HICON DrawingCache::*icon; // NULL: no icon
    UINT beep;                 // the MessageBeep type
};
constexpr KindLook kKindLooks[] = {
    {7, &DrawingCache::question, MB_ICONQUESTION},
    {519, &DrawingCache::question, MB_ICONQUESTION},
    {9, &DrawingCache::error, MB_ICONERROR},
    {775, &DrawingCache::error, MB_ICONERROR},
    {10, &DrawingCache::information, MB_ICONINFORMATION},
    {12, &DrawingCache::information, MB_ICONINFORMATION},
    {22, &DrawingCache::information, MB_ICONINFORMATION},
    {1287, &DrawingCache::information, MB_ICONINFORMATION},
    {263, nullptr, MB_ICONINFORMATION},
    {23, &DrawingCache::warning, MB_ICONWARNING},
    {1031, &DrawingCache::warning, MB_ICONWARNING},
};

const KindLook* look_of(int kind) {
    for (const KindLook& k : kKindLooks)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

HICON icon_of_kind(int kind) {
    const KindLook* k = look_of(kind);
    return k && k->icon ? lib().cache.*(k->icon) : nullptr;
}

SIZE extent(HDC dc, const char* text, int bytes) {
    SIZE size{};
    zui_get_text_extent_point32_a(dc, text, bytes, &size);
    return size;
}

RECT client_of(HWND h) {
    RECT r{};
    zui_get_client_rect(h, &r);
    return r;
}

// A child's rectangle in its parent's client coordinates.
RECT child_rect(HWND child) {
    RECT r{};
    zui_get_window_rect(child, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    HWND parent = zui_get_parent(child);
    zui_screen_to_client(parent, &tl);
    zui_screen_to_client(parent, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

void move_child_by(HWND child, int dx, int dy, int dw, int dh) {
    if (!child)
        return;
    const RECT r = child_rect(child);
    zui_move_window(child, r.left + dx, r.top + dy, r.right - r.left + dw, r.bottom - r.top + dh,
                    1);
}

void grow_frame(HWND frame, int dx, int dw, int dh) {
    RECT r{};
    zui_get_window_rect(frame, &r);
    zui_move_window(frame, r.left + dx, r.top, r.right - r.left + dw, r.bottom - r.top + dh, 1);
}

// The icon and text of the text block, centred on each other; the block's height.
int block_height(MsgWindowState* s) {
    const int text_height = s->line_count * s->line_height;
    s->text_top = s->icon_top = 0;
    if (!s->icon)
        return text_height;
    if (text_height < s->icon_height) {
        s->text_top = (s->icon_height - text_height) / 2;
        return s->icon_height;
    }
    s->icon_top = (text_height - s->icon_height) / 2;
    return text_height;
}

// Takes a new text into the line slots: the line count, where the arrow marker was, and every
// counted line marked to be drawn again.
void take_text(MsgWindowState* s, int flags, const void* text) {
    TextSlots slots;
    const bool array = flags & DIALOGKIT_LINE_ARRAY;
    split_text(array ? nullptr : static_cast<const char*>(text),
               array ? static_cast<const char* const*>(text) : nullptr, array,
               !lib().windows_code_page, slots);
    std::memcpy(s->lines, slots.line, sizeof s->lines);
    for (int i = 0; i < kMaxLines; ++i) {
        s->line_bytes[i] = slots.bytes[i];
        s->changed_from[i] = i < slots.count ? 0 : -1;
    }
    s->line_count = static_cast<int16_t>(slots.count);
    s->arrow_column = slots.arrow_column;
    s->arrow_line = slots.arrow_line;
}

// The starts of the lines in a text window `width` wide (its WM_SIZE).
void place_lines(MsgWindowState* s, int width) {
    const int margin = 3 * s->char_width + (s->icon ? s->icon_slot_width : 0);
    const int shift = std::max(0, margin - (width - s->widest) / 2);
    s->text_client_width = width;
    s->centre = shift + width / 2;
    s->leftmost = width;
    for (int i = 0; i < s->line_count; ++i) {
        s->start_x[i] = shift + (width - s->line_width[i]) / 2;
        s->leftmost = std::min(s->leftmost, s->start_x[i]);
    }
    if (s->line_count == 0)
        s->leftmost = shift + width / 2;
    if (s->icon)
        s->icon_moved = 1;
}

// `old` is set in every case (to nothing when there is no device context) for end_screen_dc.
HDC screen_dc_with_font(MsgWindowState* s, HGDIOBJ* old) {
    HDC dc = zui_get_dc(nullptr);
    *old = dc ? zui_select_object(dc, s->font) : nullptr;
    return dc;
}

void end_screen_dc(HDC dc, HGDIOBJ old) {
    if (!dc)
        return;
    zui_select_object(dc, old);
    release_dc(nullptr, dc);
}

// Measures the lines of the slots (all, or the changed ones) and keeps the widest.
void measure_lines(MsgWindowState* s, HDC dc, bool all) {
    for (int i = 0; i < s->line_count; ++i) {
        if (!all && s->changed_from[i] < 0)
            continue;
        s->line_width[i] = extent(dc, s->lines[i], s->line_bytes[i]).cx;
    }
    s->widest = 0;
    for (int i = 0; i < s->line_count; ++i)
        s->widest = std::max(s->widest, s->line_width[i]);
}

// The text window at creation: its height is the block's.
int make_text_window(MsgWindowState* s, HDC dc, int kind, int* running_height) {
    const DrawingCache& c = lib().cache;
    s->text_brush = c.panel_brush.handle;
    s->background = c.panel_color;
    measure_lines(s, dc, true);
    s->icon = icon_of_kind(kind);
    const int height = block_height(s);
    const int width = s->widest + (s->icon ? s->icon_slot_width : 0);
    *running_height += height + 2 * s->char_height;
    s->text_window =
        zui_create_window_ex_a(0, kTextClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                               s->frame, reinterpret_cast<void*>(kTextId), lib().module, nullptr);
    return width;
}

void draw_line(MsgWindowState* s, HDC dc, int i) {
    zui_text_out_a(dc, s->start_x[i], i * s->line_height + s->text_top, s->lines[i],
                   s->line_bytes[i]);
}

void draw_arrow(MsgWindowState* s, HDC dc) {
    if ((s->arrow_column == 0 && s->arrow_line == 0) || s->arrow_line == 0 ||
        s->arrow_line >= s->line_count)
        return;
    const int above = s->arrow_line - 1;
    const int column = std::min(s->arrow_column, s->line_bytes[above]);
    const int x = extent(dc, s->lines[above], column).cx + s->start_x[above];
    const int y = s->arrow_line * s->line_height + s->text_top;
    const int a = std::max(1, s->line_height * 3 / 10);
    zui_move_to_ex(dc, x, y, nullptr);
    zui_line_to(dc, x, y + s->line_height * 9 / 10);
    zui_move_to_ex(dc, x, y, nullptr);
    zui_line_to(dc, x - a, y + a);
    zui_move_to_ex(dc, x, y, nullptr);
    zui_line_to(dc, x + a, y + a);
}

// Draws the text block: all of it, or the bands of the changed lines.
void draw_text(MsgWindowState* s, HDC dc, HWND h, bool full) {
    HGDIOBJ old = zui_select_object(dc, s->font);
    zui_set_bk_color(dc, s->background);
    const RECT client = client_of(h);
    if (full || (s->icon_moved && s->icon)) {
        zui_fill_rect(dc, &client, s->text_brush);
        for (int i = 0; i < s->line_count; ++i)
            draw_line(s, dc, i);
        if (s->icon)
            zui_draw_icon(dc, s->leftmost - s->icon_slot_width, s->icon_top, s->icon);
    } else {
        for (int i = 0; i < s->line_count; ++i) {
            if (s->changed_from[i] < 0)
                continue;
            const int top = i * s->line_height + s->text_top;
            const RECT band{s->leftmost, top, client.right, top + s->line_height};
            zui_fill_rect(dc, &band, s->text_brush);
            draw_line(s, dc, i);
        }
    }
    draw_arrow(s, dc);
    s->icon_moved = 0;
    for (int& c : s->changed_from)
        c = -1;
    zui_select_object(dc, old);
}

void paint_text(HWND h) {
    MsgWindowState* s = state_of_frame(zui_get_parent(h));
    PAINTSTRUCT ps;
    HDC dc = zui_begin_paint(h, &ps);
    if (!dc)
        return;
    if (s && zui_is_window_visible(h))
        draw_text(s, dc, h, true);
    zui_end_paint(h, &ps);
}

// A new text for a window that exists: its lines measured and centred; the text window, the
// progress bar, the button bar and the frame grown or moved for a new height, and widened for
// lines that would reach into the left margin; then the changed lines drawn again, or the whole
// block when the lines moved.
void update_text(MsgWindowState* s, int flags, const void* text, int kind) {
    const int old_count = s->line_count;
    const int old_leftmost = s->leftmost;
    take_text(s, flags, text);
    s->icon = icon_of_kind(kind);
    const int height = block_height(s);
    HGDIOBJ old = nullptr;
    HDC dc = screen_dc_with_font(s, &old);
    measure_lines(s, dc, false);
    end_screen_dc(dc, old);
    const int margin = 3 * s->char_width + (s->icon ? s->icon_slot_width : 0);
    int extra = 0;
    s->leftmost = s->line_count ? s->text_client_width : s->centre;
    for (int i = 0; i < s->line_count; ++i) {
        if (s->changed_from[i] >= 0)
            s->start_x[i] = s->centre - s->line_width[i] / 2;
        s->leftmost = std::min(s->leftmost, s->start_x[i]);
        extra = std::max(extra, margin - s->start_x[i]);
    }
    if (s->leftmost != old_leftmost && s->icon)
        s->icon_moved = 1;
    const RECT tr = child_rect(s->text_window);
    const int dh = height - (tr.bottom - tr.top);
    if (dh) {
        move_child_by(s->text_window, 0, 0, 0, dh);
        move_child_by(s->progress, 0, dh, 0, 0);
        move_child_by(s->bar, 0, dh, 0, 0);
        grow_frame(s->frame, 0, 0, dh);
    }
    if (extra > 0) {
        move_child_by(s->text_window, 0, 0, 2 * extra, 0);
        move_child_by(s->progress, 0, 0, 2 * extra, 0);
        move_child_by(s->bar, 0, 0, 2 * extra, 0);
        grow_frame(s->frame, -extra, 2 * extra, 0);
    }
    // The whole block when the lines moved, else only the changed lines.
    if (s->line_count != old_count || extra > 0 || !zui_is_window_visible(s->text_window)) {
        zui_invalidate_rect(s->text_window, nullptr, 1);
        return;
    }
    if (HDC tdc = zui_get_dc(s->text_window)) {
        draw_text(s, tdc, s->text_window, false);
        release_dc(s->text_window, tdc);
    }
}

// ---- Progress ----

int frame_client_width(MsgWindowState* s) { return client_of(s->frame).right; }

void create_progress(MsgWindowState* s) {
    const int ch = s->char_height;
    const int bar_width = static_cast<int>(0.4 * zui_get_system_metrics(SM_CXSCREEN));
    const int client = frame_client_width(s);
    if (client < bar_width + 2 * s->char_width) {
        const int grow = bar_width + 2 * s->char_width - client;
        grow_frame(s->frame, -grow / 2, grow, 0);
    }
    const int width = frame_client_width(s);
    int y = ch;
    if (s->text_window) {
        const RECT tr = child_rect(s->text_window);
        zui_move_window(s->text_window, tr.left, tr.top, width, tr.bottom - tr.top, 1);
        y = tr.bottom + ch;
    }
    grow_frame(s->frame, 0, 0, 2 * ch);
    if (s->bar) {
        const RECT br = child_rect(s->bar);
        zui_move_window(s->bar, (width - (br.right - br.left)) / 2, y + 2 * ch, br.right - br.left,
                        br.bottom - br.top, 1);
    }
    s->progress = zui_create_window_ex_a(
        0, kProgressClass, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, (width - bar_width) / 2, y,
        bar_width, ch, s->frame, reinterpret_cast<void*>(kProgressId), lib().module, nullptr);
    s->percent = 0;
}

void draw_progress(MsgWindowState* s, int percent) {
    if (!s->progress)
        return;
    percent = std::clamp(percent, 0, 100);
    const RECT c = client_of(s->progress);
    const int old = s->percent;
    s->percent = percent;
    if (percent == old || !zui_is_window_visible(s->progress))
        return;
    HDC dc = zui_get_dc(s->progress);
    if (!dc)
        return;
    if (percent > old) {
        const RECT r{0, 0, percent * c.right / 100, c.bottom};
        zui_fill_rect(dc, &r, s->fill_brush);
    } else {
        const RECT r{percent * c.right / 100, 0, old * c.right / 100, c.bottom};
        zui_fill_rect(dc, &r, s->back_brush);
    }
    release_dc(s->progress, dc);
}

void paint_progress(HWND h) {
    MsgWindowState* s = state_of_frame(zui_get_parent(h));
    PAINTSTRUCT ps;
    HDC dc = zui_begin_paint(h, &ps);
    if (!dc)
        return;
    if (s) {
        const RECT c = client_of(h);
        const RECT r{0, 0, s->percent * c.right / 100, c.bottom};
        zui_fill_rect(dc, &r, s->fill_brush);
    }
    zui_end_paint(h, &ps);
}

void remove_progress(MsgWindowState* s) {
    const int height = child_rect(s->progress).bottom - child_rect(s->progress).top;
    destroy_notified_window(s->progress);
    s->progress = nullptr;
    const int shrink = height + s->char_height;
    move_child_by(s->bar, 0, -shrink, 0, 0);
    grow_frame(s->frame, 0, 0, -shrink);
}

void place_window(MsgWindowState* s, int x, int y, int width, int height) {
    if (x == -1 || y == -1 || width == -1 || height == -1)
        return;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!zui_get_window_placement(s->frame, &wp)) {
        zui_move_window(s->frame, x, y, width, height, 1);
        return;
    }
    const RECT& n = wp.rcNormalPosition;
    if (n.right - n.left != width)
        return; // another width: the window stays centred
    RECT r{};
    zui_get_window_rect(s->frame, &r);
    zui_move_window(s->frame, x, y, r.right - r.left, r.bottom - r.top, 1);
}

void show_all(MsgWindowState* s) {
    zui_show_window(s->frame, SW_SHOWNORMAL);
    for (HWND parent : {s->frame, s->bar}) {
        if (!parent)
            continue;
        HWND kids[kMaxButtons + 8];
        const int n = std::min(zui_list_windows(parent, kids, kMaxButtons + 8), kMaxButtons + 8);
        for (int i = 0; i < n; ++i)
            zui_show_window(kids[i], SW_SHOWNORMAL);
    }
    s->shown = 1;
}

int msg_gui(int flags, int kind, const char* title, const void* text, int percent, HWND parent,
            int disable_parent, int x, int y, int width, int height, const MsgButtons* record) {
    if (!lib().usable)
        return -1;
    if (flags & DIALOGKIT_BEEP)
        beep_by_kind(kind);
    const uint8_t digits = record && record->digits ? *record->digits : 0;
    const int focused = record && record->focused ? *record->focused : 0;
    const int esc_index = record && record->esc_index ? *record->esc_index : 0;
    auto take_esc = [&](MsgWindowState* s) {
        if (record && (flags & DIALOGKIT_ESC_BUTTON)) {
            if (esc_index < s->count)
                s->esc_id = kFirstButtonId + esc_index;
        } else {
            s->esc_id = 0;
        }
    };
    bool created = false;
    // A running choice box is not the host's message window: its loop owns it.
    MsgWindowState* s = newest_message_window();
    if (!s) {
        MsgRequest request{flags & ~DIALOGKIT_BEEP, kind, title, text, 0, 0, nullptr, parent};
        s = create_message_window(request);
        if (!s) {
            SaveToLog(1, "dialogkit: the message window could not be made");
            return -1;
        }
        created = true;
        s->message_window = 1;
        s->chosen = -1;
        s->digits = digits != 0;
        take_esc(s);
        if (flags & DIALOGKIT_CLEAR_ESC)
            s->esc_flag = 0;
    }
    s->message_window = 1;
    s->digits = digits != 0;
    // The record's default button, at a place that holds one.
    auto focus_place = [&] {
        return usable_place(s->count, focused, [&](int k) { return s->buttons[k] != nullptr; });
    };
    if (record) {
        take_esc(s);
        s->focused = focus_place();
        for (int i = 0; i < s->count; ++i) {
            if (!s->buttons[i])
                continue;
            const bool is_focused = i == s->focused;
            zui_send_message_w(s->buttons[i], BM_SETSTYLE,
                               (is_focused ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_NOTIFY, 1);
            if (is_focused)
                zui_set_focus(s->buttons[i]);
        }
    }
    if (flags & DIALOGKIT_CLEAR_ESC)
        s->esc_flag = 0;
    if (!s->entry)
        s->entry = push_message_window_entry(s->frame, disable_parent);
    set_caption(s, title);
    if (flags & DIALOGKIT_PROGRESS) {
        if (!s->progress)
            create_progress(s);
        if (zui_is_window_visible(s->progress))
            draw_progress(s, percent);
    } else if (s->progress) {
        remove_progress(s);
    }
    if (text)
        update_text(s, flags, text, kind);
    update_buttons(s, record, flags, created);
    place_window(s, x, y, width, height);
    if (!s->shown)
        show_all(s);
    if (flags & DIALOGKIT_PROGRESS)
        draw_progress(s, percent);
    const int choice = g_pending;
    if (record && choice != -1) {
        s->chosen = -1;
        g_pending = -1;
        for (int i = 0; i < s->count; ++i)
            if (s->buttons[i])
                zui_send_message_w(s->buttons[i], BM_SETSTATE, 0, 0);
        s->focused = focus_place();
        if (s->focused >= 0 && s->focused < s->count && s->buttons[s->focused])
            zui_set_focus(s->buttons[s->focused]);
    }
    if (s->bar)
        zui_invalidate_rect(s->bar, nullptr, 0);
    return choice;
}

} // namespace

MsgWindowState* newest_window() { return g_newest; }

MsgWindowState* newest_message_window() {
    MsgWindowState* s = g_newest;
    while (s && s->running)
        s = s->next;
    return s;
}
int& pending_choice() { return g_pending; }

MsgWindowState* state_of_frame(HWND frame) {
    if (!frame)
        return nullptr;
    WCHAR name[16] = {};
    zui_get_class_name_w(frame, name, 16);
    const char16_t expected[] = u"dial_win";
    if (std::memcmp(name, expected, sizeof expected) != 0)
        return nullptr;
    return reinterpret_cast<MsgWindowState*>(zui_get_window_long_ptr(frame, kStateSlot));
}

void beep_by_kind(int kind) {
    if (const KindLook* k = look_of(kind))
        zui_message_beep(k->beep);
}

void set_caption(MsgWindowState* s, const char* title) {
    if (!title || !title[0])
        return;
    char caption[kTitleBytes + 1] = {};
    if (title[0] != 4) {
        std::size_t n = 0;
        for (; title[n] && n < kTitleBytes; ++n)
            caption[n] = static_cast<char>(shown_byte(static_cast<unsigned char>(title[n])));
        caption[n] = 0;
    }
    char current[kTitleBytes + 2] = {};
    zui_get_window_text_a(s->frame, current, sizeof current);
    if (std::strcmp(current, caption) != 0)
        zui_set_window_text_a(s->frame, caption);
}

MsgWindowState* create_message_window(MsgRequest r) {
    auto* s = static_cast<MsgWindowState*>(Acalloc(1, sizeof(MsgWindowState)));
    if (!s)
        return nullptr;
    if (!r.text) {
        r.text = "";
        r.flags &= ~DIALOGKIT_LINE_ARRAY;
    }
    const DWORD ex = WS_EX_DLGMODALFRAME | (lib().always_on_top ? WS_EX_TOPMOST : 0);
    HWND owner = r.parent ? r.parent : GetMainWindow();
    s->frame = zui_create_window_ex_a(ex, kFrameClass, nullptr,
                                      WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | DS_MODALFRAME,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                      owner, nullptr, lib().module, nullptr);
    if (!s->frame) {
        Afree(s);
        return nullptr;
    }
    zui_set_window_long_ptr(s->frame, kStateSlot, reinterpret_cast<LONG_PTR>(s));
    notify_dialog_open(s->frame);
    s->next = g_newest;
    g_newest = s;
    const DrawingCache& c = lib().cache;
    s->font = GetZorvaFont();
    s->char_width = c.char_width;
    s->char_height = s->line_height = c.char_height;
    s->icon_slot_width = c.icon_slot_width;
    s->icon_height = c.icon_height;
    s->fill_brush = c.black_brush.handle;
    s->back_brush = c.white_brush.handle;
    s->chosen = -1;
    for (int& f : s->changed_from)
        f = -1;

    HGDIOBJ old = nullptr;
    HDC dc = screen_dc_with_font(s, &old);
    int running = 0;
    make_button_bar(s, dc, r.flags, r.default_index, r.count, r.labels, &running);
    take_text(s, r.flags, r.text);
    make_text_window(s, dc, r.kind, &running);
    end_screen_dc(dc, old);
    size_window(s, running, 0, r.title, true);
    CentrujOknoEx(s->frame);
    const int period = r.flags & DIALOGKIT_TIMER_SECONDS;
    if ((r.flags & DIALOGKIT_TIMER) && period) {
        zui_set_timer(s->frame, kTimerId, static_cast<UINT>(period) * 1000, nullptr);
        s->timer_started = 1;
    }
    return s;
}

void free_message_window(MsgWindowState* s) {
    if (g_newest == s) {
        g_newest = s->next;
    } else {
        for (MsgWindowState* p = g_newest; p; p = p->next)
            if (p->next == s) {
                p->next = s->next;
                break;
            }
    }
    Afree(s);
}

void size_window(MsgWindowState* s, int running_height, int progress_term, const char* title,
                 bool convert_title) {
    const int cw = s->char_width, ch = s->char_height;
    int caption_width = 0;
    if (title && title[0] && title[0] != 4) {
        NONCLIENTMETRICSW m{};
        m.cbSize = sizeof m;
        zui_system_parameters_info_w(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
        HFONT font = zui_create_font_indirect_w(&m.lfCaptionFont);
        HDC dc = zui_get_dc(nullptr);
        if (dc && font) {
            HGDIOBJ old = zui_select_object(dc, font);
            char shown[kLineBytes];
            int n = 0;
            for (; title[n] && n < kLineBytes; ++n)
                shown[n] = convert_title
                               ? static_cast<char>(shown_byte(static_cast<unsigned char>(title[n])))
                               : title[n];
            TEXTMETRICW tm{};
            zui_get_text_metrics_w(dc, &tm);
            caption_width = extent(dc, shown, n).cx + tm.tmMaxCharWidth;
            zui_select_object(dc, old);
        }
        if (dc)
            release_dc(nullptr, dc);
        if (font)
            zui_delete_object(font);
    }
    const int text_width = s->widest + (s->icon ? s->icon_slot_width : 0);
    const int row = s->count ? (s->count + 5) * cw + s->button_total : 0;
    int width = std::max({row, text_width + 6 * cw, progress_term + 2 * cw});
    if (caption_width > 0)
        width = std::max(width, caption_width);
    const DWORD style = static_cast<DWORD>(zui_get_window_long_ptr(s->frame, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(zui_get_window_long_ptr(s->frame, GWL_EXSTYLE));
    RECT r{0, 0, width, running_height};
    zui_adjust_window_rect_ex(&r, style, 0, ex);
    const int ww = r.right - r.left, wh = r.bottom - r.top;
    zui_move_window(s->frame, (zui_get_system_metrics(SM_CXSCREEN) - ww) / 2,
                    (zui_get_system_metrics(SM_CYSCREEN) - wh) / 2, ww, wh, 1);
    if (s->bar) {
        zui_move_window(s->bar, 0, running_height - ch / 2 - s->bar_height, width, s->bar_height,
                        1);
        place_buttons(s, width);
    }
    if (s->text_window) {
        const RECT tr = child_rect(s->text_window);
        zui_move_window(s->text_window, 0, ch, width, tr.bottom - tr.top, 1);
    }
    if (s->progress) {
        const RECT pr = child_rect(s->progress);
        zui_move_window(s->progress, (width - (pr.right - pr.left)) / 2, pr.top, pr.right - pr.left,
                        pr.bottom - pr.top, 1);
    }
}

LRESULT text_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    switch (msg) {
    case WM_PAINT:
        paint_text(h);
        return 0;
    case WM_SIZE:
        if (MsgWindowState* s = state_of_frame(zui_get_parent(h)))
            place_lines(s, static_cast<int>(lp & 0xFFFF));
        return 0;
    default:
        return zui_def_window_proc(h, msg, wp, lp);
    }
} catch (...) {
    return 0;
}

LRESULT progress_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept try {
    if (msg == WM_PAINT) {
        paint_progress(h);
        return 0;
    }
    return zui_def_window_proc(h, msg, wp, lp);
} catch (...) {
    return 0;
}

} // namespace dk

using namespace dk;

int MsgGUI(int flags, int kind, const char* title, const void* text, int percent, HWND parent,
           int disable_parent, int x, int y, int width, int height,
           const MsgButtons* buttons) noexcept try {
    return msg_gui(flags, kind, title, text, percent, parent, disable_parent, x, y, width, height,
                   buttons);
} catch (...) {
    return -1;
}

int MsgClearGUI(int* x, int* y, int* width, int* height, uint8_t forget) noexcept try {
    const int choice = pending_choice();
    if (newest_window() && newest_window()->running) {
        // Freeing a choice box's state under its running loop would leave the loop on freed
        // memory: the box is left alone.
        SaveToLog(1, "dialogkit: MsgClearGUI while a choice box runs; the box is left open");
    }
    MsgWindowState* s = newest_message_window();
    if (!s)
        return choice;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    const bool known = zui_get_window_placement(s->frame, &wp);
    const RECT& n = wp.rcNormalPosition;
    if (x)
        *x = known ? n.left : -1;
    if (y)
        *y = known ? n.top : -1;
    if (width)
        *width = known ? n.right - n.left : -1;
    if (height)
        *height = known ? n.bottom - n.top : -1;
    if (forget)
        pending_choice() = -1;
    pop_message_window_entry(s->entry);
    s->entry = nullptr;
    destroy_notified_window(s->frame);
    free_message_window(s);
    return choice;
} catch (...) {
    return -1;
}

void MsgGUI_SetFocus(void) noexcept {
    if (MsgWindowState* s = newest_window())
        zui_set_focus(s->frame);
}

int Dialogkit_EscPressed(void) noexcept {
    MsgWindowState* s = newest_window();
    if (!s)
        return -1;
    return std::exchange(s->esc_flag, 0);
}
