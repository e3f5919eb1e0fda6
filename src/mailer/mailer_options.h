// The mailer's command line: either the path of the file to send, or options
//
//   -a attachment   -b body text   -f file holding the body   -s subject   -t recipient
//
// each followed by its value.  A value in double quotes may hold blanks and hyphens, and a
// double quote written as \"; an unquoted value ends at a double quote or a hyphen.  Values
// other than the body's are at most 387 characters.  Texts are EX_MAZOVIA.
#pragma once

#include <string>

namespace mailer {

struct MailerOptions {
    std::string attachment;
    std::string body;
    std::string body_file;
    std::string subject;
    std::string recipient;
    bool has_body = false;
    bool has_body_file = false;
};

// The most characters of an option value but the body's.
inline constexpr int kValueMax = 387;

// -1 for a bad command line, 0 when options were read into `out`, 1 for a single file path.
int ParseMailerOptions(const char* line, MailerOptions& out);

// The path of single-file mode: the text after leading blanks, without the enclosing double
// quotes when it begins with one and its last character is the last double quote.
std::string SingleFilePath(const char* line);

// The command line the mailer reads, from the process's arguments after the program (the
// arguments the start-up module gives, EX_MAZOVIA).  Options mode (the first argument begins with "-"):
// every argument that is not an option letter ("-a") is put in double quotes, a double quote
// in it written \", so that a value keeps the hyphens and blanks it was given with.  Otherwise
// the arguments joined with blanks are the path, as they stand.
std::string MailerCommandLine(int argc, const char* const* argv);

} // namespace mailer
