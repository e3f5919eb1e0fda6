// Opening files with share modes, and byte-range locks, over open-file-description locks.
//
// Classic fcntl locks belong to a process (two opens in one process never conflict, and any
// close drops them all) and flock has no ranges, so every lock here is an OFD lock.  An OFD
// lock must be set through a descriptor opened for its kind (shared needs read, exclusive
// needs write), so an open that lacks one of them keeps its locks on a read-write twin of its
// descriptor: all locks of one open sit on one description, or they would conflict with each
// other.  A write-only open takes the twin at once (its share bytes need a shared lock); a
// read-only open only when it first locks exclusively, since a file held open for writing
// cannot be started as a program.
#include "platform/file_share.h"

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

using namespace detail;

namespace detail {

int ofd_lock(int fd, short type, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int held_by_others(int fd, int byte) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareBase + byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return -1;
    return fl.l_type != F_UNLCK;
}

bool others_deny_delete(const std::string& native) {
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    bool denied =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && held_by_others(fd, kDeniesDelete) > 0;
    ::close(fd);
    return denied;
}

bool parent_dir(const char* native, char* out, std::size_t size) {
    std::size_t end = std::strlen(native);
    while (end > 1 && native[end - 1] == '/')
        --end;
    std::size_t slash = end;
    while (slash > 0 && native[slash - 1] != '/')
        --slash;
    // slash is one past the last separator before the name, 0 when there is none
    std::size_t n = slash <= 1 ? 1 : slash - 1;
    if (n + 1 > size)
        return false;
    if (slash <= 1)
        out[0] = '/';
    else
        std::memcpy(out, native, n);
    out[n] = 0;
    return true;
}

bool others_can_write(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != geteuid());
}

void fill_info(const struct statx& sx, std::string_view native, bool link_to_dir, FileInfo& out) {
    std::uint32_t a = 0;
    mode_t mode = sx.stx_mode;
    if (S_ISLNK(mode))
        a |= kAttrReparsePoint | (link_to_dir ? kAttrDirectory : 0);
    else if (S_ISDIR(mode))
        a |= kAttrDirectory;
    else if (is_read_only(mode))
        a |= kAttrReadOnly;
    std::string_view name = native;
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    name = name.substr(name.rfind('/') + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        a |= kAttrHidden;
    out.attributes = a ? a : kAttrNormal;
    out.size = sx.stx_size;
    out.volume = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    out.index = sx.stx_ino;
    out.links = sx.stx_nlink;
    auto ts = [](const struct statx_timestamp& t) {
        struct timespec r {};
        r.tv_sec = t.tv_sec;
        r.tv_nsec = t.tv_nsec;
        return r;
    };
    out.access_time = ts(sx.stx_atime);
    out.write_time = ts(sx.stx_mtime);
    out.creation_time = ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
}

} // namespace detail

