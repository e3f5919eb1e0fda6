// Data-source setup; see dsn_setup.h.
#include "sqlgate/dsn_setup.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/path_map.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/dsn_dialog.h"
#include "sqlgate/dsn_password.h"
#include "sqlgate/dsn_setup_internal.h"
#include "sqlgate/installer_link.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "sqlgate/dsn_setup";
constexpr BOOL kTrue = 1, kFalse = 0;
constexpr const char* kOdbcIni = "odbc.ini";
constexpr const char* kClientServerHost = "evalhostx";
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconInformation = 0x40;

// Installer errors through the diagnostics' installer pseudo handle.
constexpr int32_t kInstallerBadValue = 82;   // ODBC_ERROR_INVALID_KEYWORD_VALUE (8)
constexpr int32_t kInstallerBadRequest = 83; // ODBC_ERROR_INVALID_REQUEST_TYPE (5)
constexpr int32_t kInstallerBadWindow = 84;  // ODBC_ERROR_INVALID_HWND (3)

DsnSetupDialogFn g_dialog = nullptr;
DsnSetupWriteFn g_writer = nullptr;

BOOL installer_error(int32_t state, int line) {
    PostDiagByHandle(DIAG_HANDLE_INSTALLER, state, 0, nullptr, line, kSource);
    return kFalse;
}

int write_entry(const char* section, const char* entry, const char* value) {
    return g_writer ? g_writer(section, entry, value, kOdbcIni)
                    : InstallerWriteProfileString(section, entry, value, kOdbcIni);
}

void read_entry(const char* dsn, const char* entry, const char* fallback, char* out, int32_t max) {
    out[0] = 0;
    InstallerGetProfileString(dsn, entry, fallback, out, max + 1, kOdbcIni);
    out[max] = 0;
}

// One key of the attribute list: its name, buffer, limit and allowed values.
struct KeyRule {
    const char* name;
    char* buffer;
    size_t limit;
    enum { Any, ZeroOne, EmptyZeroOne, Port } values;
};

bool positive_number(const char* text) {
    if (!*text)
        return false;
    long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
    }
    return n > 0;
}

bool value_allowed(const KeyRule& r, const char* v) {
    switch (r.values) {
    case KeyRule::ZeroOne:
        return !strcmp(v, "0") || !strcmp(v, "1");
    case KeyRule::EmptyZeroOne:
        return !*v || !strcmp(v, "0") || !strcmp(v, "1");
    case KeyRule::Port:
        return positive_number(v);
    case KeyRule::Any:
        break;
    }
    return true;
}

} // namespace

