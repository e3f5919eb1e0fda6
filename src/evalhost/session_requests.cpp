// The logic's small questions about the workstation and the session: the computer and user
// names, the application's data, the work directory, the program's directory, the current
// directory, environment variables and the suite driver's registered name.
#include "evalhost/session_info.h"

#include "evalhost/host_helpers.h"
#include "evalhost/host_main.h"
#include "evalhost/locale_formats.h"
#include "evalhost/work_folders.h"
#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/session.h"
#include "evalhost/work_dir.h"

#include "basekit/client_marker.h"
#include "basekit/errno_names.h"
#include "basekit/exe_path.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "basekit/winbytes.h"
#include "cardsign/cardsign.h"
#include "catalogue/msgcat.h"
#include "dialogkit/login.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/environment.h"
#include "schemakit/path_check.h"
#include "services/odbc_dsn_find.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kReply = 512; // builder flag: FLAG_PROC_RET
constexpr const char* kNoName = "<<NULL>>";
constexpr int32_t kDumpFailed = 430;
constexpr std::size_t kEnvFixed = 18;
constexpr std::size_t kEnvReplyFixed = 14;
constexpr int32_t kNoMemory = 1128;

void send_built(void* reply) {
    if (!reply)
        return;
    HostSendReply(reply);
    Afree(reply);
}

// A Windows-1250 name in the suite's letters: "<<NULL>>" when it cannot be converted.
std::string zorva_name(const char* ansi) {
    char* z = WindowsToZorvaString(ansi);
    if (!z)
        return kNoName;
    std::string out = z;
    Afree(z);
    return out;
}

// The login name of the process's user, in Windows-1250, at most `max` bytes.
std::string user_name_ansi(std::size_t max) {
    std::vector<char> buffer(16384);
    passwd pw{}, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    std::string ansi(std::strlen(found->pw_name) * 2 + 2, '\0');
    UTF8_To_CP1250(ansi.data(), found->pw_name, nullptr);
    ansi.resize(std::strlen(ansi.c_str()));
    if (ansi.size() > max)
        ansi.resize(max);
    return ansi;
}

void serve_computer_name() {
    char computer[16];
    HostComputerName(computer);
    const std::string user = user_name_ansi(20);
    const std::string zc = computer[0] ? zorva_name(computer) : "";
    const std::string zu = user.empty() ? "" : zorva_name(user.c_str());
    send_built(MsgBuild_GET_COMPUTER_NAME_RET_TYPE(kReply, 0, static_cast<int32_t>(GetOsUserCrc()),
                                                   zc.c_str(), zu.c_str(), "WINDOWS", ""));
}

void serve_app_info() {
    const HostSession& s = TheHostSession();
    char port[32];
    std::snprintf(port, sizeof port, "%d", static_cast<int>(GetLauncherPort()));
    const char* address = GetLauncherAddress();
    send_built(MsgBuild_APP_INFO_RET_TYPE(kReply, s.application, s.cluster,
                                          s.caption_shown ? s.caption : "", s.group,
                                          address ? address : "", port, s.certificate,
                                          s.app_params[0], s.app_params[1], s.app_params[2],
                                          s.app_params[3], s.app_params[4]));
}

void serve_app_list_to_file(const uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    const auto path = r.text(8);
    const auto format = r.text(10);
    int32_t result = kDumpFailed;
    if (path && format) {
        const std::string p(*path), f(*format);
        result = MsgTRLN_DUMP_GROUP_TO_FILE(p.c_str(), f.c_str(), TheHostSession().group);
    }
    send_built(MsgBuild_APP_LIST_TO_FILE_RET_TYPE(kReply, result));
}

void serve_exe_path() {
    char dir[400] = {};
    const int32_t result = GetExePath(dir);
    send_built(MsgBuild_FILL_EXE_PATH_RET_TYPE(kReply, result, dir));
}

