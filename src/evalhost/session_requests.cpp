// The logic's small questions about the workstation and the session: the computer and user
// names, the application's data, the work directory, the program's directory, the current
// directory, environment variables and the suite driver's registered name.
#include "evalhost/session_info.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/session.h"
#include "evalhost/work_dir.h"

#include "basekit/client_marker.h"
#include "basekit/exe_path.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "basekit/winbytes.h"
#include "catalogue/msgcat.h"
#include "platform/environment.h"
#include "services/odbc_dsn_find.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"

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

} // namespace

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
    default:
        return false;
    }
}
