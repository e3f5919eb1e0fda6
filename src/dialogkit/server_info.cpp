// The server information dialog (template 19).
#include "dialogkit/server_info.h"
#include "dialogkit/modal.h"
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "basekit/format.h"
#include "basekit/winbytes.h"
#include "dialogkit/server_info_internal.h"

#include <cstring>

namespace dk {

namespace {

constexpr int kConfigPath = 101, kLogPath = 102, kWorkDir = 103, kIndexPages = 105,
              kUsedPages = 106, kVersionLine = 107, kUsedLabel = 108;
constexpr char kVersionFormat[] = "Wersja %s (Liczba stanowisk: %d)";

// A text of the record, which need not be terminated within its field.
void set_field(HWND dialog, int id, const char* text, std::size_t size) {
    char copy[389] = {};
    std::memcpy(copy, text, size < sizeof copy - 1 ? size : sizeof copy - 1);
    set_window_text_exmaz(zui_get_dlg_item(dialog, id), copy);
}

void version_line(HWND dialog, const ServerInfoRecord* r) {
    char format[64] = {};
    zui_get_dlg_item_text_a(dialog, kVersionLine, format, sizeof format);
    char line[128];
    format_version_line(format, r->version, r->workstations, !lib().windows_code_page, line,
                        sizeof line);
    zui_set_dlg_item_text_a(dialog, kVersionLine, line);
}

intptr_t server_info_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        ZorvaSetupDialogFunc(dialog);
        set_dialog_record(dialog, reinterpret_cast<void*>(lp));
        const auto* r = reinterpret_cast<const ServerInfoRecord*>(lp);
        set_field(dialog, kConfigPath, r->config_path, sizeof r->config_path);
        set_field(dialog, kLogPath, r->log_path, sizeof r->log_path);
        set_field(dialog, kWorkDir, r->work_dir, sizeof r->work_dir);
        zui_set_dlg_item_int(dialog, kIndexPages, r->index_pages, 0);
        zui_set_dlg_item_int(dialog, kUsedPages, r->used_pages, 0);
        zui_set_dlg_item_text_a(dialog, kUsedLabel, "Wykorzystywanych stron:");
        version_line(dialog, r);
        return 1;
    }
    case WM_COMMAND:
        if ((wp & 0xFFFF) == IDOK) {
            MEndDialog(dialog, 0);
            return 1;
        }
        return 0;
    case WM_CLOSE:
        zui_send_message_w(dialog, WM_COMMAND, IDOK, 0);
        return 1;
    default:
        return 0;
    }
}

} // namespace

namespace {

// The line's format is the template's own; one taking anything but a text and then a number is
// not used.
bool sound_format(const char* f) {
    const char* s = std::strstr(f, "%s");
    const char* d = s ? std::strstr(s + 2, "%d") : nullptr;
    if (!d)
        return false;
    for (const char* p = f; *p; ++p)
        if (*p == '%' && p != s && p != d)
            return false;
    return true;
}

} // namespace

void format_version_line(const char* format, const char (&version)[16], uint32_t workstations,
                         bool convert, char* out, std::size_t size) {
    char shown[16] = {};
    for (int i = 0; i < 15 && version[i]; ++i) {
        const auto c = static_cast<unsigned char>(version[i]);
        shown[i] = static_cast<char>(convert ? _FromMazowiaToWindows[c] : c);
    }
    char piece[24];
    zsnprintf(piece, sizeof piece, "- \"%s\" ", shown);
    zsnprintf(out, size, format && sound_format(format) ? format : kVersionFormat, piece,
              static_cast<int>(workstations));
}

} // namespace dk

using namespace dk;

int SystemInfoServer(const ServerInfoRecord* record) noexcept try {
    if (!record)
        return 0;
    MDialogBoxParam(GethInstanceDialogKit(), ZUI_DIALOG_ID(19), record->owner, server_info_proc,
                    reinterpret_cast<LPARAM>(record), 1);
    return 0;
} catch (...) {
    return 0;
}
