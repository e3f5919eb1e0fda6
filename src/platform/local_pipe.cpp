// The named pipe over a Unix-domain stream socket in the runtime directory.
#include "platform/local_pipe.h"

#include "platform/last_error.h"
#include "platform/named_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zplat {

namespace {

// sendmsg takes at most this many pieces in one call here (well below IOV_MAX).
constexpr int kPiecesPerSend = 256;

// Where a pipe's name lives: a descriptor of the runtime directory, and the address that
// reaches the name, directly or through that descriptor when the path is too long.
struct Place {
    int dir_fd = -1;
    sockaddr_un addr{};
    socklen_t addr_len = 0;

    ~Place() {
        if (dir_fd >= 0)
            close(dir_fd);
    }
    int take_dir() {
        const int fd = dir_fd;
        dir_fd = -1;
        return fd;
    }
};

bool find_place(std::string_view name, Place& p) {
    try {
        std::string full;
        if (!named_object_path(name, full))
            return false;
        const std::string dir = full.substr(0, full.size() - name.size() - 1);
        p.dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (p.dir_fd < 0) {
            set_last_error_from_errno(errno);
            return false;
        }
        if (full.size() >= sizeof p.addr.sun_path)
            full = "/proc/self/fd/" + std::to_string(p.dir_fd) + "/" + std::string(name);
        if (full.size() >= sizeof p.addr.sun_path)
            return fail(kErrorFilenameExcedRange, ENAMETOOLONG);
        p.addr.sun_family = AF_UNIX;
        std::memcpy(p.addr.sun_path, full.c_str(), full.size() + 1);
        p.addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1);
        return true;
    } catch (const std::bad_alloc&) {
        return fail(kErrorNotEnoughMemory, ENOMEM);
    }
}

bool peer_uid(int fd, uid_t& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    uid = cred.uid;
    return true;
}

std::unique_ptr<char[]> copy_name(std::string_view name) {
    std::unique_ptr<char[]> out(new (std::nothrow) char[name.size() + 1]);
    if (out) {
        std::memcpy(out.get(), name.data(), name.size());
        out[name.size()] = '\0';
    }
    return out;
}

} // namespace

