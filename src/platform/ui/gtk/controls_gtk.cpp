// The widgets that show the layer's controls, and how each is brought in line with its window.
// Widgets never change the layer: they take no input of their own (the top's controllers take
// every key and button first and hand them to the layer), and they are set from the layer's
// state only.
#include "platform/ui/gtk/gtk_internal.h"

#include "platform/ui/gtk_draw/record_cairo.h"

#include <algorithm>
#include <cstring>

namespace zgtk {

namespace {

bool same_class(const std::u16string& a, const char16_t* b) {
    const std::size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

DWORD style_of(HWND h) { return static_cast<DWORD>(zui_get_window_long_ptr(h, GWL_STYLE)); }

Kind kind_of(HWND h) {
    const std::u16string cls = class_of(h);
    const DWORD style = style_of(h);
    if (same_class(cls, u"BUTTON")) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            return Kind::check;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return Kind::radio;
        case BS_GROUPBOX:
            return Kind::group;
        default:
            return Kind::push;
        }
    }
    if (same_class(cls, u"EDIT"))
        return (style & ES_MULTILINE) ? Kind::multi_edit : Kind::edit;
    if (same_class(cls, u"STATIC"))
        return Kind::label;
    if (same_class(cls, u"LISTBOX"))
        return Kind::list;
    if (same_class(cls, u"COMBOBOX"))
        return Kind::combo;
    if (same_class(cls, u"SysTreeView32"))
        return Kind::tree;
    if (same_class(cls, u"RichEdit20W") || same_class(cls, u"RichEdit20A"))
        return Kind::rich;
    return Kind::painted;
}

// A label of the layer ("&x" marks the mnemonic, "&&" is one "&") in GTK's form ("_x", "__").
std::string mnemonic_label(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&')
                out.push_back(u'_');
        } else if (text[i] == u'_') {
            out.push_back(u'_');
        }
        out.push_back(text[i]);
    }
    return utf8(out);
}

std::string plain_label(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out.push_back(text[i]);
    }
    return utf8(out);
}

