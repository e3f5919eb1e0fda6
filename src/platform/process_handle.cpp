#include "platform/process_handle.h"

#include "platform/last_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zplat {

int open_process(pid_t pid) {
    if (pid <= 0) {
        set_error(kErrorInvalidParameter, EINVAL);
        return -1;
    }
    // Called directly: glibc's header for it lacks C linkage in C++.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        set_error(kErrorInvalidParameter, errno == ESRCH ? ESRCH : errno);
        return -1;
    }
    // The owner of /proc/<pid> is the process's effective user; asked after the pidfd is
    // held, so the answer is about that very process.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    struct stat st;
    if (stat(path, &st) != 0) {
        ::close(fd);
        set_error(kErrorInvalidParameter, ESRCH);
        return -1;
    }
    if (st.st_uid != geteuid()) {
        ::close(fd);
        set_error(kErrorAccessDenied, EACCES);
        return -1;
    }
    return fd;
}

bool process_has_ended(int pidfd) {
    struct pollfd p {
        pidfd, POLLIN, 0
    };
    int n = poll(&p, 1, 0);
    if (n < 0 || (n > 0 && (p.revents & POLLNVAL))) {
        set_error(kErrorInvalidHandle, EBADF);
        return true;
    }
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

pid_t process_id_of(int pidfd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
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

} // namespace zplat