bool DsnFileReadable(const char* path) noexcept {
    try {
        std::string native;
        if (!path[0] || !zplat::native_path(path, native))
            return false;
        const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Whether the section has the entry at all: reads with two different defaults that both come
// back mean there is none.
bool entry_exists(const char* dsn, const char* entry) {
    char out[4];
    read_entry(dsn, entry, "x", out, 2);
    if (strcmp(out, "x") != 0)
        return true;
    read_entry(dsn, entry, "y", out, 2);
    return strcmp(out, "y") != 0;
}

// The entries of a section as they were, to be written back when rewriting it fails half-way.
struct SavedSection {
    std::string driver;
    std::vector<std::pair<const char*, std::string>> entries;
};

constexpr const char* kSectionEntries[] = {
    "Description", "SCARD",     "LDAPLOGIN", "UID",    "PWD",     "AS",
    "PTH",         "ASCERTUSE", "ASCERTPTH", "ASNAME", "ASGROUP", "ASADDRESS",
    "ASPORT",      "JCONN",     "UTF8",      "UTF8X3", "TPWD",    "FORCESILENT"};

SavedSection save_section(const char* dsn) {
    SavedSection s;
    std::vector<char> buffer(kDsnPasswordStoredMax + 400);
    const int32_t max = static_cast<int32_t>(buffer.size()) - 1;
    read_entry(dsn, "Driver", "", buffer.data(), max);
    s.driver = buffer.data();
    for (const char* entry : kSectionEntries)
        if (entry_exists(dsn, entry)) {
            read_entry(dsn, entry, "", buffer.data(), max);
            s.entries.emplace_back(entry, buffer.data());
        }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return s;
}

void restore_section(const char* old_name, const char* new_name, const SavedSection& s) {
    InstallerRemoveDsn(new_name);
    if (!InstallerWriteDsn(old_name, s.driver.c_str())) {
        SaveToLogFFrm(0, kSource, __LINE__, "data source %s not restored", old_name);
        return;
    }
    for (const auto& [entry, value] : s.entries)
        write_entry(old_name, entry, value.c_str());
}

struct Setup {
    HWND window;
    WORD request;
    const char* driver;
    SetupKeys k;
    int32_t save_password; // with a window: the dialog's box; without: a PWD given
};

// Step 7 without a window: the files named must be there and the keys complete.
bool checks_without_window(Setup& s) {
    SetupKeys& k = s.k;
    if (k.pth[0])
        return DsnFileReadable(k.pth);
    if (!positive_number(k.asport))
        return false;
    // Neither a path file nor an application name: nothing would be a working data source.
    if (!k.asname[0]) {
        installer_error(kInstallerBadValue, __LINE__);
        return false;
    }
    return strcmp(k.ascertuse, "1") != 0 || DsnFileReadable(k.ascertpth);
}

bool run_dialog(Setup& s, bool has_name) {
    SetupKeys& k = s.k;
    DsnDialogParams p{};
    p.handle = DIAG_HANDLE_INSTALLER;
    p.window = s.window;
    p.dsn_state = s.request == ODBC_CONFIG_DSN ? 2 : has_name ? 0 : 2;
    p.test_state = p.secure_state = p.user_state = p.password_state = p.save_password_state =
        p.directory_state = 1;
    p.app_server_state = p.path_state = p.app_name_state = p.group_state = p.address_state =
        p.port_state = p.cert_state = p.cert_path_state = p.silent_state = 2;
    p.dsn = k.dsn;
    p.scard = k.scard;
    p.uid = k.uid;
    p.pwd = k.pwd;
    p.save_password = s.save_password;
    p.as = k.as;
    p.pth = k.pth;
    p.asname = k.asname;
    p.asgroup = k.asgroup;
    p.asaddress = k.asaddress;
    p.asport = k.asport;
    p.ascertpth = k.ascertpth;
    p.ascertuse = k.ascertuse;
    p.ldaplogin = k.ldaplogin;
    p.jconn = k.jconn;
    p.utf8 = k.utf8;
    p.forcesilent = k.forcesilent;
    const int32_t r = g_dialog ? g_dialog(&p) : DsnDialogRun(&p);
    s.save_password = p.save_password;
    return r == kDsnDialogConfirmed;
}

// Step 9: the keys in their order, each only when given; the password only in its protected
// form, never in the clear.
bool write_keys(Setup& s) {
    SetupKeys& k = s.k;
    const char* dsn = k.dsn;
    const std::pair<const char*, const char*> before[] = {
        {"SCARD", k.scard}, {"LDAPLOGIN", k.ldaplogin}, {"UID", k.uid}};
    for (const auto& [entry, value] : before)
        if (value[0] && !write_entry(dsn, entry, value))
            return false;
    if (k.pwd[0] && s.save_password) {
        char sealed[kDsnPasswordStoredMax + 1];
        if (DsnPasswordSeal(k.pwd, sealed, sizeof sealed) < 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "the password of %s cannot be sealed", dsn);
            if (s.window)
                ShowErrorBox(s.window, GetZorvaText("ODBC_INTERNAL_ERR"));
            return false;
        }
        if (!write_entry(dsn, "PWD", sealed))
            return false;
    }
    const std::pair<const char*, const char*> after[] = {{"AS", k.as},
                                                         {"PTH", k.pth},
                                                         {"ASCERTUSE", k.ascertuse},
                                                         {"ASCERTPTH", k.ascertpth},
                                                         {"ASNAME", k.asname},
                                                         {"ASGROUP", k.asgroup},
                                                         {"ASADDRESS", k.asaddress},
                                                         {"ASPORT", k.asport}};
    for (const auto& [entry, value] : after)
        if (value[0] && !write_entry(dsn, entry, value))
            return false;
    if (!strcmp(k.forcesilent, "1"))
        return write_entry(dsn, "FORCESILENT", "1") != 0;
    if (entry_exists(dsn, "FORCESILENT"))
        return write_entry(dsn, "FORCESILENT", nullptr) != 0;
    return true;
}

void fill_from_ini(SetupKeys& k) {
    const char* dsn = k.dsn;
    auto fill = [&](char* buffer, const char* entry, const char* fallback, int32_t max) {
        if (!buffer[0])
            read_entry(dsn, entry, fallback, buffer, max);
    };
    auto zero_one = [](char* v) {
        if (strcmp(v, "0") != 0 && strcmp(v, "1") != 0 && !(v[0] == '2' && !v[1]))
            strcpy(v, "0");
    };
    fill(k.scard, "SCARD", "", 1);
    zero_one(k.scard);
    fill(k.ldaplogin, "LDAPLOGIN", "", 1);
    if (strcmp(k.ldaplogin, "1") != 0)
        strcpy(k.ldaplogin, "0");
    fill(k.uid, "UID", "", 127);
    if (!k.pwd[0]) {
        char stored[kDsnPasswordStoredMax + 1];
        read_entry(dsn, "PWD", "", stored, kDsnPasswordStoredMax);
        if (DsnPasswordOpen(stored, k.pwd, sizeof k.pwd) < 0)
            k.pwd[0] = 0;
        OPENSSL_cleanse(stored, sizeof stored);
    }
    fill(k.as, "AS", "0", 1);
    if (strcmp(k.as, "1") != 0)
        strcpy(k.as, "0");
    fill(k.pth, "PTH", "", 387);
    fill(k.asname, "ASNAME", "", 30);
    fill(k.asgroup, "ASGROUP", "default", 30);
    fill(k.asaddress, "ASADDRESS", "localhost", 64);
    fill(k.asport, "ASPORT", "5580", 5);
    fill(k.ascertuse, "ASCERTUSE", "", 1);
    if (strcmp(k.ascertuse, "1") != 0)
        strcpy(k.ascertuse, "0");
    fill(k.ascertpth, "ASCERTPTH", "", 387);
    fill(k.forcesilent, "FORCESILENT", "", 1);
}

void defaults_for_add(SetupKeys& k) {
    auto def = [](char* buffer, const char* value) {
        if (!buffer[0])
            strcpy(buffer, value);
    };
    def(k.as, "0");
    def(k.asgroup, "default");
    def(k.asaddress, "localhost");
    def(k.asport, "5580");
}

BOOL config_dsn(Setup& s) {
    if (s.request != ODBC_ADD_DSN && s.request != ODBC_CONFIG_DSN && s.request != ODBC_REMOVE_DSN)
        return installer_error(kInstallerBadRequest, __LINE__);
    SetupKeys& k = s.k;
    const bool has_name = k.dsn[0] != 0;
    if (!has_name && s.request != ODBC_ADD_DSN)
        return installer_error(kInstallerBadValue, __LINE__);
    if (has_name && !CheckDsnName(s.window, k.dsn))
        return kFalse;
    char driver_entry[33] = "";
    if (has_name)
        read_entry(k.dsn, "DRIVER", "", driver_entry, 32);
    const bool exists = driver_entry[0] != 0;
    if (s.request == ODBC_REMOVE_DSN)
        return exists ? (InstallerRemoveDsn(k.dsn) ? kTrue : kFalse)
                      : installer_error(kInstallerBadValue, __LINE__);
    if (s.request == ODBC_CONFIG_DSN) {
        if (!exists)
            return installer_error(kInstallerBadValue, __LINE__);
        fill_from_ini(k);
    } else {
        defaults_for_add(k);
    }
    if (s.request == ODBC_CONFIG_DSN && !s.window)
        return installer_error(kInstallerBadWindow, __LINE__);
    char old_name[33];
    memcpy(old_name, k.dsn, sizeof old_name);
    if (s.window) {
        s.save_password = has_name && exists && entry_exists(k.dsn, "PWD");
        if (!run_dialog(s, has_name))
            return kFalse;
    } else {
        s.save_password = k.pwd[0] != 0;
        if (!checks_without_window(s))
            return kFalse;
    }
    if (s.request == ODBC_CONFIG_DSN) {
        // The section is rewritten whole; what it held goes back when that fails half-way.
        const SavedSection saved = save_section(old_name);
        InstallerRemoveDsn(old_name);
        if (!InstallerWriteDsn(k.dsn, s.driver) || !write_keys(s)) {
            restore_section(old_name, k.dsn, saved);
            return kFalse;
        }
        return kTrue;
    }
    if (!InstallerWriteDsn(k.dsn, s.driver))
        return kFalse;
    return write_keys(s) ? kTrue : kFalse;
}

} // namespace

