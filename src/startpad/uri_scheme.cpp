// Registering the client's URI scheme "zbase" with the desktop.  The desktop finds a scheme's
// handler through a desktop entry whose MimeType lists "x-scheme-handler/zbase" and through
// the default of that type in the user's "mimeapps.list" (the freedesktop.org formats of
// desktop entries and of default applications), which xdg-open, GIO and the desktops read.  The
// registration is the user's own: the entry in $XDG_DATA_HOME/applications and the default in
// $XDG_CONFIG_HOME/mimeapps.list.  Both files are written under a temporary name beside them
// and renamed into place, so a reader never sees half a file.
#include "startpad/launcher.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/unicode.h"
#include "javart/native_name.h"
#include "phrasebook/messages.h"
#include "services/suite_files.h"
#include "startpad/scheme_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kMbSetForeground = 0x10000;
constexpr char kEntryName[] = "kestrovane-erp-zbase.desktop";
using scheme_files::kMimeType;
constexpr char kSchemeName[] = "URL:zbase Protocol";

struct Places {
    std::string applications;           // the directory of the user's desktop entries
    std::string mimeapps;               // the user's mimeapps.list
    std::vector<std::string> data_dirs; // where else desktop entries are looked for
};

Places g_places;

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : fallback;
}

// The two places, from the XDG variables or HOME; false when neither gives them.
bool BindRegistryFunctions() {
    const char* home = std::getenv("HOME");
    const std::string h = home && *home == '/' ? home : "";
    const std::string data = env_or("XDG_DATA_HOME", h.empty() ? "" : h + "/.local/share");
    const std::string config = env_or("XDG_CONFIG_HOME", h.empty() ? "" : h + "/.config");
    if (data.empty() || config.empty()) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "no HOME or XDG directories");
        return false;
    }
    g_places.applications = data + "/applications";
    g_places.mimeapps = config + "/mimeapps.list";
    g_places.data_dirs.clear();
    std::string dirs = env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (end > at && dirs[at] == '/')
            g_places.data_dirs.push_back(dirs.substr(at, end - at) + "/applications");
        at = end + 1;
    }
    return true;
}

// A 64-bit program only: there is no other view to choose.
int IsWow64() { return 0; }

// Running the registration as another user would write into that user's directories (root's,
// through pkexec or sudo) or leave root's files in this user's: there is no elevated run.
int RunElevated(const std::string&, const char*) { return 0; }

bool is_refusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

bool read_file(const std::string& path, std::string& out, bool& missing) {
    missing = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        missing = errno == ENOENT;
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// Makes a directory with its missing parents (0700 for the ones made here).
bool make_dirs(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Writes `text` as `path`: a new file beside it, then renamed over it.
bool replace_file(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = err;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        return false;
    }
    return true;
}

// The program path: the running program's file in the client directory, in Linux form.
std::string program_path(const char* client_directory, const char* first_argument) {
    std::string name = first_argument ? first_argument : "";
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    std::string dir = client_directory;
    std::string native;
    if (javart::native_of(dir.c_str(), native))
        dir = native;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + name;
}

std::string utf8_of(const char* exmaz) {
    const auto length = static_cast<std::int32_t>(std::strlen(exmaz));
    std::string out(static_cast<std::size_t>(EX_MAZOVIA_To_UTF8(nullptr, exmaz, length)), '\0');
    EX_MAZOVIA_To_UTF8(out.data(), exmaz, length);
    return out;
}

// Upper case, in the system's text form.
std::string upper_exmaz(const std::string& utf8) {
    std::string exmaz;
    if (!javart::name_from_utf8(utf8, exmaz))
        exmaz = utf8;
    std::string out(exmaz.size() + 1, '\0');
    ExMazUpperCase(out.data(), exmaz.c_str(), static_cast<std::int32_t>(exmaz.size()));
    out.resize(exmaz.size());
    return out;
}

// The desktop entry that "mimeapps.list" names for the scheme: 0 with its Exec value, 1 when
// nothing is registered, -1 when a file cannot be read.
int registered_command(std::string& exec) {
    std::string text;
    bool missing = false;
    if (!read_file(g_places.mimeapps, text, missing))
        return missing ? 1 : -1;
    const std::string entry = scheme_files::default_entry(text);
    if (entry.empty() || entry.find('/') != std::string::npos)
        return 1;
    std::vector<std::string> dirs{g_places.applications};
    dirs.insert(dirs.end(), g_places.data_dirs.begin(), g_places.data_dirs.end());
    for (const std::string& dir : dirs) {
        std::string desktop;
        if (!read_file(dir + "/" + entry, desktop, missing)) {
            if (missing)
                continue;
            return -1;
        }
        return scheme_files::entry_exec(desktop, exec) ? 0 : 1;
    }
    return 1;
}

// The directory of the registered command's program as the user wrote it: the program path
// (its first argument, quoted or not) without the launcher's own name, which is found without
// regard to letter case.
std::string registered_directory(const std::string& exec) {
    const std::string path = scheme_files::exec_program(exec);
    std::string own_form;
    if (!javart::name_from_utf8(path, own_form))
        own_form = path;
    const std::string upper = upper_exmaz(path);
    for (const char* name : {"/STARTPAD", "/STARTPADC"}) {
        const std::size_t n = std::strlen(name);
        if (upper.size() >= n && upper.size() == own_form.size() &&
            upper.compare(upper.size() - n, n, name) == 0)
            return own_form.substr(0, own_form.size() - n);
    }
    return own_form;
}

int CheckSchemeCommandPath(const char* client_directory, const char* first_argument, bool show) {
    std::string own = program_path(client_directory, first_argument);
    own = upper_exmaz(own.substr(0, own.find_last_of('/')));
    std::string exec;
    const int found = registered_command(exec);
    if (found != 0)
        return found == 1 ? 0 : -1;
    const std::string registered = registered_directory(exec);
    if (show) {
        // A listing, not a refusal: shown alone and the run ends with 0.
        ShowLauncherMessage(kMbSetForeground, "", "TA_TXT_STARTPADC_URI_SCHEME_COMMAND_PATH",
                            registered.c_str());
        return 0;
    }
    if (registered.size() == own.size() &&
        ExMazStrNICmp(registered.c_str(), own.c_str(), static_cast<std::int32_t>(own.size())) == 0)
        return 0;
    ShowLauncherMessage(kMbSetForeground, nullptr, "TA_TXT_STARTPADC_URI_SCHEME_COMMAND_PATH_INFO",
                        registered.c_str());
    return 1;
}

int RegisterUriScheme(const char* client_directory, const char* first_argument,
                      const char* action) {
    if (CheckSchemeCommandPath(client_directory, first_argument, false) != 0)
        return 0;
    const std::string program = program_path(client_directory, first_argument);
    if (!make_dirs(g_places.applications)) {
        const int err = errno;
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "mkdir %d %s", err,
                      g_places.applications.c_str());
        return is_refusal(err) ? RunElevated(program, action) : 0;
    }
    const std::string description =
        utf8_of(GetZorvaText("TA_TXT_STARTPADC_URI_SCHEME_DESCRIPTION"));
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        scheme_files::escape_value(description) +
        "\n"
        "GenericName=" +
        std::string(kSchemeName) +
        "\n"
        "Comment=" +
        scheme_files::escape_value(description) +
        "\n"
        "Icon=" +
        scheme_files::escape_value(program) +
        "\n"
        "Exec=" +
        scheme_files::escape_value(scheme_files::quote_exec_argument(program)) + " " + action +
        " -uri%u\n"
        "MimeType=" +
        kMimeType +
        ";\n"
        "NoDisplay=true\n";
    if (!replace_file(g_places.applications + "/" + kEntryName, entry)) {
        const int err = errno;
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "write %d %s", err,
                      g_places.applications.c_str());
        return is_refusal(err) ? RunElevated(program, action) : 0;
    }
    std::string defaults;
    bool missing = false;
    if (!read_file(g_places.mimeapps, defaults, missing) && !missing)
        return 0;
    const std::string dir = g_places.mimeapps.substr(0, g_places.mimeapps.rfind('/'));
    if (!make_dirs(dir) ||
        !replace_file(g_places.mimeapps, scheme_files::edit_defaults(defaults, kEntryName))) {
        const int err = errno;
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "write %d %s", err, g_places.mimeapps.c_str());
        return is_refusal(err) ? RunElevated(program, action) : 0;
    }
    return 1;
}

