// Text helpers of dialogkit's dialogs: EX_MAZOVIA in and out of windows, and the log line of a
// context that cannot be given back.
#include "dialogkit/setup_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "basekit/winbytes.h"

namespace dk {

void set_window_text_exmaz(HWND window, const char* text) {
    if (!window || !text)
        return;
    const int32_t bytes = ExMazStrLen(text, nullptr);
    const int32_t units = EX_MAZOVIA_To_UTF16(nullptr, text, bytes);
    auto* wide = static_cast<uint16_t*>(Amalloc((static_cast<uint64_t>(units) + 1) * 2));
    if (!wide)
        return;
    EX_MAZOVIA_To_UTF16(wide, text, bytes);
    wide[units] = 0;
    zui_set_window_text_w(window, wide);
    Afree(wide);
}

int get_item_text_exmaz(HWND dialog, int item, char* dst, int size) {
    if (!dst || size <= 0)
        return 0;
    uint16_t wide[41] = {};
    const int units = static_cast<int>(zui_get_dlg_item_text_w(dialog, item, wide, 41));
    // One byte stays for the terminator, so a full destination is never overrun.
    const int32_t n = AD_UTF16_To_EX_MAZOVIA(dst, size - 1, wide, units, nullptr);
    dst[n] = 0;
    return n;
}

char* copy_to_end(char* dst, const char* src) {
    while (*src)
        *dst++ = *src++;
    return dst;
}

void release_dc(HWND window, HDC dc) {
    if (!zui_release_dc(window, dc))
        SaveToLog(1, "ReleaseDC failed");
}

unsigned char shown_byte(unsigned char c) {
    return lib().windows_code_page ? c : _FromMazowiaToWindows[c];
}

} // namespace dk