// The row height of the layer's lists and trees: the cell of the control's font.
int cell_height(HWND h) {
    auto font = reinterpret_cast<HFONT>(zui_send_message_w(h, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (!font || zui_get_object_w(font, sizeof lf, &lf) != static_cast<int>(sizeof lf))
        return 16;
    if (lf.lfHeight > 0)
        return lf.lfHeight;
    if (lf.lfHeight < 0)
        return -lf.lfHeight + 2;
    return 16;
}

// A UTF-16 offset of the text as a character offset (GTK counts characters).
int char_offset(const std::u16string& text, int units) {
    int chars = 0;
    for (int i = 0; i < units && i < static_cast<int>(text.size()); ++i)
        if (text[static_cast<std::size_t>(i)] < 0xDC00 ||
            text[static_cast<std::size_t>(i)] > 0xDFFF)
            ++chars;
    return chars;
}

// Paragraphs of the layer's texts end in "\r\n" (or "\r"); GTK's in "\n".
std::u16string with_newlines(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out.push_back(u'\n');
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::string> list_rows(HWND h, bool combo) {
    const UINT count = combo ? CB_GETCOUNT : LB_GETCOUNT;
    const UINT len = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    const UINT get = combo ? CB_GETLBTEXT : LB_GETTEXT;
    const auto n = static_cast<int>(zui_send_message_w(h, count, 0, 0));
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i) {
        const auto l = static_cast<int>(zui_send_message_w(h, len, static_cast<WPARAM>(i), 0));
        std::u16string t(static_cast<std::size_t>(std::max(l, 0)) + 1, u'\0');
        zui_send_message_w(h, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
        t.resize(static_cast<std::size_t>(std::max(l, 0)));
        rows.push_back(utf8(t));
    }
    return rows;
}

// The tree's visible items, as the layer lays them out: one row each, children of expanded
// items under them; `selected` the row of the selection.
void tree_rows(HWND h, HTREEITEM item, int depth, std::vector<std::string>& rows, int& selected) {
    for (; item; item = reinterpret_cast<HTREEITEM>(zui_send_message_w(
                     h, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        WCHAR buf[260] = {};
        TVITEMW it{};
        it.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_STATE;
        it.hItem = item;
        it.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
        it.pszText = buf;
        it.cchTextMax = 260;
        zui_send_message_w(h, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        auto child = reinterpret_cast<HTREEITEM>(
            zui_send_message_w(h, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        const bool expanded = child && (it.state & TVIS_EXPANDED);
        std::string row(static_cast<std::size_t>(depth) * 4, ' ');
        row += !child ? "   " : expanded ? "\u25BE " : "\u25B8 ";
        row += utf8(reinterpret_cast<const char16_t*>(buf));
        if (it.state & TVIS_SELECTED)
            selected = static_cast<int>(rows.size());
        rows.push_back(std::move(row));
        if (expanded)
            tree_rows(h, child, depth + 1, rows, selected);
    }
}

void set_rows(Control& c, const std::vector<std::string>& rows, int selected, int row_height) {
    if (rows != c.rows) {
        while (GtkWidget* child = gtk_widget_get_first_child(c.inner))
            gtk_box_remove(GTK_BOX(c.inner), child);
        for (const std::string& r : rows) {
            GtkWidget* l = gtk_label_new(r.c_str());
            gtk_label_set_xalign(GTK_LABEL(l), 0);
            gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
            gtk_widget_set_size_request(l, -1, row_height);
            gtk_widget_add_css_class(l, "zrow");
            gtk_box_append(GTK_BOX(c.inner), l);
        }
        c.rows = rows;
        c.selected = -2;
    }
    if (selected != c.selected) {
        int i = 0;
        for (GtkWidget* r = gtk_widget_get_first_child(c.inner); r;
             r = gtk_widget_get_next_sibling(r), ++i) {
            if (i == selected)
                gtk_widget_add_css_class(r, "zsel");
            else
                gtk_widget_remove_css_class(r, "zsel");
        }
        c.selected = selected;
    }
}

// The rich edit's content: its text with the bold runs as a tag.
void set_rich(Control& c) {
    const std::u16string text = text_of(c.hwnd);
    std::vector<ZuiRichRun> runs(
        static_cast<std::size_t>(std::max(zui_get_rich_runs(c.hwnd, nullptr, 0), 0)));
    zui_get_rich_runs(c.hwnd, runs.data(), static_cast<int>(runs.size()));
    // A key of what is shown: the text and the bold places.
    std::string key = utf8(text);
    for (const ZuiRichRun& r : runs)
        if (r.bold)
            key += "\x01" + std::to_string(r.start) + "," + std::to_string(r.length);
    if (key == c.text)
        return;
    c.text = key;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.inner));
    gtk_text_buffer_set_text(buffer, "", 0);
    GtkTextTagTable* tags = gtk_text_buffer_get_tag_table(buffer);
    GtkTextTag* bold = gtk_text_tag_table_lookup(tags, "bold");
    if (!bold)
        bold = gtk_text_buffer_create_tag(buffer, "bold", "weight", PANGO_WEIGHT_BOLD, nullptr);
    std::size_t done = 0;
    auto put = [&](std::size_t from, std::size_t to, bool is_bold) {
        if (to <= from)
            return;
        const std::string part = utf8(with_newlines(text.substr(from, to - from)));
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        if (is_bold)
            gtk_text_buffer_insert_with_tags(buffer, &end, part.data(),
                                             static_cast<int>(part.size()), bold, nullptr);
        else
            gtk_text_buffer_insert(buffer, &end, part.data(), static_cast<int>(part.size()));
    };
    for (const ZuiRichRun& r : runs) {
        const std::size_t from =
            std::min(static_cast<std::size_t>(std::max(r.start, 0)), text.size());
        const std::size_t to =
            std::min(from + static_cast<std::size_t>(std::max(r.length, 0)), text.size());
        put(done, from, false);
        put(std::max(from, done), to, r.bold != 0);
        done = std::max(done, to);
    }
    put(done, text.size(), false);
}

GtkWidget* scrolled(GtkWidget* child) {
    GtkWidget* s = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(s), child);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(s), TRUE);
    return s;
}

// The radio button before `h` among its siblings starts or joins its group.
GtkCheckButton* radio_group_of(Top& top, HWND h) {
    if (style_of(h) & WS_GROUP)
        return nullptr;
    HWND parent = zui_get_parent(h);
    const int n = zui_list_windows(parent, nullptr, 0);
    std::vector<HWND> all(static_cast<std::size_t>(std::max(n, 0)));
    zui_list_windows(parent, all.data(), n);
    auto at = std::find(all.begin(), all.end(), h);
    if (at == all.begin() || at == all.end())
        return nullptr;
    auto prev = top.controls.find(*(at - 1));
    if (prev == top.controls.end() || prev->second.kind != Kind::radio)
        return nullptr;
    return GTK_CHECK_BUTTON(prev->second.inner);
}

void make_widget(Top& top, Control& c) {
    const DWORD style = style_of(c.hwnd);
    switch (c.kind) {
    case Kind::push:
        c.inner = c.outer = gtk_button_new();
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            gtk_widget_add_css_class(c.outer, "suggested-action");
        break;
    case Kind::check:
        c.inner = c.outer = gtk_check_button_new();
        break;
    case Kind::radio:
        c.inner = c.outer = gtk_check_button_new();
        if (GtkCheckButton* group = radio_group_of(top, c.hwnd))
            gtk_check_button_set_group(GTK_CHECK_BUTTON(c.inner), group);
        break;
    case Kind::group:
        c.inner = c.outer = gtk_frame_new(nullptr);
        break;
    case Kind::edit:
        c.inner = c.outer = gtk_entry_new();
        gtk_editable_set_width_chars(GTK_EDITABLE(c.inner), 1);
        if (style & ES_PASSWORD) {
            gtk_entry_set_visibility(GTK_ENTRY(c.inner), FALSE);
            gtk_entry_set_input_purpose(GTK_ENTRY(c.inner), GTK_INPUT_PURPOSE_PASSWORD);
        }
        break;
    case Kind::multi_edit:
    case Kind::rich:
        c.inner = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(c.inner), GTK_WRAP_WORD_CHAR);
        c.outer = scrolled(c.inner);
        break;
    case Kind::label:
        c.inner = c.outer = gtk_label_new(nullptr);
        gtk_label_set_wrap(GTK_LABEL(c.inner), TRUE);
        gtk_label_set_yalign(GTK_LABEL(c.inner), 0);
        gtk_label_set_xalign(GTK_LABEL(c.inner), (style & 3) == SS_CENTER  ? 0.5f
                                                 : (style & 3) == SS_RIGHT ? 1.0f
                                                                           : 0.0f);
        if ((style & 3) == SS_CENTER)
            gtk_label_set_justify(GTK_LABEL(c.inner), GTK_JUSTIFY_CENTER);
        break;
    case Kind::list:
    case Kind::tree:
        c.inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_add_css_class(c.inner, "zlist");
        c.outer = gtk_frame_new(nullptr);
        gtk_frame_set_child(GTK_FRAME(c.outer), c.inner);
        gtk_widget_set_overflow(c.outer, GTK_OVERFLOW_HIDDEN);
        break;
    case Kind::combo:
        if ((style & 3) == CBS_DROPDOWN) {
            c.inner = c.outer = gtk_entry_new();
            gtk_editable_set_width_chars(GTK_EDITABLE(c.inner), 1);
        } else {
            c.inner = c.outer = gtk_drop_down_new_from_strings(nullptr);
        }
        break;
    case Kind::painted:
        c.inner = c.outer = gtk_drawing_area_new();
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(c.inner), draw_record, c.hwnd, nullptr);
        break;
    }
    gtk_widget_set_focusable(c.outer, FALSE);
    if (c.inner != c.outer)
        gtk_widget_set_focusable(c.inner, c.kind == Kind::multi_edit || c.kind == Kind::rich);
    else
        gtk_widget_set_focusable(c.inner, c.kind == Kind::edit ||
                                              (c.kind == Kind::combo && GTK_IS_ENTRY(c.inner)));
    gtk_widget_set_overflow(c.outer, GTK_OVERFLOW_HIDDEN);
    gtk_fixed_put(GTK_FIXED(top.fixed), c.outer, 0, 0);
}

// The content of a control as the layer has it.
void sync_content(Control& c) {
    const DWORD style = style_of(c.hwnd);
    switch (c.kind) {
    case Kind::push:
    case Kind::check:
    case Kind::radio: {
        const std::string label = mnemonic_label(text_of(c.hwnd));
        if (label != c.text) {
            if (c.kind == Kind::push)
                gtk_button_set_label(GTK_BUTTON(c.inner), label.c_str());
            else
                gtk_check_button_set_label(GTK_CHECK_BUTTON(c.inner), label.c_str());
            if (c.kind == Kind::push)
                gtk_button_set_use_underline(GTK_BUTTON(c.inner), TRUE);
            else
                gtk_check_button_set_use_underline(GTK_CHECK_BUTTON(c.inner), TRUE);
            c.text = label;
        }
        if (c.kind == Kind::push) {
            if (((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) !=
                ((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)) {
                if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    gtk_widget_add_css_class(c.inner, "suggested-action");
                else
                    gtk_widget_remove_css_class(c.inner, "suggested-action");
            }
        } else {
            const bool checked = zui_send_message_w(c.hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (checked !=
                static_cast<bool>(gtk_check_button_get_active(GTK_CHECK_BUTTON(c.inner))))
                gtk_check_button_set_active(GTK_CHECK_BUTTON(c.inner), checked);
        }
        break;
    }
    case Kind::group: {
        const std::string label = plain_label(text_of(c.hwnd));
        if (label != c.text) {
            gtk_frame_set_label(GTK_FRAME(c.inner), label.empty() ? nullptr : label.c_str());
            c.text = label;
        }
        break;
    }
    case Kind::edit:
    case Kind::combo: {
        if (!GTK_IS_ENTRY(c.inner)) {
            // A drop-down list: the items and the one chosen.
            std::vector<std::string> rows = list_rows(c.hwnd, true);
            if (rows != c.rows) {
                std::vector<const char*> p;
                for (const std::string& r : rows)
                    p.push_back(r.c_str());
                p.push_back(nullptr);
                GtkStringList* model = gtk_string_list_new(p.data());
                gtk_drop_down_set_model(GTK_DROP_DOWN(c.inner), G_LIST_MODEL(model));
                g_object_unref(model);
                c.rows = std::move(rows);
                c.selected = -2;
            }
            const auto sel = static_cast<int>(zui_send_message_w(c.hwnd, CB_GETCURSEL, 0, 0));
            if (sel != c.selected) {
                gtk_drop_down_set_selected(GTK_DROP_DOWN(c.inner), sel < 0
                                                                       ? GTK_INVALID_LIST_POSITION
                                                                       : static_cast<guint>(sel));
                c.selected = sel;
            }
            break;
        }
        // A password's characters never leave the layer's edit: the entry shows as many
        // placeholders as the edit holds characters.
        const bool password = c.kind == Kind::edit && (style & ES_PASSWORD);
        std::u16string text;
        std::string shown;
        if (password) {
            const int n = zui_get_window_text_length_w(c.hwnd);
            text.assign(static_cast<std::size_t>(std::max(n, 0)), u'*');
            shown.assign(text.size(), '*');
        } else {
            text = text_of(c.hwnd);
            shown = utf8(text);
        }
        if (shown != c.text) {
            gtk_editable_set_text(GTK_EDITABLE(c.inner), shown.c_str());
            c.text = shown;
            c.sel_start = c.sel_end = -1;
        }
        if (c.kind == Kind::edit) {
            gtk_editable_set_editable(GTK_EDITABLE(c.inner), !(style & ES_READONLY));
            const auto limit = static_cast<int>(zui_send_message_w(c.hwnd, EM_GETLIMITTEXT, 0, 0));
            gtk_entry_set_max_length(GTK_ENTRY(c.inner), limit > 0 && limit < 65536 ? limit : 0);
            DWORD a = 0, b = 0;
            zui_send_message_w(c.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a),
                               reinterpret_cast<LPARAM>(&b));
            const int start = char_offset(text, static_cast<int>(a));
            const int end = char_offset(text, static_cast<int>(b));
            if (start != c.sel_start || end != c.sel_end) {
                gtk_editable_select_region(GTK_EDITABLE(c.inner), start, end);
                c.sel_start = start;
                c.sel_end = end;
            }
        }
        if (password)
            std::fill(text.begin(), text.end(), u'\0');
        break;
    }
    case Kind::multi_edit: {
        const std::string shown = utf8(with_newlines(text_of(c.hwnd)));
        if (shown != c.text) {
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.inner)), shown.data(),
                                     static_cast<int>(shown.size()));
            c.text = shown;
        }
        gtk_text_view_set_editable(GTK_TEXT_VIEW(c.inner), !(style & ES_READONLY));
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(c.inner), !(style & ES_READONLY));
        break;
    }
    case Kind::rich:
        set_rich(c);
        gtk_text_view_set_editable(GTK_TEXT_VIEW(c.inner), !(style & ES_READONLY));
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(c.inner), !(style & ES_READONLY));
        break;
    case Kind::label: {
        const std::u16string t = text_of(c.hwnd);
        const std::string label = (style & SS_NOPREFIX) ? utf8(t) : mnemonic_label(t);
        if (label != c.text) {
            if (style & SS_NOPREFIX)
                gtk_label_set_text(GTK_LABEL(c.inner), label.c_str());
            else
                gtk_label_set_text_with_mnemonic(GTK_LABEL(c.inner), label.c_str());
            c.text = label;
        }
        break;
    }
    case Kind::list: {
        const auto sel = static_cast<int>(zui_send_message_w(c.hwnd, LB_GETCURSEL, 0, 0));
        set_rows(c, list_rows(c.hwnd, false), sel, cell_height(c.hwnd));
        break;
    }
    case Kind::tree: {
        std::vector<std::string> rows;
        int selected = -1;
        auto root =
            reinterpret_cast<HTREEITEM>(zui_send_message_w(c.hwnd, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        tree_rows(c.hwnd, root, 0, rows, selected);
        set_rows(c, rows, selected, cell_height(c.hwnd));
        break;
    }
    case Kind::painted: {
        const uint64_t r = record_hash(c.hwnd);
        if (r != c.record) {
            gtk_widget_queue_draw(c.inner);
            c.record = r;
        }
        break;
    }
    }
    c.style = style;
}

// The descendants of `parent` in creation order, parents before their children.  A control's
// own children (a combo box's edit part) belong to the control.
void descendants(HWND parent, std::vector<HWND>& out) {
    const int n = zui_list_windows(parent, nullptr, 0);
    std::vector<HWND> kids(static_cast<std::size_t>(std::max(n, 0)));
    zui_list_windows(parent, kids.data(), n);
    for (HWND k : kids) {
        out.push_back(k);
        if (kind_of(k) == Kind::painted)
            descendants(k, out);
    }
}

} // namespace

