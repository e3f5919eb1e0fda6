#include "dialogkit/choice_box.h"
#include "dialogkit/msg_window_internal.h"

#include "dialogkit/dialogkit_testing.h"

#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace {

class ChoiceBox : public ::testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(GetDialogHWND(), nullptr);
        EXPECT_EQ(dk::newest_window(), nullptr);
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // The running box as a person sees it.
    static dk::MsgWindowState& box() { return *dk::newest_window(); }
    static std::vector<std::u16string> labels() {
        std::vector<std::u16string> out;
        for (int i = 0; i < box().count; ++i)
            out.push_back(dkt::text_of(box().buttons[i]));
        return out;
    }
    static std::vector<std::u16string> labels_shown() { return labels(); }
    // The icon the text area draws, or NULL.
    static HICON drawn_icon(HWND text) {
        zui_invalidate_rect(text, nullptr, 1);
        zui_update_window(text);
        for (const zt::UiRobot::Drawn& d : zt::UiRobot::take_drawing(text))
            if (d.op.kind == ZUI_DRAW_ICON)
                return d.op.icon;
        return nullptr;
    }
    zt::UiRobot robot;
};

int g_esc_flag = -1;
int look_after_command(MSG* m) {
    if (m->message != WM_COMMAND || !dk::newest_window() || m->hwnd != dk::newest_window()->bar)
        return 0;
    zui_dispatch_message(m);
    g_esc_flag = dk::newest_window()->esc_flag;
    return 1;
}

TEST_F(ChoiceBox, EscAndEnter) {
    // Flags 0x181: Esc is button 1, the Esc flag cleared at the start.
    // The hook hands the bar's command on itself, to look at the box right after it.
    g_esc_flag = -1;
    MSetDispatchMessageFunc(look_after_command);
    robot.key(VK_ESCAPE);
    EXPECT_EQ(ChoiceTxt2(0x181, 7, "Pytanie", "Dalej?", 0, "Tak", "Nie"), 1);
    MSetDispatchMessageFunc(nullptr);
    EXPECT_EQ(g_esc_flag, 1);

    std::vector<std::u16string> seen;
    HWND focused = nullptr, second = nullptr;
    robot.then("look", [&] {
        seen = labels();
        focused = zui_get_focus();
        second = box().buttons[1];
    });
    robot.key(VK_RETURN);
    EXPECT_EQ(ChoiceTxt2GUI(0x181, 7, "Pytanie", "Dalej?", 1, "Tak", "Nie"), 1);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"&Tak", u"&Nie"}));
    EXPECT_EQ(focused, second);

    // A default index past the buttons focuses the last one.
    robot.then("look", [&] { focused = zui_get_focus(), second = box().buttons[1]; });
    robot.key(VK_RETURN);
    EXPECT_EQ(ChoiceTxt2(0, 0, "T", "x", 3, "A", "B"), 1);
    EXPECT_EQ(focused, second);

    // Without 0x80, Esc does nothing; a hot key chooses.
    robot.key(VK_ESCAPE).then("still open", [&] { EXPECT_NE(GetDialogHWND(), nullptr); }).key('C');
    EXPECT_EQ(ChoiceTxt3(0, 0, "T", "x", 0, "Alfa", "Beta", "Cecha"), 2);
}

TEST_F(ChoiceBox, MoreThanTenLabelsKeepTheirDefaultButton) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    const char* labels[] = {"A1", "B2", "C3", "D4",  "E5",  "F6",
                            "G7", "H8", "I9", "J10", "K11", "L12"};
    std::vector<std::u16string> seen;
    HWND focused = nullptr, last = nullptr;
    robot.then("look", [&] {
        seen = labels_shown();
        focused = zui_get_focus();
        last = box().buttons[9];
    });
    robot.key(VK_RETURN);
    // A default past the buttons shown is the last one shown: Enter answers it.
    EXPECT_EQ(ChoiceTxtGUIEx(nullptr, 0, 0, "T", "x", 50, 12, labels, nullptr, 1, 0), 9);
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.back(), u"&J10");
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(focused, last);
    EXPECT_NE(log.text().find("\"K11\" and the rest are dropped"), std::string::npos);
}

