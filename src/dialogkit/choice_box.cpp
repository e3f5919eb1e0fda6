// Choice boxes: the message window's state, classes and layout run modally in the library's own
// loop, answering the index of the button chosen.
#include "dialogkit/choice_box.h"
#include "dialogkit/modal_internal.h"
#include "dialogkit/msg_window_internal.h"
#include "dialogkit/setup_internal.h"

#include "phrasebook/messages.h"
#include "platform/ui/front_end.h"

namespace dk {

namespace {

int choice_box(int flags, int kind, const char* title, const void* text, int default_index,
               int count, const char* const* labels, HWND parent, int disable_parent) {
    if (!lib().usable)
        return DIALOGKIT_NO_BOX;
    HWND previous = lib().choice_box;
    zui_release_capture();
    HWND active = zui_get_active_window();
    if (flags & DIALOGKIT_BEEP)
        beep_by_kind(kind);
    if (count < 0 || !labels)
        count = 0;
    MsgRequest request{flags, kind, title, text, default_index, count, labels, parent};
    MsgWindowState* s = create_message_window(request);
    if (!s)
        return DIALOGKIT_NO_BOX;
    HWND frame = s->frame;
    lib().choice_box = frame;
    if (flags & DIALOGKIT_CLEAR_ESC)
        s->esc_flag = 0;
    set_caption(s, title);
    // Nobody at the desk: the focused button is the default one.
    zui_set_unattended_answer(frame, ZUI_ANSWER_ENTER);
    int result = -1;
    s->running = 1;
    run_modal_loop(frame, nullptr, &result, disable_parent);
    s->running = 0;
    // A MsgGUI made inside the loop may have given the box the library's entry.
    if (s->entry) {
        pop_message_window_entry(s->entry);
        s->entry = nullptr;
    }
    destroy_notified_window(frame);
    free_message_window(s);
    if (active && zui_is_window(active))
        zui_set_active_window(active);
    lib().choice_box = previous;
    return result;
}

int with_labels(int flags, int kind, const char* title, const void* text, int default_index,
                int count, const char* const* labels) {
    return ChoiceTxtGUIEx(nullptr, flags, kind, title, text, default_index, count, labels, nullptr,
                          1, 0);
}

// "Wycofaj", "Powtórz" and "Ignoruj" as EX_MAZOVIA ("ó" is Mazovia 0xA2).
constexpr const char* kAbort = "Wycofaj";
constexpr const char* kRetry = "Powt\xA2rz";
constexpr const char* kIgnore = "Ignoruj";

} // namespace

} // namespace dk

using namespace dk;

int ChoiceTxtGUIEx(void*, int flags, int kind, const char* title, const void* text,
                   int default_index, int count, const char* const* labels, HWND parent,
                   int disable_parent, uint8_t) noexcept try {
    return choice_box(flags, kind, title, text, default_index, count, labels, parent,
                      disable_parent);
} catch (...) {
    return DIALOGKIT_NO_BOX;
}

int ChoiceTxtGUI(void* ignored, int flags, int kind, const char* title, const void* text,
                 int default_index, int count, const char* const* labels, HWND parent,
                 int disable_parent) noexcept {
    return ChoiceTxtGUIEx(ignored, flags, kind, title, text, default_index, count, labels, parent,
                          disable_parent, 0);
}

int ChoiceTxt0(int flags, int kind, const char* title, const void* text) noexcept {
    return with_labels(flags, kind, title, text, 0, 0, nullptr);
}

int ChoiceTxt1(int flags, int kind, const char* title, const void* text, int default_index,
               const char* l1) noexcept {
    const char* labels[] = {l1};
    return with_labels(flags, kind, title, text, default_index, 1, labels);
}

int ChoiceTxt2(int flags, int kind, const char* title, const void* text, int default_index,
               const char* l1, const char* l2) noexcept {
    const char* labels[] = {l1, l2};
    return with_labels(flags, kind, title, text, default_index, 2, labels);
}

