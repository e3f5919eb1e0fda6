// The UI robot: the window layer's front end in tests.  A test gives it steps; it runs one step
// at each point where the thread is about to block waiting for input (an idle point), acting
// only as a person would, through injected input and the UI clock, never by calling a window
// procedure or setting a window's state.  It records the top-level windows shown and
// destroyed, the beeps and the message boxes, answering each box as scripted (the box's default button
// when nothing is scripted).
//
// When a modal run waits and no step is left, the test fails with the description of the
// windows and the run is ended with WM_QUIT, so that a test never hangs on a dialog.
//
//   zt::UiRobot robot;
//   robot.key(VK_TAB).type(u"abc").key(VK_RETURN);
//   ...run the dialog...
//
// Creating the robot installs it (one per process) and switches the UI clock to manual;
// destroying it removes it and gives the real clock back.
#pragma once

#include "platform/ui/draw.h"
#include "platform/ui/front_end.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace zt {

class UiRobot {
  public:
    struct Box {
        HWND owner;
        std::string text;    // UTF-8
        std::string caption; // UTF-8, "" for none
        unsigned type;
        int answer;
    };

    // One drawing operation as the window layer recorded it, with its own copy of the text.
    struct Drawn {
        ZuiDrawOp op;
        std::u16string text;
    };

    UiRobot();
    ~UiRobot();
    UiRobot(const UiRobot&) = delete;
    UiRobot& operator=(const UiRobot&) = delete;

    // A step of the test's own, named for failure messages; it must act through injection.
    UiRobot& then(std::string what, std::function<void()> step);
    // A key pressed and released, with Shift, Ctrl or Alt held round it when asked.
    UiRobot& key(UINT vk, bool shift = false, bool ctrl = false, bool alt = false);
    // A text key by key: characters of the US layout as their keys (with Shift where needed),
    // others as WM_CHAR.
    UiRobot& type(const std::u16string& text);
    // A left click (press and release), or a double click, at a screen point.
    UiRobot& click(int x, int y);
    UiRobot& double_click(int x, int y);
    // A click at the centre of the window `find` gives when the step runs (a control found by
    // id, say).  Refused, failing the test, where a person could not click: a hidden or
    // disabled window, or one under a modal dialog.
    UiRobot& click_window(std::function<HWND()> find);
    // Ticks or unticks a check box by clicking it (nothing when it already is as asked).
    UiRobot& tick(std::function<HWND()> find, bool checked);
    // Types into the control `find` gives, which must hold the focus; refused (failing the
    // test) for a hidden, disabled or read-only one.
    UiRobot& type_into(std::function<HWND()> find, const std::u16string& text);

    // Chooses the item of that text in a list or combo box holding the focus, with keys (Home,
    // then Down) as a person does; refused where a person could not, or when there is no such
    // item.
    UiRobot& choose(std::function<HWND()> find, const std::u16string& text);
    UiRobot& choose_index(std::function<HWND()> find, int index);
    // Clicks the visible tree item of that text (refused when none is visible).
    UiRobot& choose_tree_item(std::function<HWND()> find, const std::u16string& text);
    // Answers a file-open dialog: the path typed key by key into its name field, then Enter.
    UiRobot& answer_file_open(const std::u16string& path);
    // Double-clicks row `index` of a list box.
    UiRobot& double_click_item(std::function<HWND()> find, int index);
    // The items of a list or combo box, and the text and bold runs of a rich edit.
    static std::vector<std::u16string> items(HWND list);
    static std::vector<std::pair<std::u16string, bool>> rich_runs(HWND rich);

    // Readers: a control's text (a password edit's only as "(password)"), its states, and the
    // id of a dialog's default button (0 for none).
    static std::u16string text(HWND h);
    static bool enabled(HWND h) { return zui_is_window_enabled(h) != 0; }
    static bool visible(HWND h) { return zui_is_window_visible(h) != 0; }
    static bool checked(HWND h);
    static bool focused(HWND h) { return zui_get_focus() == h; }
    static int default_button(HWND dialog);

    // Finders, for the steps: a top-level window of the thread by its caption; a control of
    // `parent` by its text (marks "&" ignored), by the text of the label before it, or by class
    // and order among the controls of that class (0 the first).
    static HWND window_by_caption(const std::u16string& caption);
    static HWND control_by_text(HWND parent, const std::u16string& text);
    static HWND control_after_label(HWND parent, const std::u16string& label);
    static HWND control_by_class(HWND parent, const std::u16string& cls, int index);

    // Moves the UI clock on.
    UiRobot& advance(DWORD ms);
    // Nothing: lets one idle point pass.
    UiRobot& idle();
    // The answer of the next message box not yet answered.
    UiRobot& answer_box(int button);

    std::size_t steps_left() const { return steps_.size(); }
    int idle_points() const { return idles_; }
    const std::vector<Box>& boxes() const { return boxes_; }
    const std::vector<HWND>& shown() const { return shown_; }
    const std::vector<HWND>& destroyed() const { return destroyed_; }
    const std::vector<UINT>& beeps() const { return beeps_; }
    // What was drawn in the window (NULL: on the screen) since its last paint or context, and
    // clears that record.
    static std::vector<Drawn> take_drawing(HWND hwnd);
    // The description of the calling thread's windows.
    static std::string describe(HWND hwnd = nullptr);

  private:
    struct Step {
        std::string what;
        std::function<void()> run;
    };
    static void on_shown(void* user, HWND hwnd);
    static void on_destroyed(void* user, HWND hwnd);
    static int on_idle(void* user, HWND modal);
    static void on_beep(void* user, UINT type);
    UiRobot& choose_where(std::function<HWND()> find,
                          std::function<int(const std::vector<std::u16string>&)> pick);
    static int on_box(void* user, HWND owner, const char* text, const char* caption,
                      unsigned type);

    std::deque<Step> steps_;
    std::deque<int> answers_;
    std::vector<Box> boxes_;
    std::vector<HWND> shown_;
    std::vector<HWND> destroyed_;
    std::vector<UINT> beeps_;
    int idles_ = 0;
};

} // namespace zt