// The current directory in the system's form (drive, backslashes), Windows-1250 bytes.
void serve_current_dir() {
    char native[PATH_MAX] = {};
    char dir[388] = {};
    if (getcwd(native, sizeof native)) {
        std::string windows = "C:";
        for (const char* p = native; *p; ++p)
            windows += *p == '/' ? '\\' : *p;
        std::string ansi(windows.size() * 2 + 2, '\0');
        UTF8_To_CP1250(ansi.data(), windows.c_str(), nullptr);
        const std::size_t n = std::strlen(ansi.c_str());
        if (n < sizeof dir)
            std::memcpy(dir, ansi.c_str(), n);
    }
    send_built(MsgBuild_GET_TERM_CURR_DIR_RET_TYPE(kReply, dir));
}

void serve_odbc_driver(const uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    int32_t status = 0;
    char* name = OdbcDsnFind(&status, r.i32(8).value_or(0));
    send_built(MsgBuild_CALL_ODBC_DSN_FIND_ZORVA_DRIVER_RET_TYPE(kReply, status, name ? name : "",
                                                                 name ? 0 : 1));
    Afree(name);
}

// 3810: the value of a variable from position Start, at most MaxLen UTF-16 units, in the
// suite's letters; built in the received buffer.
void serve_environment(uint8_t* m) {
    const evalhost::MsgReader r(m, kEnvFixed);
    const int32_t max_len = r.i32(8).value_or(-1);
    const int32_t start = r.i32(12).value_or(-1);
    const auto name = r.text(16);
    int32_t error = 0;
    std::string value;
    try {
        if (name && !name->empty() && start >= 0 && max_len >= 0) {
            std::string zorva(*name);
            std::string utf8(zorva.size() * 3 + 1, '\0');
            EX_MAZOVIA_To_UTF8(utf8.data(), zorva.c_str(), static_cast<int32_t>(zorva.size()));
            utf8.resize(std::strlen(utf8.c_str()));
            if (const char* v = zplat::environment_value(utf8.c_str(), utf8.size())) {
                std::vector<uint16_t> units(std::strlen(v) + 1);
                UTF8_To_UTF16(units.data(), v, nullptr);
                const std::size_t total = UTF16strlen(units.data());
                if (total > static_cast<std::size_t>(start)) {
                    std::size_t take = total - static_cast<std::size_t>(start);
                    if (take > static_cast<std::size_t>(max_len))
                        take = static_cast<std::size_t>(max_len);
                    std::string out(take * 3 + 1, '\0');
                    const int32_t n = UTF16_To_EX_MAZOVIA(out.data(), units.data() + start,
                                                          static_cast<int32_t>(take));
                    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                    // The reply stays within a message: cut between whole characters.
                    const std::size_t room = MSG_MAX_SIZE - kEnvReplyFixed - 1;
                    if (out.size() > room)
                        out.resize(static_cast<std::size_t>(
                            ExMazStrLenMaxBytes(out.c_str(), static_cast<int32_t>(room), nullptr)));
                    value = out;
                }
            }
        }
    } catch (...) {
        error = kNoMemory;
        value.clear();
    }
    std::memcpy(m + 8, &error, sizeof error);
    const uint16_t offset = 0;
    std::memcpy(m + 12, &offset, sizeof offset);
    std::memcpy(m + kEnvReplyFixed, value.c_str(), value.size() + 1);
    const std::size_t size = kEnvReplyFixed + value.size() + 1;
    MsgHeader h{3810, static_cast<uint16_t>(size), FLAG_PROC_RET | FLAG_IS_RET_TYPE, 0};
    std::memcpy(m, &h, sizeof h);
    MsgInit_GET_ENV_VARIABLE_RET_TYPE(m);
    MsgCheck_GET_ENV_VARIABLE_RET_TYPE(m, static_cast<int32_t>(size - kEnvReplyFixed));
    HostSendReply(m);
}


// ---- 2000: the user name and password --------------------------------------------------------

// Process-wide, never reset: the first question may be answered without a dialog, and once
// three answers were given every further one is cancelled.
int32_t g_login_prompt_count = 0;
bool g_offer_stored_login = true;
bool g_offer_empty_password = true;

constexpr std::size_t kCredential = 128;
constexpr std::size_t kUserFixed = 24;

