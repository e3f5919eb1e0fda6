#include "platform/ui/dialog.h"

#include "testing/ui_robot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

constexpr int kList = 103, kCombo = 112;
const ZuiDialogItem kItems[] = {
    {kList, "LISTBOX", LBS_NOTIFY | LBS_SORT | WS_TABSTOP | WS_VISIBLE, 0, 5, 5, 100, 60,
     nullptr},
    {kCombo, "COMBOBOX", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0, 5, 70, 100, 12, nullptr},
};
const ZuiDialogTemplate kDialog = {"lists", WS_POPUP | WS_CAPTION, 0, 10, 10, 120, 90, "Listy",
                                   nullptr, "MS Sans Serif", 8, 2, kItems};

std::vector<std::pair<int, int>> g_notices;

intptr_t CALLBACK_lists(HWND d, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        for (const char16_t* city : {u"Warszawa", u"gdańsk", u"Kraków"}) {
            const LRESULT at =
                zui_send_dlg_item_message_w(d, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(city));
            zui_send_dlg_item_message_w(d, kList, LB_SETITEMDATA, static_cast<WPARAM>(at),
                                        static_cast<LPARAM>(city[0]));
        }
        zui_send_dlg_item_message_w(d, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"PLN"));
        zui_send_dlg_item_message_w(d, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"EUR"));
        // Made by the program: no notice.
        zui_send_dlg_item_message_w(d, kCombo, CB_SETCURSEL, 0, 0);
        return 1;
    }
    if (msg == WM_COMMAND) {
        g_notices.emplace_back(static_cast<int>(wp & 0xFFFF), static_cast<int>(wp >> 16));
        if ((wp & 0xFFFF) == IDCANCEL)
            zui_end_dialog(d, 0);
        return 1;
    }
    return 0;
}

HWND item(int id) { return zui_get_dlg_item(zui_modal_window(), id); }

std::u16string text_at(HWND list, int i, UINT msg) {
    char16_t buf[64] = {};
    zui_send_message_w(list, msg, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    return buf;
}

TEST(Lists, SelectionsByKeysAndClicksAreToldInOrder) {
    g_notices.clear();
    zt::UiRobot robot;
    robot.then("sorted, with their data",
               [] {
                   HWND l = item(kList);
                   EXPECT_EQ(zui_send_message_w(l, LB_GETCOUNT, 0, 0), 3);
                   EXPECT_EQ(text_at(l, 0, LB_GETTEXT), u"gdańsk");
                   EXPECT_EQ(text_at(l, 2, LB_GETTEXT), u"Warszawa");
                   EXPECT_EQ(zui_send_message_w(l, LB_GETITEMDATA, 1, 0), u'K');
                   EXPECT_EQ(zui_send_message_w(l, LB_GETTEXTLEN, 1, 0), 6);
                   EXPECT_EQ(zui_send_message_w(l, LB_GETCURSEL, 0, 0), LB_ERR);
                   EXPECT_EQ(zui_send_message_w(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(u"KRAKÓW")),
                             LB_ERR); // only ASCII letters fold
                   EXPECT_EQ(zui_send_message_w(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(u"WARSZAWA")),
                             2);
                   EXPECT_EQ(zui_get_focus(), l);
               })
        .key(VK_DOWN)
        .key(VK_END)
        .key(VK_END) // no change: no notice
        .then("double click the second row",
              [] {
                  RECT r;
                  zui_get_window_rect(item(kList), &r);
                  const int x = r.left + 10, y = r.top + 13 + 6; // rows of the 8-point cell
                  zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, x, y);
                  zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
                  zui_inject_mouse(ZUI_MOUSE_LEFT_DOUBLE, x, y);
                  zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
              })
        .then("a program's selection tells nobody",
              [] {
                  EXPECT_EQ(zui_send_message_w(item(kList), LB_GETCURSEL, 0, 0), 1);
                  zui_send_message_w(item(kList), LB_SETCURSEL, 0, 0);
              })
        .key(VK_TAB)
        .key(VK_DOWN)
        .then("the combo shows its selection",
              [] {
                  HWND c = item(kCombo);
                  EXPECT_EQ(zui_send_message_w(c, CB_GETCURSEL, 0, 0), 1);
                  WCHAR buf[16];
                  zui_get_window_text_w(c, buf, 16);
                  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"EUR");
                  EXPECT_EQ(text_at(c, 0, CB_GETLBTEXT), u"PLN");
              })
        .key(VK_ESCAPE);
    EXPECT_EQ(zui_dialog_box_indirect_param(this_module(), &kDialog, nullptr, CALLBACK_lists, 0), 0);
    const std::vector<std::pair<int, int>> expected = {
        {kList, LBN_SELCHANGE}, {kList, LBN_SELCHANGE}, {kList, LBN_SELCHANGE},
        {kList, LBN_DBLCLK},    {kCombo, CBN_SELCHANGE}, {IDCANCEL, 0}};
    EXPECT_EQ(g_notices, expected);
}

