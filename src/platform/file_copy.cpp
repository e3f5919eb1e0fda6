#include "platform/file_copy.h"

#include "platform/file_ops.h"
#include "platform/file_share.h"
#include "platform/last_error.h"
#include "platform/fd_io.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

namespace {

// copy_file_range where the file systems allow it, else plain reads and writes.
bool copy_data(int in, int out) {
    for (;;) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!write_all(out, buffer, static_cast<std::size_t>(n)))
            return false;
    }
}

} // namespace

bool copy_file(std::string_view from, std::string_view to, bool fail_if_exists) {
    OpenRequest source_rq;
    source_rq.access = kAccessRead;
    source_rq.share = kShareRead;
    std::unique_ptr<File> source = File::open(from, source_rq);
    if (!source)
        return false;
    FileInfo info;
    if (!source->info(info))
        return false;
    struct stat st;
    if (fstat(source->fd(), &st) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }

    OpenRequest target_rq;
    target_rq.access = kAccessWrite;
    target_rq.share = 0;
    target_rq.disposition = fail_if_exists ? Disposition::create_new : Disposition::create_always;
    target_rq.mode = st.st_mode & 0777; // a program stays a program
    std::unique_ptr<File> target = File::open(to, target_rq);
    if (!target)
        return false;
    if (!copy_data(source->fd(), target->fd())) {
        const int err = errno;
        // Nothing half-copied stays behind.
        target->close();
        delete_file(to);
        set_last_error_from_errno(err);
        errno = err;
        return false;
    }
    if (!target->set_times(info.access_time, info.write_time) || !target->close())
        return false;
    if ((info.attributes & kAttrReadOnly) && !set_attributes(to, kAttrReadOnly))
        return false;
    set_last_error(kErrorSuccess);
    return true;
}

} // namespace zplat
