// The shell's file execution over the desktop's MIME associations and desktop entries.
#include "platform/shell_open.h"

#include "platform/last_error.h"
#include "platform/path_map.h"
#include "platform/process_spawn.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zplat {

namespace {

bool fail(unsigned code) {
    set_last_error(code);
    return false;
}

std::string command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (a.find('"') != std::string::npos && &a == &argv.front())
            return {}; // a program path cannot hold a quote
        line += (line.empty() ? "" : " ") + quote_command_argument(a);
    }
    return line;
}

bool start(const std::vector<std::string>& argv, int& pidfd, int out_fd = kStdInherit) {
    SpawnRequest r;
    r.command_line = command_line(argv);
    if (r.command_line.empty())
        return fail(kErrorInvalidParameter);
    r.std_fds[1] = out_fd;
    SpawnedProcess p;
    if (!spawn_process(r, p))
        return false;
    pidfd = p.pidfd;
    return true;
}

// The first line a program prints, or "" (its exit status 0 required).
std::string first_line_of(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    int pidfd = -1;
    const bool started = start(argv, pidfd, fds[1]);
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while (started && (n = read(fds[0], buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    std::uint32_t code = 1;
    if (!started || !wait_process(pidfd, -1, code) || code != 0)
        out.clear();
    if (started)
        close_process(pidfd);
    const std::size_t end = out.find('\n');
    if (end != std::string::npos)
        out.erase(end);
    return out;
}

// The desktop entry file of `id` ("name.desktop"): $XDG_DATA_HOME, then $XDG_DATA_DIRS.
std::string entry_file(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos)
        return {};
    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home == '/')
        dirs.emplace_back(home);
    else if (const char* h = std::getenv("HOME"))
        dirs.push_back(std::string(h) + "/.local/share");
    const char* data = std::getenv("XDG_DATA_DIRS");
    std::string all = data && *data ? data : "/usr/local/share:/usr/share";
    for (std::size_t from = 0; from <= all.size();) {
        const std::size_t to = std::min(all.find(':', from), all.size());
        if (to > from && all[from] == '/')
            dirs.push_back(all.substr(from, to - from));
        from = to + 1;
    }
    for (const std::string& d : dirs) {
        // "vendor-name.desktop" may also stand in a subfolder "vendor/name.desktop".
        std::string candidate = d + "/applications/" + id;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return candidate;
        const std::size_t dash = id.find('-');
        if (dash != std::string::npos) {
            candidate = d + "/applications/" + id.substr(0, dash) + "/" + id.substr(dash + 1);
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return candidate;
        }
    }
    return {};
}

struct DesktopEntry {
    std::string exec;
    std::string name;
    bool dbus = false;
};

bool read_entry(const std::string& file, DesktopEntry& e) {
    std::ifstream in(file);
    if (!in)
        return false;
    bool in_main = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            in_main = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main)
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        if (key == "Exec")
            e.exec = value;
        else if (key == "Name")
            e.name = value;
        else if (key == "DBusActivatable")
            e.dbus = value == "true";
    }
    return true;
}

} // namespace

bool desktop_exec_arguments(const std::string& exec_value, const std::string& name,
                            const std::string& entry, const std::string& file,
                            std::vector<std::string>& argv) {
    DesktopEntry e;
    e.exec = exec_value;
    e.name = name;
    // The string value's escapes first ("\s", "\\" ...), then the quoting rules.
    std::string exec;
    for (std::size_t i = 0; i < e.exec.size(); ++i) {
        const char c = e.exec[i];
        if (c != '\\' || i + 1 == e.exec.size()) {
            exec += c;
            continue;
        }
        const char next = e.exec[++i];
        switch (next) {
        case 's':
            exec += ' ';
            break;
        case 'n':
            exec += '\n';
            break;
        case 't':
            exec += '\t';
            break;
        case 'r':
            exec += '\r';
            break;
        case '\\':
            exec += '\\';
            break;
        default: // kept for the quoting rules below ("\"" and the like)
            exec += '\\';
            exec += next;
            break;
        }
    }
    std::string arg;
    bool have = false, quoted_part = false;
    auto push = [&] {
        if (have)
            argv.push_back(arg);
        arg.clear();
        have = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted_part) {
            if (c == '"') {
                quoted_part = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
                arg += exec[++i];
            } else {
                arg += c;
            }
            continue;
        }
        if (c == '"') {
            quoted_part = true;
            have = true;
        } else if (c == ' ' || c == '\t') {
            push();
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            switch (code) {
            case 'f':
            case 'F':
            case 'u':
            case 'U':
                arg += file;
                have = true;
                break;
            case 'c':
                arg += e.name;
                have = true;
                break;
            case 'k':
                arg += entry;
                have = true;
                break;
            case '%':
                arg += '%';
                have = true;
                break;
            default: // %i and the deprecated codes stand for nothing
                break;
            }
        } else {
            arg += c;
            have = true;
        }
    }
    if (quoted_part)
        return false;
    push();
    return !argv.empty();
}

namespace {

bool has_scheme(std::string_view t) {
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon < 2) // "C:" is a drive
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = t[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return true;
}

bool open_with_default(const std::string& type, const std::string& what, int& pidfd) {
    const std::string id = first_line_of({"xdg-mime", "query", "default", type});
    const std::string file = entry_file(id);
    DesktopEntry e;
    if (file.empty() || !read_entry(file, e))
        return fail(kErrorNoAssociation);
    if (e.exec.empty()) {
        if (!e.dbus)
            return fail(kErrorNoAssociation);
        pidfd = -1; // started by the session bus: nothing to wait for
        return true;
    }
    std::vector<std::string> argv;
    if (!desktop_exec_arguments(e.exec, e.name, file, what, argv))
        return fail(kErrorNoAssociation);
    return start(argv, pidfd);
}

} // namespace

bool shell_open(std::string_view target, ShellVerb verb, int& pidfd) {
    pidfd = -1;
    switch (verb) {
    case ShellVerb::edit:
    case ShellVerb::find:
    case ShellVerb::properties:
        return fail(kErrorNoAssociation);
    default:
        break;
    }
    if (has_scheme(target)) {
        if (verb != ShellVerb::default_verb && verb != ShellVerb::open)
            return fail(kErrorNoAssociation);
        const std::string t(target);
        return open_with_default("x-scheme-handler/" + t.substr(0, t.find(':')), t, pidfd);
    }
    std::string native;
    struct stat st {};
    if (!resolve_path(target, native) || stat(native.c_str(), &st) != 0)
        return fail(kErrorFileNotFound);
    if (verb == ShellVerb::print)
        return start({"lp", native}, pidfd);
    if (verb == ShellVerb::explore) {
        const std::string folder =
            S_ISDIR(st.st_mode) ? native : native.substr(0, std::max<std::size_t>(native.rfind('/'), 1));
        return open_with_default("inode/directory", folder, pidfd);
    }
    const std::string type = S_ISDIR(st.st_mode) ? std::string("inode/directory")
                                                  : first_line_of({"xdg-mime", "query", "filetype", native});
    if (type.empty())
        return fail(kErrorNoAssociation);
    return open_with_default(type, native, pidfd);
}

} // namespace zplat
