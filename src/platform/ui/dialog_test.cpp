#include "platform/ui/dialog.h"

#include "testing/ui_robot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

constexpr int kUser = 11, kPassword = 13, kRemember = 14, kMore = 20;

const ZuiDialogItem kLoginItems[] = {
    {10, "STATIC", SS_LEFT | WS_VISIBLE, 0, 5, 5, 60, 10, "&Użytkownik:"},
    {kUser, "EDIT", WS_TABSTOP | WS_BORDER | WS_VISIBLE, 0, 70, 5, 100, 12, nullptr},
    {12, "STATIC", SS_LEFT | WS_VISIBLE, 0, 5, 20, 60, 10, "&Hasło:"},
    {kPassword, "EDIT", ES_PASSWORD | WS_TABSTOP | WS_BORDER | WS_VISIBLE, 0, 70, 20, 100, 12,
     nullptr},
    {kRemember, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0, 5, 40, 100, 10,
     "&Zapamiętaj"},
    {kMore, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 5, 60, 40, 14, "&Więcej"},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 60, 60, 40, 14, "OK"},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 110, 60, 40, 14, "Anuluj"},
};
const ZuiDialogItem kBadItems[] = {
    {1, "STATIC", SS_LEFT | WS_VISIBLE, 0, 0, 0, 10, 10, "x"},
    {2, "NOSUCHCLASS", WS_VISIBLE, 0, 0, 0, 10, 10, nullptr},
};
const ZuiDialogTemplate kTemplates[] = {
    {ZUI_DIALOG_ID(300), WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER, 0, 0, 0, 180, 80,
     "Logowanie", nullptr, "MS Sans Serif", 8, 8, kLoginItems},
    {"bad", WS_POPUP, 0, 0, 0, 50, 50, "Zły", nullptr, nullptr, 0, 2, kBadItems},
    {"unregistered", WS_POPUP, 0, 0, 0, 50, 50, "Bez klasy", "NOCLASS", nullptr, 0, 0, nullptr},
};

struct Outcome {
    std::u16string user, password;
    UINT remembered = 0;
    int inner_result = 0;
};
Outcome g_out;

std::u16string item_text(HWND d, int id) {
    WCHAR buf[64];
    zui_get_dlg_item_text_w(d, id, buf, 64);
    return reinterpret_cast<const char16_t*>(buf);
}

intptr_t CALLBACK_login(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        zui_send_dlg_item_message_w(d, kUser, EM_LIMITTEXT, 5, 0);
        if (lp & 1)
            zui_enable_window(zui_get_dlg_item(d, kRemember), 0);
        return 1;
    }
    if (msg == WM_COMMAND) {
        const int id = static_cast<int>(wp & 0xFFFF);
        if (id == IDOK || id == IDCANCEL) {
            g_out.user = item_text(d, kUser);
            g_out.password = item_text(d, kPassword);
            g_out.remembered = zui_is_dlg_button_checked(d, kRemember);
            zui_end_dialog(d, id == IDOK ? 1 : 2);
            return 1;
        }
        if (id == kMore) {
            g_out.inner_result = static_cast<int>(
                zui_dialog_box_param_a(this_module(), ZUI_DIALOG_ID(300), d, CALLBACK_login, 0));
            return 1;
        }
    }
    return 0;
}

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        g_out = Outcome{};
        zui_clear_beeps();
        ASSERT_TRUE(zui_register_dialog_templates(this_module(), kTemplates, 3));
    }
    void TearDown() override {
        zui_unregister_dialog_templates(this_module());
        HWND all[16];
        const int n = zui_list_windows(nullptr, all, 16);
        for (int i = 0; i < n && i < 16; ++i)
            zui_destroy_window(all[i]);
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static HWND modal() { return zui_modal_window(); }
    static HWND item(int id) { return zui_get_dlg_item(zui_modal_window(), id); }
};