int UnregisterUriScheme(const char* client_directory, const char* first_argument) {
    const std::string program = program_path(client_directory, first_argument);
    std::string defaults;
    bool missing = false;
    if (read_file(g_places.mimeapps, defaults, missing)) {
        const std::string edited = scheme_files::edit_defaults(defaults, "");
        if (edited != defaults && !replace_file(g_places.mimeapps, edited)) {
            const int err = errno;
            SaveToLogFFrm(0, kLauncherSource, __LINE__, "write %d %s", err,
                          g_places.mimeapps.c_str());
            return is_refusal(err) ? RunElevated(program, "-unreg") : 0;
        }
    } else if (!missing) {
        return 0;
    }
    const std::string entry = g_places.applications + "/" + kEntryName;
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "unlink %d %s", err, entry.c_str());
        return is_refusal(err) ? RunElevated(program, "-unreg") : 0;
    }
    return 1;
}

} // namespace

int RunRegistrationAction(const char* action, int argc, char** argv, const char* client_directory) {
    IsWow64();
    const char* first = argc > 0 ? argv[0] : "";
    const bool listing = std::strcmp(action, "-listreg") == 0;
    const bool unregister = std::strcmp(action, "-unreg") == 0;
    if (!BindRegistryFunctions()) {
        if (listing)
            return 2; // a usage error, which the caller reports
        ShowLauncherMessage(kMbSetForeground, nullptr,
                            unregister ? "TA_TXT_STARTPADC_URI_SCHEME_UNREGISTER_ERROR"
                                       : "TA_TXT_STARTPADC_URI_SCHEME_REGISTER_ERROR");
        return 1;
    }
    if (listing)
        return CheckSchemeCommandPath(client_directory, first, true);
    if (unregister) {
        const bool done = UnregisterUriScheme(client_directory, first) == 1;
        ShowLauncherMessage(kMbSetForeground, nullptr,
                            done ? "TA_TXT_STARTPADC_URI_SCHEME_UNREGISTER_SUCCESS"
                                 : "TA_TXT_STARTPADC_URI_SCHEME_UNREGISTER_ERROR");
        return done ? 0 : 1;
    }
    const char* terminal = std::strcmp(action, "-reg4k") == 0   ? "-kolvo4k"
                           : std::strcmp(action, "-regsc") == 0 ? "-kolvosc"
                                                                : "-kolvo";
    const bool done = RegisterUriScheme(client_directory, first, terminal) == 1;
    ShowLauncherMessage(kMbSetForeground, nullptr,
                        done ? "TA_TXT_STARTPADC_URI_SCHEME_REGISTER_SUCCESS"
                             : "TA_TXT_STARTPADC_URI_SCHEME_REGISTER_ERROR");
    return done ? 0 : 1;
}
