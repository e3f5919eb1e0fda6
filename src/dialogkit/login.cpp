// The login dialog and the password-change dialog.  Both run through dialogkit's modal engine
// with the library's own templates; their procedures keep the caller's record in the template
// class's slot.  Typed texts are read in the Windows code page, as the caller's buffers carry
// them; the dialog's own copies of them are wiped as soon as they have been handed over.
#include "dialogkit/login.h"
#include "dialogkit/login_internal.h"

#include "dialogkit/modal.h"
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "basekit/heap.h"
#include "basekit/winbytes.h"
#include "phrasebook/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dk {

namespace {

constexpr int kUserLimit = 10, kPasswordLimit = 20, kDirectoryLimit = 127;
// The longest text read from a field, with its terminator.
constexpr int kReadSize = kDirectoryLimit + 1;
constexpr int kChallengeLength = 4;
// What _GetSmartCardData is asked for: the certificates of the user's store that the card holds.
constexpr int kCardFlags = 1;
constexpr char kCardTitle[] = "TA_LOGIN_WINDOW_TITLE";
constexpr char kCardReport[] = "DIAL_916";

LoginDialogRecord* record_of(HWND dialog) {
    return static_cast<LoginDialogRecord*>(dialog_record(dialog));
}

bool has_control(HWND dialog, int id) { return zui_get_dlg_item(dialog, id) != nullptr; }
bool has_name(const LoginDialogRecord& r) { return r.user && r.user[0] != 0; }

// Ends the dialog; the loop leaves at its next message, so one is posted.
void end_dialog(HWND dialog, int result) {
    MEndDialog(dialog, result);
    zui_post_message(dialog, WM_NULL, 0, 0);
}

void set_limits(HWND dialog, bool directory, bool with_password) {
    zui_send_dlg_item_message_w(dialog, kLoginUser, EM_LIMITTEXT,
                                directory ? kDirectoryLimit : kUserLimit, 0);
    if (with_password)
        zui_send_dlg_item_message_w(dialog, kLoginPassword, EM_LIMITTEXT,
                                    directory ? kDirectoryLimit : kPasswordLimit, 0);
}

// Empties a field that holds a secret, overwriting its text in place first so that the
// control's buffer keeps no character of it.
void clear_secret(HWND dialog, int id) {
    HWND field = zui_get_dlg_item(dialog, id);
    if (!field)
        return;
    // On the stack: this runs inside a window procedure, where nothing may throw.  The limits
    // keep every secret shorter than the blanks.
    WCHAR blank[kReadSize + 1];
    const int n = std::min(zui_get_window_text_length_w(field), kReadSize);
    if (n > 0) {
        std::fill_n(blank, n, WCHAR{u' '});
        blank[n] = 0;
        zui_set_window_text_w(field, blank);
    }
    blank[0] = 0;
    zui_set_window_text_w(field, blank);
}

void focus_password(HWND dialog) { zui_set_focus(zui_get_dlg_item(dialog, kLoginPassword)); }

// Reads the field (at most 127 characters) into `out`, cut to `limit` and terminated; the
// dialog's copy is wiped.
void read_field(HWND dialog, int id, char* out, int limit) {
    char text[kReadSize] = {};
    zui_get_dlg_item_text_a(dialog, id, text, kReadSize);
    const std::size_t n = std::min(strnlen(text, kReadSize - 1), static_cast<std::size_t>(limit));
    std::memcpy(out, text, n);
    out[n] = 0;
    explicit_bzero(text, sizeof text);
}

intptr_t init_login(HWND dialog, LoginDialogRecord* r) {
    ZorvaSetupDialogFunc(dialog);
    set_dialog_record(dialog, r);
    if (!r)
        return 1;
    zui_check_dlg_button(dialog, kLoginDirectory, r->directory_login ? BST_CHECKED : BST_UNCHECKED);
    set_limits(dialog, r->directory_login != 0, r->with_password != 0);
    if (r->application) {
        if (char* shown = ZorvaStringToWindows(r->application)) {
            zui_set_dlg_item_text_a(dialog, kLoginApplication, shown);
            Afree(shown);
        }
    }
    if (lib().always_on_top)
        zui_set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    intptr_t answer = 1;
    if (has_name(*r)) {
        // As the caller stored it: the buffer is in the Windows code page already.
        zui_set_dlg_item_text_a(dialog, kLoginUser, r->user);
        // Template 400 has no password field to start in.
        if (((r->with_password && r->go_to_password) || r->user_fixed) &&
            has_control(dialog, kLoginPassword)) {
            focus_password(dialog);
            answer = 0;
        }
    }
    zui_enable_window(zui_get_dlg_item(dialog, kLoginUser), !r->user_fixed);
    zui_enable_window(zui_get_dlg_item(dialog, kLoginCard), r->card_mode != 0);
    if (r->card_mode == 2)
        zui_post_message(dialog, WM_COMMAND, kLoginCard, 0);
    return answer;
}

void confirm(HWND dialog, LoginDialogRecord& r) {
    // Template 400 has no switch: the caller's state stands.
    if (has_control(dialog, kLoginDirectory))
        r.directory_login = zui_is_dlg_button_checked(dialog, kLoginDirectory) == BST_CHECKED;
    const bool directory = r.directory_login != 0;
    read_field(dialog, kLoginUser, r.user, directory ? kDirectoryLimit : kUserLimit);
    if (r.with_password)
        read_field(dialog, kLoginPassword, r.password,
                   directory ? kDirectoryLimit : kPasswordLimit);
    clear_secret(dialog, kLoginPassword);
    end_dialog(dialog, 1);
}

void press_card(HWND dialog, LoginDialogRecord& r) {
    if (!r.card_data)
        return;
    if (*r.card_data) {
        FreeSmartCardData(*r.card_data);
        *r.card_data = nullptr;
    }
    zui_enable_window(dialog, 0);
    clear_secret(dialog, kLoginPassword);
    char* title = ZorvaStringToWindows(GetZorvaText(kCardTitle));
    SmartCardData* got =
        _GetSmartCardData(dialog, r.challenge, r.challenge ? kChallengeLength : 0, title,
                          r.report ? &card_report : nullptr, &r, kCardFlags);
    Afree(title);
    *r.card_data = got;
    if (got) {
        // The fields are not read: the user buffer keeps what the caller put there.
        end_dialog(dialog, 1);
        return;
    }
    zui_enable_window(dialog, 1);
    if ((r.user_fixed || r.go_to_password) && has_name(r) && has_control(dialog, kLoginPassword)) {
        focus_password(dialog);
        return;
    }
    HWND user = zui_get_dlg_item(dialog, kLoginUser);
    zui_set_focus(user);
    zui_send_message_w(user, EM_SETSEL, 0, static_cast<LPARAM>(-1));
}

void clear_secrets(HWND dialog) {
    for (int id : kPasswordFields)
        clear_secret(dialog, id);
}

} // namespace