namespace {

// Opens that meet each other's share bytes at the same moment both step back; this many
// rounds settle which of them gets the file.
constexpr int kShareRounds = 8;
// Rounds of create-or-open while another process creates and deletes the same name.
constexpr int kOpenRounds = 8;

std::int64_t fail_io(WinError code, int err) {
    set_error(code, err);
    return -1;
}

std::int64_t fail_io_errno(int err) {
    set_last_error_from_errno(err);
    errno = err;
    return -1;
}

bool lock_failed(int err) {
    if (err == EAGAIN || err == EACCES)
        return fail(kErrorLockViolation, EAGAIN);
    if (err == EBADF)
        return fail(kErrorAccessDenied, EBADF);
    return fail_errno(err);
}

// `known`, when given, is fd's status, so that it is not asked for again.
int reopen(int fd, int flags, const struct stat* known = nullptr) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int twin = ::open(self, flags | O_CLOEXEC | O_NOCTTY);
    if (twin < 0)
        return -1;
    struct stat a, b;
    if (known)
        a = *known;
    if ((!known && fstat(fd, &a) != 0) || fstat(twin, &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino) {
        ::close(twin);
        errno = EBADF;
        return -1;
    }
    return twin;
}

// `known`, when its st_mode is set, is the status of the directory.
bool in_shared_directory(const char* native, const struct stat* known) {
    if (known && known->st_mode != 0)
        return others_can_write(*known);
    char parent[PATH_MAX];
    struct stat st;
    return parent_dir(native, parent, sizeof parent) && stat(parent, &st) == 0 &&
           others_can_write(st);
}

// A write-only open of a regular file asks for reading too (`wide`), so that its one
// descriptor can carry the share bytes' locks, which need read access, and no read-write twin
// is needed; the read access is never used (File refuses reads it was not asked for).  Where
// reading is not allowed, the open is made as asked.  Only for a name known to be a regular
// file, or one being made: a pipe opened for reading as well would no longer wait for its
// reader.
int open_wide(const char* native, int flags, bool& wide, mode_t mode = 0) {
    if ((flags & O_ACCMODE) == O_WRONLY) {
        int fd = ::open(native, (flags & ~O_ACCMODE) | O_RDWR, mode);
        if (fd >= 0 || errno != EACCES) {
            wide = fd >= 0;
            return fd;
        }
    }
    wide = false;
    return ::open(native, flags, mode);
}

// Whether the disposition makes the file when it is not there.
bool makes_missing_file(Disposition disp) {
    return disp == Disposition::create_new || disp == Disposition::create_always ||
           disp == Disposition::open_always;
}

// Opens `native` by the disposition (create, open, or create else open), in rounds while
// another process creates and deletes the same name.  The descriptor, or -1 with `err`.
int open_by_disposition(const char* native, int flags, mode_t mode, Disposition disp, bool& created,
                        bool& wide, int& err) {
    const bool creates = makes_missing_file(disp);
    int fd = -1;
    for (int round = 0; fd < 0 && round < kOpenRounds; ++round) {
        if (creates) {
            fd = open_wide(native, flags | O_CREAT | O_EXCL, wide, mode);
            if (fd >= 0) {
                created = true;
                break;
            }
            err = errno;
            if (err != EEXIST || disp == Disposition::create_new)
                break;
        }
        fd = ::open(native, flags);
        wide = false;
        if (fd >= 0)
            break;
        err = errno;
        if (err != ENOENT || !creates)
            break; // else it went away between the two calls
    }
    return fd;
}

constexpr int kHasByte[3] = {kHasRead, kHasWrite, kHasDelete};
constexpr int kDeniesByte[3] = {kDeniesRead, kDeniesWrite, kDeniesDelete};

// The share bytes (a mask of byte positions) an open holds that has `has` and denies
// `denies` (bits 0, 1, 2: read, write, delete).
unsigned share_marks(unsigned has, unsigned denies) {
    unsigned m = 0;
    for (int x = 0; x < 3; ++x) {
        if (has & (1u << x))
            m |= 1u << kHasByte[x];
        if (denies & (1u << x))
            m |= 1u << kDeniesByte[x];
    }
    return m;
}

// The share bytes that, held by another open, conflict with such an open.
unsigned conflicting_bytes(unsigned has, unsigned denies) {
    unsigned m = 0;
    for (int x = 0; x < 3; ++x) {
        if (has & (1u << x))
            m |= 1u << kDeniesByte[x];
        if (denies & (1u << x))
            m |= 1u << kHasByte[x];
    }
    return m;
}

// Locks the bytes of `mask`, each run of neighbours with one call; 0 or the errno value.
int lock_marks(int fd, unsigned mask) {
    for (int b = 0; b < kShareByteCount;) {
        if (!(mask & (1u << b))) {
            ++b;
            continue;
        }
        int end = b;
        while (end < kShareByteCount && (mask & (1u << end)))
            ++end;
        if (int e = ofd_lock(fd, F_RDLCK, kShareBase + b, end - b))
            return e;
        b = end;
    }
    return 0;
}

// 1 when another open holds one of the bytes of `mask`, 0 when none does, -1 on failure.
// One test covers the span of the mask; a lock it finds on a byte outside the mask only
// moves the next test past it.
int held_by_others_any(int fd, unsigned mask) {
    if (!mask)
        return 0;
    const int hi = 32 - __builtin_clz(mask);
    int at = __builtin_ctz(mask);
    while (at < hi) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kShareBase + at;
        fl.l_len = hi - at;
        if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
            return -1;
        if (fl.l_type == F_UNLCK)
            return 0;
        const off_t start = fl.l_start - kShareBase;
        const off_t end = fl.l_len == 0 ? hi : std::min<off_t>(hi, start + fl.l_len);
        for (off_t b = std::max<off_t>(start, at); b < end; ++b)
            if (mask & (1u << b))
                return 1;
        at = static_cast<int>(end);
    }
    return 0;
}

