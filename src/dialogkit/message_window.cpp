// The message window of dialogkit.
#include "dialogkit/setup_internal.h"

namespace dk {

LRESULT frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return zui_def_window_proc(h, msg, wp, lp);
}
LRESULT text_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return zui_def_window_proc(h, msg, wp, lp);
}
LRESULT progress_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return zui_def_window_proc(h, msg, wp, lp);
}
LRESULT button_bar_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return zui_def_window_proc(h, msg, wp, lp);
}

} // namespace dk
