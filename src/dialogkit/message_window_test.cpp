#include "dialogkit/message_window.h"
#include "dialogkit/msg_window_internal.h"

#include "dialogkit/dialogkit_testing.h"

#include <gtest/gtest.h>

namespace {

using Drawn = zt::UiRobot::Drawn;

class MessageWindow : public ::testing::Test {
  protected:
    void TearDown() override {
        while (dk::newest_window())
            MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 1);
        dk::pending_choice() = -1;
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        zui_clear_beeps();
    }
    // The host's message loop while the robot has steps: a person acts at each idle point.
    void pump() {
        MSG m;
        for (;;) {
            if (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
                zui_translate_message(&m);
                zui_dispatch_message(&m);
                continue;
            }
            if (!robot.steps_left())
                return;
            zui_wait_message();
        }
    }
    static int show(int flags, int kind, const char* title, const void* text,
                    const MsgButtons* buttons = nullptr, int percent = 0) {
        return MsgGUI(flags, kind, title, text, percent, nullptr, 0, -1, -1, -1, -1, buttons);
    }
    static dk::MsgWindowState& state() { return *dk::newest_window(); }
    static RECT client() {
        RECT r{};
        zui_get_client_rect(state().frame, &r);
        return r;
    }
    static RECT window_rect() {
        RECT r{};
        zui_get_window_rect(state().frame, &r);
        return r;
    }
    static RECT in_frame(HWND child) {
        RECT r{};
        zui_get_window_rect(child, &r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        zui_screen_to_client(zui_get_parent(child), &tl);
        zui_screen_to_client(zui_get_parent(child), &br);
        return RECT{tl.x, tl.y, br.x, br.y};
    }
    static std::vector<Drawn> ops(HWND h, int kind) {
        zui_invalidate_rect(h, nullptr, 1);
        zui_update_window(h);
        std::vector<Drawn> out;
        for (Drawn& d : zt::UiRobot::take_drawing(h))
            if (d.op.kind == kind)
                out.push_back(d);
        return out;
    }
    zt::UiRobot robot;
};

MsgButtons record(const uint8_t* focused, const char* a, const char* b = nullptr,
                  const char* c = nullptr) {
    MsgButtons r{};
    r.focused = focused;
    r.labels[0] = a;
    r.labels[1] = b;
    r.labels[2] = c;
    return r;
}

TEST_F(MessageWindow, KindsGiveIconsAndBeeps) {
    struct Case {
        int kind;
        HICON icon;
        int beep; // -1: none
    };
    const dk::DrawingCache& c = dk::lib().cache;
    const Case cases[] = {
        {7, c.question, MB_ICONQUESTION},
        {519, c.question, MB_ICONQUESTION},
        {9, c.error, MB_ICONERROR},
        {775, c.error, MB_ICONERROR},
        {10, c.information, MB_ICONINFORMATION},
        {12, c.information, MB_ICONINFORMATION},
        {22, c.information, MB_ICONINFORMATION},
        {1287, c.information, MB_ICONINFORMATION},
        {263, nullptr, MB_ICONINFORMATION},
        {23, c.warning, MB_ICONWARNING},
        {1031, c.warning, MB_ICONWARNING},
        {5, nullptr, -1},
        {8, nullptr, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        zui_clear_beeps();
        ASSERT_EQ(show(DIALOGKIT_BEEP, k.kind, "T", "text"), -1);
        UINT beeps[4];
        const int n = zui_get_beeps(beeps, 4);
        EXPECT_EQ(n, k.beep < 0 ? 0 : 1);
        if (n == 1) {
            EXPECT_EQ(beeps[0], static_cast<UINT>(k.beep));
        }
        EXPECT_EQ(state().icon, k.icon);
        MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 0);
    }
    // Without the flag, no beep.
    show(0, 9, "T", "text");
    EXPECT_EQ(zui_get_beeps(nullptr, 0), 0);
}

TEST_F(MessageWindow, GeometryWithIconTitleAndButtons) {
    // Character 8 x 16, icon 32 in a slot of 48, caption font 7 wide.
    const uint8_t focused = 1;
    const MsgButtons buttons = record(&focused, "Tak", "Nie");
    ASSERT_EQ(show(0, 7, "Pytanie", "Czy dalej?", &buttons), -1);
    dk::MsgWindowState& s = state();
    EXPECT_TRUE(zui_is_window_visible(s.frame));
    EXPECT_EQ(dkt::text_of(s.frame), u"Pytanie");
    // Width: the text 80 + the slot 48 + 6 characters; height: the text block (icon 32 and a
    // character above and below) and the bar (25, half a character below).
    EXPECT_EQ(client().right, 176);
    EXPECT_EQ(client().bottom, 97);
    const RECT text = in_frame(s.text_window);
    EXPECT_EQ(text.left, 0);
    EXPECT_EQ(text.top, 16);
    EXPECT_EQ(text.right, 176);
    EXPECT_EQ(text.bottom, 48);
    const RECT bar = in_frame(s.bar);
    EXPECT_EQ(bar.top, 64);
    EXPECT_EQ(bar.bottom - bar.top, 25);
    ASSERT_EQ(s.count, 2);
    // Buttons 45 wide ("OOOO" 32 + 13), gap c = (176 - 90) * 3 / 7 = 36.
    const RECT b0 = in_frame(s.buttons[0]), b1 = in_frame(s.buttons[1]);
    EXPECT_EQ(b0.left, 36);
    EXPECT_EQ(b0.right - b0.left, 45);
    EXPECT_EQ(b1.left, 36 + 45 + 12);
    EXPECT_EQ(b0.bottom - b0.top, 25);
    EXPECT_EQ(dkt::text_of(s.buttons[0]), u"&Tak");
    EXPECT_EQ(zui_get_focus(), s.buttons[1]);
    EXPECT_EQ(zui_get_window_long_ptr(s.buttons[1], GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);

    // The text centred right of the icon: shift 24, start 72, icon at 24; text 8 down.
    const std::vector<Drawn> drawn = ops(s.text_window, ZUI_DRAW_TEXT);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"Czy dalej?");
    EXPECT_EQ(drawn[0].op.rect.left, 72);
    EXPECT_EQ(drawn[0].op.rect.top, 8);
    const std::vector<Drawn> icons = ops(s.text_window, ZUI_DRAW_ICON);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].op.rect.left, 24);
    EXPECT_EQ(icons[0].op.icon, dk::lib().cache.question);
}