std::unique_ptr<LocalPipeReader> LocalPipeReader::create(std::string_view name,
                                                         bool* busy) noexcept {
    if (busy)
        *busy = false;
    Place place;
    if (!find_place(name, place))
        return nullptr;
    std::unique_ptr<LocalPipeReader> r(new (std::nothrow) LocalPipeReader);
    if (!r || !(r->name_ = copy_name(name))) {
        fail(kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    r->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (r->listen_fd_ < 0) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    // bind creates the name exclusively: anything there already, a link included, makes it
    // fail.  Nobody can connect before listen, so the mode is set in time.
    if (bind(r->listen_fd_, reinterpret_cast<const sockaddr*>(&place.addr), place.addr_len) != 0) {
        const int e = errno;
        if (e == EADDRINUSE) {
            if (busy)
                *busy = true;
            fail(kErrorBusy, EADDRINUSE);
        } else {
            set_last_error_from_errno(e);
        }
        return nullptr;
    }
    r->dir_fd_ = place.take_dir();
    struct stat st;
    if (fchmodat(r->dir_fd_, r->name_.get(), 0600, 0) != 0 ||
        fstatat(r->dir_fd_, r->name_.get(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        set_last_error_from_errno(errno);
        unlinkat(r->dir_fd_, r->name_.get(), 0);
        return nullptr;
    }
    r->dev_ = st.st_dev;
    r->ino_ = st.st_ino;
    if (listen(r->listen_fd_, 1) != 0) {
        set_last_error_from_errno(errno);
        return nullptr; // the destructor removes the name
    }
    return r;
}

std::unique_ptr<LocalPipeReader> LocalPipeReader::adopt(int fd) noexcept {
    std::unique_ptr<LocalPipeReader> r(new (std::nothrow) LocalPipeReader);
    if (!r) {
        fail(kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    r->fd_ = fd;
    return r;
}

LocalPipeReader::Accept LocalPipeReader::accept(uid_t* peer) noexcept {
    if (fd_ >= 0)
        return Accept::ok;
    if (listen_fd_ < 0) {
        fail(kErrorInvalidHandle, EBADF);
        return Accept::failed;
    }
    int c;
    do
        c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    while (c < 0 && errno == EINTR);
    if (c < 0) {
        set_last_error_from_errno(errno);
        return Accept::failed;
    }
    uid_t uid;
    if (!peer_uid(c, uid)) {
        close(c);
        return Accept::failed;
    }
    if (uid != geteuid()) {
        close(c);
        if (peer)
            *peer = uid;
        fail(kErrorAccessDenied, EACCES);
        return Accept::refused;
    }
    fd_ = c;
    close(listen_fd_);
    listen_fd_ = -1;
    remove_name();
    return Accept::ok;
}

ssize_t LocalPipeReader::read(void* buffer, std::size_t n) noexcept {
    if (fd_ < 0) {
        fail(kErrorInvalidHandle, EBADF);
        return -1;
    }
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = recv(fd_, static_cast<char*>(buffer) + got, n - got, 0);
        if (k > 0) {
            got += static_cast<std::size_t>(k);
        } else if (k == 0) {
            break;
        } else if (errno != EINTR) {
            set_last_error_from_errno(errno);
            return -1;
        }
    }
    return static_cast<ssize_t>(got);
}

// Removes the name when it is still the socket this reader made.
void LocalPipeReader::remove_name() noexcept {
    if (dir_fd_ < 0)
        return;
    struct stat st;
    if (fstatat(dir_fd_, name_.get(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev_ &&
        st.st_ino == ino_)
        unlinkat(dir_fd_, name_.get(), 0);
    close(dir_fd_);
    dir_fd_ = -1;
}

LocalPipeReader::~LocalPipeReader() {
    if (listen_fd_ >= 0)
        close(listen_fd_);
    remove_name();
    if (fd_ >= 0)
        close(fd_);
}

std::unique_ptr<LocalPipeWriter> LocalPipeWriter::connect(std::string_view name) noexcept {
    Place place;
    if (!find_place(name, place))
        return nullptr;
    std::unique_ptr<char[]> n = copy_name(name);
    std::unique_ptr<LocalPipeWriter> w(new (std::nothrow) LocalPipeWriter);
    if (!n || !w) {
        fail(kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    struct stat st;
    if (fstatat(place.dir_fd, n.get(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        fail(kErrorAccessDenied, EACCES);
        return nullptr;
    }
    w->fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (w->fd_ < 0) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    int rc;
    do
        rc = ::connect(w->fd_, reinterpret_cast<const sockaddr*>(&place.addr), place.addr_len);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // A name with nobody listening is a pipe that is not there (any more).
        if (errno == ECONNREFUSED)
            fail(kErrorFileNotFound, ENOENT);
        else
            set_last_error_from_errno(errno);
        return nullptr;
    }
    uid_t uid;
    if (!peer_uid(w->fd_, uid))
        return nullptr;
    if (uid != geteuid()) {
        fail(kErrorAccessDenied, EACCES);
        return nullptr;
    }
    return w;
}

bool LocalPipeWriter::write(const struct iovec* pieces, int count) noexcept {
    if (fd_ < 0)
        return fail(kErrorInvalidHandle, EBADF);
    int i = 0;
    std::size_t off = 0; // bytes of pieces[i] already sent
    while (i < count) {
        iovec batch[kPiecesPerSend];
        int k = 0;
        for (int j = i; j < count && k < kPiecesPerSend; ++j, ++k) {
            const std::size_t skip = j == i ? off : 0;
            batch[k].iov_base = static_cast<char*>(pieces[j].iov_base) + skip;
            batch[k].iov_len = pieces[j].iov_len - skip;
        }
        msghdr m{};
        m.msg_iov = batch;
        m.msg_iovlen = static_cast<std::size_t>(k);
        const ssize_t sent = sendmsg(fd_, &m, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            set_last_error_from_errno(errno);
            return false;
        }
        auto left = static_cast<std::size_t>(sent);
        while (i < count && left >= pieces[i].iov_len - off) {
            left -= pieces[i].iov_len - off;
            off = 0;
            ++i;
        }
        off += left;
    }
    return true;
}

LocalPipeWriter::~LocalPipeWriter() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace zplat
