#include "platform/file_ops.h"

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

using namespace detail;

namespace {

bool fail_at(int err, const std::string& native) {
    set_error_for_path(err, native);
    return false;
}

std::string trimmed(const std::string& native) {
    std::string s = native;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string parent_of(const std::string& native) {
    std::string s = trimmed(native);
    std::size_t slash = s.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : s.substr(0, slash);
}

std::string name_of(const std::string& native) {
    std::string s = trimmed(native);
    return s.substr(s.rfind('/') + 1);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool path_info(std::string_view path, FileInfo& out, bool follow_links) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    struct statx sx;
    int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
    if (statx(AT_FDCWD, native.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return fail_at(errno, native);
    struct stat target;
    bool link_to_dir =
        S_ISLNK(sx.stx_mode) && stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    fill_info(sx, native, link_to_dir, out);
    return true;
}

namespace {

// A regular file opened as the system's status and time calls open it.
std::unique_ptr<File> open_shared(const std::string& native, unsigned access) {
    OpenRequest rq;
    rq.access = access;
    rq.share = kShareRead | kShareWrite;
    rq.disposition = Disposition::open_existing;
    return File::open(native, rq);
}

} // namespace

bool open_info(std::string_view path, FileInfo& out) {
    // The path as spelled first: only where that finds nothing is the search without regard
    // to case needed.
    std::string native;
    if (!native_path(path, native))
        return false;
    struct statx sx;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (statx(AT_FDCWD, native.c_str(), 0, mask, &sx) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return fail_at(errno, native);
        if (!resolve_path(path, native))
            return false;
        if (statx(AT_FDCWD, native.c_str(), 0, mask, &sx) != 0)
            return fail_at(errno, native);
    }
    if (!S_ISREG(sx.stx_mode)) {
        // Followed, so never a link itself.
        fill_info(sx, native, false, out);
        return true;
    }
    std::unique_ptr<File> f = open_shared(native, kAccessRead);
    if (!f || !f->info(out))
        return false;
    return f->close();
}

bool set_file_times(std::string_view path, const struct timespec& access,
                    const struct timespec& write) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return fail_at(errno, native);
    const struct timespec times[2] = {access, write};
    if (!S_ISREG(st.st_mode)) {
        if (utimensat(AT_FDCWD, native.c_str(), times, 0) != 0)
            return fail_at(errno, native);
        return true;
    }
    std::unique_ptr<File> f = open_shared(native, kAccessWrite);
    if (!f || !f->set_times(access, write))
        return false;
    return f->close();
}

std::uint32_t get_attributes(std::string_view path) {
    FileInfo info;
    return path_info(path, info, false) ? info.attributes : kInvalidAttributes;
}

bool set_attributes(std::string_view path, std::uint32_t attributes) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return fail_at(errno, native);
    if (!S_ISREG(st.st_mode))
        return true;
    mode_t mode = st.st_mode & 07777;
    mode_t want = (attributes & kAttrReadOnly) ? mode & ~0222 : mode | S_IWUSR;
    if (want != mode && chmod(native.c_str(), want) != 0)
        return fail_at(errno, native);
    return true;
}

bool delete_file(std::string_view path) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    struct stat st;
    if (lstat(native.c_str(), &st) != 0)
        return fail_at(errno, native);
    if (S_ISDIR(st.st_mode))
        return fail(kErrorAccessDenied, EISDIR);
    if (is_read_only(st.st_mode))
        return fail(kErrorAccessDenied, EACCES);
    if (S_ISREG(st.st_mode) && others_deny_delete(native))
        return fail(kErrorSharingViolation, EBUSY);
    if (unlink(native.c_str()) != 0)
        return fail_at(errno, native);
    return true;
}

bool move_file(std::string_view from, std::string_view to, bool replace_existing) {
    std::string src, dst;
    if (!resolve_path(from, src) || !resolve_path(to, dst))
        return false;
    struct stat ss, ds;
    if (lstat(src.c_str(), &ss) != 0)
        return fail_at(errno, src);
    bool dst_exists = lstat(dst.c_str(), &ds) == 0;
    if (dst_exists && trimmed(src) == trimmed(dst)) {
        // The target was found as the source itself: only the letter case changes, so the
        // new name is taken as it was given.
        std::string given;
        if (!native_path(to, given))
            return false;
        std::string parent = parent_of(dst);
        dst = parent + (parent == "/" ? "" : "/") + name_of(given);
        if (dst == trimmed(src))
            return true;
        dst_exists = lstat(dst.c_str(), &ds) == 0;
    }
    if (S_ISREG(ss.st_mode) && others_deny_delete(src))
        return fail(kErrorSharingViolation, EBUSY);
    if (dst_exists) {
        if (!replace_existing)
            return fail(kErrorAlreadyExists, EEXIST);
        if (S_ISDIR(ds.st_mode))
            return fail(kErrorAccessDenied, EISDIR);
        if (is_read_only(ds.st_mode))
            return fail(kErrorAccessDenied, EACCES);
        if (S_ISREG(ds.st_mode) && others_deny_delete(dst))
            return fail(kErrorSharingViolation, EBUSY);
        if (same_file(ss, ds)) // rename() leaves both links of one file as they are
            return unlink(src.c_str()) == 0 || fail_at(errno, src);
    }
    unsigned flags = replace_existing ? 0 : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), flags) == 0)
        return true;
    int err = errno;
    if (err == EINVAL && !replace_existing && !S_ISDIR(ss.st_mode)) {
        // A file system without no-replace renames: a new link fails where the name is taken.
        if (link(src.c_str(), dst.c_str()) == 0) {
            if (unlink(src.c_str()) == 0)
                return true;
            err = errno;
            unlink(dst.c_str());
            return fail_errno(err);
        }
        err = errno;
    }
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        return fail(kErrorAlreadyExists, err);
    case ENOENT: // the source is there, so the target's folder is not
    case ENOTDIR:
        return fail(kErrorPathNotFound, err);
    default:
        return fail_errno(err);
    }
}

bool create_directory(std::string_view path) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    if (mkdir(native.c_str(), 0777) != 0)
        return errno == EEXIST ? fail(kErrorAlreadyExists, EEXIST) : fail_at(errno, native);
    return true;
}

bool remove_directory(std::string_view path) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    struct stat st;
    if (lstat(trimmed(native).c_str(), &st) != 0)
        return fail_at(errno, native);
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (stat(native.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return fail(kErrorDirectory, ENOTDIR);
        return unlink(trimmed(native).c_str()) == 0 || fail_at(errno, native);
    }
    if (!S_ISDIR(st.st_mode))
        return fail(kErrorDirectory, ENOTDIR);
    if (rmdir(native.c_str()) != 0)
        return errno == ENOTEMPTY || errno == EEXIST ? fail(kErrorDirNotEmpty, ENOTEMPTY)
                                                     : fail_at(errno, native);
    return true;
}

bool create_hard_link(std::string_view existing, std::string_view new_name) {
    std::string src, dst;
    if (!resolve_path(existing, src) || !resolve_path(new_name, dst))
        return false;
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
        return fail_at(errno, src);
    if (S_ISDIR(st.st_mode))
        return fail(kErrorAccessDenied, EPERM);
    if (link(src.c_str(), dst.c_str()) != 0) {
        int err = errno;
        if (err == EEXIST)
            return fail(kErrorAlreadyExists, err);
        if (err == ENOENT || err == ENOTDIR)
            return fail(kErrorPathNotFound, err);
        return fail_errno(err);
    }
    return true;
}

} // namespace zplat