int share_conflict(int fd, unsigned has, unsigned denies) {
    return held_by_others_any(fd, conflicting_bytes(has, denies));
}

void drop_marks(int fd) { ofd_lock(fd, F_UNLCK, kShareBase, kShareByteCount); }

// Takes the open's share bytes (when `can_mark`) and checks the others'.  An open that holds
// its bytes before it looks cannot miss a rival that does the same: of two such opens at
// least one sees the other.  Both may see each other; then both let go, and where the rival
// still holds after that it keeps the file, else the round is tried again.
bool take_share(int fd, bool can_mark, unsigned has, unsigned denies) {
    const unsigned marks = share_marks(has, denies);
    for (int round = 0;; ++round) {
        if (can_mark) {
            if (int e = lock_marks(fd, marks)) {
                drop_marks(fd);
                return fail_errno(e);
            }
        }
        int c = share_conflict(fd, has, denies);
        if (c == 0)
            return true;
        int err = errno;
        if (can_mark)
            drop_marks(fd);
        if (c < 0)
            return fail_errno(err);
        if (!can_mark || round + 1 == kShareRounds)
            return fail(kErrorSharingViolation, EBUSY);
        c = share_conflict(fd, has, denies);
        if (c < 0)
            return fail_errno(errno);
        if (c > 0)
            return fail(kErrorSharingViolation, EBUSY);
        struct timespec pause {
            0, 50'000L * (round + 1) + 1000L * (getpid() % 50)
        };
        nanosleep(&pause, nullptr);
    }
}

int open_mode(unsigned access) {
    if (access == (kAccessRead | kAccessWrite))
        return O_RDWR;
    return access == kAccessWrite ? O_WRONLY : O_RDONLY;
}

void open_failed(int err, const char* native) {
    switch (err) {
    case EEXIST:
        set_error(kErrorFileExists, err);
        break;
    case ELOOP: // a link where links are refused
    case EISDIR:
        set_error(kErrorAccessDenied, err);
        break;
    default:
        set_error_for_path(err, native);
    }
}


// What the open-and-share core made of an open: the descriptor, the one that carries its
// locks (the same, or a read-write twin), the share bytes it holds and the file's identity.
struct OpenCore {
    int fd = -1;
    int lock_fd = -1;
    bool lock_read = false;
    bool lock_write = false;
    unsigned marks = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    bool identity_known = true; // dev and ino were looked at
    int spelled_errno = 0;      // why the try as spelled found nothing (not_as_spelled)
    bool wide = false;     // fd has read access that was not asked for
};

enum class CoreResult {
    opened,
    failed,        // the last error says why; nothing is left open
    not_as_spelled // only with as_spelled_only: no such file as spelled (or a link)
};

// Closes what a failed core had opened and records the error.
CoreResult core_failed(int fd, int lock_fd, WinError code, int err) {
    if (lock_fd >= 0 && lock_fd != fd)
        ::close(lock_fd);
    if (fd >= 0)
        ::close(fd);
    set_error(code, err);
    return CoreResult::failed;
}

CoreResult core_failed_errno(int fd, int lock_fd, int err) {
    return core_failed(fd, lock_fd, win_error_from_errno(err), err);
}