TEST_F(Dialogs, TypingMeetsTheLimitTheMaskAndTheDefaultButton) {
    zt::UiRobot robot;
    robot.type(u"abcdefg")
        .key(VK_TAB)
        .type(u"Tajne1!")
        .then("the description hides the password",
              [] {
                  const std::string d = zt::UiRobot::describe(nullptr);
                  EXPECT_EQ(d.find("Tajne"), std::string::npos) << d;
                  EXPECT_NE(d.find("\"EDIT\" \"(password)\""), std::string::npos) << d;
                  EXPECT_NE(d.find("\"Logowanie\""), std::string::npos) << d;
              })
        .then("the password edit draws its mask",
              [] {
                  HWND e = item(kPassword);
                  zui_update_window(e);
                  bool masked = false;
                  for (const auto& d : zt::UiRobot::take_drawing(e))
                      masked = masked || d.text == u"*******";
                  EXPECT_TRUE(masked);
              })
        .then("the robot's readers",
              [] {
                  EXPECT_EQ(zt::UiRobot::text(item(kPassword)), u"(password)");
                  EXPECT_EQ(zt::UiRobot::text(item(kUser)), u"abcde");
                  EXPECT_TRUE(zt::UiRobot::focused(item(kPassword)));
                  EXPECT_TRUE(zt::UiRobot::enabled(item(kRemember)));
                  EXPECT_TRUE(zt::UiRobot::visible(item(kRemember)));
                  EXPECT_FALSE(zt::UiRobot::checked(item(kRemember)));
                  EXPECT_EQ(zt::UiRobot::default_button(modal()), IDOK);
              })
        .key(VK_TAB)
        .key(VK_SPACE)
        .key(VK_RETURN); // on the check box: the default button, OK
    EXPECT_EQ(zui_dialog_box_param_w(this_module(), reinterpret_cast<const WCHAR*>(300), nullptr,
                                     CALLBACK_login, 0),
              1);
    EXPECT_EQ(g_out.user, u"abcde"); // limited to 5 while typing, with a beep for each refusal
    EXPECT_EQ(g_out.password, u"Tajne1!");
    EXPECT_EQ(g_out.remembered, static_cast<UINT>(BST_CHECKED));
    UINT beeps[4];
    EXPECT_EQ(zui_get_beeps(beeps, 4), 2);
    EXPECT_EQ(robot.steps_left(), 0u);
}

TEST_F(Dialogs, TabSkipsDisabledControlsAndEscapeCancels) {
    zt::UiRobot robot;
    robot.key(VK_TAB)
        .key(VK_TAB)
        .then("the disabled check box was skipped",
              [] { EXPECT_EQ(zui_get_focus(), item(kMore)); })
        .key(VK_TAB, true)
        .then("Shift+Tab goes back", [] { EXPECT_EQ(zui_get_focus(), item(kPassword)); })
        .key('Z', false, false, true)
        .then("a mnemonic of a disabled button does nothing",
              [] { EXPECT_EQ(zui_get_focus(), item(kPassword)); })
        .key('U', false, false, true)
        .then("the label's mnemonic focuses the control after it",
              [] { EXPECT_EQ(zui_get_focus(), item(kUser)); })
        .key(VK_ESCAPE);
    EXPECT_EQ(zui_dialog_box_param_a(this_module(), ZUI_DIALOG_ID(300), nullptr, CALLBACK_login,
                                     1),
              2);
}

