// drvsetup's command line, driver names and the installer's lists.
#include "drvsetup/driver_names.h"

#include "basekit/chartab.h"
#include "basekit/unicode.h"

#include <cstring>

namespace drvsetup {

namespace {

constexpr std::string_view kNameStem = "ZorvaBASE";
constexpr std::string_view kUtf8Suffix = "_UTF-8";

bool set_mode(Arguments& args, Mode mode) {
    if (args.mode != Mode::none)
        return false;
    args.mode = mode;
    return true;
}

bool version_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '.' || c == '_' || c == '-';
}

// The EX_MAZOVIA form of a UTF-8 text, upper-cased; false for a text that is not valid UTF-8
// (or holds a NUL), which then only equals itself.
bool folded(std::string_view utf8, std::string& out) {
    out.clear();
    if (utf8.empty())
        return true;
    if (utf8.find('\0') != std::string_view::npos)
        return false;
    const int32_t src_len = static_cast<int32_t>(utf8.size());
    std::string maz(utf8.size() * 3, '\0');
    int32_t consumed = 0;
    const int32_t n = AD_UTF8_To_EX_MAZOVIA(maz.data(), static_cast<int32_t>(maz.size()),
                                            utf8.data(), src_len, &consumed);
    if (n <= 0 || consumed != src_len)
        return false;
    maz.resize(static_cast<std::size_t>(n));
    const int32_t up = ExMazUpperCase(nullptr, maz.c_str(), n);
    if (up <= 0)
        return false;
    out.resize(static_cast<std::size_t>(up));
    out.resize(static_cast<std::size_t>(ExMazUpperCase(out.data(), maz.c_str(), n)));
    return true;
}

std::string_view without_trailing_separator(std::string_view p) {
    if (!p.empty() && (p.back() == '/' || p.back() == '\\'))
        p.remove_suffix(1);
    return p;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

} // namespace

Arguments ParseArguments(int argc, const char* const* argv) {
    Arguments args;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i] ? argv[i] : "";
        if (a == "-i")
            ok = set_mode(args, Mode::install) && ok;
        else if (a == "-u")
            ok = set_mode(args, Mode::uninstall) && ok;
        else if (a == "-c")
            ok = set_mode(args, Mode::check) && ok;
        else if (a == "-l")
            ok = set_mode(args, Mode::names) && ok;
        else if (a == "-list")
            ok = set_mode(args, Mode::list) && ok;
        else if (a == "-d")
            args.own_only = true;
        else if (a.substr(0, 2) == "-v") {
            if (args.version_given)
                ok = false;
            args.version_given = true;
            if (a.size() > 2)
                args.version = std::string(a.substr(2));
            else if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-')
                args.version = argv[++i];
            else
                args.version = std::string(kDefaultVersion);
        }
    }
    if (args.mode == Mode::none)
        ok = false;
    if (args.mode == Mode::install && args.version_given && args.version != kDefaultVersion)
        ok = false;
    args.usage_error = !ok;
    return args;
}

VersionCheck CheckVersion(std::string_view version) {
    if (version.size() > kVersionMax)
        return VersionCheck::too_long;
    for (char c : version)
        if (!version_char(c))
            return VersionCheck::bad_chars;
    return VersionCheck::ok;
}

std::string DriverNameBase(const Arguments& args) {
    std::string name(kNameStem);
    if (args.version_given)
        name.append("_").append(args.version);
    return name;
}

std::string DriverNameUtf8(const Arguments& args) {
    return DriverNameBase(args).append(kUtf8Suffix);
}

void ForEachDriverName(const char* buffer, std::size_t length,
                       const std::function<void(const char*)>& visit) {
    std::size_t at = 0;
    while (at < length) {
        const void* nul = std::memchr(buffer + at, '\0', length - at);
        if (!nul || buffer[at] == '\0')
            return;
        visit(buffer + at);
        at = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) + 1;
    }
}

bool KeepListedDriver(std::string_view name, std::string_view driver_file, const Arguments& args) {
    const bool ours = (ends_with(driver_file, kDriverFile) &&
                       driver_file.size() >= std::strlen(kDriverFile) + 2) ||
                      (ends_with(driver_file, kFacadeFile) &&
                       driver_file.size() >= std::strlen(kFacadeFile) + 2);
    if (!ours)
        return false;
    return !args.version_given || name.find(args.version) != std::string_view::npos;
}

std::string RegisteredDirectory(std::string_view driver_file) {
    const std::size_t sep = driver_file.find_last_of("/\\");
    return sep == std::string_view::npos ? std::string() : std::string(driver_file.substr(0, sep));
}

bool SamePath(std::string_view a, std::string_view b) {
    a = without_trailing_separator(a);
    b = without_trailing_separator(b);
    std::string fa, fb;
    if (!folded(a, fa) || !folded(b, fb))
        return a == b;
    return fa == fb;
}

} // namespace drvsetup
