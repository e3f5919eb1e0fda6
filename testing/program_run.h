// Running a built program as a user runs it, with its standard output and standard error kept
// apart, for tests of what a program says and where:
//
//   zt::ProgramResult r = zt::run_separately({MAILER_PROGRAM, "-x"}, {"LC_ALL=C"}, tmp.path());
//   EXPECT_EQ(r.code, 255);
//   EXPECT_NE(r.err.find("Użycie"), std::string::npos);
//
// The child inherits the test's environment (its own HOME, TMPDIR, log...) with the given
// "NAME=value" entries put over it ("NAME=" alone removes NAME); standard input is /dev/null.
// Header-only: a test binary that runs programs takes it without a library.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zt {

struct ProgramResult {
    int code = -1;   // the exit status (0 to 255), -1 when the program did not exit
    int signal = 0;  // the signal that ended it, or 0
    std::string out; // its standard output
    std::string err; // its standard error
};

namespace program_run_detail {

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || name_of(x) == name_of(entry);
        if (!replaced)
            env.push_back(entry);
    }
    for (const std::string& x : extra)
        if (x.find('=') + 1 < x.size())
            env.push_back(x);
    return env;
}

} // namespace program_run_detail

// The strings as the null-ended array of pointers that exec and posix_spawn take; it points
// into `strings`, which must outlive it.
inline std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const std::string& s : strings)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Waits for the child `pid`, started at `start`, to end; one still running `deadline` after
// its start is killed.  Its exit status (0 to 255), or -1 when it did not exit by itself.
inline int wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::duration deadline) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() - start > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs argv[0] (a path) with argv; `dir` is the directory the outputs are kept in while it
// runs and its current directory ("" for a fresh one under TMPDIR).
inline ProgramResult run_separately(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env_extra = {},
                                    const std::string& dir = "") {
    ProgramResult r;
    std::string where = dir;
    if (where.empty()) {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/run.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return r;
        where = pattern;
    }
    const std::string out_path = where + "/.stdout", err_path = where + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
    std::vector<char*> args = c_strings(argv);
    const std::vector<std::string> env = program_run_detail::merged_environment(env_extra);
    std::vector<char*> envp = c_strings(env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        r.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return r;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.out = program_run_detail::read_all(out_path);
    r.err = program_run_detail::read_all(err_path);
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    if (dir.empty())
        ::rmdir(where.c_str());
    return r;
}

} // namespace zt
