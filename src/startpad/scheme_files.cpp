// Reading and editing the texts of the scheme registration's files.
#include "startpad/scheme_files.h"

#include <sstream>
#include <vector>

namespace scheme_files {

// A value of a desktop entry, with the string escapes desktop entries use.
std::string escape_value(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescape_value(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One argument of an Exec line: as it stands when it holds no reserved character (so that
// readers which take the first word as the program, as xdg-open's generic mode does, find it),
// else in double quotes with its reserved characters escaped; a percent sign is doubled (the
// field codes' escape).
std::string quote_exec_argument(const std::string& s) {
    if (s.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// The lines of "mimeapps.list" with the default of the scheme set to `entry` (or removed for
// an empty `entry`); every other line stays as it is.
std::string edit_defaults(const std::string& text, const std::string& entry) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string key = std::string(kMimeType) + "=";
    std::vector<std::string> out;
    bool in_defaults = false, placed = false;
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == '[') {
            if (in_defaults && !placed && !entry.empty()) {
                out.push_back(key + entry);
                placed = true;
            }
            in_defaults = line == kDefaultsSection;
        } else if (in_defaults && line.compare(0, key.size(), key) == 0) {
            if (!placed && !entry.empty())
                out.push_back(key + entry);
            placed = placed || !entry.empty();
            continue;
        }
        out.push_back(line);
    }
    if (!placed && !entry.empty()) {
        if (!in_defaults) {
            out.push_back(kDefaultsSection);
        }
        out.push_back(key + entry);
    }
    std::string result;
    for (const std::string& line : out)
        result += line + "\n";
    return result;
}

std::string default_entry(const std::string& text) {
    std::istringstream in(text);
    const std::string key = std::string(kMimeType) + "=";
    std::string entry;
    bool in_defaults = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[')
            in_defaults = line == kDefaultsSection;
        else if (in_defaults && line.compare(0, key.size(), key) == 0)
            entry = line.substr(key.size());
    }
    return entry.substr(0, entry.find(';'));
}

bool entry_exec(const std::string& text, std::string& exec) {
    std::istringstream lines(text);
    bool in_entry = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[')
            in_entry = line == "[Desktop Entry]";
        else if (in_entry && line.compare(0, 5, "Exec=") == 0) {
            exec = unescape_value(line.substr(5));
            return true;
        }
    }
    return false;
}

std::string exec_program(const std::string& exec) {
    std::string path;
    if (!exec.empty() && exec[0] == '"') {
        for (std::size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            path += exec[i];
        }
    } else {
        path = exec.substr(0, exec.find(' '));
    }
    // "%%" is the field codes' escape of a percent sign.
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == '%')
            ++i;
    }
    return out;
}

} // namespace scheme_files