TEST_F(Dialogs, ATwoLevelModalStackDisablesAndEnablesItsOwners) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = zui_def_window_proc;
    wc.hInstance = this_module();
    wc.lpszClassName = reinterpret_cast<const WCHAR*>(u"main");
    ASSERT_NE(zui_register_class_w(&wc), 0);
    HWND main = zui_create_window_ex_w(0, wc.lpszClassName, nullptr, WS_OVERLAPPED | WS_VISIBLE,
                                       0, 0, 600, 400, nullptr, nullptr, this_module(), nullptr);
    HWND outer = nullptr;
    zt::UiRobot robot;
    robot.then("the outer dialog", [&] { outer = modal(); })
        .click_window([] { return item(kMore); })
        .then("the inner dialog disables both",
              [&] {
                  ASSERT_NE(modal(), outer);
                  EXPECT_FALSE(zui_is_window_enabled(outer));
                  EXPECT_FALSE(zui_is_window_enabled(main));
                  EXPECT_EQ(zui_get_parent(modal()), outer);
              })
        .key(VK_ESCAPE)
        .then("the outer dialog is enabled again, the main window not yet",
              [&] {
                  EXPECT_EQ(modal(), outer);
                  EXPECT_TRUE(zui_is_window_enabled(outer));
                  EXPECT_FALSE(zui_is_window_enabled(main));
              })
        .key(VK_ESCAPE);
    EXPECT_EQ(zui_dialog_box_param_a(this_module(), ZUI_DIALOG_ID(300), main, CALLBACK_login, 0),
              2);
    EXPECT_EQ(g_out.inner_result, 2);
    EXPECT_TRUE(zui_is_window_enabled(main));

    // An owner that was disabled already stays disabled.
    zui_enable_window(main, 0);
    robot.key(VK_ESCAPE);
    EXPECT_EQ(zui_dialog_box_param_a(this_module(), ZUI_DIALOG_ID(300), main, CALLBACK_login, 0),
              2);
    EXPECT_FALSE(zui_is_window_enabled(main));
    zui_destroy_window(main);
    zui_unregister_class_w(wc.lpszClassName, this_module());
}