// A text of the suite's letters in Windows-1250, at most `max` bytes, into `dst`.
void to_windows(char* dst, const char* zorva, std::size_t max) {
    char* w = ZorvaStringToWindows(zorva);
    const char* from = w ? w : "";
    const std::size_t n = strnlen(from, max);
    std::memcpy(dst, from, n);
    dst[n] = '\0';
    Afree(w);
}

int login_report(int first, int second, const char* acronym, const char* text) {
    ReportToServer(acronym, first, second, text);
    return 0;
}

void serve_user_and_password(const uint8_t* m) {
    const evalhost::MsgReader r(m, kUserFixed);
    HostSession& s = TheHostSession();
    char user[kCredential] = {};
    char password[kCredential] = {};
    uint8_t ldap = r.u8(20).value_or(0) ? 1 : 0;
    int32_t cancel = 0;
    SmartCardData* card = nullptr;
    if (g_login_prompt_count >= 3) {
        cancel = 1;
    } else {
        const bool user_only = r.u8(17).value_or(0) != 0;
        if (s.password[0])
            to_windows(password, s.password, kCredential - 1);
        else if (!user_only)
            g_offer_stored_login = false;
        if (s.user[0]) {
            to_windows(user, s.user, kCredential - 1);
        } else if (const auto name = r.text(12); name && !name->empty()) {
            const std::string zorva(*name);
            to_windows(user, zorva.c_str(), 127);
        } else if (const char* login = zplat::environment_value("ZORVALOGIN", 10);
                   login && *login) {
            std::string ansi(std::strlen(login) * 2 + 2, '\0');
            UTF8_To_CP1250(ansi.data(), login, nullptr);
            const std::size_t n = strnlen(ansi.c_str(), ldap ? 127 : 10);
            std::memcpy(user, ansi.c_str(), n);
            user[n] = '\0';
        }
        if (!user[0])
            g_offer_stored_login = false;
        if (g_offer_stored_login || GetMsgLevel() >= 2) {
            g_login_prompt_count += 4;
        } else if (g_offer_empty_password && user[0]) {
            password[0] = '\0';
            g_login_prompt_count = 0;
        } else {
            const int32_t challenge = r.i32(8).value_or(0);
            const int ok = GetUserNameAndPassword(
                static_cast<HWND>(s.owner_window), user_only ? 0 : 1, user, password,
                r.u8(18).value_or(0), s.caption, r.u8(19).value_or(0), r.u8(16).value_or(0),
                &challenge, &card, &ldap, login_report);
            cancel = ok == 0 ? 1 : 0;
            g_login_prompt_count += 1;
        }
        g_offer_empty_password = false;
    }
    void* reply = nullptr;
    if (card) {
        const char* signature = card->signature ? card->signature : "";
        uint32_t length = static_cast<uint32_t>(std::strlen(signature));
        reply = MsgBuild_GET_USERANDPASSWORD_RET_TYPE(kReply, "", "", card->serial ? card->serial : "",
                                                      &length, signature, cancel,
                                                      s.show_login_dialog, 1, ldap, 0, 0, 0);
        FreeSmartCardData(card);
    } else {
        WindowsToMazowia1Ex(user);
        WindowsToMazowia1Ex(password);
        uint32_t length = 0;
        reply = MsgBuild_GET_USERANDPASSWORD_RET_TYPE(kReply, user, password, "", &length, "",
                                                      cancel, s.show_login_dialog,
                                                      g_login_prompt_count != 0 ? 1 : 0, ldap, 0,
                                                      0, 0);
    }
    std::memset(password, 0, sizeof password);
    send_built(reply);
    std::memcpy(s.user, user, sizeof s.user);
    g_offer_stored_login = false;
}


// ---- 3901 to 3903: terminal paths --------------------------------------------------------------

constexpr std::size_t kPathMax = 387;
constexpr std::size_t kFullPathLimit = 196;

