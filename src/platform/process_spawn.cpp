// Children are started with posix_spawn (vfork and exec at once, so no other thread's lock is
// carried into a half-copied process) and referred to by pidfds, which stay valid however long
// the caller keeps them and never name a later process that took the same id.
#include "platform/process_spawn.h"

#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zplat {

namespace {

constexpr const char* kNullDevice = "/dev/null";
// Copies of the child's standard descriptors are made at or above this number, so that
// placing one at 0, 1 or 2 never overwrites another still to be placed.
constexpr int kStagingFloor = 10;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool has_separator(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

bool ends_with_exe(std::string_view s) {
    if (s.size() < 4)
        return false;
    std::string_view ext = s.substr(s.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return ext[0] == '.' && lower(ext[1]) == 'e' && lower(ext[2]) == 'x' && lower(ext[3]) == 'e';
}

bool is_program(const std::string& native) {
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(native.c_str(), X_OK) == 0;
}

// The directories a bare program name is looked up in.
// The program's own directory, then the absolute directories of `path_value` (the process's
// PATH when null).
std::vector<std::string> search_dirs(const char* path_value = nullptr) {
    std::vector<std::string> dirs;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string self(exe, static_cast<std::size_t>(n));
        const std::size_t slash = self.rfind('/');
        if (slash != std::string::npos)
            dirs.push_back(slash == 0 ? "/" : self.substr(0, slash));
    }
    if (const char* path = path_value ? path_value : std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            // An empty or relative entry means the current directory: never searched.
            if (!entry.empty() && entry[0] == '/')
                dirs.emplace_back(entry);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    return dirs;
}

bool look_in(const std::vector<std::string>& dirs, std::string_view name, std::string& native) {
    for (const std::string& dir : dirs) {
        std::string candidate;
        if (resolve_path(dir + (dir == "/" ? "" : "/") + std::string(name), candidate) &&
            is_program(candidate)) {
            native = std::move(candidate);
            return true;
        }
    }
    return false;
}

std::mutex g_pending_lock;
// Closed handles of processes not yet collected.  Never destroyed, as all of the layer's
// process-wide state: other libraries' destructors still call the layer while the process
// exits, after the static objects of this library are gone.
std::vector<int>& g_pending = *new std::vector<int>;

// Collects the processes of closed handles that have ended.
void collect_pending() {
    std::lock_guard guard(g_pending_lock);
    for (std::size_t i = 0; i < g_pending.size();) {
        siginfo_t info{};
        const int fd = g_pending[i];
        const int rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info,
                              WEXITED | WNOHANG);
        if (rc == 0 && info.si_pid == 0) { // still running
            ++i;
            continue;
        }
        close(fd);
        g_pending[i] = g_pending.back();
        g_pending.pop_back();
    }
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
        for (int fd : staged_)
            close(fd);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Errors are errno values, 0 for none.
    int prepare(const int (&std_fds)[3]) {
        for (int target = 0; target < 3; ++target) {
            const int source = std_fds[target];
            int rc = 0;
            if (source == kStdNull) {
                rc = posix_spawn_file_actions_addopen(&actions_, target, kNullDevice, O_RDWR, 0);
            } else if (source != kStdInherit) {
                const int copy = fcntl(source, F_DUPFD_CLOEXEC, kStagingFloor);
                if (copy < 0)
                    return errno;
                staged_.push_back(copy);
                rc = posix_spawn_file_actions_adddup2(&actions_, copy, target);
            }
            if (rc != 0)
                return rc;
        }
        if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions_, 3))
            return rc;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int rc = posix_spawnattr_setsigmask(&attr_, &none))
            return rc;
        if (int rc = posix_spawnattr_setsigdefault(&attr_, &all))
            return rc;
        return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;

