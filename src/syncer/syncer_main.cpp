// The synchroniser's run: parse, wait for the Java program, the synchronisation passes with
// their retries, the runtime check and the start of the command.  `syncer` shows its messages
// in message boxes; `syncerc` (SYNCER_CONSOLE) writes them to standard error and keeps only
// the Retry/Cancel question as a box.
#include "syncer/syncer.h"

#include "basekit/diag_log.h"
#include "basekit/exe_path.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/processes.h"
#include "basekit/text_output.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/process_spawn.h"
#include "platform/thread.h"
#include "progentry/prog_entry.h"
#include "services/client_sta.h"
#include "services/installed_mode.h"
#include "services/suite_files.h"
#include "services/update_wait.h"

#ifndef SYNCER_CONSOLE
#include "platform/ui/window.h"
#endif

#include "archkit/member_name.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace syncer {

namespace {

#define LOGF(...) SaveToLogFFrm(0, kLogSource, __LINE__, __VA_ARGS__)

constexpr unsigned kMbSetForeground = 0x10000;
constexpr unsigned kMbRetryCancel = 0x5;
// Cancel is the default: an unattended synchroniser whose rename keeps failing must end.
constexpr unsigned kMbDefButton2 = 0x100;
constexpr int kIdRetry = 4;
constexpr char kTitleKey[] = "TA_TXT_SYNCERC_TITLE";
constexpr char kCmdLineKey[] = "TA_SYNCERC_ERR_CMD_LINE";
constexpr char kUsageKey[] = "TA_SYNCERC_USAGE";
constexpr char kFailedKey[] = "TA_SYNCERC_ERR_FAILED";
constexpr char kCheckFailedKey[] = "TA_SYNCERC_ERR_CHECK";
constexpr char kAccessKey[] = "TA_SYNCERC_ERR_ACCESS_FILE";
constexpr char kLockKey[] = "TA_SYNCERC_ERR_LOCK_CLIENT_STA";
constexpr char kRetryKey[] = "TA_SYNCERC_RETRY";
constexpr std::int32_t kLockLimitMs = 1800000;
constexpr std::uint32_t kLockStepMs = 100;
constexpr int kSilentPasses = 4;
#ifdef SYNCER_CONSOLE
constexpr char kLauncher[] = SUITE_CONSOLE_LAUNCHER;
#else
constexpr char kLauncher[] = SUITE_LAUNCHER;
#endif

// Whether the run has said something to the user: a failure it has not explained yet gets
// the general failure message at the end.
bool g_told = false;

int show(bool ask, unsigned style, const char* key, va_list values) {
    char* text = AllocZorvaParamTextExV(key, 0, 0, values);
    if (text == nullptr)
        return 0;
    g_told = true;
    int button = 0;
#ifdef SYNCER_CONSOLE
    if (!ask) {
        winfprintf(stderr, "[%s] %s\n", SUITE_SYNCER_CONSOLE, text);
        Afree(text);
        return 0;
    }
#else
    (void)ask;
#endif
    button = MessageBoxExMaz(nullptr, text, GetZorvaText(kTitleKey), static_cast<int>(style));
    Afree(text);
    return button;
}

#ifdef SYNCER_CONSOLE
constexpr char kProgram[] = SUITE_SYNCER_CONSOLE;
#else
constexpr char kProgram[] = SUITE_SYNCER;
#endif

// The usage, asked for: on standard output.
void print_usage() {
    if (char* text = AllocZorvaParamTextEx(kUsageKey, 0, kProgram)) {
        winfprintf(stdout, "%s\n", text);
        Afree(text);
    }
}

// A bad command line: what was wrong, then how the program is called.
void show_command_line_error() {
    char* usage = AllocZorvaParamTextEx(kUsageKey, 0, kProgram);
#ifdef SYNCER_CONSOLE
    ShowSyncerMessage(kMbSetForeground, kCmdLineKey);
    if (usage)
        winfprintf(stderr, "%s\n", usage);
#else
    char* error = AllocZorvaParamTextEx(kCmdLineKey, 0);
    if (error && usage) {
        const std::string text = std::string(error) + "\n\n" + usage;
        MessageBoxExMaz(nullptr, text.c_str(), GetZorvaText(kTitleKey), kMbSetForeground);
    } else {
        ShowSyncerMessage(kMbSetForeground, kCmdLineKey);
    }
    if (error)
        Afree(error);
#endif
    if (usage)
        Afree(usage);
}

// A path as the user knows it: the Linux path the system's path stands for (EX_MAZOVIA), or
// the system's path when it has none.
std::string users_path(const std::string& path) {
    std::string native;
    if (!installed_mode::native_of(path.c_str(), native) || native.size() > 0x10000000)
        return path;
    std::string text(native.size() * 2 + 1, '\0');
    text.resize(static_cast<std::size_t>(UTF8_To_EX_MAZOVIA(
        text.data(), native.data(), static_cast<std::int32_t>(native.size()))));
    return text;
}

// The retry question: the context text with both paths whole, which the message renderer
// would shorten on a long line ("%%" is a percent sign, a parameter number beyond the two
// paths shows nothing).
int ask_retry(unsigned style, const RenameFailure& rename) {
    const char* context = Err0Cntx(kRetryKey);
    if (context == nullptr) {
        LOGF("no text %s", kRetryKey);
        return 0;
    }
    const std::string paths[2] = {users_path(rename.from), users_path(rename.to)};
    std::string text;
    for (const char* p = context; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else if (p[0] == '%' && p[1] >= '0' && p[1] <= '9' &&
                   (p[2] == 'r' || p[2] == 'l' || p[2] == 'd')) {
            if (p[1] - '0' < 2)
                text += paths[p[1] - '0'];
            p += 2;
        } else {
            text += *p;
        }
    }
    g_told = true;
    return MessageBoxExMaz(nullptr, text.c_str(), GetZorvaText(kTitleKey),
                           static_cast<int>(style));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What the visitor of "client.sta" keeps.
struct ListVisitor {
    ClientStaContext base;
    StagedList* list;
    const char* directory;
    std::size_t directory_length;
    int failure; // 0, -12 (no memory) or -1 (a name that leaves the client directory)
};

void AddClientStaEntry(ClientStaContext* context, const char* name, uint32_t, uint16_t flags,
                       const uint8_t*) {
    auto* v = reinterpret_cast<ListVisitor*>(context);
    if (v->failure != 0)
        return;
    if (!archkit::member_name_is_safe(name)) {
        LOGF("unsafe name %s", name);
        v->failure = -1;
        return;
    }
    if (AddStagedEntry(*v->list, v->directory, v->directory_length, name, -1, flags) == nullptr)
        v->failure = -12;
}

// Opens and locks "client.sta"; the descriptor, or -1 after its message.
int open_locked(const std::string& path) {
    std::int32_t waited = 0;
    for (;;) {
        const int fd = _Open(path.c_str(), _O_RDWR | OPEN_DENY_NONE);
        if (fd < 0) {
            LOGF("open %d %s", errno, path.c_str());
            ShowSyncerMessage(kMbSetForeground, kAccessKey, CLIENT_STA_FILE_NAME);
            return -1;
        }
        if (_LockfF(fd) == 0)
            return fd;
        const int e = errno;
        _Close(fd);
        if (e != EAGAIN) {
            LOGF("lock %d %s", e, path.c_str());
            ShowSyncerMessage(kMbSetForeground, kAccessKey, CLIENT_STA_FILE_NAME);
            return -1;
        }
        if (waited + static_cast<std::int32_t>(kLockStepMs) > kLockLimitMs) {
            ShowSyncerMessage(kMbSetForeground, kLockKey, CLIENT_STA_FILE_NAME);
            LOGF("locked %d ms", static_cast<int>(waited));
            return -1;
        }
        zplat::sleep_ms(kLockStepMs);
        waited += static_cast<std::int32_t>(kLockStepMs);
    }
}

enum class PassResult { done, failed, rename_failed };

PassResult run_pass(const std::string& directory, int pass, DeleteFailure& deletion,
                    RenameFailure& rename) {
    const std::string sta = directory + CLIENT_STA_FILE_NAME;
    const int fd = open_locked(sta);
    if (fd < 0)
        return PassResult::failed;
    PassResult result = PassResult::failed;
    {
        StagedList list;
        ListVisitor visitor{{AddClientStaEntry}, &list, directory.c_str(), directory.size(), 0};
        std::uint8_t stamp[CLIENT_STA_STAMP_SIZE];
        const std::int32_t read = ClientStaRead(fd, &visitor.base, stamp);
        if (read != 0 || visitor.failure == -1) {
            LOGF("read %d %d", static_cast<int>(read), visitor.failure);
            ShowSyncerMessage(kMbSetForeground, kAccessKey, CLIENT_STA_FILE_NAME);
        } else if (visitor.failure == 0 && UnpackJarMembers(list, directory.size()) == 0 &&
                   DeleteLeftoverBackups(deletion, directory.substr(0, directory.size() - 1)) ==
                       0 &&
                   OpenStagedEntries(list, pass) == 0) {
            rename = RenameFailure{};
            if (SwapStagedEntries(list, rename) == 0)
                result = PassResult::done;
            else if (rename.error != 0)
                result = PassResult::rename_failed;
        }
    }
    if (result == PassResult::done && ClientStaSetState(fd, CLIENT_STA_MARK_APPLIED) != 0)
        LOGF("mark applied %s", sta.c_str());
    _Close(fd);
    return result;
}

// Starts the command; failures are only logged.
void start_command(int argc, char** argv) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessArgVExMaz(argc, argv, nullptr, nullptr, 0, 0, nullptr, nullptr, &startup,
                                &info)) {
        LOGF("CreateProcess %d %s", errno, argv[0]);
        return;
    }
    // Not waited for; the handle goes with the process.
}

