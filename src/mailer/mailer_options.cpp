// The mailer's command line, read by its own rules.
#include "mailer/mailer_options.h"

#include "basekit/mazovia.h"

#include <cstring>

namespace mailer {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p) {
    while (blank(*p))
        ++p;
    return p;
}

bool options_form(const char* p) { return *p == '-' || (p[0] == '"' && p[1] == '-'); }

bool option_letter(const char* a) { return a[0] == '-' && a[1] != '\0' && a[2] == '\0'; }

} // namespace

int ParseMailerOptions(const char* line, MailerOptions& out) {
    if (!line || !*line)
        return -1;
    const char* p = skip_blanks(line);
    if (!options_form(p))
        return 1;
    std::string value;
    for (;;) {
        p = skip_blanks(p);
        if (!*p)
            return 0;
        bool quoted_option = false;
        if (*p == '"') {
            quoted_option = true;
            p = skip_blanks(p + 1);
        }
        if (*p != '-')
            return -1;
        p = skip_blanks(p + 1);
        const char letter = *p;
        if (!letter)
            return -1;
        p = skip_blanks(p + 1);
        const bool quoted_value = *p == '"';
        if (quoted_value)
            ++p;
        value.clear();
        if (quoted_value) {
            while (*p) {
                if (p[0] == '\\' && p[1] == '"') {
                    value += '"';
                    p += 2;
                } else if (*p == '"') {
                    ++p;
                    break;
                } else {
                    value += *p++;
                }
            }
        } else if (quoted_option) {
            while (*p && *p != '"')
                value += *p++;
            if (*p == '"')
                ++p;
        } else {
            while (*p && *p != '"' && *p != '-')
                value += *p++;
        }
        while (value.size() > 1 && blank(value.back()))
            value.pop_back();
        if (letter != 'b' && ExMazCharLen(value.c_str()) > kValueMax)
            return -1;
        switch (letter) {
        case 'a': out.attachment = value; break;
        case 'b':
            out.body = value;
            out.has_body = true;
            break;
        case 'f':
            out.body_file = value;
            out.has_body_file = true;
            break;
        case 's': out.subject = value; break;
        case 't': out.recipient = value; break;
        default: return -1;
        }
    }
}

std::string SingleFilePath(const char* line) {
    std::string path = line ? skip_blanks(line) : "";
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    return path;
}

std::string MailerCommandLine(int argc, const char* const* argv) {
    std::string line;
    const bool options = argc > 1 && argv[1] && options_form(argv[1]);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (i > 1)
            line += ' ';
        if (!options || option_letter(a)) {
            line += a;
            continue;
        }
        line += '"';
        for (const char* c = a; *c; ++c) {
            if (*c == '"')
                line += '\\';
            line += *c;
        }
        // A backslash before the closing quote would escape it; the blank after it is
        // trimmed from the value again.
        if (*a && a[std::strlen(a) - 1] == '\\')
            line += ' ';
        line += '"';
    }
    return line;
}

} // namespace mailer