std::string utf8(const std::u16string& text) {
    if (text.empty())
        return {};
    glong written = 0;
    gchar* s = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                               static_cast<glong>(text.size()), nullptr, &written, nullptr);
    if (!s) {
        // A lone surrogate: shown as the replacement character rather than dropping the text.
        std::u16string clean = text;
        for (char16_t& ch : clean)
            if (ch >= 0xD800 && ch <= 0xDFFF)
                ch = 0xFFFD;
        s = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(clean.data()),
                            static_cast<glong>(clean.size()), nullptr, &written, nullptr);
        if (!s)
            return {};
    }
    std::string out(s, static_cast<std::size_t>(written));
    g_free(s);
    return out;
}

std::u16string text_of(HWND h) {
    const int n = zui_get_window_text_length_w(h);
    if (n <= 0)
        return {};
    std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
    const int got = zui_get_window_text_w(h, reinterpret_cast<WCHAR*>(s.data()), n + 1);
    s.resize(static_cast<std::size_t>(std::clamp(got, 0, n)));
    return s;
}

std::u16string class_of(HWND h) {
    WCHAR name[128] = {};
    zui_get_class_name_w(h, name, 128);
    return reinterpret_cast<const char16_t*>(name);
}

uint64_t record_hash(HWND h) {
    const int n = zui_get_draw_record(h, nullptr, 0);
    if (n <= 0)
        return static_cast<uint64_t>(n) + 1;
    std::vector<ZuiDrawOp> ops(static_cast<std::size_t>(n));
    const int got = zui_get_draw_record(h, ops.data(), n);
    uint64_t x = 14695981039346656037ull;
    auto mix = [&](const void* p, std::size_t len) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < len; ++i)
            x = (x ^ b[i]) * 1099511628211ull;
    };
    for (int i = 0; i < std::min(got, n); ++i) {
        const ZuiDrawOp& o = ops[static_cast<std::size_t>(i)];
        mix(&o.kind, sizeof o.kind);
        mix(&o.rect, sizeof o.rect);
        mix(&o.color, sizeof o.color);
        mix(&o.background, sizeof o.background);
        mix(&o.bk_mode, sizeof o.bk_mode);
        mix(&o.font, sizeof o.font);
        mix(&o.icon, sizeof o.icon);
        if (o.text && o.text_length > 0)
            mix(o.text, static_cast<std::size_t>(o.text_length) * sizeof(WCHAR));
    }
    return x;
}

