// Whether a receiver holds its copy is seen with kcmp, which tells whether two descriptors of
// two processes lead to one open file description: the giver compares its duplicate with each
// descriptor listed for the receiver.  Where kcmp is refused, the duplicate waits for the
// receiver's end.
#include "platform/fd_handoff.h"

#include "platform/last_error.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zplat {

namespace {

struct Pending {
    int dup_fd; // the duplicate the receiver takes
    int pidfd;  // the receiver, held so that its end can be seen
    pid_t pid;
};

std::mutex g_mutex;
std::vector<Pending> g_pending;
std::atomic<std::size_t> g_count{0};

bool fail(WinError code, int err) {
    set_error(code, err);
    return false;
}

// The process a pidfd refers to, from its fdinfo; 0 when `fd` is no pidfd, -1 when the
// process has ended and been reaped.
pid_t pid_of_pidfd(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 0;
    char line[256];
    pid_t pid = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Pid:", 4) == 0) {
            pid = static_cast<pid_t>(std::strtol(line + 4, nullptr, 10));
            if (pid == 0)
                pid = -1;
            break;
        }
    }
    std::fclose(f);
    return pid;
}

bool has_ended(int pidfd) {
    struct pollfd p {
        pidfd, POLLIN, 0
    };
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// 1 when `pid` has a descriptor of the same open file description as our `fd`, 0 when not,
// -1 when that cannot be told.
int receiver_holds(pid_t pid, int fd) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    const pid_t self = getpid();
    int result = 0;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long n = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0')
            continue;
        long r = syscall(SYS_kcmp, self, pid, KCMP_FILE, fd, n);
        if (r == 0) {
            result = 1;
            break;
        }
        if (r < 0 && errno != EBADF) { // EBADF: the descriptor went away while we looked
            result = -1;
            break;
        }
    }
    closedir(d);
    return result;
}

void sweep_locked() {
    for (std::size_t i = 0; i < g_pending.size();) {
        Pending& p = g_pending[i];
        if (has_ended(p.pidfd) || receiver_holds(p.pid, p.dup_fd) == 1) {
            ::close(p.dup_fd);
            ::close(p.pidfd);
            g_pending[i] = g_pending.back();
            g_pending.pop_back();
        } else {
            ++i;
        }
    }
    g_count.store(g_pending.size(), std::memory_order_relaxed);
}

} // namespace

bool hand_fd_to_process(int fd, std::intptr_t target, std::intptr_t& out) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0)
        return fail(kErrorInvalidHandle, EBADF);
    pid_t pid = 0;
    if (target != kCurrentProcess) {
        if (target < 0 || target > INT32_MAX)
            return fail(kErrorInvalidHandle, EBADF);
        pid = pid_of_pidfd(static_cast<int>(target));
        if (pid == 0)
            return fail(kErrorInvalidHandle, EBADF);
        if (pid < 0 || has_ended(static_cast<int>(target)))
            return fail(kErrorInvalidHandle, ESRCH);
    }
    int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) {
        int err = errno;
        set_last_error_from_errno(err);
        errno = err;
        return false;
    }
    if (target == kCurrentProcess || pid == getpid()) {
        out = dup_fd;
        return true;
    }
    int held = fcntl(static_cast<int>(target), F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        int err = errno;
        ::close(dup_fd);
        set_last_error_from_errno(err);
        errno = err;
        return false;
    }
    std::lock_guard guard(g_mutex);
    sweep_locked();
    g_pending.push_back({dup_fd, held, pid});
    g_count.store(g_pending.size(), std::memory_order_relaxed);
    out = dup_fd;
    return true;
}

int take_handed_fd(pid_t source, int number) {
    // Called directly: glibc's header for these two lacks C linkage in C++.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, source, 0));
    if (pidfd < 0) {
        set_error(kErrorInvalidHandle, errno);
        return -1;
    }
    int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, number, 0)); // close-on-exec
    int err = errno;
    ::close(pidfd);
    if (fd < 0) {
        if (err == EPERM || err == EACCES)
            set_error(kErrorAccessDenied, err);
        else
            set_error(kErrorInvalidHandle, err);
        return -1;
    }
    return fd;
}

void sweep_handed_fds() {
    if (g_count.load(std::memory_order_relaxed) == 0)
        return;
    int saved = errno;
    std::lock_guard guard(g_mutex);
    sweep_locked();
    errno = saved;
}

std::size_t handed_fds_pending() { return g_count.load(std::memory_order_relaxed); }

} // namespace zplat
