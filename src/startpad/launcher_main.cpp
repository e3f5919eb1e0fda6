// The launcher's run: parse, wait for the process named by "-wp", check the runtime, start
// what the action asks for and, with "-wait", wait for it.
#include "startpad/launcher.h"

#include "basekit/diag_log.h"
#include "basekit/exe_path.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/processes.h"
#include "basekit/text_output.h"
#include "javart/native_name.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/process_spawn.h"
#include "progentry/prog_entry.h"
#include "services/suite_files.h"
#include "services/update_wait.h"

#ifndef STARTPAD_CONSOLE
#include "platform/ui/window.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef ZORVA_RUNTIME_SHA1
#error "ZORVA_RUNTIME_SHA1: the digest of the runtime archive of this build"
#endif

namespace {

constexpr char kExpectedDigest[] = ZORVA_RUNTIME_SHA1;
static_assert(sizeof kExpectedDigest == 41, "40 hexadecimal digits");
constexpr unsigned kMbSetForeground = 0x10000;
constexpr unsigned kMbRetryCancel = 0x5;
// Cancel is the default: a box nobody answers must not retry for ever.
constexpr unsigned kMbDefButton2 = 0x100;
constexpr int kIdRetry = 4;
constexpr char kTitleKey[] = "TA_TXT_MJAVARUN_TITLE";
constexpr char kNoArchiveKey[] = "TA_TXT_MJAVARUN_NO_ARCHIVE";
constexpr char kStartErrorKey[] = "TA_TXT_MJAVARUN_START_ERROR";
constexpr char kVmErrorKey[] = "TA_TXT_MJAVARUN_VM_ERROR";
#ifdef STARTPAD_CONSOLE
constexpr char kUsageKey[] = "TA_STARTPADC_WIN_USAGE";
#else
constexpr char kUsageKey[] = "TA_STARTPADC_WIN_USAGE_W";
#endif

int hex_digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The key's text with its parameters, the message text included; NULL without memory.
char* render(const char* key, va_list values) { return AllocZorvaParamTextExV(key, 1, 0, values); }

int show(bool ask, unsigned style, const char* caption, const char* key, va_list values) {
    char* text = render(key, values);
    if (!text)
        return 0;
    int button = 0;
#ifndef STARTPAD_CONSOLE
    (void)ask;
#else
    if (!ask) {
        // An empty caption (a listed path) leaves the text alone on its line.
        if (caption && !*caption)
            winfprintf(stderr, "%s\n", text);
        else
            winfprintf(stderr, "%s %s\n", caption ? caption : SUITE_CONSOLE_LAUNCHER, text);
        Afree(text);
        return 0;
    }
#endif
    if (caption && !*caption)
        caption = nullptr; // a box always names the program
    button = MessageBoxExMaz(nullptr, text, caption ? caption : GetZorvaText(kTitleKey), style);
    Afree(text);
    return button;
}

// Waits for the child's end and gives its exit code (1 when it cannot be had).
int wait_for_child(HANDLE process) {
    const int pidfd = static_cast<int>(reinterpret_cast<std::intptr_t>(process));
#ifndef STARTPAD_CONSOLE
    // The thread's window messages are served while the child runs.
    for (;;) {
        ZuiWaitObject object{ZUI_WAIT_FD, pidfd, nullptr};
        const DWORD r = zui_msg_wait(1, &object, INFINITE, QS_ALLINPUT);
        if (r == 0)
            break;
        if (r != 1) {
            SaveToLogFFrm(0, kLauncherSource, __LINE__, "wait %u %d", r, errno);
            return 1;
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
    if (!zplat::wait_process(pidfd, timeout, code)) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "exit code %d", errno);
        return 1;
    }
    return static_cast<int>(code);
}

// "--help" alone: the usage on standard output, as help asked for is no error.
bool help_asked(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "--help") == 0; }

void print_usage() {
    if (char* text = AllocZorvaParamTextEx(kUsageKey, 1)) {
        winfprintf(stdout, "%s\n", text);
        Afree(text);
    }
}

// A failure that ends the run is said even with -q, as the usage is: nothing was started.
void tell_failure(const char* key, const char* parameter) {
    const bool quiet = Quiet;
    Quiet = false;
    ShowLauncherMessage(kMbSetForeground, nullptr, key, parameter);
    Quiet = quiet;
}