void draw_record(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    auto h = static_cast<HWND>(data);
    if (!zui_is_window(h))
        return;
    const int n = zui_get_draw_record(h, nullptr, 0);
    if (n <= 0)
        return;
    try {
        std::vector<ZuiDrawOp> ops(static_cast<std::size_t>(n));
        const int got = zui_get_draw_record(h, ops.data(), n);
        zgtk_render_record(cr, ops.data(), std::min(got, n));
    } catch (...) {
        // Out of memory: the area stays as it was this frame (GTK calls from C).
    }
}

void sync_controls(Top& top) {
    std::vector<HWND> all;
    descendants(top.hwnd, all);
    for (auto& [h, c] : top.controls)
        c.seen = false;
    RECT client{};
    zui_get_client_rect(top.hwnd, &client);
    for (HWND h : all) {
        auto it = top.controls.find(h);
        if (it == top.controls.end()) {
            Control c;
            c.hwnd = h;
            c.top = &top;
            c.kind = kind_of(h);
            it = top.controls.emplace(h, std::move(c)).first;
            make_widget(top, it->second);
        }
        Control& c = it->second;
        c.seen = true;
        RECT r{};
        zui_get_window_rect(h, &r);
        POINT tl{r.left, r.top};
        zui_screen_to_client(top.hwnd, &tl);
        // Clipped to the top-level window's client area, as the layer clips what it paints (a
        // widget beyond it would make the GTK window grow).
        const RECT place{std::max(tl.x, 0), std::max(tl.y, 0),
                         std::min<int32_t>(tl.x + (r.right - r.left), client.right),
                         std::min<int32_t>(tl.y + (r.bottom - r.top), client.bottom)};
        const bool inside = place.right > place.left && place.bottom > place.top;
        if (std::memcmp(&place, &c.place, sizeof place) != 0) {
            gtk_fixed_move(GTK_FIXED(top.fixed), c.outer, place.left, place.top);
            gtk_widget_set_size_request(c.outer, std::max(place.right - place.left, 1),
                                        std::max(place.bottom - place.top, 1));
            c.place = place;
        }
        const int visible = zui_is_window_visible(h) && inside ? 1 : 0;
        if (visible != c.visible) {
            gtk_widget_set_visible(c.outer, visible);
            c.visible = visible;
        }
        const int enabled = zui_is_window_enabled(h) ? 1 : 0;
        if (enabled != c.enabled) {
            gtk_widget_set_sensitive(c.outer, enabled);
            c.enabled = enabled;
        }
        sync_content(c);
    }
    for (auto it = top.controls.begin(); it != top.controls.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        gtk_fixed_remove(GTK_FIXED(top.fixed), it->second.outer);
        it = top.controls.erase(it);
    }
    // The focus as the layer has it (a window gone from the layer leaves GTK's focus nowhere).
    HWND focus = zui_get_focus();
    auto f = top.controls.find(focus);
    // The focus in a control's own child (a combo box's edit part) shows on the control.
    for (HWND up = focus; up && f == top.controls.end() && (style_of(up) & WS_CHILD);) {
        up = zui_get_parent(up);
        f = top.controls.find(up);
    }
    if (focus != top.focus) {
        if (f != top.controls.end() && gtk_widget_get_focusable(f->second.inner))
            gtk_widget_grab_focus(f->second.inner);
        else
            gtk_window_set_focus(GTK_WINDOW(top.window), nullptr);
        top.focus = focus;
    }
}