bool KeyNameEquals(const char* a, size_t a_length, const char* b) noexcept {
    const size_t n = strlen(b);
    if (n != a_length)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

bool ParseSetupAttributes(const char* list, SetupKeys* keys) noexcept {
    SetupKeys& k = *keys;
    const KeyRule rules[] = {
        {"DSN", k.dsn, 32, KeyRule::Any},
        {"SCARD", k.scard, 1, KeyRule::Any},
        {"LDAPLOGIN", k.ldaplogin, 1, KeyRule::Any},
        {"ASCERTUSE", k.ascertuse, 1, KeyRule::Any},
        {"UID", k.uid, 127, KeyRule::Any},
        {"PWD", k.pwd, 127, KeyRule::Any},
        {"AS", k.as, 1, KeyRule::ZeroOne},
        {"PTH", k.pth, 387, KeyRule::Any},
        {"ASCERTPTH", k.ascertpth, 387, KeyRule::Any},
        {"ASNAME", k.asname, 30, KeyRule::Any},
        {"ASGROUP", k.asgroup, 30, KeyRule::Any},
        {"ASADDRESS", k.asaddress, 64, KeyRule::Any},
        {"ASPORT", k.asport, 5, KeyRule::Port},
        {"JCONN", k.jconn, 1, KeyRule::ZeroOne},
        {"UTF8", k.utf8, 1, KeyRule::EmptyZeroOne},
        {"FORCESILENT", k.forcesilent, 1, KeyRule::EmptyZeroOne},
    };
    if (!list)
        return true;
    for (const char* item = list; *item; item += strlen(item) + 1) {
        const char* eq = strchr(item, '=');
        if (!eq)
            return false;
        for (const KeyRule& r : rules) {
            if (!KeyNameEquals(item, static_cast<size_t>(eq - item), r.name) || r.buffer[0])
                continue;
            // The value in the driver's encoding, measured there.
            const char* v = eq + 1;
            const int32_t n = static_cast<int32_t>(strlen(v));
            if (Utf8StrLenMaxBytes(v, n, nullptr) != n)
                return false;
            const int32_t need = UTF8_To_EX_MAZOVIA(nullptr, v, n);
            if (need < 0 || static_cast<size_t>(need) > r.limit)
                return false;
            UTF8_To_EX_MAZOVIA(r.buffer, v, n);
            r.buffer[need] = 0;
            if (!value_allowed(r, r.buffer)) {
                r.buffer[0] = 0;
                return false;
            }
            break;
        }
    }
    return true;
}

int32_t CheckDsnName(HWND window, const char* name) noexcept {
    if (InstallerValidDsn(name))
        return 1;
    if (window)
        ShowInfoBox(window, GetZorvaText("ODBC_DSN_INVALID"));
    return 0;
}

namespace {
void show_box(HWND window, const char* text, const char* caption_utf8, unsigned icon) {
    char caption[16];
    const int32_t n = AD_UTF8_To_EX_MAZOVIA(caption, sizeof caption - 1, caption_utf8,
                                            static_cast<int32_t>(strlen(caption_utf8)), nullptr);
    caption[n > 0 ? n : 0] = 0;
    // At most 255 characters of the text are shown.
    char shown[256 * 3];
    int32_t consumed = 0;
    uint16_t units[256];
    const int32_t count = AD_EX_MAZOVIA_To_UTF16(
        units, 255, text ? text : "", static_cast<int32_t>(strlen(text ? text : "")), &consumed);
    (void)count;
    memcpy(shown, text ? text : "", static_cast<size_t>(consumed));
    shown[consumed] = 0;
    MessageBoxExMaz(window, shown, caption, static_cast<int>(icon));
}
} // namespace

void ShowInfoBox(HWND window, const char* text) noexcept {
    show_box(window, text, "Uwaga", kMbIconInformation);
}

void ShowErrorBox(HWND window, const char* text) noexcept {
    show_box(window, text, "Błąd", kMbIconError);
}

bool ClientServerAvailable() noexcept {
    try {
        const std::string path = DriverModulePath();
        if (path.empty() || path.size() > 388) {
            SaveToLogFFrm(0, kSource, __LINE__, "driver path unknown or too long");
            return false;
        }
        const size_t cut = path.find_last_of('/');
        const std::string host =
            path.substr(0, cut == std::string::npos ? 0 : cut + 1) + kClientServerHost;
        const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT)
                SaveToLogFFrm(0, kSource, __LINE__, "connect(%d) %u %s", __LINE__,
                              static_cast<unsigned>(errno), host.c_str());
            return false;
        }
        close(fd);
        return true;
    } catch (...) {
        return false;
    }
}

