// The launcher's command line: modifiers, then exactly one action, checked against what came
// before it, and the list of texts that the action starts.
#include "startpad/launcher.h"

#include "basekit/format.h"
#include "basekit/heap.h"
#include "services/suite_files.h"

#include <cstring>
#include <string>

bool Quiet = false;
bool InProcess = false;
bool CheckJar = false;

namespace {

constexpr char kTerminalClass[] = "pl.kestrovane.kolvo.TerminalFrame";
constexpr char kConsoleClass[] = "pl.kestrovane.console.Main";

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is(const char* a, const char* name) { return std::strcmp(a, name) == 0; }

// A file of the client directory: the programs started are given Linux paths, since the
// runtime's launcher and the VM read them as they stand.
std::string in_dir(const char* dir, const char* tail) {
    std::string path = std::string(dir) + tail;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

void append_rest(ArgumentList& list, int from, int argc, char** argv) {
    for (int i = from; i < argc; ++i)
        AppendArgument(list, "%s", argv[i]);
}

} // namespace

ArgumentList::~ArgumentList() {
    for (char* t : texts)
        Afree(t);
}

void AppendArgument(ArgumentList& list, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = zvsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    char* text =
        length >= 0 ? static_cast<char*>(Amalloc(static_cast<std::uint64_t>(length) + 1)) : nullptr;
    if (text)
        zvsnprintf(text, static_cast<std::uint64_t>(length) + 1, format, args);
    va_end(args);
    if (!text) {
        list.broken = true;
        return;
    }
    try {
        list.texts.push_back(text);
    } catch (...) {
        Afree(text);
        list.broken = true;
    }
}

ParseOutcome ParseLauncherOptions(int argc, char** argv, const char* dir, LauncherOptions& o,
                                  ArgumentList& list, int* exit_code) {
    if (argc < 2)
        return ParseOutcome::usage;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool last = i == argc - 1;
        if (a[0] != '-')
            return ParseOutcome::usage;
        // Modifiers; one that is the last argument leaves no action.
        if (std::strncmp(a, "-wp", 3) == 0 && hex_value(a[3]) >= 0) {
            if (Quiet)
                return ParseOutcome::usage;
            std::uint32_t n = 0;
            for (const char* p = a + 3; *p; ++p) {
                const int v = hex_value(*p);
                if (v < 0)
                    return ParseOutcome::usage;
                n = n * 16 + static_cast<std::uint32_t>(v);
            }
            o.WaitRequested = true;
            o.WaitNumber = n;
            if (last)
                return ParseOutcome::usage;
            continue;
        }
        if (is(a, "-wait")) {
            if (Quiet || last)
                return ParseOutcome::usage;
            o.WaitForChild = true;
            continue;
        }
        if (is(a, "-64") || is(a, "-32")) {
            if (o.Bitness != 0 || last)
                return ParseOutcome::usage;
            o.Bitness = a[1] == '6' ? 64 : 32;
            continue;
        }
        if (a[1] == 'm' && a[2] >= '1' && a[2] <= '9') {
            if (Quiet || o.MemoryGiven)
                return ParseOutcome::usage;
            std::uint32_t n = 0;
            for (const char* p = a + 2; *p; ++p) {
                if (*p < '0' || *p > '9')
                    return ParseOutcome::usage;
                n = n * 10 + static_cast<std::uint32_t>(*p - '0');
            }
            o.MemoryGiven = true;
            if (n >= 512)
                o.HeapMegabytes = n;
            if (last)
                return ParseOutcome::usage;
            continue;
        }
        if (is(a, "-q")) {
            if (o.Bitness != 0 || o.MemoryGiven || o.WaitForChild || last)
                return ParseOutcome::usage;
            Quiet = true;
            continue;
        }

        // Actions.
        const bool bitness = o.Bitness != 0;
        const int rest = i + 1;
        if (is(a, "-check")) {
            if (!last || bitness || Quiet || o.MemoryGiven || o.WaitForChild)
                return ParseOutcome::usage;
            return ParseOutcome::start;
        }
        if (is(a, "-any")) {
            if (Quiet || last)
                return ParseOutcome::usage;
            append_rest(list, rest, argc, argv);
            return ParseOutcome::start;
        }
        if (is(a, "-java")) {
            if (Quiet || o.MemoryGiven)
                return ParseOutcome::usage;
            AppendArgument(
                list, "%s",
                in_dir(dir, o.Bitness == 32 ? SUITE_RUNTIME_LAUNCHER32 : SUITE_RUNTIME_LAUNCHER)
                    .c_str());
            append_rest(list, rest, argc, argv);
            return ParseOutcome::start;
        }
        if (is(a, "-java4k")) {
            if (bitness || Quiet || o.MemoryGiven)
                return ParseOutcome::usage;
            InProcess = true;
            CheckJar = false;
            AppendArgument(list, "%s", in_dir(dir, SUITE_RUNTIME_VM_LIBRARY).c_str());
            AppendArgument(list, "%s", in_dir(dir, SUITE_RUNTIME_BIN_DIR).c_str());
            append_rest(list, rest, argc, argv);
            return ParseOutcome::start;
        }
        if (is(a, "-kolvo") || is(a, "-kolvosc")) {
            if (bitness || Quiet)
                return ParseOutcome::usage;
            AppendArgument(list, "%s", in_dir(dir, SUITE_RUNTIME_LAUNCHER).c_str());
            AppendArgument(list, "-Xmx%uM", o.HeapMegabytes);
            AppendArgument(list, "-Dsun.java2d.uiScale.enabled=%s",
                           is(a, "-kolvo") ? "false" : "true");
            AppendArgument(list, "-cp");
            AppendArgument(list, "%s", in_dir(dir, SUITE_TERMINAL_JAR).c_str());
            AppendArgument(list, "%s", kTerminalClass);
            append_rest(list, rest, argc, argv);
            return ParseOutcome::start;
        }
        if (is(a, "-kolvo4k")) {
            InProcess = false;
            for (int k = 0; k < i; ++k)
                AppendArgument(list, "%s", argv[k]);
            AppendArgument(list, "-kolvo4krestart");
            append_rest(list, rest, argc, argv);
            return ParseOutcome::start;
        }
        if (is(a, "-kolvo4krestart") || is(a, "-sernova4k")) {
            const bool terminal = is(a, "-kolvo4krestart");
            if (bitness || Quiet || (!terminal && o.MemoryGiven))
                return ParseOutcome::usage;
            InProcess = true;
            CheckJar = true;
            AppendArgument(list, "%s", in_dir(dir, SUITE_RUNTIME_VM_LIBRARY).c_str());
            AppendArgument(list, "%s", in_dir(dir, SUITE_RUNTIME_BIN_DIR).c_str());
            AppendArgument(list, "-Xmx%uM", o.HeapMegabytes);
            AppendArgument(list, "-Dpl.kestrovane.display4k=true");
            AppendArgument(list, "-Djava.class.path=%s",
                           in_dir(dir, terminal ? SUITE_TERMINAL_JAR : SUITE_CONSOLE_JAR).c_str());
            AppendArgument(list, "%s", terminal ? kTerminalClass : kConsoleClass);
            append_rest(list, rest, argc, argv);
            return ParseOutcome::start;
        }
        if (is(a, "-sernova") || is(a, "-sernovasc")) {
            if (bitness || Quiet || o.MemoryGiven)
                return ParseOutcome::usage;
            AppendArgument(list, "%s", in_dir(dir, SUITE_RUNTIME_LAUNCHER).c_str());
            AppendArgument(list, "-Dsun.java2d.uiScale.enabled=%s",
                           is(a, "-sernova") ? "false" : "true");
            AppendArgument(list, "-cp");
            AppendArgument(list, "%s", in_dir(dir, SUITE_CONSOLE_JAR).c_str());
            AppendArgument(list, "%s", kConsoleClass);
            append_rest(list, rest, argc, argv);
            return ParseOutcome::start;
        }
        if (is(a, "-reg") || is(a, "-regsc") || is(a, "-reg4k") || is(a, "-unreg") ||
            is(a, "-listreg")) {
            if (!last || bitness || o.MemoryGiven || o.WaitForChild || (is(a, "-listreg") && Quiet))
                return ParseOutcome::usage;
            *exit_code = RunRegistrationAction(a, argc, argv, dir);
            // "-listreg" without the places to look in is a usage error.
            if (is(a, "-listreg") && *exit_code == 2)
                return ParseOutcome::usage;
            return ParseOutcome::finished;
        }
        // "-?", "-h" and anything else.
        Quiet = false;
        return ParseOutcome::usage;
    }
    return ParseOutcome::usage;
}