void drop_controls(Top& top) { top.controls.clear(); }

std::string shown_text(const Control& c) {
    switch (c.kind) {
    case Kind::push:
        return gtk_button_get_label(GTK_BUTTON(c.inner)) ? gtk_button_get_label(GTK_BUTTON(c.inner))
                                                         : "";
    case Kind::check:
    case Kind::radio: {
        const char* l = gtk_check_button_get_label(GTK_CHECK_BUTTON(c.inner));
        return std::string(gtk_check_button_get_active(GTK_CHECK_BUTTON(c.inner)) ? "[x] "
                                                                                  : "[ ] ") +
               (l ? l : "");
    }
    case Kind::group: {
        const char* l = gtk_frame_get_label(GTK_FRAME(c.inner));
        return l ? l : "";
    }
    case Kind::label:
        return gtk_label_get_label(GTK_LABEL(c.inner));
    case Kind::edit:
        return gtk_editable_get_text(GTK_EDITABLE(c.inner));
    case Kind::combo: {
        if (GTK_IS_ENTRY(c.inner))
            return gtk_editable_get_text(GTK_EDITABLE(c.inner));
        GObject* item =
            static_cast<GObject*>(gtk_drop_down_get_selected_item(GTK_DROP_DOWN(c.inner)));
        return item && GTK_IS_STRING_OBJECT(item)
                   ? gtk_string_object_get_string(GTK_STRING_OBJECT(item))
                   : "";
    }
    case Kind::multi_edit:
    case Kind::rich: {
        GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.inner));
        GtkTextTag* bold = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(b), "bold");
        GtkTextIter it;
        gtk_text_buffer_get_start_iter(b, &it);
        std::string out;
        bool in_bold = false;
        while (!gtk_text_iter_is_end(&it)) {
            const bool is_bold = bold && gtk_text_iter_has_tag(&it, bold);
            if (is_bold != in_bold)
                out += '*';
            in_bold = is_bold;
            char ch[8];
            ch[g_unichar_to_utf8(gtk_text_iter_get_char(&it), ch)] = 0;
            out += ch;
            gtk_text_iter_forward_char(&it);
        }
        if (in_bold)
            out += '*';
        return out;
    }
    case Kind::list:
    case Kind::tree: {
        std::string out;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            if (i)
                out += '\n';
            out += (static_cast<int>(i) == c.selected ? "> " : "") + c.rows[i];
        }
        return out;
    }
    case Kind::painted:
        return {};
    }
    return {};
}

} // namespace zgtk
