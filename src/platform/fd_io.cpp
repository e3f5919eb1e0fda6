#include "platform/fd_io.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace zplat {

bool write_all(int fd, const void* data, std::size_t size) noexcept {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size < SSIZE_MAX ? size : SSIZE_MAX);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t read_full(int fd, void* buffer, std::size_t size) noexcept {
    char* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = size - done;
        const ssize_t n = ::read(fd, p + done, want < SSIZE_MAX ? want : SSIZE_MAX);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace zplat