// The request's Path (fixed part 10 or 13), at most 387 bytes; false when it is longer or absent.
bool request_path(const uint8_t* m, std::size_t fixed, char (&path)[HOST_PATH_SIZE]) {
    const evalhost::MsgReader r(m, fixed);
    const auto text = r.text(8);
    if (!text || text->size() > kPathMax)
        return false;
    std::memcpy(path, text->data(), text->size());
    path[text->size()] = '\0';
    return true;
}

void serve_full_path(const uint8_t* m) {
    char path[HOST_PATH_SIZE] = {};
    char full[HOST_PATH_SIZE] = {};
    const bool have = request_path(m, 10, path);
    if (have && TerminalPathExpand(full, sizeof full, path, GetWorkDir, 1, nullptr)) {
        const std::size_t n = std::strlen(full);
        const bool ends = n > 0 && (full[n - 1] == '\\' || full[n - 1] == '/');
        if (n + (ends ? 0 : 1) < kFullPathLimit) {
            const int32_t error =
                _Access(full, 0) == 0 ? 0 : SystemErrnoToZorvaErrno(static_cast<uint32_t>(errno));
            send_built(MsgBuild_GET_TERM_FULL_PATH_RET_TYPE(kReply, error, full));
            return;
        }
    }
    ReportToServer("FILE_1_715", 0, 1, path);
    send_built(MsgBuild_GET_TERM_FULL_PATH_RET_TYPE(kReply, 0, ""));
}

void serve_exists(const uint8_t* m) {
    char path[HOST_PATH_SIZE] = {};
    int is_dir = 0, readable = 0, writable = 0, res = 0;
    if (request_path(m, 10, path))
        res = StatTerminalPath(path, &is_dir, &readable, &writable);
    else
        path[0] = '\0';
    send_built(MsgBuild_TERM_EXISTS_FILE_RET_TYPE(kReply, path, res ? 1 : 0, is_dir ? 1 : 0,
                                                  readable ? 1 : 0, writable ? 1 : 0));
}

void serve_make_directory(const uint8_t* m) {
    const evalhost::MsgReader r(m, 13);
    char path[HOST_PATH_SIZE] = {};
    int res = 0;
    if (request_path(m, 13, path)) {
        const std::string name(r.text(10).value_or(""));
        const bool generate = r.u8(12).value_or(0) != 0;
        res = MakeTerminalWorkDir(path, generate ? nullptr : name.c_str());
    } else {
        const std::string given(r.text(8).value_or(""));
        PutZorvaParamEx(path, sizeof path, "FILE_1_715",
                        err0help_return_char_ptr(given.substr(0, kPathMax).c_str()));
    }
    send_built(MsgBuild_TERM_MAKE_DIRECTORY_RET_TYPE(kReply, path, res ? 1 : 0));
}

} // namespace

void ResetLoginPromptState() {
    g_login_prompt_count = 0;
    g_offer_stored_login = true;
    g_offer_empty_password = true;
}

bool ServeSessionRequest(uint8_t* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    switch (h.number) {
    case 1001:
        serve_computer_name();
        return true;
    case 1011:
        serve_app_info();
        return true;
    case 1014:
        serve_app_list_to_file(m);
        return true;
    case 2000:
        serve_user_and_password(m);
        return true;
    case 3407:
        send_built(MsgBuild_PLAY_MELODY_RET_TYPE(kReply));
        return true;
    case 3806:
        send_built(MsgBuild_GET_TEMP_DIR_RET_TYPE(kReply, GetWorkDir()));
        return true;
    case 3810:
        serve_environment(m);
        return true;
    case 3846:
        serve_odbc_driver(m);
        return true;
    case 3847:
        serve_exe_path();
        return true;
    case 3849:
        send_built(MsgBuild_GET_IS_4K_RET_TYPE(kReply, 0));
        return true;
    case 3900:
        serve_current_dir();
        return true;
    case 3901:
        serve_full_path(m);
        return true;
    case 3902:
        serve_exists(m);
        return true;
    case 3903:
        serve_make_directory(m);
        return true;
    case 5000:
    case 5001:
    case 5002:
        return ServeLocaleRequest(m);
    default:
        return false;
    }
}