TEST_F(ChoiceBox, AMissingLabelLeavesItsPlaceEmpty) {
    const char* labels[] = {nullptr, "Nie"};
    int count = -1;
    HWND first = reinterpret_cast<HWND>(1), second = nullptr, focused = nullptr;
    std::u16string caption;
    robot.then("look", [&] {
        count = box().count;
        caption = dkt::text_of(box().buttons[1]);
        first = box().buttons[0];
        second = box().buttons[1];
        focused = zui_get_focus();
    });
    robot.key('N');
    EXPECT_EQ(ChoiceTxtGUIEx(nullptr, 0, 0, "T", "x", 0, 2, labels, nullptr, 1, 0), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(caption, u"&Nie");
    // The default named the empty place: the focus went to the button after it.
    EXPECT_EQ(focused, second);
    robot.key(VK_RETURN);
    EXPECT_EQ(ChoiceTxtGUIEx(nullptr, 0, 0, "T", "x", 0, 2, labels, nullptr, 1, 0), 1);
    // Between two buttons, the gap keeps the third button at its place and index.
    const char* gap[] = {"Tak", nullptr, "Anuluj"};
    robot.key('A');
    EXPECT_EQ(ChoiceTxt3(0, 0, "T", "x", 1, gap[0], gap[1], gap[2]), 2);
}

TEST_F(ChoiceBox, WithoutButtonsOnlyTheTimerAnEndOrQuitEndIt) {
    HWND frame = nullptr;
    robot.key(VK_RETURN)
        .key(VK_ESCAPE)
        .then("close",
              [&] {
                  frame = GetDialogHWND();
                  zui_post_message(frame, WM_CLOSE, 0, 0);
              })
        .then("still open",
              [&] {
                  EXPECT_TRUE(zui_is_window(frame));
                  MEndDialog(frame, 7);
              })
        .key(VK_SHIFT);
    EXPECT_EQ(ChoiceTxt0(0, 0, "Bez przycisków", "czekaj"), 7);

    robot.advance(4999).then("still open", [&] { EXPECT_NE(GetDialogHWND(), nullptr); }).advance(1);
    EXPECT_EQ(ChoiceTxt0GUI(0x805, 0, "Czas", "pięć sekund"), 0);

    robot.then("quit", [] { zui_post_quit_message(2); });
    EXPECT_EQ(ChoiceTxt1(0, 0, "T", "x", 0, "OK"), -1);
    MSG m;
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 2u);
}

TEST_F(ChoiceBox, NestedBoxesRestoreTheCurrentBox) {
    HWND outer = nullptr, inner = nullptr, after_inner = nullptr;
    int inner_result = -9;
    robot.then("open another", [&] {
        outer = GetDialogHWND();
        inner_result = ChoiceTxt1(0, 0, "W środku", "x", 0, "Dobrze");
        after_inner = GetDialogHWND();
    });
    robot.then("look", [&] { inner = GetDialogHWND(); }).key(VK_RETURN).key(VK_RETURN);
    EXPECT_EQ(ChoiceTxt1(0, 0, "Na zewnątrz", "x", 0, "OK"), 0);
    EXPECT_NE(outer, nullptr);
    EXPECT_NE(inner, outer);
    EXPECT_EQ(inner_result, 0);
    EXPECT_EQ(after_inner, outer);
}

TEST_F(ChoiceBox, MessageWindowCallsInsideTheBoxLeaveItWhole) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    HWND frame = nullptr, message = nullptr;
    bool box_enabled_under = true, box_whole = false;
    robot.then("the host's work inside the loop", [&] {
        frame = GetDialogHWND();
        // A message window of its own, above the box, which it disables meanwhile.
        MsgGUI(0, 0, nullptr, "update", 0, nullptr, 0, -1, -1, -1, -1, nullptr);
        message = dk::newest_window()->frame;
        box_enabled_under = zui_is_window_enabled(frame);
        EXPECT_EQ(MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 1), -1);
        // Clearing again finds only the box: left alone, and logged.
        EXPECT_EQ(MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 1), -1);
        box_whole = zui_is_window(frame) && zui_is_window_enabled(frame) &&
                    dk::newest_window()->frame == frame && dk::newest_window()->count == 1;
    });
    robot.click_window([] { return dk::newest_window()->buttons[0]; });
    EXPECT_EQ(ChoiceTxt1(0, 0, "T", "x", 0, "OK"), 0);
    EXPECT_NE(message, frame);
    EXPECT_FALSE(box_enabled_under);
    EXPECT_TRUE(box_whole);
    EXPECT_FALSE(zui_is_window(message));
    EXPECT_NE(log.text().find("MsgClearGUI while a choice box runs"), std::string::npos);
    EXPECT_EQ(dk::stack_top(), nullptr);
}

TEST_F(ChoiceBox, TheParentAndTheNotices) {
    dkt::NoticeWindow parent;
    bool enabled_inside = true;
    HWND frame = nullptr;
    robot.then("look", [&] {
        enabled_inside = zui_is_window_enabled(parent.hwnd());
        frame = GetDialogHWND();
    });
    robot.key(VK_RETURN);
    const char* labels[] = {"OK"};
    EXPECT_EQ(ChoiceTxtGUIEx(nullptr, 0, 0, "T", nullptr, 0, 1, labels, parent.hwnd(), 1, 1), 0);
    EXPECT_FALSE(enabled_inside);
    EXPECT_TRUE(zui_is_window_enabled(parent.hwnd()));
    ASSERT_EQ(parent.notices().size(), 2u);
    EXPECT_EQ(parent.notices()[0].dialog, frame);
    EXPECT_EQ(parent.notices()[1].which, DIALOGKIT_NOTICE_CLOSED);
    EXPECT_FALSE(zui_is_window(frame));
}