void DsnSetupSetDialog(DsnSetupDialogFn dialog) noexcept { g_dialog = dialog; }
void DsnSetupSetWriter(DsnSetupWriteFn writer) noexcept { g_writer = writer; }

BOOL ConfigDSNBody(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) noexcept {
    try {
        Setup s{};
        s.window = window;
        s.request = request;
        s.driver = driver ? driver : "";
        if (request != ODBC_ADD_DSN && request != ODBC_CONFIG_DSN && request != ODBC_REMOVE_DSN)
            return installer_error(kInstallerBadRequest, __LINE__);
        if (!ParseSetupAttributes(attributes, &s.k)) {
            OPENSSL_cleanse(s.k.pwd, sizeof s.k.pwd);
            return installer_error(kInstallerBadValue, __LINE__);
        }
        const BOOL r = config_dsn(s);
        OPENSSL_cleanse(s.k.pwd, sizeof s.k.pwd);
        return r;
    } catch (...) {
        return kFalse;
    }
}

BOOL ConfigDriverBody(HWND, WORD request, LPCSTR, LPCSTR, LPSTR, WORD,
                      WORD* message_length) noexcept {
    if (message_length)
        *message_length = 0;
    // Installing, removing and configuring the driver need nothing of it; it has no requests
    // of its own, so any other code is refused as the installer refuses it.
    if (request != ODBC_INSTALL_DRIVER && request != ODBC_REMOVE_DRIVER &&
        request != ODBC_CONFIG_DRIVER)
        return installer_error(kInstallerBadRequest, __LINE__);
    return kTrue;
}

BOOL ConfigTranslatorBody(HWND, DWORD* option) noexcept {
    if (option)
        *option = 0;
    return kTrue;
}

BOOL INSTAPI ConfigDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) {
    return ConfigDSNBody(window, request, driver, attributes);
}
BOOL INSTAPI ConfigDriver(HWND window, WORD request, LPCSTR driver, LPCSTR arguments, LPSTR message,
                          WORD message_size, WORD* message_length) {
    return ConfigDriverBody(window, request, driver, arguments, message, message_size,
                            message_length);
}
BOOL INSTAPI ConfigTranslator(HWND window, DWORD* option) {
    return ConfigTranslatorBody(window, option);
}
