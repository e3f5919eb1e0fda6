// drvsetup's reading of its command line and of what the ODBC installer library hands back:
// the mode and version, the two driver names, the list of installed driver names, the rule
// that picks this build's drivers for "-list", and the comparison of registration directories.
// Nothing here touches a file or the installer; drvsetup.cpp does.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace drvsetup {

enum class Mode { none, install, uninstall, check, names, list };

// What the command line asks for.
struct Arguments {
    Mode mode = Mode::none;
    bool version_given = false; // a "-v" argument was seen
    std::string version;        // its value ("20_32" for a bare "-v")
    bool own_only = false;      // "-d"
    bool usage_error = false;   // a second mode or "-v", no mode, or install of another version
};

// The version of a bare "-v", and the only one that may be installed.
inline constexpr std::string_view kDefaultVersion = "20_32";
inline constexpr std::size_t kVersionMax = 32;

// Reads the arguments in order (argv[0] is the program and is skipped); every argument it
// does not know is ignored.
Arguments ParseArguments(int argc, const char* const* argv);

enum class VersionCheck { ok, too_long, bad_chars };
// A version text is at most 32 characters of 0-9, a-z, A-Z, ".", "_" and "-".
VersionCheck CheckVersion(std::string_view version);

// "ZorvaBASE" without a version, else "ZorvaBASE_<version>"; the facade's name adds "_UTF-8".
std::string DriverNameBase(const Arguments& args);
std::string DriverNameUtf8(const Arguments& args);

// The driver files of this build, in the current directory.
inline constexpr const char* kDriverFile = "libsqlgate.so";
inline constexpr const char* kFacadeFile = "libsqlfacade.so";

// Calls `visit` with each name of an installer's driver list: NUL-terminated names ending
// with an empty one, within the first `length` bytes of `buffer`.  A name cut by the end of
// the buffer is not visited.
void ForEachDriverName(const char* buffer, std::size_t length,
                       const std::function<void(const char*)>& visit);

// Whether "-list" shows a driver: its registered file ends with this build's driver or facade
// file name, with at least two characters before it, and, when a version was given, its name
// contains the version.
bool KeepListedDriver(std::string_view name, std::string_view driver_file, const Arguments& args);

// The directory of a registered driver file: everything before its last "/" or "\" (the file
// alone gives "").
std::string RegisteredDirectory(std::string_view driver_file);

// Two directories are the same when they are equal without regard to letter case (the suite's
// case tables over the EX_MAZOVIA form of the UTF-8 paths), each without one trailing "/" or
// "\".
bool SamePath(std::string_view a, std::string_view b);

} // namespace drvsetup
