// The host operations of the table that belong to the host itself: filling the table, opening
// the session through the session's operations, the obsolete requests, the temporary file of
// request 13, and the ways the host ends.
#include "evalhost/host_main.h"

#include "basekit/diag_log.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/file_layer.h"
#include "dialogkit/setup.h"
#include "phrasebook/messages.h"
#include "platform/user_dirs.h"
#include "remotefiles/terminal_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr const char* kSource = "t/evalhost/hostexec";
constexpr int kDirectModeLine = 172;
constexpr int32_t kInternalErrorNumber = 729;
constexpr std::size_t kTempPathBuffer = 388;
constexpr std::size_t kTempDirMax = 357;
// Read and write, created, must not exist, others may read, deleted on the last close.
constexpr int kTempFileFlags = static_cast<int>(0x82000502u);
constexpr unsigned kTempFileMode = 0600;
constexpr const char* kTempFileName = "evalhost%d.tmp";
constexpr int kErrorIcon = 16;

HostSessionOps g_session{};
HostWorkDirProvider g_work_dir{};
HostExitFunc g_exit_hook = nullptr;
bool g_closing = false;
int32_t g_last_error = 0; // the engine error number while there is no session
std::set<int32_t> g_temp_files;

// The per-user temporary directory, until the work directory provides the host's own.
const char* default_temp_path() {
    static std::string path;
    try {
        if (!zplat::temp_dir(path))
            path.clear();
    } catch (...) {
        path.clear();
    }
    return path.c_str();
}

int32_t default_get_level() { return HostTheLink()->message_level; }
void default_set_level(int32_t level) { HostTheLink()->message_level = level; }
int32_t default_last_error() { return g_last_error; }

bool logged_in() { return g_session.logged_in && g_session.logged_in(); }
bool session_ready() { return g_session.session_ready && g_session.session_ready(); }

// An obsolete request on a live session: its error, and the report to the server.
void refuse_obsolete(int32_t value) {
    if (!logged_in()) {
        SetSessionErrorCode(6);
        return;
    }
    SetSessionErrorCode(9);
    if (session_ready() && g_session.report_obsolete) {
        char parameter[32];
        std::snprintf(parameter, sizeof parameter, "%-16d", value);
        g_session.report_obsolete(parameter);
    }
}

} // namespace

namespace evalhost {
void set_closing(bool closing) { g_closing = closing; }
bool is_temp_file(int32_t file) { return g_temp_files.count(file) != 0; }
} // namespace evalhost

void HostSetSessionOps(const HostSessionOps* ops) { g_session = ops ? *ops : HostSessionOps{}; }
void HostSetWorkDirProvider(const HostWorkDirProvider* provider) {
    g_work_dir = provider ? *provider : HostWorkDirProvider{};
}

void HostResetEngineErrorText() {
    if (g_session.reset_engine_error_text)
        g_session.reset_engine_error_text();
}

int32_t HostLastEngineError() {
    HostExecutors* exec = HostTheExecutors();
    if (exec->last_engine_error)
        return exec->last_engine_error();
    return g_session.last_engine_error ? g_session.last_engine_error() : g_last_error;
}

int32_t HostMessageLevel() {
    HostExecutors* exec = HostTheExecutors();
    if (exec->get_msg_level)
        return exec->get_msg_level();
    return HostTheLink()->message_level;
}

int32_t HostInstallExecutors(uint8_t mode) {
    if (mode == 0) {
        // The direct mode's open operation is not part of this program.
        SaveToLogF(0, kSource, kDirectModeLine);
        return kInternalErrorNumber;
    }
    HostExecutors& e = *HostTheExecutors();
    e = HostExecutors{};
    e.open_server_session = g_session.open_server_session;
    e.open_direct_session = nullptr;
    e.init_terminal_session = g_session.init_terminal_session;
    e.close_session = g_session.close_session;
    e.set_exit_hook = SetExitHook;
    e.last_engine_error =
        g_session.last_engine_error ? g_session.last_engine_error : default_last_error;
    e.get_msg_level = g_session.get_msg_level ? g_session.get_msg_level : default_get_level;
    e.set_msg_level = g_session.set_msg_level ? g_session.set_msg_level : default_set_level;
    e.obsolete4 = HostExecObsolete4;
    e.obsolete5 = HostExecObsolete5;
    e.obsolete6 = HostExecObsolete6;
    e.obsolete7 = HostExecObsolete7;
    e.eval_formula_text = g_session.eval_formula_text;
    e.eval_formula_number = g_session.eval_formula_number;
    e.read_blob = HostExecReadBlob;
    e.create_temp_file = CreateHostTempFile;
    e.close_temp_file = CloseHostTempFile;
    e.filled = true;
    return 0;
}

int32_t HostExecOpenSession(HostOpenRecord* record) {
    HostExecutors& e = *HostTheExecutors();
    if (e.init_terminal_session) {
        e.init_terminal_session();
        // The terminal session hands over the evaluations of requests 2 and 3.
        e.eval_text = g_session.eval_text;
        e.eval_number = g_session.eval_number;
    }
    if (e.set_exit_hook)
        e.set_exit_hook(HostExitHook);
    if (!e.open_server_session) {
        SaveToLogFFrm(0, kSource, __LINE__, "no server session in this host");
        g_last_error = kInternalErrorNumber;
        return kInternalErrorNumber;
    }
    return e.open_server_session(record);
}