TEST_F(MessageWindow, LinesAndTheArrow) {
    ASSERT_EQ(show(0, 0, nullptr, "\nA\n\nB"), -1);
    EXPECT_EQ(state().line_count, 3);
    std::vector<Drawn> text = ops(state().text_window, ZUI_DRAW_TEXT);
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text[0].text, u"A");
    EXPECT_EQ(text[1].text, u"");
    EXPECT_EQ(text[2].text, u"B");
    MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 0);

    // Width 128 (80 + 6 characters); the first line starts at 24, so the fifth character's
    // left edge is at 24 + 4 * 8; the arrow's tip is at the top of the second line (y 16).
    ASSERT_EQ(show(0, 0, nullptr, "ABCDEFGHIJ\n    \x18"), -1);
    text = ops(state().text_window, ZUI_DRAW_TEXT);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[1].text, u"     ") << "the marker shows as a space";
    const std::vector<Drawn> lines = ops(state().text_window, ZUI_DRAW_LINE);
    ASSERT_EQ(lines.size(), 3u);
    const RECT expected[] = {{56, 16, 56, 30}, {56, 16, 52, 20}, {56, 16, 60, 20}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].op.rect.left, expected[i].left) << i;
        EXPECT_EQ(lines[i].op.rect.top, expected[i].top) << i;
        EXPECT_EQ(lines[i].op.rect.right, expected[i].right) << i;
        EXPECT_EQ(lines[i].op.rect.bottom, expected[i].bottom) << i;
    }
    MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 0);

    ASSERT_EQ(show(0, 0, nullptr,
                   "AB\x18"
                   "CD\nxyz"),
              -1);
    EXPECT_TRUE(ops(state().text_window, ZUI_DRAW_LINE).empty()) << "a marker in the first line";
    MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 0);

    // 40 lines: 33 shown, the text window 33 lines high.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "l\n";
    show(0, 0, nullptr, forty.c_str());
    EXPECT_EQ(state().line_count, 33);
    EXPECT_EQ(in_frame(state().text_window).bottom - in_frame(state().text_window).top, 33 * 16);
}

TEST_F(MessageWindow, UpdatesChangeTheTextInPlace) {
    show(0, 0, nullptr, "one");
    HWND frame = state().frame;
    const int before = client().right;
    // A wider line: the window grows by twice the shortfall and stays centred on itself.
    const RECT r0 = window_rect();
    show(0, 0, nullptr, "a much longer line of text");
    EXPECT_EQ(state().frame, frame);
    EXPECT_GT(client().right, before);
    const RECT r1 = window_rect();
    EXPECT_EQ((r0.left + r0.right) / 2, (r1.left + r1.right) / 2);
    // Two lines: the text window and the frame grow by a line.
    const int height = client().bottom;
    show(0, 0, nullptr, "first\nsecond");
    EXPECT_EQ(client().bottom, height + 16);
}