TEST_F(Dialogs, TheRobotRefusesToClickWhereAPersonCouldNot) {
    zt::UiRobot robot;
    robot.click_window([] { return item(kRemember); }).key(VK_ESCAPE); // disabled by init 1
    intptr_t result = 0;
    EXPECT_NONFATAL_FAILURE(result = zui_dialog_box_param_a(this_module(), ZUI_DIALOG_ID(300),
                                                            nullptr, CALLBACK_login, 1),
                            "a person could not click");
    EXPECT_EQ(result, 2);
    EXPECT_EQ(g_out.remembered, static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(Dialogs, ControlsAreMadeInDialogUnitsAndSetTextIsNotLimited) {
    HWND d = zui_create_dialog_param_a(this_module(), ZUI_DIALOG_ID(300), nullptr, CALLBACK_login,
                                       0);
    ASSERT_NE(d, nullptr);
    RECT r{4, 8, 8, 16};
    ASSERT_TRUE(zui_map_dialog_rect(d, &r)); // 8 points: 6 x 13 base units
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{6, 13, 12, 26}));
    HWND user = zui_get_dlg_item(d, kUser);
    RECT c;
    zui_get_client_rect(user, &c);
    EXPECT_EQ(c.right, 100 * 6 / 4 - 2); // less the border
    EXPECT_EQ(zui_get_dlg_ctrl_id(user), kUser);
    EXPECT_EQ(zui_send_message_w(user, EM_GETLIMITTEXT, 0, 0), 5);
    zui_set_dlg_item_text_a(d, kUser, "0123456789");
    EXPECT_EQ(item_text(d, kUser), u"0123456789");
    zui_set_dlg_item_int(d, kUser, static_cast<UINT>(-42), 1);
    BOOL ok = 0;
    EXPECT_EQ(static_cast<int>(zui_get_dlg_item_int(d, kUser, &ok, 1)), -42);
    EXPECT_TRUE(ok);
    zui_get_dlg_item_int(d, kUser, &ok, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(item_text(d, 10), u"&Użytkownik:");
    // Every item has the dialog's font.
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(zui_send_message_w(user, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    ASSERT_GT(zui_get_object_w(font, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(lf.lfFaceName)), u"MS Sans Serif");
    const int objects = zui_gdi_object_count();
    zui_destroy_window(d);
    EXPECT_EQ(zui_gdi_object_count(), objects - 1); // the dialog's font goes with it
}

TEST_F(Dialogs, BadTemplatesFailAndLeaveNothingBehind) {
    EXPECT_EQ(zui_create_dialog_param_a(this_module(), "bad", nullptr, CALLBACK_login, 0),
              nullptr);
    EXPECT_EQ(zui_list_windows(nullptr, nullptr, 0), 0);
    EXPECT_EQ(zui_dialog_box_param_a(this_module(), "bad", nullptr, CALLBACK_login, 0), -1);
    EXPECT_EQ(zui_dialog_box_param_a(this_module(), "unregistered", nullptr, CALLBACK_login, 0),
              -1);
    EXPECT_EQ(zui_dialog_box_param_a(this_module(), "nosuch", nullptr, CALLBACK_login, 0), -1);
    EXPECT_EQ(zui_list_windows(nullptr, nullptr, 0), 0);
    zui_unregister_dialog_templates(this_module());
    EXPECT_EQ(zui_find_dialog_template(this_module(), ZUI_DIALOG_ID(300)), nullptr);
}

TEST_F(Dialogs, QuitEndsTheModalLoopAndIsPostedAgain) {
    zt::UiRobot robot;
    robot.then("quit", [] { zui_post_quit_message(5); });
    EXPECT_EQ(zui_dialog_box_param_a(this_module(), ZUI_DIALOG_ID(300), nullptr, CALLBACK_login,
                                     0),
              -1);
    MSG m;
    ASSERT_TRUE(zui_peek_message(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 5u);
}

} // namespace

namespace {

constexpr int kEdit = 31, kNumber = 32, kReadOnly = 33, kRadio1 = 34, kRadio2 = 35,
              kRadio3 = 36, kPush = 37;
const ZuiDialogItem kControlItems[] = {
    {30, "STATIC", SS_LEFT | WS_VISIBLE, 0, 5, 5, 40, 10, "&Nazwa:"},
    {kEdit, "EDIT", WS_TABSTOP | WS_VISIBLE, 0, 50, 5, 100, 12, "początek"},
    {kNumber, "EDIT", ES_NUMBER | WS_TABSTOP | WS_VISIBLE, 0, 50, 20, 100, 12, nullptr},
    {kReadOnly, "EDIT", ES_READONLY | WS_TABSTOP | WS_VISIBLE, 0, 50, 35, 100, 12, "stałe"},
    {kRadio1, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0, 5, 50, 50,
     10, "Jeden"},
    {kRadio2, "BUTTON", BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 5, 62, 50, 10, "Dwa"},
    {kRadio3, "BUTTON", BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 5, 74, 50, 10, "Trzy"},
    {kPush, "BUTTON", BS_PUSHBUTTON | BS_NOTIFY | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0, 5, 90,
     50, 14, "&Pokaż"},
};
const ZuiDialogTemplate kControls = {
    "controls", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 160, 110, "Kontrolki", nullptr,
    "MS Sans Serif", 8, 8, kControlItems};

std::vector<std::pair<int, int>> g_commands; // (id, notification)

intptr_t CALLBACK_controls(HWND d, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND) {
        g_commands.emplace_back(static_cast<int>(wp & 0xFFFF), static_cast<int>(wp >> 16));
        if ((wp & 0xFFFF) == IDCANCEL)
            zui_end_dialog(d, 0);
        return 1;
    }
    return 0;
}

HWND control(int id) { return zui_get_dlg_item(zui_modal_window(), id); }

TEST(Controls, EditsButtonsAndRadioGroupsTakeInputAsAPersonGivesIt) {
    g_commands.clear();
    zui_clear_beeps();
    zt::UiRobot robot;
    robot.then("the first edit has the focus, all selected",
               [] {
                   EXPECT_EQ(zui_get_focus(), control(kEdit));
                   DWORD a = 9, b = 9;
                   zui_send_message_w(control(kEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&a),
                                      reinterpret_cast<LPARAM>(&b));
                   EXPECT_EQ(a, 0u);
                   EXPECT_EQ(b, 8u);
               })
        .key(VK_END)
        .key(VK_LEFT, true) // Shift+Left selects the last character
        .type_into([] { return control(kEdit); }, u"X")
        .key(VK_HOME)
        .key(VK_DELETE)
        .key(VK_BACK) // nothing before the caret
        .then("edited at the caret",
              [] {
                  WCHAR buf[32];
                  zui_get_window_text_w(control(kEdit), buf, 32);
                  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"ocząteX"); // k replaced
              })
        .key(VK_TAB)
        .type(u"12a3")
        .then("a number edit refuses a letter with a beep",
              [] {
                  WCHAR buf[32];
                  zui_get_window_text_w(control(kNumber), buf, 32);
                  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"123");
                  EXPECT_EQ(zui_get_beeps(nullptr, 0), 1);
              })
        .key(VK_TAB)
        .then("a read-only edit is refused to the robot",
              [] {
                  EXPECT_EQ(zui_get_focus(), control(kReadOnly));
              })
        .key(VK_TAB)
        .key(VK_DOWN)
        .key(VK_DOWN)
        .then("arrows move within the radio group and check as they go",
              [] {
                  EXPECT_EQ(zui_get_focus(), control(kRadio3));
                  EXPECT_EQ(zui_is_dlg_button_checked(zui_modal_window(), kRadio3), 1u);
                  EXPECT_EQ(zui_is_dlg_button_checked(zui_modal_window(), kRadio2), 0u);
                  EXPECT_EQ(zui_is_dlg_button_checked(zui_modal_window(), kRadio1), 0u);
              })
        .key(VK_DOWN)
        .then("and wrap round", [] { EXPECT_EQ(zui_get_focus(), control(kRadio1)); })
        .then("a press with the mouse captures until the release",
              [] {
                  RECT r;
                  zui_get_window_rect(control(kPush), &r);
                  zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, r.left + 2, r.top + 2);
              })
        .then("pushed",
              [] {
                  EXPECT_EQ(zui_get_capture(), control(kPush));
                  EXPECT_NE(zui_send_message_w(control(kPush), BM_GETSTATE, 0, 0) & BST_PUSHED,
                            0);
                  // Released outside: no click.
                  zui_inject_mouse(ZUI_MOUSE_LEFT_UP, 1, 1);
              })
        .click_window([] { return control(kPush); })
        .key(VK_SPACE)
        .then("space clicks the focused button; Alt+N focuses the edit after its label",
              [] {
                  zui_inject_key(VK_MENU, 1);
                  zui_inject_key('N', 1);
                  zui_inject_key('N', 0);
                  zui_inject_key(VK_MENU, 0);
              })
        .then("focused", [] { EXPECT_EQ(zui_get_focus(), control(kEdit)); })
        .key(VK_ESCAPE);
    EXPECT_EQ(zui_dialog_box_indirect_param(this_module(), &kControls, nullptr, CALLBACK_controls,
                                            0),
              0);
    int clicks = 0, changes = 0, focus_in = 0, focus_out = 0;
    for (auto [id, code] : g_commands) {
        clicks += id == kPush && code == BN_CLICKED;
        changes += id == kEdit && code == EN_CHANGE;
        focus_in += id == kPush && code == BN_SETFOCUS;
        focus_out += id == kPush && code == BN_KILLFOCUS;
    }
    // BS_NOTIFY: the button tells its focus coming and going (the press, then Alt+N).
    EXPECT_EQ(focus_in, 1);
    EXPECT_EQ(focus_out, 1);
    EXPECT_EQ(clicks, 2); // the click and Space; not the press released outside
    EXPECT_EQ(changes, 2); // the typed X and the Delete; the Backspace changed nothing
}

TEST(Controls, TheRobotRefusesToTypeIntoAReadOnlyEdit) {
    zt::UiRobot robot;
    robot.key(VK_TAB).key(VK_TAB).type_into([] { return control(kReadOnly); }, u"x").key(VK_ESCAPE);
    EXPECT_NONFATAL_FAILURE(zui_dialog_box_indirect_param(this_module(), &kControls, nullptr,
                                                          CALLBACK_controls, 0),
                            "a person could not type there");
    // Finders.
    HWND d = zui_create_dialog_indirect_param(this_module(), &kControls, nullptr,
                                              CALLBACK_controls, 0);
    EXPECT_EQ(zt::UiRobot::window_by_caption(u"Kontrolki"), d);
    EXPECT_EQ(zt::UiRobot::control_by_text(d, u"Pokaż"), zui_get_dlg_item(d, kPush));
    EXPECT_EQ(zt::UiRobot::control_after_label(d, u"Nazwa:"), zui_get_dlg_item(d, kEdit));
    EXPECT_EQ(zt::UiRobot::control_by_class(d, u"EDIT", 2), zui_get_dlg_item(d, kReadOnly));
    zui_destroy_window(d);
}

} // namespace