int32_t HostExecObsolete4() {
    if (!logged_in())
        SetSessionErrorCode(6);
    return 0;
}

int32_t HostExecObsolete5(int32_t value) {
    refuse_obsolete(value);
    return 0;
}

double HostExecObsolete6(int32_t value) {
    refuse_obsolete(value);
    return 0.0;
}

int32_t HostExecObsolete7(int32_t value, char* text, int32_t flag) {
    if (flag != 0 && text)
        text[0] = '\0';
    refuse_obsolete(value);
    return 0;
}

int32_t HostExecReadBlob(const char* key, int32_t file, int64_t* size) {
    *size = 0;
    if (!evalhost::is_temp_file(file)) {
        SaveToLogFFrm(0, kSource, __LINE__, "blob read into file %d, which request 13 did not make",
                      static_cast<int>(file));
        return -1;
    }
    if (!g_session.read_blob_to_descriptor) {
        SaveToLogFFrm(0, kSource, __LINE__, "no blob cache in this host");
        return -1;
    }
    return g_session.read_blob_to_descriptor(key, file, size);
}

int32_t CreateHostTempFile(char* path, int32_t* length, void* caller, intptr_t* handle) {
    *length = 0;
    *handle = 0;
    path[0] = '\0';
    std::string dir;
    try {
        if (!zplat::temp_dir(dir) || dir.empty()) {
            SaveToLogFFrm(1, kSource, __LINE__, "no temporary directory (errno %d)", errno);
            return -1;
        }
        if (dir.size() >= kTempDirMax) {
            SaveToLogFFrm(0, kSource, __LINE__, "temporary directory of %d bytes",
                          static_cast<int>(dir.size()));
            return -1;
        }
        if (dir.back() != '\\' && dir.back() != '/')
            dir += '\\';
        int fd = -1;
        std::string file;
        for (int n = 0;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, kTempFileName, n);
            file = dir + name;
            if (file.size() >= kTempPathBuffer) {
                SaveToLogFFrm(0, kSource, __LINE__, "temporary file name too long");
                return -1;
            }
            fd = _Open3(file.c_str(), kTempFileFlags, kTempFileMode);
            if (fd >= 0)
                break;
            if (errno != EEXIST) {
                SaveToLogFFrm(1, kSource, __LINE__, "temporary file not created (errno %d)", errno);
                return -1;
            }
        }
        HANDLE out = nullptr;
        if (_FileDupWinHandle(fd, static_cast<HANDLE>(caller), &out) != 0) {
            SaveToLogFFrm(1, kSource, __LINE__, "temporary file not handed over (errno %d)", errno);
            _Close(fd);
            return -1;
        }
        std::memcpy(path, file.c_str(), file.size() + 1);
        *length = static_cast<int32_t>(file.size());
        *handle = reinterpret_cast<intptr_t>(out);
        g_temp_files.insert(fd);
        return fd;
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for the temporary file");
        return -1;
    }
}

void CloseHostTempFile(int32_t file) {
    // Only a file of request 13: any other number could be the host's own socket or index.
    if (!evalhost::is_temp_file(file)) {
        SaveToLogFFrm(0, kSource, __LINE__, "close of file %d, which request 13 did not make",
                      static_cast<int>(file));
        return;
    }
    g_temp_files.erase(file);
    if (_Close(file) != 0)
        SaveToLogFFrm(0, kSource, __LINE__, "file %d not closed (errno %d)", static_cast<int>(file),
                      errno);
}

void SetExitHook(HostExitFunc hook) { g_exit_hook = hook; }

int32_t ExitProgram(int32_t code) {
    if (g_exit_hook) {
        g_exit_hook(code);
        return 0;
    }
    if (g_closing)
        return 0;
    MessageBoxExMaz(nullptr, GetZorvaText("TA_TXT_EVALHOST_BEFORE_EXIT"),
                    GetZorvaText("TA_TXT_EVALHOST_INFO_HDR"), kErrorIcon);
    std::exit(code);
}

void HostExitHook(int32_t) {
    HostLink* link = HostTheLink();
    SetHostExitCode(link, HostLastEngineError());
    HostLinkClose(link);
    std::exit(0);
}

void InstallHostExitHook() {
    HostExecutors* exec = HostTheExecutors();
    if (exec->set_exit_hook)
        exec->set_exit_hook(HostExitHook);
    else
        SetExitHook(HostExitHook);
}

int HostProgramMain(int argc, char** argv) {
    if (argc != 2)
        return -1;
    SetAlwaysOnTop(1);
    HostSetRequest0Hooks(HostInstallExecutors, HostExecOpenSession);
    MDSetTempPathFunc(g_work_dir.temp_path ? g_work_dir.temp_path : default_temp_path);
    const int32_t result = HostMain(HostTheLink(), argv[1]);
    if (g_work_dir.remove_work_dir)
        g_work_dir.remove_work_dir();
    HostExecutors* exec = HostTheExecutors();
    if (exec->filled && exec->close_session) {
        g_closing = true;
        exec->close_session();
        g_closing = false;
    }
    return result;
}
