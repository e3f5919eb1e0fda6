// mailer: hands one file to the user's mail client, which shows its compose window with the
// file attached (and, when told, a subject, a body and a recipient); the user edits and sends
// the mail there.  Started with the path of the file alone, or with options (mailer_options.h).
// Its exit code says what happened, and a refusal says why:
//
//   0   the mail client took the message (the user's cancel there included)
//   2   the mail client could not be reached or failed
//   -1  a bad command line, an attachment that is no readable file, an unreadable body file,
//       or a message too large to hand over
#pragma once

#include <string>
#include <vector>

namespace mailer {

// The message as the mail client gets it (texts EX_MAZOVIA).
struct MailerRecipient {
    unsigned recip_class = 1; // to
    std::string name;
    std::string address;
};
struct MailerFile {
    int position = -1;     // not placed in the body
    std::string path_name; // the attachment's path
    std::string file_name; // its display name
};
struct MailerMessage {
    std::string subject;
    std::string note_text; // the body
    std::vector<MailerRecipient> recipients;
    MailerFile file;
};

// The capacities of the values that have one.
inline constexpr std::size_t kAttachmentSize = 2048;
inline constexpr std::size_t kSubjectSize = 416;
// The subject of a single file: this prefix and the file's display name.
inline constexpr const char* kSubjectPrefix = "Kestrovane ERP - ";

// The whole run over the command line after the program's name (EX_MAZOVIA).  A refusal is
// said in a message box (on standard error without a display), with the usage when the
// command line is at fault.
int MailerMain(const char* command_line);

// The usage on standard output ("--help").
void PrintMailerUsage();

// The subject of a single file: the prefix and the display name, cut at the last whole
// character that fits the subject's capacity with its terminator.
std::string SingleFileSubject(const std::string& display_name);

} // namespace mailer
