// Starting programs from a command line, as the system starts them: the line is split into
// arguments by the rules the system's programs use to read their own command line, the
// program is looked up, and it is started with posix_spawn, never through a shell.
//
// A process handle is a pidfd.  The child gets the caller's environment and, of all the
// caller's descriptors, only its standard input, output and error (each the caller's own or
// one the request names); every other descriptor is closed in the child, whether or not it was
// opened close-on-exec.  The child starts with every signal at its default action and none
// blocked.
//
// Every failure records the thread's last error and sets errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zplat {

// The arguments of a command line.  The first is the program name: up to the next double quote
// when it starts with one, else up to the first space or tab.  The others are separated by
// spaces and tabs; 2n backslashes before a double quote stand for n backslashes and the quote
// opens or closes a quoted part, 2n + 1 backslashes for n backslashes and a literal quote,
// backslashes before anything else stand for themselves, and inside a quoted part "" is a
// literal quote.  Spaces and tabs inside a quoted part belong to the argument, so "" is an
// empty argument.
std::vector<std::string> split_command_line(std::string_view line);

// `arg` as one quoted argument that split_command_line reads back unchanged (after the first
// argument: a program name cannot hold a double quote).
std::string quote_command_argument(const std::string& arg);

// The file of the program `name`.  A name with a separator is a path (any form path_map
// accepts).  A bare name is looked up, without regard to letter case, in the directory of the
// running program and then in the absolute directories of PATH, never in the current
// directory.  A name ending in ".exe" that is not found is looked up again without it, since
// programs here have no extension.  kErrorFileNotFound when there is none.
[[nodiscard]] bool find_program(std::string_view name, std::string& native);

// Standard descriptors of a request.
inline constexpr int kStdInherit = -1; // the caller's own descriptor of that number
inline constexpr int kStdNull = -2;    // /dev/null

struct SpawnRequest {
    std::string command_line; // UTF-8
    int std_fds[3] = {kStdInherit, kStdInherit, kStdInherit};
    // With use_environment, the child's environment ("NAME=value" entries) instead of the
    // caller's; a bare program name is then looked up in its PATH entry (the name in any case;
    // none: no directory
    // of PATH), after the running program's own directory.
    bool use_environment = false;
    std::vector<std::string> environment;
};

struct SpawnedProcess {
    int pidfd = -1;
    pid_t pid = 0;
};

// Starts the program of the command line.  kErrorInvalidParameter for a line without a program
// name; kErrorFileNotFound when the program is not found; the program's own error (such as
// kErrorAccessDenied) when it cannot be run.
[[nodiscard]] bool spawn_process(const SpawnRequest& request, SpawnedProcess& out);

// Waits up to `timeout_ms` (negative: without limit) for the process to end and gives its exit
// code: the status it exited with, or 128 plus the signal that ended it.  kWaitTimeout when it
// still runs.  The process stays waitable, so this may be asked again.
[[nodiscard]] bool wait_process(int pidfd, int timeout_ms, std::uint32_t& exit_code);

// Closes a process handle.  A process that has not yet ended is collected once it has, so none
// is left behind as a zombie.
void close_process(int pidfd);

} // namespace zplat
