// The "alive" lock is a shared open-file-description lock on one byte far past the data, so it
// never meets the locks a user of the block might take on its contents.  A process that wants
// to remove a leftover takes an exclusive lock there: it gets it only when no holder is left.
#include "platform/named_block.h"

#include "platform/last_error.h"
#include "platform/named_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

namespace {

constexpr off_t kAliveOffset = off_t{1} << 40;
constexpr int kRounds = 8;

bool lock_alive(int fd, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = kAliveOffset;
    l.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

bool private_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool same_file(const std::string& path, const struct stat& st) {
    struct stat now;
    return lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// 1: a leftover was removed (or the name vanished); 0: a live block is there; -1: failure.
int remove_leftover(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return 1;
        set_error(kErrorAccessDenied, errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !private_file(st)) {
        ::close(fd);
        set_error(kErrorAccessDenied, EACCES);
        return -1;
    }
    int result = 0;
    if (lock_alive(fd, F_WRLCK)) {
        if (same_file(path, st))
            unlink(path.c_str());
        result = 1;
    }
    ::close(fd);
    return result;
}

} // namespace

std::unique_ptr<NamedBlock> NamedBlock::create(std::string_view name, std::size_t size,
                                               void (*init)(void*, void*), void* arg) {
    std::string path;
    if (!named_object_path(name, path))
        return nullptr;
    if (size == 0) {
        set_error(kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    const pid_t self = getpid();
    // Made and filled under a name of its own, then linked into place: no other process ever
    // sees it unlocked or half made.
    const std::string staging = path + "." + std::to_string(self) + ".new";
    unlink(staging.c_str());
    int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    void* data = MAP_FAILED;
    auto discard = [&](WinError code, int err) -> std::unique_ptr<NamedBlock> {
        if (data != MAP_FAILED)
            munmap(data, size);
        unlink(staging.c_str());
        ::close(fd);
        set_error(code, err);
        return nullptr;
    };
    struct stat st;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || !lock_alive(fd, F_RDLCK) ||
        fstat(fd, &st) != 0)
        return discard(win_error_from_errno(errno), errno);
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        return discard(win_error_from_errno(errno), errno);
    if (init)
        init(data, arg);
    bool placed = false;
    for (int round = 0; round < kRounds && !placed; ++round) {
        if (link(staging.c_str(), path.c_str()) == 0) {
            placed = true;
            break;
        }
        if (errno != EEXIST)
            return discard(win_error_from_errno(errno), errno);
        int r = remove_leftover(path);
        if (r < 0)
            return discard(last_error(), errno);
        if (r == 0)
            return discard(kErrorAlreadyExists, EEXIST);
    }
    if (!placed)
        return discard(kErrorAlreadyExists, EEXIST);
    unlink(staging.c_str());
    std::unique_ptr<NamedBlock> b(new NamedBlock());
    b->data_ = data;
    b->size_ = size;
    b->fd_ = fd;
    b->creator_ = self;
    b->dev_ = st.st_dev;
    b->ino_ = st.st_ino;
    b->path_ = std::move(path);
    return b;
}

std::unique_ptr<NamedBlock> NamedBlock::open(std::string_view name, std::size_t size) {
    if (size == 0) {
        set_error(kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    return open_mapped(name, size);
}

std::unique_ptr<NamedBlock> NamedBlock::open_whole(std::string_view name) {
    return open_mapped(name, 0);
}

std::unique_ptr<NamedBlock> NamedBlock::open_mapped(std::string_view name, std::size_t size) {
    const bool whole = size == 0;
    std::string path;
    if (!named_object_path(name, path))
        return nullptr;
    for (int round = 0; round < kRounds; ++round) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT)
                set_error(kErrorFileNotFound, ENOENT);
            else
                set_error(kErrorAccessDenied, errno);
            return nullptr;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !private_file(st)) {
            ::close(fd);
            set_error(kErrorAccessDenied, EACCES);
            return nullptr;
        }
        // A file nobody holds is what an ended creator left behind: no block by that name.
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = kAliveOffset;
        probe.l_len = 1;
        if (fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK) {
            ::close(fd);
            set_error(kErrorFileNotFound, ENOENT);
            return nullptr;
        }
        // The shared lock fails only while another process checks for a leftover; once held,
        // the file must still be the one under the name (a leftover may have been replaced).
        if (!lock_alive(fd, F_RDLCK) || !same_file(path, st)) {
            ::close(fd);
            usleep(1000);
            continue;
        }
        if (whole)
            size = static_cast<std::size_t>(st.st_size);
        if (static_cast<std::size_t>(st.st_size) < size || size == 0) {
            ::close(fd);
            set_error(kErrorInvalidParameter, EINVAL);
            return nullptr;
        }
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            int err = errno;
            ::close(fd);
            set_last_error_from_errno(err);
            return nullptr;
        }
        std::unique_ptr<NamedBlock> b(new NamedBlock());
        b->data_ = data;
        b->size_ = size;
        b->fd_ = fd;
        b->dev_ = st.st_dev;
        b->ino_ = st.st_ino;
        b->path_ = std::move(path);
        return b;
    }
    set_error(kErrorBusy, EBUSY);
    return nullptr;
}

std::unique_ptr<NamedBlock> NamedBlock::create_or_open(std::string_view name, std::size_t size,
                                                       bool& created, void (*init)(void*, void*),
                                                       void* arg) {
    for (int round = 0; round < kRounds; ++round) {
        if (auto b = open(name, size)) {
            created = false;
            return b;
        }
        // Anything but "not there" is final; a leftover counts as not there.
        if (last_error() != kErrorFileNotFound && last_error() != kErrorBusy)
            return nullptr;
        if (auto b = create(name, size, init, arg)) {
            created = true;
            return b;
        }
        if (last_error() != kErrorAlreadyExists)
            return nullptr;
    }
    return nullptr;
}

void NamedBlock::remove_name() {
    if (creator_ != getpid())
        return;
    struct stat now;
    if (lstat(path_.c_str(), &now) == 0 && now.st_dev == dev_ && now.st_ino == ino_)
        unlink(path_.c_str());
    creator_ = 0;
}

NamedBlock::~NamedBlock() {
    if (data_)
        munmap(data_, size_);
    if (creator_ == getpid()) {
        struct stat now;
        if (lstat(path_.c_str(), &now) == 0 && now.st_dev == dev_ && now.st_ino == ino_)
            unlink(path_.c_str());
    }
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace zplat