// The open itself, its checks, its share modes and a truncation, for a Linux path `native`
// that is used as it stands; allocates nothing, so the log can open its file through it.  The
// file is first tried as spelled and refusing links; where that finds nothing and
// `as_spelled_only` is false, the request's disposition decides (creating the file, following
// a link unless the directory is one others can write).  An existing file is cut only after
// its share modes allowed the open, so O_TRUNC is never passed.  On success the last error is
// kErrorAlreadyExists when create_always or open_always found the file, else 0.
//
// `missing` says that the try as spelled was just made and found no such name (it is not
// made again); `parent`, when its st_mode is set, is the status of the directory that holds
// the name, as the caller just found it.
CoreResult open_core(const char* native, const OpenRequest& rq, bool as_spelled_only, OpenCore& out,
                     bool missing = false, const struct stat* parent = nullptr) {
    const Disposition disp = rq.disposition;
    const bool truncates =
        disp == Disposition::create_always || disp == Disposition::truncate_existing;
    int flags = O_CLOEXEC | O_NOCTTY | open_mode(rq.access);
    mode_t mode = rq.mode & 0777;
    if (rq.read_only)
        mode &= ~0222;
    bool created = false;
    bool wide = false; // fd reads as well as writes, though the open was asked only to write

    int narrow_flags = flags | O_NOFOLLOW; // how the open is made as asked, should it be
    int fd = -1;
    struct stat ls;
    if (missing) {
        errno = ENOENT;
    } else if (rq.access != kAccessWrite) {
        fd = ::open(native, narrow_flags);
    } else if (lstat(native, &ls) == 0) {
        // Looked at first, so that only a regular file is opened wide.
        if (S_ISREG(ls.st_mode))
            fd = open_wide(native, narrow_flags, wide);
        else if (S_ISLNK(ls.st_mode))
            errno = ELOOP; // as the open that refuses links would say
        else
            fd = ::open(native, narrow_flags);
    }
    if (fd >= 0 && disp == Disposition::create_new)
        return core_failed(fd, -1, kErrorFileExists, EEXIST);
    if (fd < 0) {
        if (as_spelled_only) {
            out.spelled_errno = errno;
            return CoreResult::not_as_spelled;
        }
        int err = 0;
        if (missing && makes_missing_file(disp)) {
            // The name was just found missing: it is made first.  A made file follows no link
            // (a link in its place makes the open fail as an existing name would), so whether
            // links may be followed is asked only when the name has turned up meanwhile.
            fd = open_wide(native, flags | O_CREAT | O_EXCL, wide, mode);
            if (fd >= 0) {
                created = true;
            } else {
                err = errno;
                if (err != EEXIST || disp == Disposition::create_new) {
                    open_failed(err, native);
                    return CoreResult::failed;
                }
            }
        }
        if (fd < 0) {
            if (!rq.follow_links || in_shared_directory(native, parent))
                flags |= O_NOFOLLOW; // another user's link must not lead our open elsewhere
            narrow_flags = flags;
            fd = open_by_disposition(native, flags, mode, disp, created, wide, err);
            if (fd < 0) {
                open_failed(err, native);
                return CoreResult::failed;
            }
        }
    }

    // A file this open has just made is a new regular file and needs no look: its identity is
    // asked of the descriptor when something needs it.  (A look at a new file would also make
    // its first write stamp the times anew.)
    const bool fresh = created && (wide || rq.access != kAccessWrite);
    struct stat st {};
    if (!fresh && fstat(fd, &st) != 0)
        return core_failed_errno(fd, -1, errno);
    if (!fresh && S_ISDIR(st.st_mode))
        return core_failed(fd, -1, kErrorAccessDenied, EISDIR);
    bool regular = fresh || S_ISREG(st.st_mode);
    if (wide && !regular) {
        // Replaced by a device or a pipe since it was looked at: that is opened as asked.
        ::close(fd);
        wide = false;
        fd = ::open(native, narrow_flags);
        if (fd < 0) {
            open_failed(errno, native);
            return CoreResult::failed;
        }
        if (fstat(fd, &st) != 0)
            return core_failed_errno(fd, -1, errno);
        if (S_ISDIR(st.st_mode))
            return core_failed(fd, -1, kErrorAccessDenied, EISDIR);
        regular = S_ISREG(st.st_mode);
    }
    const bool writes = (rq.access & kAccessWrite) != 0;
    if (!created && is_read_only(st.st_mode) && (writes || truncates || rq.delete_on_close))
        return core_failed(fd, -1, kErrorAccessDenied, EACCES);

    int lock_fd = fd;
    bool lock_read = (rq.access & kAccessRead) != 0 || wide;
    bool lock_write = writes;
    if (regular && rq.access == kAccessWrite && !wide) {
        int twin = reopen(fd, O_RDWR, &st);
        if (twin >= 0) {
            lock_fd = twin;
            lock_read = lock_write = true;
        }
    }

    unsigned marks = 0;
    if (regular) {
        // Cutting the file is writing to it, as far as other opens' share modes go.
        unsigned has = (rq.access & kAccessRead ? 1u : 0u) | (writes || truncates ? 2u : 0u) |
                       (rq.delete_on_close ? 4u : 0u);
        unsigned denies = ~rq.share & 7u;
        if (!take_share(lock_fd, lock_read, has, denies))
            return core_failed(fd, lock_fd, last_error(), errno);
        if (lock_read)
            marks = share_marks(has, denies);
    }

    if (truncates && !created && regular) {
        int wfd = writes ? fd : lock_write ? lock_fd : reopen(fd, O_WRONLY);
        if (wfd < 0)
            return core_failed(fd, lock_fd, kErrorAccessDenied, errno);
        int rc = ftruncate(wfd, 0);
        int e = errno;
        if (wfd != fd && wfd != lock_fd)
            ::close(wfd);
        if (rc != 0)
            return core_failed_errno(fd, lock_fd, e);
        if (!writes && (marks & (1u << kHasWrite))) { // the open itself only reads
            ofd_lock(lock_fd, F_UNLCK, kShareBase + kHasWrite, 1);
            marks &= ~(1u << kHasWrite);
        }
    }

    out.fd = fd;
    out.lock_fd = lock_fd;
    out.lock_read = lock_read;
    out.lock_write = lock_write;
    out.wide = wide;
    out.marks = marks;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.identity_known = !fresh;
    const bool found =
        !created && (disp == Disposition::open_always || disp == Disposition::create_always);
    set_last_error(found ? kErrorAlreadyExists : kErrorSuccess);
    return CoreResult::opened;
}

} // namespace