int run(int argc, char** argv) {
    char directory[400] = "";
    if (const std::int32_t got = GetExePath(directory); got != 0) {
        LOGF("GetExePath %d", static_cast<int>(got));
        return -1;
    }
    const std::string dir = directory;
    if (dir.size() > kMaxDirectory || dir.empty()) {
        LOGF("directory %d", static_cast<int>(dir.size()));
        return -1;
    }
    SyncerOptions options;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage();
        return 0;
    }
    const int command = ParseSyncerOptions(argc, argv, options);
    if (command < 0) {
        show_command_line_error();
        return -1;
    }
    if (options.wait)
        WaitForSyncEvent(kLogSource, options.wait_number);
    DeleteFailure deletion;
    int result = 0;
    if (!options.skip_sync) {
        int pass = 0;
        for (;;) {
            RenameFailure rename;
            const PassResult r = run_pass(dir, pass, deletion, rename);
            if (r == PassResult::done)
                break;
            if (r == PassResult::failed) {
                result = -1;
                break;
            }
            if (pass < kSilentPasses) {
                ++pass;
                zplat::sleep_ms(100);
                continue;
            }
            const int button =
                ask_retry(kMbSetForeground | kMbRetryCancel | kMbDefButton2, rename);
            if (button != kIdRetry) {
                result = -1;
                break;
            }
        }
        if (result != 0 && !g_told)
            ShowSyncerMessage(kMbSetForeground, kFailedKey);
        if (result == 0) {
            result = RunStartpadCheck();
            // The launcher says why its check failed; a launcher that could not run says
            // nothing.
            if (result == -1)
                ShowSyncerMessage(kMbSetForeground, kCheckFailedKey, kLauncher);
        }
    }
    if (result == 0 && command < argc)
        start_command(argc - command, argv + command);
    if (deletion.error != 0)
        ShowSyncerMessage(kMbSetForeground, kAccessKey, deletion.path.c_str());
    return result;
}

} // namespace