TEST(Lists, InsertDeleteAndResetKeepTheSelectionRight) {
    HWND d = zui_create_dialog_indirect_param(this_module(), &kDialog, nullptr, CALLBACK_lists, 0);
    ASSERT_NE(d, nullptr);
    HWND l = zui_get_dlg_item(d, kList);
    zui_send_message_w(l, LB_SETCURSEL, 1, 0); // Kraków
    EXPECT_EQ(zui_send_message_w(l, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Zero")), 0);
    EXPECT_EQ(zui_send_message_w(l, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(zui_send_message_w(l, LB_DELETESTRING, 2, 0), 3);
    EXPECT_EQ(zui_send_message_w(l, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(zui_send_message_w(l, LB_DELETESTRING, 9, 0), LB_ERR);
    EXPECT_EQ(zui_send_message_w(l, LB_SETCURSEL, 9, 0), LB_ERR);
    zui_send_message_w(l, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(zui_send_message_w(l, LB_GETCOUNT, 0, 0), 0);
    HWND c = zui_get_dlg_item(d, kCombo);
    zui_send_message_w(c, CB_RESETCONTENT, 0, 0);
    WCHAR buf[8];
    zui_get_window_text_w(c, buf, 8);
    EXPECT_EQ(buf[0], 0);
    zui_destroy_window(d);
}

} // namespace

namespace {

TEST(Lists, TheRobotChoosesAndDoubleClicksItemsAsAPersonDoes) {
    g_notices.clear();
    zt::UiRobot robot;
    robot.choose([] { return item(kList); }, u"Warszawa")
        .then("chosen",
              [] {
                  EXPECT_EQ(zui_send_message_w(item(kList), LB_GETCURSEL, 0, 0), 2);
                  EXPECT_EQ(zt::UiRobot::items(item(kCombo)),
                            (std::vector<std::u16string>{u"PLN", u"EUR"}));
              })
        .double_click_item([] { return item(kList); }, 0)
        .choose_index([] { return item(kList); }, 1)
        .choose([] { return item(kList); }, u"Poznań") // no such item: refused
        .key(VK_ESCAPE);
    EXPECT_NONFATAL_FAILURE(
        zui_dialog_box_indirect_param(this_module(), &kDialog, nullptr, CALLBACK_lists, 0),
        "no item to choose");
    const std::vector<std::pair<int, int>> expected = {
        {kList, LBN_SELCHANGE}, {kList, LBN_SELCHANGE}, {kList, LBN_SELCHANGE},
        {kList, LBN_SELCHANGE}, {kList, LBN_DBLCLK},    {kList, LBN_SELCHANGE},
        {IDCANCEL, 0}};
    EXPECT_EQ(g_notices, expected);
}

} // namespace

namespace {

const ZuiDialogItem kDropItems[] = {
    {114, "COMBOBOX", CBS_DROPDOWN | WS_TABSTOP | WS_VISIBLE, 0, 5, 5, 100, 12, nullptr},
};
const ZuiDialogTemplate kDrop = {"drop", WS_POPUP | WS_CAPTION, 0, 10, 10, 120, 30, "Serwer",
                                 nullptr, "MS Sans Serif", 8, 1, kDropItems};

intptr_t CALLBACK_drop(HWND d, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        zui_send_dlg_item_message_w(d, 114, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"alfa"));
        zui_send_dlg_item_message_w(d, 114, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"beta"));
        return 1;
    }
    if (msg == WM_COMMAND) {
        g_notices.emplace_back(static_cast<int>(wp & 0xFFFF), static_cast<int>(wp >> 16));
        if ((wp & 0xFFFF) == IDOK || (wp & 0xFFFF) == IDCANCEL) {
            WCHAR buf[32];
            zui_get_dlg_item_text_w(d, 114, buf, 32);
            zui_end_dialog(d, buf[0]);
        }
        return 1;
    }
    return 0;
}

TEST(Lists, ADropDownComboTakesTypingInItsEditPart) {
    g_notices.clear();
    zt::UiRobot robot;
    robot.key(VK_DOWN)
        .then("the selection shows in the edit part",
              [] {
                  WCHAR buf[32];
                  zui_get_dlg_item_text_w(zui_modal_window(), 114, buf, 32);
                  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"alfa");
              })
        .key(VK_END)
        .type(u"2")
        .key(VK_RETURN);
    EXPECT_EQ(zui_dialog_box_indirect_param(this_module(), &kDrop, nullptr, CALLBACK_drop, 0), u'a');
    const std::vector<std::pair<int, int>> expected = {
        {114, CBN_SELCHANGE}, {114, CBN_EDITCHANGE}, {IDOK, 0}};
    EXPECT_EQ(g_notices, expected);
}

} // namespace