const char* last_line(const char* text) noexcept {
    if (!text)
        return "";
    const char* feed = std::strrchr(text, '\n');
    return feed ? feed + 1 : text;
}

int card_report(void* record, const char* text, const char* acronym) noexcept {
    auto* r = static_cast<LoginDialogRecord*>(record);
    if (!r || !r->report)
        return 0;
    return r->report(1, 1, acronym && *acronym ? acronym : kCardReport, last_line(text));
}

intptr_t login_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_INITDIALOG)
        return init_login(dialog, reinterpret_cast<LoginDialogRecord*>(lp));
    LoginDialogRecord* r = record_of(dialog);
    if (!r || msg != WM_COMMAND)
        return 0;
    switch (static_cast<int>(wp & 0xFFFF)) {
    case IDOK:
        confirm(dialog, *r);
        return 1;
    case IDCANCEL:
        clear_secret(dialog, kLoginPassword);
        end_dialog(dialog, 0);
        return 1;
    case kLoginCard:
        press_card(dialog, *r);
        return 1;
    case kLoginDirectory:
        set_limits(dialog, zui_is_dlg_button_checked(dialog, kLoginDirectory) == BST_CHECKED,
                   r->with_password != 0);
        zui_set_focus(zui_get_dlg_item(dialog, kLoginUser));
        return 1;
    case kLoginNothing:
        return 1;
    default:
        return 0;
    }
}

intptr_t password_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_INITDIALOG) {
        ZorvaSetupDialogFunc(dialog);
        set_dialog_record(dialog, reinterpret_cast<void*>(lp));
        for (int id : kPasswordFields)
            zui_send_dlg_item_message_w(dialog, id, EM_LIMITTEXT, kPasswordFieldSize - 1, 0);
        return 1;
    }
    auto* buffer = static_cast<char*>(dialog_record(dialog));
    if (!buffer || msg != WM_COMMAND)
        return 0;
    if (wp == IDOK) {
        for (int k = 0; k < 3; ++k) {
            char* field = buffer + k * kPasswordFieldSize;
            const UINT n =
                zui_get_dlg_item_text_a(dialog, kPasswordFields[k], field, kPasswordFieldSize);
            field[std::min<UINT>(n, kPasswordFieldSize - 1)] = 0;
        }
        clear_secrets(dialog);
        end_dialog(dialog, 1);
        return 1;
    }
    if (wp == IDCANCEL) {
        clear_secrets(dialog);
        end_dialog(dialog, 0);
        return 1;
    }
    return 0;
}

} // namespace dk

using namespace dk;

int GetUserNameAndPassword(HWND parent, uint8_t with_password, char* user, char* password,
                           uint8_t go_to_password, const char* application, uint8_t user_fixed,
                           int card_mode, const void* challenge, SmartCardData** card_data,
                           uint8_t* directory_login, LoginReportFunc report) noexcept {
    LoginDialogRecord r{with_password, user, password, application, go_to_password, user_fixed,
                        // Without a slot card data would have nowhere to go.
                        card_data ? card_mode : 0, challenge, card_data,
                        directory_login ? *directory_login : uint8_t{0}, report};
    if (!parent || !zui_is_window(parent))
        parent = GetMainWindow();
    int result = -1;
    if (user && (password || !with_password))
        result = MDialogBoxParam(
            GethInstanceDialogKit(),
            ZUI_DIALOG_ID(with_password ? DIALOG_LOGIN_WITH_PASSWORD : DIALOG_LOGIN), parent,
            login_proc, reinterpret_cast<LPARAM>(&r), 0);
    else
        errno = EINVAL;
    if (directory_login)
        *directory_login = r.directory_login;
    return result == 1 ? 1 : 0;
}

int NewPassWindowDlg(char* buffer, int key) noexcept {
    if (!buffer) {
        errno = EINVAL;
        return -1;
    }
    return MDialogBoxParam(
        GethInstanceDialogKit(),
        ZUI_DIALOG_ID(key ? DIALOG_PASSWORD_CHANGE_WITH_KEY : DIALOG_PASSWORD_CHANGE),
        GetMainWindow(), password_proc, reinterpret_cast<LPARAM>(buffer), 0);
}