std::unique_ptr<File> File::open(std::string_view path, const OpenRequest& rq) {
    if (rq.access == 0 || (rq.access & ~(kAccessRead | kAccessWrite)) != 0 ||
        (rq.share & ~(kShareRead | kShareWrite | kShareDelete)) != 0) {
        set_error(kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    // Everything that may throw comes before the core opens anything, so that no descriptor
    // or share byte is left behind by an exception.
    std::string native;
    if (!native_path(path, native))
        return nullptr;
    std::unique_ptr<File> f(new File());
    f->native_ = native;
    if (rq.delete_on_close)
        f->delete_names_.reserve(1);

    // The usual case first: the file exists as spelled and is no link, so neither the search
    // without regard to case nor the look at its directory is needed.
    OpenCore core;
    CoreResult r = open_core(native.c_str(), rq, true, core);
    if (r == CoreResult::not_as_spelled) {
        // No such name as spelled (most often a file about to be made): the search without
        // regard to case need not look it up again, nor the core try it again where the
        // search found no other spelling.
        const bool missing = core.spelled_errno == ENOENT;
        struct stat parent;
        std::string spelled = native;
        // A file about to be made is made without a look at its directory first; where the
        // directory is not there as spelled, the path is resolved again the long way.
        const bool creates = makes_missing_file(rq.disposition);
        bool unchecked = false;
        if (!detail::resolve_path_missing(path, native, missing, &parent,
                                          creates ? &unchecked : nullptr))
            return nullptr;
        f->native_ = native;
        r = open_core(native.c_str(), rq, false, core, missing && native == spelled, &parent);
        if (r == CoreResult::failed && unchecked && errno == ENOENT) {
            native = spelled;
            if (!detail::resolve_path_missing(path, native, missing, &parent))
                return nullptr;
            f->native_ = native;
            r = open_core(native.c_str(), rq, false, core, missing && native == spelled, &parent);
        }
    }
    if (r != CoreResult::opened)
        return nullptr;

    f->fd_ = core.fd;
    f->lock_fd_ = core.lock_fd;
    f->access_ = rq.access;
    f->lock_read_ = core.lock_read;
    f->lock_write_ = core.lock_write;
    f->wide_ = core.wide;
    f->marks_ = core.marks;
    f->dev_ = core.dev;
    f->ino_ = core.ino;
    f->identity_known_ = core.identity_known;
    if (rq.delete_on_close)
        f->delete_names_.push_back(std::move(native)); // room was reserved: cannot throw
    return f;
}

int open_native_shared(const char* native, const OpenRequest& rq) {
    if (rq.access != (kAccessRead | kAccessWrite) ||
        (rq.share & ~(kShareRead | kShareWrite | kShareDelete)) != 0 || rq.delete_on_close ||
        rq.disposition == Disposition::create_always ||
        rq.disposition == Disposition::truncate_existing) {
        set_error(kErrorInvalidParameter, EINVAL);
        return -1;
    }
    OpenCore core;
    if (open_core(native, rq, false, core) != CoreResult::opened)
        return -1;
    return core.fd; // a read-write open carries its locks itself: no twin
}

void close_native_shared(int fd) {
    if (fd >= 0)
        ::close(fd); // the share bytes are locks of this description: they go with it
}

File::~File() { close(); }

int File::dup_exact() const {
    if (fd_ < 0) {
        set_error(kErrorInvalidHandle, EBADF);
        return -1;
    }
    if (!wide_) {
        int d = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (d < 0)
            fail_errno(errno);
        return d;
    }
    // A new open of the same file with only the access asked for, at the same position.
    int d = reopen(fd_, open_mode(access_));
    off_t at = d < 0 ? -1 : lseek(fd_, 0, SEEK_CUR);
    if (d < 0 || at < 0 || lseek(d, at, SEEK_SET) < 0) {
        int err = errno;
        if (d >= 0)
            ::close(d);
        fail_errno(err);
        return -1;
    }
    return d;
}

void File::know_identity() const {
    struct stat st;
    if (!identity_known_ && fd_ >= 0 && fstat(fd_, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        identity_known_ = true;
    }
}

bool File::same_file(const File& other) const {
    if (this == &other)
        return true;
    std::scoped_lock guard(mutex_, other.mutex_);
    know_identity();
    other.know_identity();
    return identity_known_ && other.identity_known_ && dev_ == other.dev_ && ino_ == other.ino_ &&
           fd_ >= 0 && other.fd_ >= 0;
}

bool File::deletes_on_close() const {
    std::lock_guard guard(mutex_);
    return !delete_names_.empty();
}

bool File::pass_delete_on_close(File& heir) {
    if (&heir == this)
        return false;
    std::scoped_lock guard(mutex_, heir.mutex_);
    know_identity();
    heir.know_identity();
    if (delete_names_.empty() || fd_ < 0 || heir.fd_ < 0 || !identity_known_ ||
        !heir.identity_known_ || dev_ != heir.dev_ || ino_ != heir.ino_)
        return false;
    for (std::string& name : delete_names_)
        if (std::find(heir.delete_names_.begin(), heir.delete_names_.end(), name) ==
            heir.delete_names_.end())
            heir.delete_names_.push_back(std::move(name));
    delete_names_.clear();
    return true;
}

bool File::close() {
    std::lock_guard guard(mutex_);
    if (fd_ < 0)
        return true;
    if (!delete_names_.empty())
        know_identity();
    for (const std::string& name : delete_names_) {
        // Only the file this open made, not one that has taken its name since.
        struct stat st;
        if (identity_known_ && lstat(name.c_str(), &st) == 0 && st.st_dev == dev_ &&
            st.st_ino == ino_)
            unlink(name.c_str());
    }
    delete_names_.clear();
    if (lock_fd_ >= 0 && lock_fd_ != fd_)
        ::close(lock_fd_);
    int rc = ::close(fd_);
    int err = errno;
    fd_ = lock_fd_ = -1;
    held_.clear();
    marks_ = 0;
    if (rc != 0 && err != EINTR) // after EINTR the descriptor is gone all the same
        return fail_errno(err);
    return true;
}

std::int64_t File::read(void* buffer, std::size_t size) {
    if (!(access_ & kAccessRead))
        return fail_io(kErrorAccessDenied, EBADF);
    ssize_t n;
    do
        n = ::read(fd_, buffer, std::min<std::size_t>(size, SSIZE_MAX));
    while (n < 0 && errno == EINTR);
    return n < 0 ? fail_io_errno(errno) : n;
}

std::int64_t File::write(const void* data, std::size_t size) {
    if (!(access_ & kAccessWrite))
        return fail_io(kErrorAccessDenied, EBADF);
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, p + done, std::min<std::size_t>(size - done, SSIZE_MAX));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (done > 0)
                break; // the part written is reported; the next call meets the error
            return n < 0 ? fail_io_errno(errno) : fail_io(kErrorDiskFull, ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t File::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
    if (!(access_ & kAccessRead))
        return fail_io(kErrorAccessDenied, EBADF);
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return fail_io(kErrorInvalidParameter, EINVAL);
    ssize_t n;
    do
        n = ::pread(fd_, buffer, std::min<std::size_t>(size, SSIZE_MAX),
                    static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n < 0 ? fail_io_errno(errno) : n;
}

std::int64_t File::write_at(const void* data, std::size_t size, std::uint64_t offset) {
    if (!(access_ & kAccessWrite))
        return fail_io(kErrorAccessDenied, EBADF);
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return fail_io(kErrorInvalidParameter, EINVAL);
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd_, p + done, std::min<std::size_t>(size - done, SSIZE_MAX),
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (done > 0)
                break;
            return n < 0 ? fail_io_errno(errno) : fail_io(kErrorDiskFull, ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

static_assert(static_cast<int>(Whence::begin) == SEEK_SET &&
              static_cast<int>(Whence::current) == SEEK_CUR &&
              static_cast<int>(Whence::end) == SEEK_END);

std::int64_t File::seek(std::int64_t offset, Whence whence) {
    off_t r = lseek(fd_, static_cast<off_t>(offset), static_cast<int>(whence));
    if (r < 0) {
        if (errno == EINVAL)
            return fail_io(kErrorNegativeSeek, EINVAL);
        return fail_io_errno(errno);
    }
    return r;
}

bool File::set_size(std::uint64_t size) {
    if (!(access_ & kAccessWrite))
        return fail(kErrorAccessDenied, EBADF);
    if (size > static_cast<std::uint64_t>(INT64_MAX))
        return fail(kErrorInvalidParameter, EINVAL);
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0)
        return fail_errno(errno);
    return true;
}

bool File::flush() {
    if (fsync(fd_) != 0)
        return fail_errno(errno);
    return true;
}

bool File::info(FileInfo& out) const {
    struct statx sx;
    if (statx(fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return fail_errno(errno);
    fill_info(sx, native_, false, out);
    return true;
}

bool File::set_times(const struct timespec& access, const struct timespec& write) {
    if (!(access_ & kAccessWrite))
        return fail(kErrorAccessDenied, EBADF);
    const struct timespec times[2] = {access, write};
    if (futimens(fd_, times) != 0)
        return fail_errno(errno);
    return true;
}

bool File::set_times_unshared(const struct timespec& access, const struct timespec& write) {
    if (!(access_ & kAccessWrite))
        return fail(kErrorAccessDenied, EBADF);
    struct stat st;
    if (marks_ || (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))) {
        // This open's own share bytes lie on lock_fd_, which the test does not count.
        int c = share_conflict(lock_fd_, kAccessRead | kAccessWrite, 7u);
        if (c < 0)
            return fail_errno(errno);
        if (c > 0)
            return fail(kErrorSharingViolation, EBUSY);
    }
    return set_times(access, write);
}

// Moves this read-only open's locks onto a read-write twin, so that it can lock exclusively.
// The twin takes each lock before the old descriptor lets it go, so no other open can step in.
bool File::take_lock_twin() {
    int twin = reopen(fd_, O_RDWR);
    if (twin < 0)
        return false;
    bool ok = lock_marks(twin, marks_) == 0;
    for (const Held& h : held_) // all shared: this descriptor cannot hold exclusive ones
        if (ok && h.end > h.start)
            ok = ofd_lock(twin, F_RDLCK, static_cast<off_t>(h.start),
                          static_cast<off_t>(h.end - h.start)) == 0;
    if (!ok) {
        ::close(twin);
        return false;
    }
    ofd_lock(fd_, F_UNLCK, 0, 0);
    lock_fd_ = twin;
    lock_read_ = lock_write_ = true;
    return true;
}

// Sets the description's locks over [start, end) to what the held list asks for: exclusive
// where an exclusive lock covers a byte, shared where only shared ones do, none elsewhere.
bool File::apply_held(std::uint64_t start, std::uint64_t end) {
    std::vector<std::uint64_t> cuts{start, end};
    for (const Held& h : held_) {
        if (h.start > start && h.start < end)
            cuts.push_back(h.start);
        if (h.end > start && h.end < end)
            cuts.push_back(h.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::uint64_t a = cuts[i], b = cuts[i + 1];
        short type = F_UNLCK;
        for (const Held& h : held_) {
            if (h.start <= a && h.end >= b && h.end > h.start)
                type = h.exclusive ? F_WRLCK : (type == F_WRLCK ? F_WRLCK : F_RDLCK);
        }
        if (int e = ofd_lock(lock_fd_, type, static_cast<off_t>(a), static_cast<off_t>(b - a)))
            return fail_errno(e);
    }
    return true;
}

bool File::held_sane() const {
    for (std::size_t b = 0; b < held_.size(); ++b) {
        const Held& later = held_[b];
        if (later.start > later.end || later.end > kLockLimit || later.start >= kLockLimit)
            return false;
        if (!later.exclusive || later.start == later.end)
            continue;
        for (std::size_t a = 0; a < b; ++a) {
            const Held& earlier = held_[a];
            if (earlier.start < later.end && later.start < earlier.end)
                return false;
        }
    }
    return true;
}

bool File::lock(std::uint64_t offset, std::uint64_t length, bool exclusive) {
    std::lock_guard guard(mutex_);
    if (fd_ < 0)
        return fail(kErrorInvalidHandle, EBADF);
    if (offset >= kLockLimit)
        return fail(kErrorInvalidParameter, EINVAL);
    const std::uint64_t end = length > kLockLimit - offset ? kLockLimit : offset + length;
    if (length == 0) { // locks nothing, but must be unlocked like any other
        held_.push_back({offset, offset, exclusive});
        return true;
    }
    auto overlaps = [&](const Held& h) { return h.start < end && offset < h.end; };
    if (exclusive) {
        if (std::any_of(held_.begin(), held_.end(), overlaps))
            return fail(kErrorLockViolation, EAGAIN);
        if (!lock_write_ && !take_lock_twin())
            return fail(kErrorAccessDenied, EBADF);
        if (int e = ofd_lock(lock_fd_, F_WRLCK, static_cast<off_t>(offset),
                             static_cast<off_t>(end - offset)))
            return lock_failed(e);
    } else {
        if (!lock_read_)
            return fail(kErrorAccessDenied, EBADF);
        // Shared over the parts that this open does not already hold exclusively (a shared
        // lock there must not weaken the exclusive one).
        std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
        std::vector<Held> mine;
        for (const Held& h : held_)
            if (h.exclusive && overlaps(h))
                mine.push_back(h);
        std::sort(mine.begin(), mine.end(),
                  [](const Held& a, const Held& b) { return a.start < b.start; });
        std::uint64_t at = offset;
        for (const Held& h : mine) {
            if (h.start > at)
                gaps.emplace_back(at, h.start);
            at = std::max(at, h.end);
        }
        if (at < end)
            gaps.emplace_back(at, end);
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            int e = ofd_lock(lock_fd_, F_RDLCK, static_cast<off_t>(gaps[i].first),
                             static_cast<off_t>(gaps[i].second - gaps[i].first));
            if (e) {
                for (std::size_t j = 0; j < i; ++j)
                    apply_held(gaps[j].first, gaps[j].second);
                return lock_failed(e);
            }
        }
    }
    held_.push_back({offset, end, exclusive});
    assert(held_sane());
    return true;
}

bool File::unlock(std::uint64_t offset, std::uint64_t length) {
    std::lock_guard guard(mutex_);
    if (fd_ < 0)
        return fail(kErrorInvalidHandle, EBADF);
    std::uint64_t end = offset;
    if (offset < kLockLimit)
        end = length > kLockLimit - offset ? kLockLimit : offset + length;
    auto match = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->start == offset && it->end == end) {
            if (it->exclusive) {
                match = it;
                break;
            }
            if (match == held_.end())
                match = it;
        }
    }
    if (match == held_.end())
        return fail(kErrorNotLocked, ENOLCK);
    held_.erase(match);
    assert(held_sane());
    return end > offset ? apply_held(offset, end) : true;
}

} // namespace zplat