TEST_F(MessageWindow, PlacementOnlyForTheSameWidth) {
    show(0, 0, nullptr, "placed");
    const RECT start = window_rect();
    MsgGUI(0, 0, nullptr, nullptr, 0, nullptr, 0, -1, -1, -1, -1, nullptr);
    EXPECT_EQ(window_rect().left, start.left);
    EXPECT_EQ(window_rect().top, start.top);
    const int width = start.right - start.left;
    MsgGUI(0, 0, nullptr, nullptr, 0, nullptr, 0, 10, 20, width + 5, 50, nullptr);
    EXPECT_EQ(window_rect().left, start.left) << "another width: left centred";
    MsgGUI(0, 0, nullptr, nullptr, 0, nullptr, 0, 10, 20, width, 50, nullptr);
    EXPECT_EQ(window_rect().left, 10);
    EXPECT_EQ(window_rect().top, 20);
    EXPECT_EQ(window_rect().bottom - window_rect().top, start.bottom - start.top);

    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(MsgClearGUI(&x, &y, &w, &h, 0), -1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, width);
    // Nothing open: nothing written.
    x = y = w = h = 77;
    EXPECT_EQ(MsgClearGUI(&x, &y, &w, &h, 0), -1);
    EXPECT_EQ(x + y + w + h, 4 * 77);
    EXPECT_EQ(Dialogkit_EscPressed(), -1);
}

TEST_F(MessageWindow, EqualAsciiLabelsAreKeptNationalOnesRebuilt) {
    const uint8_t focused = 0;
    const MsgButtons ascii = record(&focused, "Tak", "Nie");
    show(0, 0, nullptr, "x", &ascii);
    const HWND first = state().buttons[0];
    show(0, 0, nullptr, "x", &ascii);
    EXPECT_EQ(state().buttons[0], first);
    const MsgButtons national = record(&focused, "Zapis", "Pomi\xA4"); // "Pomiń"
    show(0, 0, nullptr, "x", &national);
    const HWND second = state().buttons[0];
    EXPECT_NE(second, first);
    EXPECT_EQ(dkt::text_of(state().buttons[1]), u"&Pomiń");
    show(0, 0, nullptr, "x", &national);
    EXPECT_NE(state().buttons[0], second);
    // No record: the bar goes.
    const int height = client().bottom;
    show(0, 0, nullptr, "x");
    EXPECT_EQ(state().bar, nullptr);
    EXPECT_EQ(client().bottom, height - 25 - 8);
}

TEST_F(MessageWindow, AClickIsReportedOnceThenMinusOne) {
    const uint8_t focused = 0;
    const MsgButtons buttons = record(&focused, "Tak", "Nie");
    show(0, 0, nullptr, "x", &buttons);
    robot.click_window([] { return state().buttons[1]; });
    pump();
    EXPECT_EQ(state().chosen, 1);
    EXPECT_TRUE(zui_send_message_w(state().buttons[1], BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), 1);
    EXPECT_FALSE(zui_send_message_w(state().buttons[1], BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_EQ(zui_get_focus(), state().buttons[0]);
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), -1);
}

TEST_F(MessageWindow, DigitsEscAndHotKeys) {
    const uint8_t yes = 1, focused = 0, esc = 1;
    MsgButtons buttons = record(&focused, "Tak", "Nie");
    buttons.digits = &yes;
    buttons.esc_index = &esc;
    show(0, 0, nullptr, "x", &buttons);
    robot.key('7');
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), 55);

    show(DIALOGKIT_ESC_BUTTON, 0, nullptr, nullptr, &buttons);
    EXPECT_EQ(state().esc_id, 401);
    robot.key(VK_ESCAPE);
    pump();
    EXPECT_TRUE(zui_send_message_w(state().buttons[1], BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_EQ(show(DIALOGKIT_ESC_BUTTON, 0, nullptr, nullptr, &buttons), 1);
    EXPECT_EQ(Dialogkit_EscPressed(), 1);
    EXPECT_EQ(Dialogkit_EscPressed(), 0);

    robot.key('N');
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), 1) << "the hot key of Nie";
    robot.key('N', false, true);
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), -1) << "not with Ctrl";
    // Esc without the flag does nothing.
    robot.key(VK_ESCAPE);
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), -1);
}

