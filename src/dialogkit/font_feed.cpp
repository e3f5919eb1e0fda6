// The default font and line feed of a printer description (template 101): the printer's first
// 26 fonts and its 12 line feeds in two combo boxes, with the attributes of the one chosen.
#include "dialogkit/common_dialogs_internal.h"
#include "dialogkit/modal.h"
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "basekit/unicode.h"
#include "basekit/winbytes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace dk {

namespace {

constexpr int kFontCombo = 112, kLineFeedCombo = 114, kBold = 108, kItalic = 109, kUnderline = 110,
              kFontValue = 111, kLineFeedValue = 113, kFontUnit = 121, kLineFeedUnit = 122;
constexpr int kFonts = 90, kListedFonts = 26, kLineFeeds = 12;
constexpr uint8_t kNone = 255;

// The description the info updates read.
PrinterDescription* g_current = nullptr;

struct FontRecord {
    bool bold, italic, underline, per_inch;
    double value;
    const char* name;
};
struct LineFeedRecord {
    bool per_inch;
    double value;
    const char* name;
};

FontRecord font_record(const PrinterDescription& d, int i) {
    const uint8_t* p = d.records + d.font_offsets[i];
    FontRecord r{p[0] != 0, p[1] != 0, p[2] != 0, p[3] != 0, 0, nullptr};
    std::memcpy(&r.value, p + 4, sizeof r.value);
    r.name = reinterpret_cast<const char*>(p + 12);
    return r;
}

LineFeedRecord line_feed_record(const PrinterDescription& d, int i) {
    const uint8_t* p = d.records + d.line_feed_offsets[i];
    LineFeedRecord r{p[0] != 0, 0, nullptr};
    std::memcpy(&r.value, p + 1, sizeof r.value);
    r.name = reinterpret_cast<const char*>(p + 9);
    return r;
}

bool font_defined(const PrinterDescription& d, int i) { return d.font_letters[i] != 0; }
bool line_feed_defined(const PrinterDescription& d, int i) { return d.line_feed_marks[i] != kNone; }

std::string to_windows(std::string text) {
    MazowiaToWindows1Ex(text.data());
    return text;
}

void add_item(HWND dialog, int id, const std::string& text) {
    std::u16string wide(text.size() + 1, u'\0');
    CP1250_To_UTF16(reinterpret_cast<uint16_t*>(wide.data()), text.c_str());
    zui_send_dlg_item_message_w(dialog, id, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(wide.c_str()));
}

std::string letter_and_name(int letter, const char* name) {
    char head[8];
    std::snprintf(head, sizeof head, "%c - ", letter);
    return head + std::string(name ? name : "");
}

// The n-th defined entry and back: positions in the combo boxes.
template <class Defined> int index_of_position(int position, int total, Defined defined) {
    for (int i = 0; i < total; ++i)
        if (defined(i) && position-- == 0)
            return i;
    return 0;
}
template <class Defined> int position_of_index(int index, Defined defined) {
    int position = 0;
    for (int i = 0; i < index; ++i)
        position += defined(i) ? 1 : 0;
    return position;
}

std::string five_digits(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", v);
    return text;
}

void font_info(HWND dialog) {
    const PrinterDescription& d = *g_current;
    const int position =
        static_cast<int>(zui_send_dlg_item_message_w(dialog, kFontCombo, CB_GETCURSEL, 0, 0));
    const int i = index_of_position(position < 0 ? 0 : position, kFonts,
                                    [&](int k) { return font_defined(d, k); });
    if (!font_defined(d, i))
        return;
    const FontRecord f = font_record(d, i);
    zui_set_dlg_item_text_a(dialog, kBold, f.bold ? "tak" : "nie");
    zui_set_dlg_item_text_a(dialog, kItalic, f.italic ? "tak" : "nie");
    zui_set_dlg_item_text_a(dialog, kUnderline, f.underline ? "tak" : "nie");
    zui_set_dlg_item_text_a(dialog, kFontUnit,
                            f.per_inch ? "znak\xF3w na cal -" : "znak\xF3w na wiersz -");
    zui_set_dlg_item_text_a(dialog, kFontValue, five_digits(f.value).c_str());
}

void line_feed_info(HWND dialog) {
    const PrinterDescription& d = *g_current;
    const int position =
        static_cast<int>(zui_send_dlg_item_message_w(dialog, kLineFeedCombo, CB_GETCURSEL, 0, 0));
    const int i = index_of_position(position < 0 ? 0 : position, kLineFeeds,
                                    [&](int k) { return line_feed_defined(d, k); });
    if (!line_feed_defined(d, i))
        return;
    const LineFeedRecord l = line_feed_record(d, i);
    zui_set_dlg_item_text_a(dialog, kLineFeedUnit,
                            l.per_inch ? "linii na cal -"
                                       : "wysoko\x9C"
                                         "ci fontu ");
    zui_set_dlg_item_text_a(dialog, kLineFeedValue, five_digits(l.value).c_str());
}

void fill(HWND dialog, PrinterDescription& d) {
    if (d.selected_font == kNone || d.selected_font >= kFonts || !font_defined(d, d.selected_font))
        d.selected_font = 0;
    if (d.selected_line_feed == kNone || d.selected_line_feed >= kLineFeeds ||
        !line_feed_defined(d, d.selected_line_feed))
        d.selected_line_feed = 0;
    for (int i = 0; i < kListedFonts; ++i) {
        if (!font_defined(d, i))
            continue;
        const FontRecord f = font_record(d, i);
        std::string attributes;
        if (f.bold)
            attributes += ", b";
        if (f.italic)
            attributes += ", i";
        if (f.underline)
            attributes += ", u";
        char value[40];
        std::snprintf(value, sizeof value, ", %g", f.value);
        attributes += value;
        add_item(dialog, kFontCombo,
                 letter_and_name(d.font_letters[i], f.name) + to_windows(attributes));
    }
    for (int i = 0; i < kLineFeeds; ++i)
        if (line_feed_defined(d, i))
            add_item(dialog, kLineFeedCombo,
                     to_windows(letter_and_name('A' + i, line_feed_record(d, i).name)));
    auto font = [&](int k) { return font_defined(d, k); };
    auto feed = [&](int k) { return line_feed_defined(d, k); };
    for (auto [id, position] :
         {std::pair{kFontCombo, position_of_index(d.selected_font, font)},
          std::pair{kLineFeedCombo, position_of_index(d.selected_line_feed, feed)}}) {
        const int n = static_cast<int>(zui_send_dlg_item_message_w(dialog, id, CB_GETCOUNT, 0, 0));
        zui_send_dlg_item_message_w(dialog, id, CB_SETCURSEL,
                                    static_cast<WPARAM>(position < n ? position : 0), 0);
    }
    font_info(dialog);
    line_feed_info(dialog);
}

void store(HWND dialog, PrinterDescription& d) {
    auto position = [&](int id) {
        const int p = static_cast<int>(zui_send_dlg_item_message_w(dialog, id, CB_GETCURSEL, 0, 0));
        return p < 0 ? 0 : p;
    };
    d.selected_font = static_cast<uint8_t>(
        index_of_position(position(kFontCombo), kFonts, [&](int k) { return font_defined(d, k); }));
    d.selected_line_feed = static_cast<uint8_t>(index_of_position(
        position(kLineFeedCombo), kLineFeeds, [&](int k) { return line_feed_defined(d, k); }));
}

intptr_t font_feed_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        ZorvaSetupDialogFunc(dialog);
        set_dialog_record(dialog, reinterpret_cast<void*>(lp));
        fill(dialog, *reinterpret_cast<PrinterDescription*>(lp));
        return 1;
    }
    auto* d = static_cast<PrinterDescription*>(dialog_record(dialog));
    if (!d || msg != WM_COMMAND)
        return 0;
    const int id = static_cast<int>(wp & 0xFFFF), code = static_cast<int>((wp >> 16) & 0xFFFF);
    if (id == kFontCombo && code == CBN_SELCHANGE)
        font_info(dialog);
    else if (id == kLineFeedCombo && code == CBN_SELCHANGE)
        line_feed_info(dialog);
    else if (id == IDOK) {
        store(dialog, *d);
        MEndDialog(dialog, 0);
    } else if (id == IDCANCEL) {
        MEndDialog(dialog, 0);
    } else {
        return 0;
    }
    return 1;
}

} // namespace

int font_and_line_feed(HWND parent, PrinterDescription* description) {
    if (!description)
        return 1;
    PrinterDescription* previous = g_current;
    g_current = description;
    MDialogBoxParam(GethInstanceDialogKit(), ZUI_DIALOG_ID(101), parent, font_feed_proc,
                    reinterpret_cast<LPARAM>(description), 1);
    g_current = previous;
    return 1;
}

} // namespace dk
