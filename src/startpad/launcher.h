// The Java launcher: starts the terminal, the console, any Java program or any program with the
// private Java runtime beside it, after an optional wait for another process and the runtime
// check.  startpad (windowed) and startpadc (console) are built from these sources; the
// console build is compiled with STARTPAD_CONSOLE.
#pragma once

#include "javart/java_runtime.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

// What the command line asks for.
struct LauncherOptions {
    bool WaitForChild = false;
    bool WaitRequested = false;
    std::uint32_t WaitNumber = 0;
    int Bitness = 0; // 0 none, 64 or 32
    bool MemoryGiven = false;
    std::uint32_t HeapMegabytes = 4096;
};

// Process-wide, since the message routines and the Java start read them.
extern bool Quiet;
extern bool InProcess;
extern bool CheckJar;

// The texts of what is to be started, each in a suite-heap block of its own.
struct ArgumentList {
    std::vector<char*> texts;
    bool broken = false;
    ArgumentList() = default;
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;
    ~ArgumentList();
};

// Appends the text that `format` gives (the suite's formatter); a text that cannot be had
// sets the broken flag.
void AppendArgument(ArgumentList& list, const char* format, ...);

// What the parse decided.
enum class ParseOutcome {
    start,    // the list holds what to start (empty for "-check")
    usage,    // a usage error
    finished, // a registration action ran; *exit_code is the process's
};

ParseOutcome ParseLauncherOptions(int argc, char** argv, const char* client_directory,
                                  LauncherOptions& options, ArgumentList& list, int* exit_code);

// The message box (windowed) or standard error (console); nothing with Quiet.  `caption` NULL:
// the default caption.  The parameters are texts for %0r, %1r...
void ShowLauncherMessage(unsigned style, const char* caption, const char* key, ...);
// The same without the Quiet test; the button chosen.
int AskLauncherMessage(unsigned style, const char* caption, const char* key, ...);

int CheckJavaRuntime(RuntimeRetryContext* retry);
int RuntimeRetryCallback(RuntimeRetryContext* context, const char* first, const char* second);

// Texts: the VM library, the runtime's bin directory, VM options, the class name, its
// arguments.  0, 1 or -1.
int RunJavaInProcess(char** texts, int count);

// Whether the started classes belong to this release (the version row of the terminal's
// string table); false leaves any Java exception pending.
struct JNIEnv_;
bool CheckJarVersion(JNIEnv_* env);

// The registration actions ("-reg", "-regsc", "-reg4k", "-unreg", "-listreg"); the exit code
// (2 from "-listreg": the places of the registration are unknown, a usage error).
int RunRegistrationAction(const char* action, int argc, char** argv, const char* client_directory);

// Log source of the launcher.
inline constexpr char kLauncherSource[] = "startpad/mjavarun";
