// drvsetup: registers, removes, checks and lists the suite's ODBC driver with unixODBC's
// installer library.  Two driver names are registered together: the driver proper, whose file
// is libsqlgate.so, and the name ending in "_UTF-8", whose file is the ANSI-only facade
// libsqlfacade.so.  Both files must lie in the current directory, whose full path is what gets
// registered ("Driver=<directory>/libsqlgate.so"), so the driver manager finds them from
// anywhere.
//
// The installer library is loaded by name and bound by dlsym, so a machine without unixODBC
// gets the suite's own message.  Its SQLInstallDriverEx takes as its path the directory of
// odbcinst.ini, not that of the driver, and answers with that directory: drvsetup passes no
// path (the installer's own configuration, ODBCSYSINI and ODBCINSTINI, decides) and learns
// where a name is already registered from the name's "Driver" value.
//
// The suite is built for one word size, so there is no second build to run first: every run
// behaves as with "-d".  RunTwinInstaller, which would run it, is kept for that road.
#include "drvsetup/drvsetup.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/text_output.h"
#include "basekit/unicode.h"
#include "drvsetup/driver_names.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/file_version.h"
#include "platform/last_error.h"
#include "platform/process_spawn.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace drvsetup {

namespace {

constexpr const char* kSource = "odbc/install/install";
constexpr const char* kInstallerLibrary = "libodbcinst.so.2";
constexpr const char* kInstallerIni = "odbcinst.ini";
constexpr int kPathSize = 300;
constexpr uint16_t kInstallInquiry = 1;
constexpr uint16_t kInstallComplete = 2;
constexpr uint32_t kErrorComponentNotFound = 6;
constexpr int kTwinStartLine = 242;
constexpr int kTwinExitCodeLine = 248;

// The installer library's calls, by their C prototypes (BOOL int, WORD uint16_t, DWORD
// uint32_t, RETCODE int16_t).
using InstallDriverExFn = int (*)(const char*, const char*, char*, uint16_t, uint16_t*, uint16_t,
                                  uint32_t*);
using InstallerErrorFn = int16_t (*)(uint16_t, uint32_t*, char*, uint16_t, uint16_t*);
using RemoveDriverFn = int (*)(const char*, int, uint32_t*);
using GetInstalledDriversFn = int (*)(char*, uint16_t, uint16_t*);
using GetPrivateProfileStringFn = int (*)(const char*, const char*, const char*, char*, int,
                                          const char*);

struct Installer {
    void* library = nullptr;
    InstallDriverExFn install_driver_ex = nullptr;
    InstallerErrorFn installer_error = nullptr;
    RemoveDriverFn remove_driver = nullptr;
    GetInstalledDriversFn get_installed_drivers = nullptr;
    GetPrivateProfileStringFn get_private_profile_string = nullptr;
    ~Installer() {
        if (library)
            dlclose(library);
    }
};

// The EX_MAZOVIA form of a UTF-8 text (a path or a name from the installer), for printing.
std::string maz(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    int32_t consumed = 0;
    const int32_t n = AD_UTF8_To_EX_MAZOVIA(out.data(), static_cast<int32_t>(out.size()),
                                            utf8.c_str(), static_cast<int32_t>(utf8.size()),
                                            &consumed);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Refusals and failures go to standard error.  What came before them on standard output is
// written first, so that both keep their order where they reach one place.
FILE* refusals() {
    std::fflush(stdout);
    return stderr;
}

// An error text goes where refusals go, any other text to standard output.
FILE* stream_of(const char* key) { return std::strstr(key, "_ERR_") ? refusals() : stdout; }

void print_key_line(const char* key, FILE* to) { winfprintf(to, "%s\n", GetZorvaText(key)); }
void print_key_line(const char* key) { print_key_line(key, stream_of(key)); }

// A message text used as a format with text arguments.
void print_variable(const char* key, const char* a, const char* b = nullptr) {
    char* text = b ? GetZorvaVariableText(key, a, b) : GetZorvaVariableText(key, a);
    if (!text) {
        std::fputs("no memory\n", refusals());
        return;
    }
    winfprintf(stream_of(key), "%s", text);
    Afree(text);
}

// The installer's own message after a failed call (printed as the installer gave it), and its
// error code.
std::string installer_message(const Installer& in, uint32_t* code_out = nullptr) {
    char message[kPathSize] = {};
    uint32_t code = 0;
    uint16_t length = 0;
    const int16_t rc = in.installer_error(1, &code, message, kPathSize, &length);
    if (code_out)
        *code_out = (rc == 0 || rc == 1) ? code : 0;
    if (rc != 0 && rc != 1)
        return {};
    message[kPathSize - 1] = '\0';
    return message;
}

// The three lines of a failed installer call: the opening key, the installer's message, the
// closing key.
void print_installer_failure(const Installer& in, const char* first, const char* last) {
    const std::string message = installer_message(in);
    print_key_line(first, refusals());
    std::fputs(message.c_str(), stderr);
    std::fputs("\n", stderr);
    print_key_line(last, stderr);
}

// Visits every installed driver name; false (after printing why) when the list cannot be had.
template <class Visit> bool EnumInstalledDrivers(const Installer& in, Visit visit) {
    std::vector<char> buffer;
    uint16_t length = 0;
    try {
        uint32_t size = 10;
        for (;;) {
            size = size * 2 > 0xFFFF ? 0xFFFF : size * 2;
            buffer.assign(size, '\0');
            length = 0;
            if (!in.get_installed_drivers(buffer.data(), static_cast<uint16_t>(size), &length)) {
                print_installer_failure(in, "TA_TXT_DRVSETUP32_ERR_INSTALL_INFO_BEG",
                                        "TA_TXT_DRVSETUP32_ERR_INSTALL_FAILURE");
                return false;
            }
            if (length + 1u < size)
                break;
            if (size == 0xFFFF) {
                // Names cut by the end of the buffer are not visited.
                SaveToLogFFrm(0, kSource, __LINE__, "driver list longer than %u bytes", size);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        std::fputs("no memory\n", refusals());
        return false;
    }
    ForEachDriverName(buffer.data(), buffer.size(), visit);
    return true;
}

// Bit 1: the driver name is installed; bit 2: the facade's name is.
// `listed` (when given) says whether the list could be had at all.
int presence_bits(const Installer& in, const std::string& base, const std::string& utf8,
                  bool* listed = nullptr) {
    int bits = 0;
    const bool ok = EnumInstalledDrivers(in, [&](const char* name) {
        if (base == name)
            bits |= 1;
        if (utf8 == name)
            bits |= 2;
    });
    if (listed)
        *listed = ok;
    return bits;
}

// The name's registered driver file, "" when it has none.
std::string registered_driver(const Installer& in, const std::string& name) {
    char value[kPathSize] = {};
    const int n =
        in.get_private_profile_string(name.c_str(), "Driver", "", value, kPathSize, kInstallerIni);
    if (n <= 0)
        return {};
    value[kPathSize - 1] = '\0'; // a value cut here names no directory of ours
    return value;
}

// A driver's attribute list: its name, then "Driver=<path>", each NUL-terminated, and an empty
// string at the end.
std::string attribute_list(const std::string& name, const std::string& path) {
    std::string list = name;
    list += '\0';
    list += "Driver=" + path;
    list += '\0';
    list += '\0';
    return list;
}

std::string file_in(const std::string& dir, const char* file) {
    return (dir == "/" ? dir : dir + "/") + file;
}

int install(const Installer& in, const Arguments& args) {
    print_key_line("TA_TXT_DRVSETUP32_HDR");
    const std::string base = DriverNameBase(args);
    const std::string utf8 = DriverNameUtf8(args);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        print_key_line("TA_TXT_DRVSETUP32_ERR_INSTALL_INFO_BEG");
        print_key_line("TA_TXT_DRVSETUP32_ERR_INSTALL_FAILURE");
        return -1;
    }
    const std::string dir = cwd;
    const std::string lists[2] = {attribute_list(base, file_in(dir, kDriverFile)),
                                  attribute_list(utf8, file_in(dir, kFacadeFile))};
    const std::string* names[2] = {&base, &utf8};
    // A registration the driver manager could not read back whole is refused.
    if (file_in(dir, kFacadeFile).size() >= static_cast<std::size_t>(kPathSize - 1)) {
        winfprintf(refusals(), "%s\n%s\n%s\n",
                   GetZorvaText("TA_TXT_DRVSETUP32_ERR_INSTALL_INFO_BEG"),
                   maz(file_in(dir, kFacadeFile)).c_str(),
                   GetZorvaText("TA_TXT_DRVSETUP32_ERR_INSTALL_FAILURE"));
        return -1;
    }
    const int bits = presence_bits(in, base, utf8);
    for (int i = 0; i < 2; ++i) {
        char answer[kPathSize] = {};
        uint16_t answer_length = 0;
        uint32_t usage = 0;
        if (!in.install_driver_ex(lists[i].c_str(), nullptr, answer, kPathSize, &answer_length,
                                  kInstallInquiry, &usage)) {
            print_installer_failure(in, "TA_TXT_DRVSETUP32_ERR_INSTALL_INFO_BEG",
                                    "TA_TXT_DRVSETUP32_ERR_INSTALL_FAILURE");
            return -1;
        }
        // Where the name is registered now; a new name goes where it is installed from.
        const std::string registered = registered_driver(in, *names[i]);
        const std::string where = registered.empty() ? dir : RegisteredDirectory(registered);
        if (!SamePath(where, dir)) {
            print_variable("TA_TXT_DRVSETUP32_ERR_INSTALL_ALREADY_INSTALLED", maz(where).c_str());
            return -1;
        }
        if (bits & (1 << i))
            print_variable("TA_TXT_DRVSETUP32_INSTALL_ALREADY_INSTALLED", maz(*names[i]).c_str(),
                           maz(where).c_str());
    }
    for (const std::string& list : lists) {
        char answer[kPathSize] = {};
        uint16_t answer_length = 0;
        uint32_t usage = 0;
        if (!in.install_driver_ex(list.c_str(), nullptr, answer, kPathSize, &answer_length,
                                  kInstallComplete, &usage)) {
            print_installer_failure(in, "TA_TXT_DRVSETUP32_ERR_INSTALL_INFO_BEG",
                                    "TA_TXT_DRVSETUP32_ERR_INSTALL_FAILURE");
            return -1;
        }
    }
    if (presence_bits(in, base, utf8) == 3) {
        winfprintf(stdout, "%s %s %s\n", GetZorvaText("TA_TXT_DRVSETUP32_INSTALL"),
                   maz(base).c_str(), GetZorvaText("TA_TXT_DRVSETUP32_SUCCESS"));
        return 0;
    }
    winfprintf(refusals(), "%s\n%s\n%s\n", GetZorvaText("TA_TXT_DRVSETUP32_ERR_INSTALL_INFO_BEG"),
               GetZorvaText("TA_TXT_DRVSETUP32_ERR_INSTALL_ACCESS"),
               GetZorvaText("TA_TXT_DRVSETUP32_ERR_INSTALL_FAILURE"));
    return -1;
}

int uninstall(const Installer& in, const Arguments& args) {
    print_key_line("TA_TXT_DRVSETUP32_HDR");
    const std::string base = DriverNameBase(args);
    const std::string utf8 = DriverNameUtf8(args);
    for (const std::string* name : {&base, &utf8}) {
        for (;;) {
            uint32_t usage = 0;
            if (in.remove_driver(name->c_str(), 1, &usage)) {
                if (usage == 0)
                    break;
                continue;
            }
            uint32_t code = 0;
            const std::string message = installer_message(in, &code);
            if (code == kErrorComponentNotFound)
                break;
            print_key_line("TA_TXT_DRVSETUP32_ERR_UNINSTALL_INFO_BEG");
            std::fputs(message.c_str(), stderr);
            std::fputs("\n", stderr);
            print_key_line("TA_TXT_DRVSETUP32_ERR_UNINSTALL_FAILURE");
            return -1;
        }
    }
    bool listed = true;
    if (presence_bits(in, base, utf8, &listed) == 0 && listed) {
        winfprintf(stdout, "%s %s %s\n", GetZorvaText("TA_TXT_DRVSETUP32_UNINSTALL"),
                   maz(base).c_str(), GetZorvaText("TA_TXT_DRVSETUP32_SUCCESS"));
        return 0;
    }
    winfprintf(refusals(), "%s\n%s\n%s\n", GetZorvaText("TA_TXT_DRVSETUP32_ERR_UNINSTALL_INFO_BEG"),
               GetZorvaText("TA_TXT_DRVSETUP32_ERR_INSTALL_ACCESS"),
               GetZorvaText("TA_TXT_DRVSETUP32_ERR_UNINSTALL_FAILURE"));
    return -1;
}

// One line of "-list": the name, the file version of the driver file and its path.
void ListDriverDetails(const Installer& in, const Arguments& args, const char* name) {
    char value[kPathSize] = {};
    const int n = in.get_private_profile_string(name, "Driver", "", value, kPathSize, kInstallerIni);
    if (n <= 0 || n >= kPathSize - 1) {
        SaveToLogFFrm(0, kSource, __LINE__, "driver %s: Driver value of length %d skipped", name,
                      n);
        return;
    }
    value[n] = '\0';
    if (!KeepListedDriver(name, value, args))
        return;
    winfprintf(stdout, "%s", maz(name).c_str());
    zplat::FileVersion v;
    if (zplat::read_file_version(value, v)) {
        winfprintf(stdout, "\t%d.%d.%d.%d", int(v.major), int(v.minor), int(v.build),
                   int(v.revision));
    } else {
        SaveToLogFFrm(0, kSource, __LINE__, "no version of %s: system error %u", value,
                      unsigned(zplat::last_error()));
        std::fputs("\t?", stdout);
    }
    winfprintf(stdout, "\t%s\n", maz(value).c_str());
}

// The driver files must be there and readable before anything is registered.
bool files_present() {
    for (const char* file : {kDriverFile, kFacadeFile}) {
        const int fd = open(file, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            continue;
        }
        char* text = AllocZorvaParamTextEx("TA_TXT_DRVSETUP32_ERR_FILE", 0,
                                           err0help_return_char_ptr(file));
        if (text) {
            winfprintf(refusals(), "%s\n", text);
            Afree(text);
        } else {
            std::fputs("no memory\n", refusals());
        }
        return false;
    }
    return true;
}

bool load_installer(Installer& in) {
    in.library = dlopen(kInstallerLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!in.library) {
        winfprintf(refusals(), "%s", GetZorvaText("TA_TXT_DRVSETUP32_ERR_LIB"));
        return false;
    }
    struct Binding {
        const char* name;
        void** slot;
    };
    const Binding bindings[] = {
        {"SQLInstallDriverEx", reinterpret_cast<void**>(&in.install_driver_ex)},
        {"SQLInstallerError", reinterpret_cast<void**>(&in.installer_error)},
        {"SQLRemoveDriver", reinterpret_cast<void**>(&in.remove_driver)},
        {"SQLGetInstalledDrivers", reinterpret_cast<void**>(&in.get_installed_drivers)},
        {"SQLGetPrivateProfileString", reinterpret_cast<void**>(&in.get_private_profile_string)},
    };
    for (const Binding& b : bindings) {
        *b.slot = dlsym(in.library, b.name);
        if (!*b.slot) {
            print_variable("TA_TXT_DRVSETUP32_ERR_LINK", b.name);
            return false;
        }
    }
    return true;
}

int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_key_line("TA_TXT_DRVSETUP32_USAGE", stdout); // asked for: no error
        return 0;
    }
    const Arguments args = ParseArguments(argc, argv);
    if (args.usage_error) {
        print_key_line("TA_TXT_DRVSETUP32_USAGE", refusals());
        return -1;
    }
    switch (CheckVersion(args.version)) {
    case VersionCheck::too_long:
        print_key_line("TA_TXT_DRVSETUP32_ERR_DRIVER_NAME_LENGTH");
        return -1;
    case VersionCheck::bad_chars:
        print_key_line("TA_TXT_DRVSETUP32_ERR_DRIVER_NAME_CHARS");
        return -1;
    case VersionCheck::ok:
        break;
    }
    if (!files_present())
        return -1;
    Installer in;
    if (!load_installer(in))
        return -1;
    switch (args.mode) {
    case Mode::install:
        return install(in, args);
    case Mode::uninstall:
        return uninstall(in, args);
    case Mode::check:
        return presence_bits(in, DriverNameBase(args), DriverNameUtf8(args)) ? 0 : -1;
    // A list that cannot be had is a failure, not an empty list.
    case Mode::names:
        print_key_line("TA_TXT_DRVSETUP32_HDR");
        return EnumInstalledDrivers(in, [](const char* name) {
                   winfprintf(stdout, "%s\n", maz(name).c_str());
               })
                   ? 0
                   : -1;
    case Mode::list:
        return EnumInstalledDrivers(in,
                                    [&](const char* name) { ListDriverDetails(in, args, name); })
                   ? 0
                   : -1;
    case Mode::none:
        break;
    }
    return -1;
}

} // namespace

int RunTwinInstaller(const char* command_line) {
    zplat::SpawnRequest request;
    zplat::SpawnedProcess process;
    try {
        request.command_line = command_line ? command_line : "";
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return -1;
    }
    if (!zplat::spawn_process(request, process)) {
        std::fprintf(refusals(), "%s(%d): system error %u\n", kSource, kTwinStartLine,
                     unsigned(zplat::last_error()));
        return -1;
    }
    uint32_t code = 0;
    const bool ended = zplat::wait_process(process.pidfd, -1, code);
    const unsigned error = unsigned(zplat::last_error());
    zplat::close_process(process.pidfd);
    if (!ended) {
        std::fprintf(refusals(), "%s(%d): system error %u\n", kSource, kTwinExitCodeLine, error);
        return -1;
    }
    return static_cast<int>(code);
}

int DrvsetupMain(int argc, char** argv) {
    try {
        const int result = run(argc, argv);
        std::fflush(stdout);
        return result;
    } catch (...) {
        std::fputs("no memory\n", refusals());
        return -1;
    }
}

} // namespace drvsetup