TEST_F(ChoiceBox, AFrameThatCannotBeMadeGives0x8000) {
    const WCHAR* name = reinterpret_cast<const WCHAR*>(u"dial_win");
    WNDCLASSEXW info{};
    ASSERT_TRUE(zui_get_class_info_w(GethInstanceDialogKit(), name, &info));
    ASSERT_TRUE(zui_unregister_class_w(name, GethInstanceDialogKit()));
    EXPECT_EQ(ChoiceTxt2(0, 0, "T", "x", 0, "A", "B"), DIALOGKIT_NO_BOX);
    EXPECT_EQ(GetDialogHWND(), nullptr);
    info.cbSize = sizeof info;
    info.lpszClassName = name;
    info.hInstance = GethInstanceDialogKit();
    ASSERT_NE(zui_register_class_w(&info), 0);
}

TEST_F(ChoiceBox, MessageBoxLok) {
    struct Case {
        unsigned type;
        std::vector<std::u16string> labels;
        HICON icon;
        UINT key;
        int answer;
    };
    const dk::DrawingCache& c = dk::lib().cache;
    const Case cases[] = {
        {0x00, {u"&OK"}, c.information, VK_ESCAPE, 1},
        {0x01, {u"&OK", u"&Anuluj"}, c.information, VK_ESCAPE, 2},
        {0x01, {u"&OK", u"&Anuluj"}, c.information, VK_RETURN, 1},
        {0x12, {u"&Wycofaj", u"&Powtórz", u"&Ignoruj"}, c.error, 'P', 4},
        {0x12, {u"&Wycofaj", u"&Powtórz", u"&Ignoruj"}, c.error, VK_ESCAPE, 5},
        {0x23, {u"&Tak", u"&Nie", u"&Anuluj"}, c.question, 'N', 7},
        {0x24, {u"&Tak", u"&Nie"}, c.question, VK_RETURN, 6},
        {0x24, {u"&Tak", u"&Nie"}, c.question, 'N', 7},
        {0x124, {u"&Tak", u"&Nie"}, c.question, VK_RETURN, 7}, // the second button is default
        {0x30, {u"&OK"}, c.warning, VK_RETURN, 1},
        {0x45, {u"&Powtórz", u"&Anuluj"}, c.information, VK_RETURN, 4},
        {0x55, {u"&Powtórz", u"&Anuluj"}, c.error, VK_ESCAPE, 2},
        {0x61, {u"&OK", u"&Anuluj"}, c.question, VK_RETURN, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        std::vector<std::u16string> seen;
        HICON icon = nullptr;
        std::u16string caption;
        robot.then("look", [&] {
            seen = labels();
            icon = drawn_icon(box().text_window);
            caption = dkt::text_of(box().frame);
        });
        robot.key(k.key);
        EXPECT_EQ(MessageBoxLok(nullptr, "Tre\x9E\x8D", "Nag\x92\xA2wek", k.type), k.answer);
        EXPECT_EQ(seen, k.labels);
        EXPECT_EQ(icon, k.icon);
        EXPECT_EQ(caption, u"Nag\u0142\u00F3wek") << "converted from Mazovia";
    }
    // Button sets 6 to 15: nothing shown, the default index answered.
    EXPECT_EQ(MessageBoxLok(nullptr, "x", "y", 7), 0);
    EXPECT_EQ(MessageBoxLokGUI(nullptr, "x", "y", 0x10F), 1);
    EXPECT_EQ(robot.shown().size(), std::size(cases));
}

TEST(ChoiceBoxNames, SecondNamesAreTheSameFunctions) {
    EXPECT_EQ(reinterpret_cast<void*>(&ChoiceTxt0GUI), reinterpret_cast<void*>(&ChoiceTxt0));
    EXPECT_EQ(reinterpret_cast<void*>(&ChoiceTxt3GUI), reinterpret_cast<void*>(&ChoiceTxt3));
    EXPECT_EQ(reinterpret_cast<void*>(&ChoiceTxt5GUI), reinterpret_cast<void*>(&ChoiceTxt5));
    EXPECT_EQ(reinterpret_cast<void*>(&MessageBoxLokGUI), reinterpret_cast<void*>(&MessageBoxLok));
}

} // namespace

namespace {

// Nobody at the desk (no front end): a box answers with its focused button; one without
// buttons ends the thread's loop rather than wait for ever.
TEST(ChoiceBoxUnattended, TheDefaultButtonOrTheLastResort) {
    EXPECT_EQ(ChoiceTxt3(0, 0, "T", "x", 1, "A", "B", "C"), 1);
    // A default past the ten buttons shown is the last of them, not a button that is not there.
    const char* twelve[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
    EXPECT_EQ(ChoiceTxtGUIEx(nullptr, 0, 0, "T", "x", 50, 12, twelve, nullptr, 1, 0), 9);
    const char* gap[] = {nullptr, "Nie"};
    EXPECT_EQ(ChoiceTxtGUIEx(nullptr, 0, 0, "T", "x", 0, 2, gap, nullptr, 1, 0), 1);
    EXPECT_EQ(ChoiceTxt0(0, 0, "T", "nobody"), -1);
    MSG m;
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(GetDialogHWND(), nullptr);
}

} // namespace
