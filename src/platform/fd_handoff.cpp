#include "platform/fd_handoff.h"

#include "platform/fd_pass.h"
#include "platform/last_error.h"
#include "platform/process_handle.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace zplat {

bool hand_fd_to_process(int fd, std::intptr_t target, std::intptr_t& out) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0)
        return fail(kErrorInvalidHandle, EBADF);
    pid_t pid = 0;
    if (target != kCurrentProcess) {
        if (target < 0 || target > INT32_MAX)
            return fail(kErrorInvalidHandle, EBADF);
        pid = process_id_of(static_cast<int>(target));
        if (pid == 0)
            return fail(kErrorInvalidHandle, EBADF);
        if (pid < 0 || process_has_ended(static_cast<int>(target)))
            return fail(kErrorInvalidHandle, ESRCH);
    }
    if (target == kCurrentProcess || pid == getpid()) {
        int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (dup_fd < 0) {
            int err = errno;
            set_last_error_from_errno(err);
            errno = err;
            return false;
        }
        out = dup_fd;
        return true;
    }
    std::uint64_t token = 0;
    switch (fd_pass_give(fd, pid, token)) {
    case FdPassResult::sent:
        out = static_cast<std::intptr_t>(token);
        return true;
    case FdPassResult::not_yet:
        return fail(kErrorNotReady, EAGAIN);
    case FdPassResult::failed:
        break;
    }
    return false;
}

int take_handed_fd(pid_t source, std::intptr_t number) {
    if (number <= 0) {
        set_error(kErrorInvalidHandle, EBADF);
        return -1;
    }
    return fd_pass_take(source, static_cast<std::uint64_t>(number));
}

} // namespace zplat
