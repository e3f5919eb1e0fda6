// A library that uses the platform layer through calls of its own, as a deliverable does.
// Built twice (libplatform_peer_a.so, libplatform_peer_b.so) and loaded side by side, it shows
// that an event, the message-box route and the last error made through one library are those
// of the other.
#include "platform/api.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/message_box.h"

#include <cstdint>
#include <string>

namespace {

std::string g_last_text;

int answer_as_told(const zplat::MessageBoxRequest& box, void* user) {
    g_last_text = box.text ? box.text : "";
    return static_cast<int>(reinterpret_cast<std::intptr_t>(user));
}

} // namespace

extern "C" {

ZORVA_API int peer_event_create(int manual_reset) {
    return zplat::event_create(manual_reset, false);
}
ZORVA_API int peer_event_set(int handle) { return zplat::event_set(handle); }
ZORVA_API uint32_t peer_event_wait(int handle, uint32_t timeout_ms) {
    return static_cast<uint32_t>(zplat::event_wait(handle, timeout_ms));
}
ZORVA_API int peer_event_close(int handle) { return zplat::event_close(handle); }

// Every later box is answered with `answer` and its text kept here; 0 restores the default.
ZORVA_API void peer_answer_boxes(int answer) {
    if (answer == 0)
        zplat::set_message_box_hook(nullptr, nullptr);
    else
        zplat::set_message_box_hook(answer_as_told, reinterpret_cast<void*>(std::intptr_t{answer}));
}
ZORVA_API const char* peer_last_box_text() { return g_last_text.c_str(); }
ZORVA_API int peer_show_box(const char* text, unsigned type) {
    zplat::MessageBoxRequest box;
    box.text = text;
    box.type = type;
    return zplat::show_message_box(box);
}

ZORVA_API void peer_set_last_error(uint32_t code) { zplat::set_last_error(code); }
ZORVA_API uint32_t peer_last_error() { return zplat::last_error(); }

} // extern "C"
