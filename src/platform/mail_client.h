// The stand-in for handing a message to the user's mail client, which shows its compose window
// so that the user edits and sends the mail there (a Simple MAPI send with the client's log-on
// and dialog).
//
// The message goes to `xdg-email` (xdg-utils), started directly, never through a shell, with
// "--utf8", "--to" (left out when empty), "--subject" and "--body" (each left out when empty)
// and "--attach".  xdg-email builds a "mailto:" link of them, percent-encoded, and hands it to
// the desktop's mail client as one argument; it takes the attachment on only to clients that
// accept attachments on their command line, others open the message without it.
//
// Results are Simple MAPI's: kMailSuccess when xdg-email ended with 0 (the client took the
// message; its own cancel ends there too), kMailFailure for any other end, or when xdg-email
// cannot be started; kMailTextTooLarge, before anything is started, for a message whose link
// would pass the system's limit for one argument, which would reach the client cut or not at
// all.
#pragma once

#include <cstddef>
#include <string>

namespace zplat {

inline constexpr unsigned kMailSuccess = 0;
inline constexpr unsigned kMailUserAbort = 1;
inline constexpr unsigned kMailFailure = 2;
inline constexpr unsigned kMailTextTooLarge = 18;

// The longest link, its terminator included (the kernel's limit for one argument).
inline constexpr std::size_t kMailLinkLimit = 131072;

struct MailMessage {
    std::string recipient;  // UTF-8; empty: none
    std::string subject;    // UTF-8
    std::string body;       // UTF-8
    std::string attachment; // a path in any form path_map accepts
};

// The length of the link xdg-email builds for the message (the attachment as its absolute
// native path): a byte of letters, digits and "@./\-" stays one byte, a line break becomes
// "%0D%0A", any other byte "%" and two hexadecimal digits.
std::size_t mail_link_length(const MailMessage& message, const std::string& native_attachment);

// Hands the message to the mail client and waits until xdg-email ends.
unsigned send_mail(const MailMessage& message);

} // namespace zplat