int ParseSyncerOptions(int argc, char** argv, SyncerOptions& options) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-ud") == 0) {
            options.skip_sync = true;
            continue;
        }
        if (std::strncmp(a, "-wp", 3) == 0 && a[3] != 0) {
            std::uint32_t number = 0;
            bool ok = true;
            for (const char* p = a + 3; *p && ok; ++p) {
                const int d = hex_value(*p);
                ok = d >= 0;
                number = number << 4 | static_cast<std::uint32_t>(d < 0 ? 0 : d);
            }
            if (ok) {
                options.wait = true;
                options.wait_number = number;
                continue;
            }
        }
        LOGF("bad argument %s", a);
        return -1;
    }
    return i;
}

int RunStartpadCheck() {
    char directory[400] = "";
    if (const std::int32_t got = GetExePath(directory); got != 0) {
        LOGF("GetExePath %d", static_cast<int>(got));
        return -1;
    }
    const std::string command = std::string("\"") + directory + kLauncher + "\" -check";
    if (command.size() >= 408) {
        LOGF("command %d %d", static_cast<int>(command.size()), static_cast<int>(std::strlen(directory)));
        return -1;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessExMaz(nullptr, command.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                            &startup, &info)) {
        LOGF("CreateProcess %d %s", errno, command.c_str());
        return -1;
    }
    const int pidfd = static_cast<int>(reinterpret_cast<std::intptr_t>(info.hProcess));
#ifndef SYNCER_CONSOLE
    // The thread's window messages are served while the check runs.
    for (;;) {
        ZuiWaitObject object{ZUI_WAIT_FD, pidfd, nullptr};
        const DWORD r = zui_msg_wait(1, &object, INFINITE, QS_ALLINPUT);
        if (r == 0)
            break;
        if (r != 1) {
            LOGF("wait %u %d", r, errno);
            ::close(pidfd);
            return -1;
        }
        MSG msg;
        while (zui_peek_message(&msg, nullptr, 0, 0, PM_REMOVE))
            zui_dispatch_message(&msg);
    }
    const int timeout = 0;
#else
    const int timeout = -1;
#endif
    std::uint32_t code = 0;
    const bool ended = zplat::wait_process(pidfd, timeout, code);
    ::close(pidfd);
    if (!ended) {
        LOGF("exit code %d", errno);
        return -1;
    }
    return static_cast<int>(code);
}

void ShowSyncerMessage(unsigned style, const char* key, ...) {
    va_list values;
    va_start(values, key);
    show(false, style, key, values);
    va_end(values);
}

int AskSyncerMessage(unsigned style, const char* key, ...) {
    va_list values;
    va_start(values, key);
    const int button = show(true, style, key, values);
    va_end(values);
    return button;
}

int SyncerMain(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (...) {
        SaveToLogFFrm(0, kLogSource, __LINE__, "no memory");
        return -1;
    }
}

} // namespace syncer

#ifdef SYNCER_CONSOLE
int ProgramMain(int argc, char** argv) { return syncer::SyncerMain(argc, argv); }
#else
int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    return syncer::SyncerMain(argc, argv);
}
#endif
