#include "platform/dir_tree.h"

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

namespace {

WinError code_of(int err) {
    switch (err) {
    case ENOTEMPTY:
    case EEXIST:
        return kErrorDirNotEmpty;
    case ENOTDIR:
        return kErrorDirectory;
    default:
        return win_error_from_errno(err);
    }
}

int errno_of(WinError code) {
    switch (code) {
    case kErrorAccessDenied:
        return EACCES;
    case kErrorSharingViolation:
        return EBUSY;
    case kErrorDirNotEmpty:
        return ENOTEMPTY;
    case kErrorDirectory:
        return ENOTDIR;
    case kErrorFileNotFound:
        return ENOENT;
    default:
        return EIO;
    }
}

// Deletes the entry `name` of the directory `dir`, which is not a directory.
WinError delete_entry(int dir, const char* name) {
    const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct stat st;
        WinError refused = kErrorSuccess;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (detail::is_read_only(st.st_mode))
                refused = kErrorAccessDenied;
            else if (detail::held_by_others(fd, detail::kDeniesDelete) > 0)
                refused = kErrorSharingViolation;
        }
        close(fd);
        if (refused)
            return refused;
    }
    // A link, a device or a file we may not open for reading goes without those checks.
    if (unlinkat(dir, name, 0) != 0)
        return code_of(errno);
    return kErrorSuccess;
}

// Removes the directory `name` of `parent` with its contents; the last failure, or 0.
WinError remove_dir(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) // replaced by something else meanwhile
            return delete_entry(parent, name);
        return code_of(errno);
    }
    DIR* d = fdopendir(fd);
    if (!d) {
        const int err = errno;
        close(fd);
        return code_of(err);
    }
    WinError failure = kErrorSuccess;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        const WinError r = type == DT_DIR ? remove_dir(fd, n) : delete_entry(fd, n);
        if (r)
            failure = r; // the walk goes on: as much as possible is removed
        errno = 0;
    }
    if (errno != 0)
        failure = code_of(errno);
    closedir(d);
    if (failure)
        return failure;
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0)
        return code_of(errno);
    return kErrorSuccess;
}

} // namespace

bool remove_tree(std::string_view path) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    const std::size_t slash = native.rfind('/');
    const std::string parent = slash == 0 ? "/" : native.substr(0, slash);
    const std::string name = native.substr(slash + 1);
    if (name.empty()) { // the root itself
        set_error(kErrorAccessDenied, EACCES);
        return false;
    }
    const int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        set_error_for_path(errno, native);
        return false;
    }
    struct stat st;
    WinError failure;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        failure = errno == ENOENT ? kErrorFileNotFound : code_of(errno);
    else if (S_ISLNK(st.st_mode))
        failure = unlinkat(dir, name.c_str(), 0) == 0 ? kErrorSuccess : code_of(errno);
    else if (!S_ISDIR(st.st_mode))
        failure = kErrorDirectory;
    else
        failure = remove_dir(dir, name.c_str());
    close(dir);
    if (failure) {
        set_error(failure, errno_of(failure));
        return false;
    }
    return true;
}

} // namespace zplat