// The runtime could not be made ready: a missing archive is said where the user sees it (the
// unpacking has logged the rest).
void report_runtime_failure() {
    char directory[200];
    if (GetExePath(directory) != 0)
        return;
    const std::string archive = std::string(directory) + SUITE_RUNTIME_ARCHIVE;
    std::string native;
    if (_Access(archive.c_str(), 0) == 0 || errno != ENOENT ||
        !javart::native_of(directory, native))
        return;
    // The user's own path: the directory's Linux name and the archive's.
    if (native.empty() || native.back() != '/')
        native += '/';
    native += SUITE_RUNTIME_ARCHIVE;
    std::string shown;
    if (!javart::name_from_utf8(native, shown))
        shown = native;
    tell_failure(kNoArchiveKey, shown.c_str());
}

int launcher_main(int argc, char** argv) {
    if (help_asked(argc, argv)) {
        print_usage();
        return 0;
    }
    // The client directory as the programs started will use it: its Linux path.
    char windows_directory[200] = "";
    std::string native, directory;
    if (GetExePath(windows_directory) == 0 && javart::native_of(windows_directory, native) &&
        javart::name_from_utf8(native, directory) && !directory.empty() && directory.back() != '/')
        directory += '/';
    LauncherOptions options;
    ArgumentList list;
    int exit_code = 0;
    switch (ParseLauncherOptions(argc, argv, directory.c_str(), options, list, &exit_code)) {
    case ParseOutcome::usage:
        Quiet = false;
        ShowLauncherMessage(kMbSetForeground, nullptr, kUsageKey);
        return 2;
    case ParseOutcome::finished:
        return exit_code;
    case ParseOutcome::start:
        break;
    }
    if (options.WaitRequested)
        WaitForSyncEvent(kLauncherSource, options.WaitNumber);
    RuntimeRetryContext retry{RuntimeRetryCallback};
    if (const int checked = CheckJavaRuntime(&retry); checked != 0) {
        report_runtime_failure();
        return checked;
    }
    if (list.broken || list.texts.empty())
        return 0;
    const int count = static_cast<int>(list.texts.size());
    char** texts = list.texts.data();
    if (setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1) != 0)
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "setenv %d %d %s", errno, count, texts[0]);
    if (InProcess) {
        const int result = RunJavaInProcess(texts, count);
        if (result != 0) // the log names the step that failed
            tell_failure(kVmErrorKey, std::to_string(result).c_str());
        return result;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessArgVExMaz(count, texts, nullptr, nullptr, 0, 0, nullptr, nullptr, &startup,
                                &info)) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "CreateProcess %d %d %s", errno, count,
                      texts[0]);
        // Nothing was started: a failure, not the success an exit code of 0 would tell.
        tell_failure(kStartErrorKey, texts[0]);
        return 1;
    }
    if (!options.WaitForChild)
        return 0; // the handle stays open until the launcher ends
    return wait_for_child(info.hProcess);
}

} // namespace

void ShowLauncherMessage(unsigned style, const char* caption, const char* key, ...) {
    if (Quiet)
        return;
    va_list values;
    va_start(values, key);
    show(false, style, caption, key, values);
    va_end(values);
}

int AskLauncherMessage(unsigned style, const char* caption, const char* key, ...) {
    va_list values;
    va_start(values, key);
    const int button = show(true, style, caption, key, values);
    va_end(values);
    return button;
}

int CheckJavaRuntime(RuntimeRetryContext* retry) {
    std::uint8_t digest[RUNTIME_DIGEST_SIZE];
    for (int i = 0; i < RUNTIME_DIGEST_SIZE; ++i)
        digest[i] = static_cast<std::uint8_t>(hex_digit(kExpectedDigest[2 * i]) << 4 |
                                              hex_digit(kExpectedDigest[2 * i + 1]));
    char directory[200];
    if (const int got = GetExePath(directory); got != 0) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "GetExePath %d", got);
        return -1;
    }
    const std::size_t length = std::strlen(directory);
    if (length >= 195) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "directory %d", static_cast<int>(length));
        return -1;
    }
    char archive[260];
    std::snprintf(archive, sizeof archive, "%s%s", directory, SUITE_RUNTIME_ARCHIVE);
    return UnpackJavaRuntime(archive, digest, retry);
}

int RuntimeRetryCallback(RuntimeRetryContext*, const char* first, const char* second) {
    constexpr unsigned style = kMbSetForeground | kMbRetryCancel | kMbDefButton2;
    const int button = second
                           ? AskLauncherMessage(style, nullptr, "TA_SYNCERC_RETRY", first, second)
                           : AskLauncherMessage(style, nullptr, "TA_SYNCERC_RETRY_2", first);
    return button == kIdRetry;
}

#ifdef STARTPAD_CONSOLE
int ProgramMain(int argc, char** argv) {
    try {
        return launcher_main(argc, argv);
    } catch (...) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "no memory");
        return 0;
    }
}
#else
int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    try {
        return launcher_main(argc, argv);
    } catch (...) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "no memory");
        return 0;
    }
}
#endif
