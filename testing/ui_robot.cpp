#include "testing/ui_robot.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

namespace zt {

UiRobot::UiRobot() {
    ZuiFrontEnd f{};
    f.user = this;
    f.window_shown = on_shown;
    f.window_destroyed = on_destroyed;
    f.idle = on_idle;
    f.message_box = on_box;
    f.beep = on_beep;
    if (!zui_set_front_end(&f))
        ADD_FAILURE() << "another front end is installed";
    zui_clock_set_manual(1);
}

UiRobot::~UiRobot() {
    zui_set_front_end(nullptr);
    zui_clock_set_manual(0);
}

UiRobot& UiRobot::then(std::string what, std::function<void()> step) {
    steps_.push_back(Step{std::move(what), std::move(step)});
    return *this;
}

UiRobot& UiRobot::key(UINT vk, bool shift, bool ctrl, bool alt) {
    return then("key " + std::to_string(vk), [=] {
        if (shift)
            zui_inject_key(VK_SHIFT, 1);
        if (ctrl)
            zui_inject_key(VK_CONTROL, 1);
        if (alt)
            zui_inject_key(VK_MENU, 1);
        zui_inject_key(vk, 1);
        zui_inject_key(vk, 0);
        if (alt)
            zui_inject_key(VK_MENU, 0);
        if (ctrl)
            zui_inject_key(VK_CONTROL, 0);
        if (shift)
            zui_inject_key(VK_SHIFT, 0);
    });
}

UiRobot& UiRobot::type(const std::u16string& text) {
    return then("type", [text] {
        for (char16_t c : text)
            zui_inject_char(static_cast<WCHAR>(c));
    });
}

UiRobot& UiRobot::click(int x, int y) {
    return then("click", [=] {
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
    });
}

UiRobot& UiRobot::double_click(int x, int y) {
    return then("double click", [=] {
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOUBLE, x, y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, x, y);
    });
}

UiRobot& UiRobot::advance(DWORD ms) {
    return then("advance the clock", [ms] { zui_clock_advance(ms); });
}

UiRobot& UiRobot::idle() {
    return then("idle", [] {});
}

UiRobot& UiRobot::answer_box(int button) {
    answers_.push_back(button);
    return *this;
}

std::string UiRobot::describe(HWND hwnd) {
    const int n = zui_describe_windows(hwnd, nullptr, 0);
    if (n <= 0)
        return "(no windows)";
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    zui_describe_windows(hwnd, s.data(), n + 1);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

std::vector<UiRobot::Drawn> UiRobot::take_drawing(HWND hwnd) {
    std::vector<Drawn> out;
    const int n = zui_get_draw_record(hwnd, nullptr, 0);
    std::vector<ZuiDrawOp> ops(static_cast<std::size_t>(n));
    zui_get_draw_record(hwnd, ops.data(), n);
    for (const ZuiDrawOp& op : ops) {
        Drawn d{op, {}};
        if (op.text)
            d.text.assign(reinterpret_cast<const char16_t*>(op.text), op.text_length);
        d.op.text = nullptr;
        out.push_back(std::move(d));
    }
    zui_clear_draw_record(hwnd);
    return out;
}

void UiRobot::on_beep(void* user, UINT type) { static_cast<UiRobot*>(user)->beeps_.push_back(type); }

void UiRobot::on_shown(void* user, HWND hwnd) { static_cast<UiRobot*>(user)->shown_.push_back(hwnd); }

void UiRobot::on_destroyed(void* user, HWND hwnd) {
    static_cast<UiRobot*>(user)->destroyed_.push_back(hwnd);
}

void UiRobot::on_idle(void* user, HWND modal) {
    auto* self = static_cast<UiRobot*>(user);
    ++self->idles_;
    if (!self->steps_.empty()) {
        Step step = std::move(self->steps_.front());
        self->steps_.pop_front();
        step.run();
        return;
    }
    if (modal) {
        ADD_FAILURE() << "a modal window waits and the test has no step left:\n"
                      << describe(nullptr);
        zui_post_quit_message(0);
    }
}

int UiRobot::on_box(void* user, HWND owner, const char* text, const char* caption,
                    unsigned type) {
    auto* self = static_cast<UiRobot*>(user);
    int answer = zplat::default_button(type);
    if (!self->answers_.empty()) {
        answer = self->answers_.front();
        self->answers_.pop_front();
    }
    self->boxes_.push_back(Box{owner, text ? text : "", caption ? caption : "", type, answer});
    return answer;
}

} // namespace zt