  private:
    std::vector<int> staged_;
};

} // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && is_blank(line[i]))
        ++i;
    if (i == n)
        return args;
    // The program name: no escapes.
    std::string program;
    if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        program = line.substr(i + 1, close == std::string_view::npos ? close : close - i - 1);
        i = close == std::string_view::npos ? n : close + 1;
    }
    while (i < n && !is_blank(line[i]))
        program += line[i++];
    args.push_back(std::move(program));

    for (;;) {
        while (i < n && is_blank(line[i]))
            ++i;
        if (i == n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            std::size_t backslashes = 0;
            while (i < n && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                    ++i;
                } else if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg.append(backslashes, '\\');
            if (i == n || (!quoted && is_blank(line[i])))
                break;
            arg += line[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string quote_command_argument(const std::string& arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

namespace {
bool find_program_in(std::string_view name, const char* path_value, std::string& native);
} // namespace

bool find_program(std::string_view name, std::string& native) {
    return find_program_in(name, nullptr, native);
}

namespace {
bool find_program_in(std::string_view name, const char* path_value, std::string& native) {
    if (name.empty())
        return fail(kErrorFileNotFound, ENOENT);
    if (has_separator(name)) {
        std::string candidate;
        if (resolve_path(name, candidate) && is_program(candidate)) {
            native = std::move(candidate);
            return true;
        }
        if (ends_with_exe(name) && resolve_path(name.substr(0, name.size() - 4), candidate) &&
            is_program(candidate)) {
            native = std::move(candidate);
            return true;
        }
        return fail(kErrorFileNotFound, ENOENT);
    }
    const std::vector<std::string> dirs = search_dirs(path_value);
    if (look_in(dirs, name, native) ||
        (ends_with_exe(name) && look_in(dirs, name.substr(0, name.size() - 4), native)))
        return true;
    return fail(kErrorFileNotFound, ENOENT);
}
} // namespace

bool spawn_process(const SpawnRequest& request, SpawnedProcess& out) {
    collect_pending();
    std::vector<std::string> args = split_command_line(request.command_line);
    if (args.empty() || args[0].empty())
        return fail(kErrorInvalidParameter, EINVAL);
    // A child environment of its own also gives the PATH its program is looked up in.
    std::vector<char*> envp;
    const char* path_value = nullptr;
    if (request.use_environment) {
        for (const std::string& e : request.environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
            // Names of the environment are matched without regard to case, as the system's are.
            if (!path_value && strncasecmp(e.c_str(), "PATH=", 5) == 0)
                path_value = e.c_str() + 5;
        }
        envp.push_back(nullptr);
        if (!path_value)
            path_value = "";
    }
    std::string program;
    if (!find_program_in(args[0], path_value, program))
        return false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (int rc = setup.prepare(request.std_fds))
        return fail_errno(rc);
    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(),
                             request.use_environment ? envp.data() : environ))
        return fail_errno(rc);
    // The child cannot be collected before we have its pidfd: nothing here waits for it.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int err = errno;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail_errno(err);
    }
    out.pidfd = pidfd;
    out.pid = pid;
    return true;
}

bool wait_process(int pidfd, int timeout_ms, std::uint32_t& exit_code) {
    struct pollfd p {
        pidfd, POLLIN, 0
    };
    int rc;
    while ((rc = poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms)) < 0 && errno == EINTR) {
    }
    if (rc < 0)
        return fail_errno(errno);
    if (rc == 0)
        return fail(kWaitTimeout, ETIMEDOUT);
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
               WEXITED | WNOWAIT | WNOHANG) != 0)
        return fail_errno(errno);
    if (info.si_pid == 0)
        return fail(kWaitTimeout, ETIMEDOUT);
    exit_code = info.si_code == CLD_EXITED ? static_cast<std::uint32_t>(info.si_status)
                                           : 128u + static_cast<std::uint32_t>(info.si_status);
    return true;
}

void close_process(int pidfd) {
    if (pidfd < 0)
        return;
    siginfo_t info{};
    const int rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                          WEXITED | WNOHANG);
    if (rc == 0 && info.si_pid == 0) {
        std::lock_guard guard(g_pending_lock);
        g_pending.push_back(pidfd);
    } else {
        close(pidfd);
    }
    collect_pending();
}

} // namespace zplat
