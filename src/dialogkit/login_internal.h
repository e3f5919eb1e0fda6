// The login and password-change dialogs' records and procedures, for their tests.
#pragma once

#include "dialogkit/login.h"

#include "platform/ui/dialog.h"

#include <cstdint>

namespace dk {

// What GetUserNameAndPassword hands its dialog, on its own stack.
struct LoginDialogRecord {
    int with_password; // template 300, else 400
    char* user;
    char* password;
    const char* application; // EX_MAZOVIA, or NULL
    uint8_t go_to_password;
    uint8_t user_fixed;
    int card_mode;             // 0 no card, 2 the card button pressed at once
    const void* challenge;     // the 4 bytes the card signs, or NULL
    SmartCardData** card_data; // the caller's slot
    uint8_t directory_login;   // the switch, in and out
    LoginReportFunc report;    // the caller's, or NULL
};

// Control identifiers of templates 300 and 400.
inline constexpr int kLoginApplication = 105;
inline constexpr int kLoginUser = 102;
inline constexpr int kLoginPassword = 104;
inline constexpr int kLoginCard = 106;
inline constexpr int kLoginDirectory = 107;
inline constexpr int kLoginNothing = 202;
// And of templates 812 and 813, in the order their texts fill the buffer.
inline constexpr int kPasswordFields[3] = {105, 107, 104};
inline constexpr int kPasswordFieldSize = 21;

intptr_t login_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept;
intptr_t password_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept;
// The card layer's handler: the last line of `text` to the record's report function.
int card_report(void* record, const char* text, const char* acronym) noexcept;
// The part of the text after its last line feed ("" for NULL).
const char* last_line(const char* text) noexcept;

} // namespace dk
