#include "dialogkit/modal.h"
#include "dialogkit/modal_internal.h"

#include "dialogkit/dialogkit_testing.h"

#include <gtest/gtest.h>

namespace {

using dkt::Script;

constexpr int kTemplate = 500; // "Błąd" with one button, 1 "&Ok"

class Modal : public ::testing::Test {
  protected:
    void TearDown() override {
        MSetDispatchMessageFunc(nullptr);
        MSetWaitMessageFunc(nullptr);
        EXPECT_EQ(dk::stack_top(), nullptr);
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    zt::UiRobot robot;
};

// Three dialogs, each opened from the procedure of the one below when Enter presses its button.
// The innermost one ends whichever `end_target` names with 42; with `outer_end` each outer one,
// once the dialog it opened has returned, ends itself with its level number.
struct Nest {
    Script level[3];
    HWND dialogs[3] = {};
    int results[3] = {-9, -9, -9};
    bool enabled_below_inside[2] = {true, true};
    bool enabled_below_after[2] = {false, false};
};

void build_nest(Nest& n, int end_target, bool outer_end) {
    for (int i = 0; i < 3; ++i) {
        n.level[i].on_init = [&n, i](HWND d) { n.dialogs[i] = d; };
        n.level[i].on_command = [&n, i, end_target, outer_end](HWND d, int id) {
            if (id != IDOK)
                return;
            if (i < 2) {
                n.results[i + 1] = dkt::run_scripted(kTemplate, d, n.level[i + 1], 0);
                if (i == 1) {
                    n.enabled_below_after[0] = zui_is_window_enabled(n.dialogs[0]);
                    n.enabled_below_after[1] = zui_is_window_enabled(n.dialogs[1]);
                }
                if (outer_end)
                    MEndDialog(d, i + 1);
                return;
            }
            n.enabled_below_inside[0] = zui_is_window_enabled(n.dialogs[0]);
            n.enabled_below_inside[1] = zui_is_window_enabled(n.dialogs[1]);
            MEndDialog(n.dialogs[end_target], 42);
        };
    }
}

TEST_F(Modal, NestedDialogsDisableEveryDialogBelowUntilTheyReturn) {
    Nest n;
    build_nest(n, 2, true);
    robot.key(VK_RETURN).key(VK_RETURN).key(VK_RETURN).key(VK_SHIFT).key(VK_SHIFT).key(VK_SHIFT);
    n.results[0] = dkt::run_scripted(kTemplate, nullptr, n.level[0], 0);
    EXPECT_FALSE(n.enabled_below_inside[0]);
    EXPECT_FALSE(n.enabled_below_inside[1]);
    // After the innermost one returned, the dialog further down is enabled again too, though
    // the one directly below was its neighbour.
    EXPECT_TRUE(n.enabled_below_after[0]);
    EXPECT_TRUE(n.enabled_below_after[1]);
    EXPECT_EQ(n.results[2], 42);
    EXPECT_EQ(n.results[1], 2);
    EXPECT_EQ(n.results[0], 1);
}

TEST_F(Modal, EndingADialogEndsTheNewerOnesWithZero) {
    Nest n;
    build_nest(n, 0, false);
    robot.key(VK_RETURN).key(VK_RETURN).key(VK_RETURN).key(VK_SHIFT).key(VK_SHIFT).key(VK_SHIFT);
    const int outer = dkt::run_scripted(kTemplate, nullptr, n.level[0], 0);
    EXPECT_EQ(n.results[2], 0);
    EXPECT_EQ(n.results[1], 0);
    EXPECT_EQ(outer, 42);
}

TEST_F(Modal, NoticesAndTheParentThatWasDisabled) {
    struct Case {
        const char* what;
        bool parent_enabled;
        int flag;
        bool disabled_while_open;
    };
    const Case cases[] = {
        {"flag 1 disables an enabled parent", true, 1, true},
        {"flag 1 leaves a disabled parent disabled", false, 1, true},
        {"flag 0 leaves the parent alone", true, 0, false},
        {"flag 2 leaves the parent alone", true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dkt::NoticeWindow parent;
        zui_enable_window(parent.hwnd(), c.parent_enabled);
        bool enabled_inside = true;
        Script s;
        s.on_command = [&](HWND d, int) {
            enabled_inside = zui_is_window_enabled(parent.hwnd());
            MEndDialog(d, 5);
        };
        robot.key(VK_RETURN);
        EXPECT_EQ(dkt::run_scripted(kTemplate, parent.hwnd(), s, c.flag), 5);
        EXPECT_EQ(enabled_inside, c.parent_enabled && !c.disabled_while_open);
        EXPECT_EQ(zui_is_window_enabled(parent.hwnd()) != 0, c.parent_enabled);
        ASSERT_EQ(parent.notices().size(), 2u);
        EXPECT_EQ(parent.notices()[0].which, DIALOGKIT_NOTICE_OPENED);
        EXPECT_EQ(parent.notices()[0].dialog, s.dialog);
        EXPECT_EQ(parent.notices()[1].which, DIALOGKIT_NOTICE_CLOSED);
        EXPECT_EQ(parent.notices()[1].dialog, s.dialog);
        EXPECT_FALSE(zui_is_window(s.dialog));
        EXPECT_GT(parent.idles, 0);
    }
}

TEST_F(Modal, ARejectedTemplateGivesMinusOneWithoutNotice) {
    dkt::NoticeWindow parent;
    Script s;
    EXPECT_EQ(MDialogBoxParam(GethInstanceDialogKit(), ZUI_DIALOG_ID(9999), parent.hwnd(),
                              dkt::scripted_proc, reinterpret_cast<LPARAM>(&s), 1),
              -1);
    EXPECT_TRUE(parent.notices().empty());
    EXPECT_TRUE(zui_is_window_enabled(parent.hwnd()));
}

TEST_F(Modal, QuitIsPostedAgainAndGivesMinusOne) {
    dkt::NoticeWindow parent;
    Script s;
    robot.then("quit", [] { zui_post_quit_message(3); });
    EXPECT_EQ(dkt::run_scripted(kTemplate, parent.hwnd(), s, 1), -1);
    EXPECT_FALSE(zui_is_window(s.dialog));
    ASSERT_EQ(parent.notices().size(), 2u);
    EXPECT_TRUE(zui_is_window_enabled(parent.hwnd()));
    MSG m;
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
}

// The hooks of these tests: the wait hook runs a list of actions, one per call.
std::vector<std::function<void()>> g_wait_actions;
int g_wait_calls = 0;
void wait_hook() {
    if (g_wait_calls < static_cast<int>(g_wait_actions.size()) && g_wait_actions[g_wait_calls])
        g_wait_actions[g_wait_calls]();
    ++g_wait_calls;
}
int g_dispatched = 0;
HWND* g_hook_dialog = nullptr;
int take_everything(MSG*) {
    if (++g_dispatched == 3)
        MEndDialog(*g_hook_dialog, 4);
    return 1;
}

TEST_F(Modal, AfterAnEndRequestTheLoopWaitsAndDropsTheNextMessage) {
    constexpr UINT kLate = WM_USER + 77;
    Script s;
    s.on_command = [](HWND d, int) { MEndDialog(d, 9); };
    g_wait_calls = 0;
    g_wait_actions = {
        [&] { zui_post_message(s.dialog, WM_COMMAND, IDOK, 0); },
        nullptr,
        nullptr,
        [&] { zui_post_message(s.dialog, kLate, 0, 0); },
    };
    EXPECT_EQ(MSetWaitMessageFunc(wait_hook), nullptr);
    EXPECT_EQ(dkt::run_scripted(kTemplate, nullptr, s, 0), 9);
    EXPECT_EQ(MSetWaitMessageFunc(nullptr), wait_hook);
    EXPECT_EQ(g_wait_calls, 4);
    EXPECT_EQ(std::count(s.seen.begin(), s.seen.end(), kLate), 0);
    EXPECT_GT(std::count(s.seen.begin(), s.seen.end(), static_cast<UINT>(WM_ENTERIDLE)), 0);
}

TEST_F(Modal, ADispatchHookTakingEverythingStillLetsAnEndRequestEndTheLoop) {
    // The hook takes even the paints, so the queue never empties; it asks for the end itself.
    Script s;
    g_dispatched = 0;
    g_hook_dialog = &s.dialog;
    s.on_command = [](HWND, int) { ADD_FAILURE() << "the hook should have taken the command"; };
    EXPECT_EQ(MSetDispatchMessageFunc(take_everything), nullptr);
    EXPECT_EQ(dkt::run_scripted(kTemplate, nullptr, s, 0), 4);
    EXPECT_EQ(MSetDispatchMessageFunc(nullptr), take_everything);
    EXPECT_EQ(g_dispatched, 3);
}

TEST_F(Modal, EndAllDialogs) {
    MEndAllDialog(); // nothing open: nothing to end, and nothing waits to end the next one
    EXPECT_EQ(dk::stack_top(), nullptr);
    Nest n;
    build_nest(n, 2, false);
    n.level[2].on_command = [](HWND, int) { MEndAllDialog(); };
    robot.key(VK_RETURN).key(VK_RETURN).key(VK_RETURN).key(VK_SHIFT).key(VK_SHIFT).key(VK_SHIFT);
    EXPECT_EQ(dkt::run_scripted(kTemplate, nullptr, n.level[0], 0), 0);
    EXPECT_EQ(n.results[1], 0);
    EXPECT_EQ(n.results[2], 0);
}

TEST_F(Modal, TheActiveWindowIsActiveAgainAfterwards) {
    dkt::NoticeWindow owner;
    zui_set_active_window(owner.hwnd());
    Script s;
    HWND active_inside = nullptr;
    s.on_command = [&](HWND d, int) {
        active_inside = zui_get_active_window();
        MEndDialog(d, 1);
    };
    robot.key(VK_RETURN);
    EXPECT_EQ(dkt::run_scripted(kTemplate, owner.hwnd(), s, 1), 1);
    EXPECT_EQ(active_inside, s.dialog);
    EXPECT_EQ(zui_get_active_window(), owner.hwnd());
}

} // namespace