int ChoiceTxt3(int flags, int kind, const char* title, const void* text, int default_index,
               const char* l1, const char* l2, const char* l3) noexcept {
    const char* labels[] = {l1, l2, l3};
    return with_labels(flags, kind, title, text, default_index, 3, labels);
}

int ChoiceTxt4(int flags, int kind, const char* title, const void* text, int default_index,
               const char* l1, const char* l2, const char* l3, const char* l4) noexcept {
    const char* labels[] = {l1, l2, l3, l4};
    return with_labels(flags, kind, title, text, default_index, 4, labels);
}

int ChoiceTxt5(int flags, int kind, const char* title, const void* text, int default_index,
               const char* l1, const char* l2, const char* l3, const char* l4,
               const char* l5) noexcept {
    const char* labels[] = {l1, l2, l3, l4, l5};
    return with_labels(flags, kind, title, text, default_index, 5, labels);
}

// The second names: the same functions.
int ChoiceTxt0GUI(int, int, const char*, const void*) noexcept __attribute__((alias("ChoiceTxt0")));
int ChoiceTxt1GUI(int, int, const char*, const void*, int, const char*) noexcept
    __attribute__((alias("ChoiceTxt1")));
int ChoiceTxt2GUI(int, int, const char*, const void*, int, const char*, const char*) noexcept
    __attribute__((alias("ChoiceTxt2")));
int ChoiceTxt3GUI(int, int, const char*, const void*, int, const char*, const char*,
                  const char*) noexcept __attribute__((alias("ChoiceTxt3")));
int ChoiceTxt4GUI(int, int, const char*, const void*, int, const char*, const char*, const char*,
                  const char*) noexcept __attribute__((alias("ChoiceTxt4")));
int ChoiceTxt5GUI(int, int, const char*, const void*, int, const char*, const char*, const char*,
                  const char*, const char*) noexcept __attribute__((alias("ChoiceTxt5")));

int MessageBoxLok(HWND, const char* text, const char* caption, unsigned type) noexcept try {
    const int default_index = (type & 0x200) ? 2 : (type & 0x100) ? 1 : 0;
    int kind = 22;
    switch (type & 0x70) {
    case 0x10:
    case 0x50:
    case 0x70:
        kind = 9;
        break;
    case 0x20:
    case 0x60:
        kind = 7;
        break;
    case 0x30:
        kind = 23;
        break;
    default:
        kind = 22;
        break;
    }
    const int disable_parent = (type & 0x2000) ? 1 : 0;
    const char* ok = GetZorvaText("TA_TXT_OK");
    const char* cancel = GetZorvaText("TA_TXT_CANCEL");
    const char* yes = GetZorvaText("TA_TXT_YES");
    const char* no = GetZorvaText("TA_TXT_NO");
    auto box = [&](int flags, int count, const char* const* labels) {
        return ChoiceTxtGUI(nullptr, flags, kind, caption, text, default_index, count, labels,
                            nullptr, disable_parent);
    };
    switch (type & 0x0F) {
    case 0: {
        const char* labels[] = {ok};
        box(0x80, 1, labels);
        return 1;
    }
    case 1: {
        const char* labels[] = {ok, cancel};
        return box(0x81, 2, labels) == 0 ? 1 : 2;
    }
    case 2: {
        const char* labels[] = {kAbort, kRetry, kIgnore};
        const int r = box(0x82, 3, labels);
        return r >= 0 && r <= 2 ? 3 + r : r;
    }
    case 3: {
        const char* labels[] = {yes, no, cancel};
        const int r = box(0x82, 3, labels);
        return r == 0 ? 6 : r == 1 ? 7 : r;
    }
    case 4: {
        const char* labels[] = {yes, no};
        return box(0x81, 2, labels) == 0 ? 6 : 7;
    }
    case 5: {
        const char* labels[] = {kRetry, cancel};
        return box(0x81, 2, labels) == 0 ? 4 : 2;
    }
    default:
        return default_index;
    }
} catch (...) {
    return 0;
}

int MessageBoxLokGUI(HWND, const char*, const char*, unsigned) noexcept
    __attribute__((alias("MessageBoxLok")));
