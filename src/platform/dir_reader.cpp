#include "platform/dir_reader.h"

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

std::unique_ptr<DirReader> DirReader::open(std::string_view path) {
    std::string native;
    if (!resolve_path(path, native))
        return nullptr;
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR)
            set_error(kErrorDirectory, ENOTDIR);
        else
            set_error_for_path(errno, native);
        return nullptr;
    }
    DIR* d = fdopendir(fd);
    if (!d) {
        const int err = errno;
        ::close(fd);
        set_last_error_from_errno(err);
        errno = err;
        return nullptr;
    }
    std::unique_ptr<DirReader> r(new DirReader());
    r->dir_ = d;
    return r;
}

DirReader::~DirReader() {
    if (dir_)
        closedir(dir_);
}

bool DirReader::next(Entry& out) {
    errno = 0;
    struct dirent* e = readdir(dir_);
    if (!e) {
        if (errno != 0) {
            set_last_error_from_errno(errno);
            return false;
        }
        set_error(kErrorNoMoreFiles, ENOENT);
        return false;
    }
    out.name = e->d_name;
    out.kind_known = e->d_type != DT_UNKNOWN && e->d_type != DT_LNK;
    out.is_directory = e->d_type == DT_DIR;
    return true;
}

bool DirReader::info(const char* name, FileInfo& out) const {
    const int fd = dirfd(dir_);
    struct statx sx;
    if (statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    bool link_to_dir = false;
    if (S_ISLNK(sx.stx_mode)) {
        struct stat target;
        link_to_dir = fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    detail::fill_info(sx, name, link_to_dir, out);
    return true;
}

} // namespace zplat
