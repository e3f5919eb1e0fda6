/* dialogkit's credential dialogs: the login dialog (user name, with or without a password, the
 * directory-login switch and the smart-card button) and the password-change dialog.
 *
 * Both only collect what the user typed; checking the credentials and the password rules is the
 * caller's business.  Texts are read and returned in the Windows code page (Windows-1250) as
 * typed; a character outside it comes back as "?".  Neither dialog disables its parent.  Without
 * a person at the screen both are cancelled: nobody types credentials for one. */
#pragma once

#include "cardsign/cardsign.h"
#include "platform/api.h"
#include "platform/ui/window.h"

#include <stdint.h>

/* The caller's report function of the login dialog, called as (1, 1, message acronym, text)
 * when the card layer reports a problem; its answer is handed back to the card layer. */
typedef int (*LoginReportFunc)(int first, int second, const char* acronym, const char* text);

ZORVA_BEGIN_DECLS

/* The login dialog, modal over `parent` (the thread's main window when it is NULL or not a
 * window).  `user` (in: a name shown when its first byte is nonzero; out: the name typed) holds
 * at least 11 bytes, `password` 21, both 128 where directory login can be switched on: names are
 * cut to 10 characters (127 with directory login), passwords to 20 (127).  Without
 * `with_password` the dialog asks for the name alone and leaves `password` alone.
 *
 * `go_to_password` (with a password and a name) and `user_fixed` (the name cannot be changed)
 * start in the password field.  `card_mode`: 0 no card button, else the button is enabled, 2
 * presses it at once.  The card button hands the choice of a card to the card layer, which signs
 * the 4 bytes at `challenge` (nothing when NULL); the card data it gives goes to `*card_data`
 * (data already there is freed first) and ends the dialog.  `*directory_login` is the switch's
 * state, in and out, written back in every case.  Reports of the card layer go to `report` (in a
 * message box when it is NULL).
 *
 * 1 when the dialog ended with OK or with card data, else 0 (also when it cannot be made). */
ZORVA_API int GetUserNameAndPassword(HWND parent, uint8_t with_password, char* user, char* password,
                                     uint8_t go_to_password, const char* application,
                                     uint8_t user_fixed, int card_mode, const void* challenge,
                                     SmartCardData** card_data, uint8_t* directory_login,
                                     LoginReportFunc report) ZORVA_NOEXCEPT;

/* The password-change dialog over the thread's main window: `buffer` (63 bytes) receives three
 * fields of 21 bytes (20 characters and a NUL): the old password (with `key` nonzero: the key,
 * typed in a plain field), the new password and its repetition.  The new password is not
 * compared with its repetition.  1 for OK, 0 for Cancel, -1 when the dialog cannot be made. */
ZORVA_API int NewPassWindowDlg(char* buffer, int key) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