TEST_F(MessageWindow, AMissingLabelLeavesItsPlaceEmpty) {
    const uint8_t focused = 0;
    const MsgButtons buttons = record(&focused, nullptr, "Nie");
    show(0, 0, nullptr, "x", &buttons);
    ASSERT_EQ(state().count, 2);
    EXPECT_EQ(state().buttons[0], nullptr);
    const HWND nie = state().buttons[1];
    ASSERT_NE(nie, nullptr);
    EXPECT_EQ(zui_get_focus(), nie) << "the default's place is empty: the next button";
    // The place stays empty in the row: "Nie" stands one narrowest button and a gap further.
    const RECT b1 = in_frame(nie);
    const int c = (client().right - 2 * 45) * 3 / 7;
    EXPECT_EQ(b1.left, c + 45 + c / 3);
    robot.key('N');
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), 1);
    // The same labels again: the buttons are kept.
    EXPECT_EQ(state().buttons[1], nie);
    robot.key(VK_RETURN);
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), 1);
    // A label at the empty place rebuilds the row.
    const MsgButtons both = record(&focused, "Tak", "Nie");
    show(0, 0, nullptr, nullptr, &both);
    EXPECT_NE(state().buttons[0], nullptr);
    robot.key(VK_RETURN);
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &both), 0);
}

TEST_F(MessageWindow, TabWrapsArrowsStop) {
    const uint8_t focused = 2;
    const MsgButtons buttons = record(&focused, "Jeden", "Dwa", "Trzy");
    show(0, 0, nullptr, "x", &buttons);
    ASSERT_EQ(zui_get_focus(), state().buttons[2]);
    robot.key(VK_RIGHT);
    pump();
    EXPECT_EQ(zui_get_focus(), state().buttons[2]);
    robot.key(VK_TAB);
    pump();
    EXPECT_EQ(zui_get_focus(), state().buttons[0]);
    robot.key(VK_LEFT);
    pump();
    EXPECT_EQ(zui_get_focus(), state().buttons[0]);
    robot.key(VK_DOWN).key(VK_RETURN);
    pump();
    EXPECT_EQ(show(0, 0, nullptr, nullptr, &buttons), 1);
}

TEST_F(MessageWindow, ProgressAddedDrawnAndRemoved) {
    // The bar is 0.4 of the screen (512) with a character each side: the window widens to 528;
    // the progress bar sits a character below the text, a character above the bottom.
    show(DIALOGKIT_PROGRESS, 0, nullptr, "Abc", nullptr, 30);
    dk::MsgWindowState& s = state();
    ASSERT_NE(s.progress, nullptr);
    EXPECT_EQ(client().right, 528);
    EXPECT_EQ(client().bottom, 80);
    const RECT p = in_frame(s.progress);
    EXPECT_EQ(p.left, 8);
    EXPECT_EQ(p.top, 48);
    EXPECT_EQ(p.right - p.left, 512);
    std::vector<Drawn> fills = ops(s.progress, ZUI_DRAW_FILL);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back().op.rect.right, 30 * 510 / 100) << "client 510 inside the border";
    EXPECT_EQ(fills.back().op.color, RGB(0, 0, 0));

    // Down to 10: the part from 10 to 30 percent is cleared with white.
    zui_clear_draw_record(s.progress);
    show(DIALOGKIT_PROGRESS, 0, nullptr, nullptr, nullptr, 10);
    fills.clear();
    for (Drawn& d : zt::UiRobot::take_drawing(s.progress))
        if (d.op.kind == ZUI_DRAW_FILL && d.op.rect.right > d.op.rect.left)
            fills.push_back(d);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].op.rect.left, 51);
    EXPECT_EQ(fills[0].op.rect.right, 153);
    EXPECT_EQ(fills[0].op.color, RGB(255, 255, 255));
    EXPECT_EQ(client().bottom, 80);

    show(0, 0, nullptr, nullptr);
    EXPECT_EQ(state().progress, nullptr);
    EXPECT_EQ(client().right, 528);
    EXPECT_EQ(client().bottom, 48);
}

TEST_F(MessageWindow, ItsTimerEndsADialogOpenedAfterIt) {
    show(DIALOGKIT_TIMER | 5, 0, nullptr, "wait");
    dkt::Script s;
    bool open_before = false;
    robot.advance(4999)
        .then("still open", [&] { open_before = zui_is_window(s.dialog); })
        .advance(1);
    EXPECT_EQ(dkt::run_scripted(500, nullptr, s, 0), 0);
    EXPECT_TRUE(open_before);
    EXPECT_TRUE(zui_is_window_enabled(state().frame)) << "enabled again after the dialog";
}

TEST_F(MessageWindow, TheLibraryEntryAndTopMost) {
    SetAlwaysOnTop(1);
    show(0, 0, nullptr, "x");
    EXPECT_TRUE(zui_get_window_long_ptr(state().frame, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(dk::stack_top(), state().entry);
    EXPECT_EQ(dk::stack_top()->dialog, state().frame);
    SetAlwaysOnTop(0);
    MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(dk::stack_top(), nullptr);
    // Focus and the close that a person cannot do.
    show(0, 0, nullptr, "x");
    MsgGUI_SetFocus();
    EXPECT_EQ(zui_get_focus(), state().frame);
    zui_send_message_w(state().frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(zui_is_window(state().frame));
}

} // namespace
