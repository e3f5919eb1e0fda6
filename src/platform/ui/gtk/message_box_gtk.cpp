// The platform's message boxes on the display: a dialog of the window layer (its text and the
// buttons of the box's type), run by the layer's own modal loop and shown like any other, so
// that it is answered with the layer's keys and clicks.
#include "platform/ui/gtk/gtk_internal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zgtk {

namespace {

struct Button {
    int id;
    const char* label;
};

// The buttons of a type's low four bits (an unknown set counts as OK alone).
std::vector<Button> buttons_of(unsigned type) {
    switch (type & 0xF) {
    case 1:
        return {{1, "OK"}, {2, "Anuluj"}};
    case 2:
        return {{3, "&Przerwij"}, {4, "&Ponów"}, {5, "&Ignoruj"}};
    case 3:
        return {{6, "&Tak"}, {7, "&Nie"}, {2, "Anuluj"}};
    case 4:
        return {{6, "&Tak"}, {7, "&Nie"}};
    case 5:
        return {{4, "&Ponów"}, {2, "Anuluj"}};
    case 6:
        return {{2, "Anuluj"}, {10, "&Spróbuj ponownie"}, {11, "&Kontynuuj"}};
    default:
        return {{1, "OK"}};
    }
}

struct Box {
    std::vector<Button> buttons;
    int default_id = 0;
};

intptr_t box_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        zui_set_window_long_ptr(dialog, DWLP_USER, lp);
        // The default button starts with the focus, as the box's type asks.
        const auto* box = reinterpret_cast<const Box*>(lp);
        zui_send_message_w(dialog, WM_NEXTDLGCTL,
                           reinterpret_cast<WPARAM>(zui_get_dlg_item(dialog, box->default_id)), 1);
        return 0;
    }
    if (msg != WM_COMMAND || (wp >> 16) != BN_CLICKED)
        return 0;
    const auto* box = reinterpret_cast<const Box*>(zui_get_window_long_ptr(dialog, DWLP_USER));
    const int id = static_cast<int>(wp & 0xFFFF);
    if (!box)
        return 0;
    // Esc (IDCANCEL) ends a box with a Cancel button, and a box with OK alone as OK; the others
    // wait for a button.
    for (const Button& b : box->buttons)
        if (b.id == id) {
            zui_end_dialog(dialog, id);
            return 1;
        }
    if (id == 2 && box->buttons.size() == 1)
        zui_end_dialog(dialog, box->buttons[0].id);
    return 1;
}

} // namespace

int run_message_box(HWND owner, const char* text, const char* caption, unsigned type) {
    Box box{buttons_of(type)};
    const std::string body = text ? text : "";
    // The layout in dialog units of the system font: lines of the text above a row of buttons.
    int lines = 1, longest = 0, run = 0;
    for (char ch : body) {
        if (ch == '\n') {
            ++lines;
            run = 0;
        } else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            longest = std::max(longest, ++run);
        }
    }
    const int n = static_cast<int>(box.buttons.size());
    const int text_w = std::min(std::max(longest * 4 + 8, 60), 320);
    const int row_w = n * 64 - 6;
    const int cx = std::max(text_w, row_w) + 14;
    const int text_h = std::min(lines, 20) * 9 + 4;
    const int cy = text_h + 7 + 14 + 14;
    const unsigned default_index =
        std::min<unsigned>((type >> 8) & 0xF, static_cast<unsigned>(n) - 1);
    box.default_id = box.buttons[default_index].id;
    std::vector<ZuiDialogItem> items;
    items.push_back({-1, "STATIC", WS_VISIBLE | SS_NOPREFIX, 0, 7, 7, static_cast<int16_t>(cx - 14),
                     static_cast<int16_t>(text_h), body.c_str()});
    int x = (cx - row_w) / 2;
    for (int i = 0; i < n; ++i, x += 64) {
        const DWORD style = static_cast<DWORD>(
            WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
            (static_cast<unsigned>(i) == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
        items.push_back({box.buttons[static_cast<std::size_t>(i)].id, "BUTTON", style, 0,
                         static_cast<int16_t>(x), static_cast<int16_t>(text_h + 14), 58, 14,
                         box.buttons[static_cast<std::size_t>(i)].label});
    }
    const ZuiDialogTemplate t = {nullptr,
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                                 0,
                                 0,
                                 0,
                                 static_cast<int16_t>(cx),
                                 static_cast<int16_t>(cy),
                                 caption ? caption : "Error",
                                 nullptr,
                                 nullptr,
                                 0,
                                 static_cast<int>(items.size()),
                                 items.data()};
    const intptr_t r =
        zui_dialog_box_indirect_param(nullptr, &t, zui_is_window(owner) ? owner : nullptr, box_proc,
                                      reinterpret_cast<LPARAM>(&box));
    // WM_QUIT ended it (or it could not be made): the platform's own answer stands.
    return r > 0 ? static_cast<int>(r) : 0;
}

} // namespace zgtk
