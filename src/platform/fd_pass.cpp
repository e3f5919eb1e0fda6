// The endpoint is "fdpass.<pid>" in the runtime directory.  A message is one fixed record (a
// magic word, the giver's process id, the token) with the descriptor attached; each giver
// connection carries one message.  Paths too long for a socket address are reached through
// /proc/self/fd of the opened directory.
#include "platform/fd_pass.h"

#include "platform/last_error.h"
#include "platform/named_object.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace zplat {

namespace {

constexpr std::uint32_t kMessageMagic = 0x5A465031; // "ZFP1"
constexpr std::uint32_t kSocketInfoVersion = 1;
constexpr std::size_t kMaxWaiting = 256;
constexpr int kReadTimeoutMs = 2000;

struct Message {
    std::uint32_t magic;
    std::uint32_t giver;
    std::uint64_t token;
};

struct Received {
    pid_t sender;
    std::uint64_t token;
    int fd;
};

struct Endpoint {
    std::mutex mutex;
    int listen_fd = -1;
    pid_t owner = 0;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<Received> waiting;
    int holders = 0;   // fd_pass_hold users of this process
    bool kept = false; // asked for by fd_pass_listen: open until the process ends
};

Endpoint& endpoint() {
    // Never destroyed: the exit handler below still needs it.
    static Endpoint* e = new Endpoint;
    return *e;
}

std::string endpoint_name(pid_t pid) { return "fdpass." + std::to_string(pid); }

// A socket address for `native`, directly or through the descriptor `dir_fd` of its directory.
bool make_address(const std::string& native, int dir_fd, sockaddr_un& addr, socklen_t& len) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    std::string path = native;
    if (path.size() >= sizeof addr.sun_path) {
        std::size_t slash = native.rfind('/');
        path = "/proc/self/fd/" + std::to_string(dir_fd) + native.substr(slash);
        if (dir_fd < 0 || path.size() >= sizeof addr.sun_path)
            return fail(kErrorFilenameExcedRange, ENAMETOOLONG);
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

int open_dir_of(const std::string& native) {
    std::string dir = native.substr(0, native.rfind('/'));
    return open(dir.empty() ? "/" : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool peer_of(int fd, ucred& cred) {
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred;
}

void remove_endpoint() {
    Endpoint& e = endpoint();
    if (e.listen_fd < 0 || e.owner != getpid())
        return;
    struct stat st;
    if (lstat(e.path.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino)
        unlink(e.path.c_str());
}

bool listen_locked(Endpoint& e) {
    std::string path;
    if (!named_object_path(endpoint_name(getpid()), path))
        return false;
    struct stat st;
    // Still in place where givers look for it (the runtime directory can change with the
    // environment, and the name can be removed under us).
    if (e.listen_fd >= 0 && e.owner == getpid() && e.path == path &&
        lstat(path.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino)
        return true;
    // A copy inherited through fork belongs to the parent: leave its name alone.
    if (e.listen_fd >= 0) {
        if (e.owner == getpid())
            remove_endpoint();
        ::close(e.listen_fd);
    }
    for (auto& r : e.waiting)
        ::close(r.fd);
    e.waiting.clear();
    e.listen_fd = -1;

    if (lstat(path.c_str(), &st) == 0) {
        // Left by an ended process that had our id; anything else there is not ours to remove.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
            return fail(kErrorAccessDenied, EACCES);
        unlink(path.c_str());
    }
    int dir_fd = open_dir_of(path);
    sockaddr_un addr;
    socklen_t len;
    bool ok = make_address(path, dir_fd, addr, len);
    int fd = ok ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    if (ok && fd < 0)
        ok = fail(win_error_from_errno(errno), errno);
    if (ok && bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        ok = fail(win_error_from_errno(errno), errno);
    if (ok && (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0))
        ok = fail(win_error_from_errno(errno), errno);
    if (ok && listen(fd, 64) != 0)
        ok = fail(win_error_from_errno(errno), errno);
    if (dir_fd >= 0)
        ::close(dir_fd);
    if (!ok) {
        int err = errno;
        if (fd >= 0) {
            ::close(fd);
            unlink(path.c_str());
        }
        errno = err;
        return false;
    }
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] { std::atexit(remove_endpoint); });
    e.listen_fd = fd;
    e.owner = getpid();
    e.path = path;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    return true;
}

// Reads the one message of an accepted connection into the waiting list.
void receive_one(Endpoint& e, int conn) {
    ucred cred{};
    if (!peer_of(conn, cred) || cred.uid != geteuid())
        return;
    pollfd p{conn, POLLIN, 0};
    if (poll(&p, 1, kReadTimeoutMs) <= 0)
        return;
    Message m{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec io{&m, sizeof m};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    ssize_t n = recvmsg(conn, &h, MSG_CMSG_CLOEXEC);
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
    }
    bool good = n == static_cast<ssize_t>(sizeof m) && !(h.msg_flags & MSG_CTRUNC) &&
                fds.size() == 1 && m.magic == kMessageMagic &&
                m.giver == static_cast<std::uint32_t>(cred.pid);
    if (!good) {
        for (int fd : fds)
            ::close(fd);
        return;
    }
    if (e.waiting.size() >= kMaxWaiting) {
        ::close(e.waiting.front().fd);
        e.waiting.erase(e.waiting.begin());
    }
    e.waiting.push_back({cred.pid, m.token, fds[0]});
}

void drain(Endpoint& e) {
    for (;;) {
        int conn = accept4(e.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            return;
        receive_one(e, conn);
        ::close(conn);
    }
}

// Takes the entry for `token` out of the list: its descriptor, -2 when the token came from
// another sender (dropped), -1 when it is not there.
int take_waiting(Endpoint& e, pid_t giver, std::uint64_t token) {
    for (std::size_t i = 0; i < e.waiting.size(); ++i) {
        if (e.waiting[i].token != token)
            continue;
        Received r = e.waiting[i];
        e.waiting.erase(e.waiting.begin() + static_cast<std::ptrdiff_t>(i));
        if (r.sender != giver) {
            ::close(r.fd);
            return -2;
        }
        return r.fd;
    }
    return -1;
}

} // namespace

bool fd_pass_listen() {
    Endpoint& e = endpoint();
    std::lock_guard hold(e.mutex);
    if (!listen_locked(e))
        return false;
    e.kept = true;
    return true;
}

bool fd_pass_hold() {
    Endpoint& e = endpoint();
    std::lock_guard hold(e.mutex);
    if (e.owner != getpid()) { // a copy inherited through fork: its users are the parent's
        e.holders = 0;
        e.kept = false;
    }
    if (!listen_locked(e))
        return false;
    ++e.holders;
    return true;
}

void fd_pass_release() {
    Endpoint& e = endpoint();
    std::lock_guard hold(e.mutex);
    if (e.owner != getpid() || e.holders <= 0 || --e.holders > 0 || e.kept)
        return;
    remove_endpoint();
    if (e.listen_fd >= 0)
        ::close(e.listen_fd);
    for (auto& r : e.waiting)
        ::close(r.fd);
    e.waiting.clear();
    e.listen_fd = -1;
    e.owner = 0;
}

void fd_pass_remove_ended(pid_t pid) {
    std::string path;
    struct stat st;
    if (pid <= 0 || pid == getpid() || !named_object_path(endpoint_name(pid), path) ||
        lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return;
    int dir_fd = open_dir_of(path);
    sockaddr_un addr;
    socklen_t len;
    int s = make_address(path, dir_fd, addr, len)
                ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
                : -1;
    // Nobody listening: the socket is a leftover.
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 &&
        errno == ECONNREFUSED) {
        struct stat now;
        if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            unlink(path.c_str());
    }
    if (s >= 0)
        ::close(s);
    if (dir_fd >= 0)
        ::close(dir_fd);
}

// The number a hand-off is taken by: positive and at most 31 bits, so that it travels where a
// 32-bit handle does.  Numbers follow each other from a random start, so they are distinct among
// this giver's last 2^31 - 1 hand-offs and hence among those still waiting.  The receiver's check
// of the giver's process and user is what makes a hand-off safe, not the number.
std::uint64_t next_token() {
    static std::atomic<std::uint32_t> next{[] {
        std::uint32_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
            seed = static_cast<std::uint32_t>(getpid());
        return seed;
    }()};
    for (;;) {
        const std::uint32_t value = next.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu;
        if (value != 0)
            return value;
    }
}

FdPassResult fd_pass_give(int fd, pid_t receiver, std::uint64_t& token) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
        set_error(kErrorInvalidHandle, EBADF);
        return FdPassResult::failed;
    }
    std::string path;
    if (receiver <= 0 || !named_object_path(endpoint_name(receiver), path)) {
        set_error(kErrorInvalidParameter, EINVAL);
        return FdPassResult::failed;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        set_error(kErrorFileNotFound, ENOENT);
        return FdPassResult::not_yet;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        set_error(kErrorAccessDenied, EACCES);
        return FdPassResult::failed;
    }
    int dir_fd = open_dir_of(path);
    sockaddr_un addr;
    socklen_t len;
    bool ok = make_address(path, dir_fd, addr, len);
    int s = ok ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    FdPassResult result = FdPassResult::failed;
    if (ok && s < 0)
        set_last_error_from_errno(errno);
    else if (ok && connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        int err = errno;
        if (err == ECONNREFUSED || err == ENOENT || err == EAGAIN) {
            set_error(kErrorFileNotFound, err);
            result = FdPassResult::not_yet;
        } else {
            set_last_error_from_errno(err);
        }
    } else if (ok) {
        ucred cred{};
        if (!peer_of(s, cred) || cred.pid != receiver || cred.uid != geteuid()) {
            set_error(kErrorAccessDenied, EACCES);
        } else {
            Message m{kMessageMagic, static_cast<std::uint32_t>(getpid()), next_token()};
            {
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                iovec io{&m, sizeof m};
                msghdr h{};
                h.msg_iov = &io;
                h.msg_iovlen = 1;
                h.msg_control = control;
                h.msg_controllen = sizeof control;
                cmsghdr* c = CMSG_FIRSTHDR(&h);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(sizeof(int));
                std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
                if (sendmsg(s, &h, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof m)) {
                    token = m.token;
                    result = FdPassResult::sent;
                } else {
                    set_last_error_from_errno(errno);
                }
            }
        }
    }
    int err = errno;
    if (s >= 0)
        ::close(s);
    if (dir_fd >= 0)
        ::close(dir_fd);
    errno = err;
    return result;
}

int fd_pass_take(pid_t giver, std::uint64_t token) {
    Endpoint& e = endpoint();
    std::lock_guard hold(e.mutex);
    if (e.listen_fd < 0 || e.owner != getpid()) {
        set_error(kErrorFileNotFound, ENOENT);
        return -1;
    }
    int fd = take_waiting(e, giver, token);
    if (fd == -1) {
        drain(e);
        fd = take_waiting(e, giver, token);
    }
    if (fd == -2) {
        set_error(kErrorAccessDenied, EACCES);
        return -1;
    }
    if (fd < 0)
        set_error(kErrorFileNotFound, ENOENT);
    return fd;
}

int fd_pass_waiting() {
    Endpoint& e = endpoint();
    std::lock_guard hold(e.mutex);
    if (e.listen_fd >= 0 && e.owner == getpid())
        drain(e);
    return static_cast<int>(e.waiting.size());
}

namespace {
struct SocketInfo {
    std::uint32_t version;
    std::uint32_t giver;
    std::uint64_t token;
};
static_assert(sizeof(SocketInfo) <= kSocketInfoSize);
} // namespace

FdPassResult socket_duplicate(int socket_fd, pid_t receiver, void* info) {
    std::uint64_t token = 0;
    FdPassResult r = fd_pass_give(socket_fd, receiver, token);
    if (r == FdPassResult::sent) {
        SocketInfo s{kSocketInfoVersion, static_cast<std::uint32_t>(getpid()), token};
        std::memset(info, 0, kSocketInfoSize);
        std::memcpy(info, &s, sizeof s);
    }
    return r;
}

int socket_from_info(const void* info) {
    SocketInfo s;
    std::memcpy(&s, info, sizeof s);
    if (s.version != kSocketInfoVersion || s.giver == 0 || s.token == 0) {
        set_error(kErrorInvalidParameter, EINVAL);
        return -1;
    }
    return fd_pass_take(static_cast<pid_t>(s.giver), s.token);
}

} // namespace zplat
