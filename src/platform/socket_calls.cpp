#include "platform/socket_calls.h"

#include "platform/fd_pass.h"

#include "platform/last_error.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zplat::ws {

namespace {

struct ErrnoToWsa {
    int err;
    int wsa;
};

// errno value, Windows Sockets code, in the order of the Windows codes.
constexpr ErrnoToWsa kErrnoToWsa[] = {
    {EINTR, kWsaEintr},
    {EBADF, kWsaEbadf},
    {EACCES, kWsaEacces},
    {EPERM, kWsaEacces},
    {EFAULT, kWsaEfault},
    {EINVAL, kWsaEinval},
    {EMFILE, kWsaEmfile},
    {ENFILE, kWsaEmfile},
    {EWOULDBLOCK, kWsaEwouldblock},
    {EAGAIN, kWsaEwouldblock},
    {EINPROGRESS, kWsaEinprogress},
    {EALREADY, kWsaEalready},
    {ENOTSOCK, kWsaEnotsock},
    {EDESTADDRREQ, kWsaEdestaddrreq},
    {EMSGSIZE, kWsaEmsgsize},
    {EPROTOTYPE, kWsaEprototype},
    {ENOPROTOOPT, kWsaEnoprotoopt},
    {EPROTONOSUPPORT, kWsaEprotonosupport},
    {ESOCKTNOSUPPORT, kWsaEsocktnosupport},
    {EOPNOTSUPP, kWsaEopnotsupp},
    {EPFNOSUPPORT, kWsaEpfnosupport},
    {EAFNOSUPPORT, kWsaEafnosupport},
    {EADDRINUSE, kWsaEaddrinuse},
    {EADDRNOTAVAIL, kWsaEaddrnotavail},
    {ENETDOWN, kWsaEnetdown},
    {ENETUNREACH, kWsaEnetunreach},
    {ENETRESET, kWsaEnetreset},
    {ECONNABORTED, kWsaEconnaborted},
    {ECONNRESET, kWsaEconnreset},
    {EPIPE, kWsaEconnreset},
    {ENOBUFS, kWsaEnobufs},
    {ENOMEM, kWsaEnobufs},
    {EISCONN, kWsaEisconn},
    {ENOTCONN, kWsaEnotconn},
    {ESHUTDOWN, kWsaEshutdown},
    {ETOOMANYREFS, kWsaEtoomanyrefs},
    {ETIMEDOUT, kWsaEtimedout},
    {ECONNREFUSED, kWsaEconnrefused},
    {ELOOP, kWsaEloop},
    {ENAMETOOLONG, kWsaEnametoolong},
    {EHOSTDOWN, kWsaEhostdown},
    {EHOSTUNREACH, kWsaEhostunreach},
};

// Records the code of errno and returns SOCKET_ERROR.
int fail_errno() {
    set_last_error(static_cast<WinError>(wsa_error_from_errno(errno)));
    return kSocketError;
}
int fail(int wsa) {
    set_last_error(static_cast<WinError>(wsa));
    return kSocketError;
}

// A handle that can name a descriptor; anything else is "not a socket".
bool to_fd(Socket s, int& fd) {
    if (s > static_cast<Socket>(INT_MAX)) {
        set_last_error(kWsaEnotsock);
        return false;
    }
    fd = static_cast<int>(s);
    return true;
}

// Windows lengths are int; Linux wants socklen_t.
bool to_len(const int* len, socklen_t& out) {
    if (len == nullptr || *len < 0) {
        set_last_error(kWsaEfault);
        return false;
    }
    out = static_cast<socklen_t>(*len);
    return true;
}

std::atomic<int> g_starts{0};
std::atomic<bool> g_fail_load{false};
char g_hidden[64];
BlockingHook g_hook = nullptr;

int default_hook() { return 0; }

struct ThreadHost {
    HostEnt ent{};
    char name[256];
    char* aliases[1];
    in_addr addrs[16];
    char* addr_list[17];
};
thread_local ThreadHost t_host;

} // namespace

int wsa_error_from_errno(int err) {
    for (const ErrnoToWsa& m : kErrnoToWsa)
        if (m.err == err)
            return m.wsa;
    return kWsaSyscallfailure;
}

int send(Socket s, const char* buf, int len, int flags) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    if (len < 0)
        return fail(kWsaEinval);
    ssize_t n = ::send(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    return n < 0 ? fail_errno() : static_cast<int>(n);
}

int sendto(Socket s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    int fd;
    socklen_t l;
    if (!to_fd(s, fd) || !to_len(&tolen, l))
        return kSocketError;
    if (len < 0)
        return fail(kWsaEinval);
    ssize_t n = ::sendto(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to, l);
    return n < 0 ? fail_errno() : static_cast<int>(n);
}

int recv(Socket s, char* buf, int len, int flags) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    if (len < 0)
        return fail(kWsaEinval);
    ssize_t n = ::recv(fd, buf, static_cast<size_t>(len), flags);
    return n < 0 ? fail_errno() : static_cast<int>(n);
}

int recvfrom(Socket s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    if (len < 0)
        return fail(kWsaEinval);
    socklen_t l = 0;
    if (from != nullptr && !to_len(fromlen, l))
        return kSocketError;
    // Windows reports a datagram larger than the buffer as an error; the callers want its
    // first part, so the truncation flag is not asked for.
    ssize_t n =
        ::recvfrom(fd, buf, static_cast<size_t>(len), flags, from, from != nullptr ? &l : nullptr);
    if (n < 0)
        return fail_errno();
    if (from != nullptr)
        *fromlen = static_cast<int>(l);
    return static_cast<int>(n);
}

int closesocket(Socket s) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    // Linux closes the descriptor even when close reports EINTR; it must not be closed again.
    if (::close(fd) != 0 && errno != EINTR)
        return errno == EBADF ? fail(kWsaEnotsock) : fail_errno();
    return 0;
}

int WSAAsyncSelect(Socket, void*, std::uint32_t, std::int32_t) { return fail(kWsaEopnotsupp); }

Socket accept(Socket s, sockaddr* addr, int* addrlen) {
    int fd;
    if (!to_fd(s, fd))
        return kInvalidSocket;
    socklen_t l = 0;
    if (addr != nullptr && !to_len(addrlen, l))
        return kInvalidSocket;
    // A socket accepted on Windows inherits the listener's non-blocking mode.
    int fl = ::fcntl(fd, F_GETFL);
    int extra = SOCK_CLOEXEC | (fl >= 0 && (fl & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
    int c = ::accept4(fd, addr, addr != nullptr ? &l : nullptr, extra);
    if (c < 0) {
        fail_errno();
        return kInvalidSocket;
    }
    if (addr != nullptr)
        *addrlen = static_cast<int>(l);
    return static_cast<Socket>(c);
}

int listen(Socket s, int backlog) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    return ::listen(fd, backlog) != 0 ? fail_errno() : 0;
}

int bind(Socket s, const sockaddr* addr, int addrlen) {
    int fd;
    socklen_t l;
    if (!to_fd(s, fd) || !to_len(&addrlen, l))
        return kSocketError;
    return ::bind(fd, addr, l) != 0 ? fail_errno() : 0;
}

Socket socket(int af, int type, int protocol) {
    int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        fail_errno();
        return kInvalidSocket;
    }
    return static_cast<Socket>(fd);
}

std::uint32_t(htonl)(std::uint32_t v) { return ::htonl(v); }
std::uint32_t(ntohl)(std::uint32_t v) { return ::ntohl(v); }
std::uint16_t(htons)(std::uint16_t v) { return ::htons(v); }
std::uint16_t(ntohs)(std::uint16_t v) { return ::ntohs(v); }

ServEnt* getservbyname(const char*, const char*) {
    // Nothing looks service names up; the system's database is not consulted.
    set_last_error(kWsaNoRecovery);
    return nullptr;
}

HostEnt* gethostbyname(const char* name) {
    if (name == nullptr) {
        fail(kWsaEfault);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0) {
        fail(rc == EAI_NONAME ? kWsaHostNotFound : rc == EAI_AGAIN ? kWsaTryAgain : kWsaNoRecovery);
        return nullptr;
    }
    ThreadHost& h = t_host;
    std::size_t n = 0;
    for (addrinfo* a = res; a != nullptr && n < 16; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        h.addrs[n] = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
        h.addr_list[n] = reinterpret_cast<char*>(&h.addrs[n]);
        ++n;
    }
    ::freeaddrinfo(res);
    if (n == 0) {
        fail(kWsaHostNotFound);
        return nullptr;
    }
    h.addr_list[n] = nullptr;
    std::strncpy(h.name, name, sizeof h.name - 1);
    h.name[sizeof h.name - 1] = '\0';
    h.aliases[0] = nullptr;
    h.ent.h_name = h.name;
    h.ent.h_aliases = h.aliases;
    h.ent.h_addrtype = AF_INET;
    h.ent.h_length = 4;
    h.ent.h_addr_list = h.addr_list;
    return &h.ent;
}

int gethostname(char* name, int namelen) {
    if (name == nullptr || namelen <= 0)
        return fail(kWsaEfault);
    if (::gethostname(name, static_cast<size_t>(namelen)) != 0)
        return errno == ENAMETOOLONG ? fail(kWsaEfault) : fail_errno();
    name[namelen - 1] = '\0';
    return 0;
}

int connect(Socket s, const sockaddr* addr, int addrlen) {
    int fd;
    socklen_t l;
    if (!to_fd(s, fd) || !to_len(&addrlen, l))
        return kSocketError;
    return ::connect(fd, addr, l) != 0 ? fail_errno() : 0;
}

int WSAStartup(std::uint16_t version, WsaData* data) {
    if (data == nullptr)
        return kWsaEfault;
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = 0x0202;
    if ((version & 0xFF) < 1 || ((version & 0xFF) == 1 && (version >> 8) < 1)) {
        data->wVersion = 0x0202;
        return kWsaVernotsupported;
    }
    data->wVersion = (version & 0xFF) >= 2 ? 0x0202 : version;
    data->iMaxSockets = 0;
    data->iMaxUdpDg = 0;
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    g_starts.fetch_add(1);
    return 0;
}

int WSACleanup() {
    int n = g_starts.load();
    while (n > 0 && !g_starts.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? 0 : fail(kWsaNotinitialised);
}

int WSAGetLastError() { return static_cast<int>(last_error()); }
void WSASetLastError(int error) { set_last_error(static_cast<WinError>(error)); }

// No call here blocks in a way a hook could cut short; the hook is kept for its callers.
int WSAIsBlocking() { return 0; }
int WSACancelBlockingCall() { return 0; }
BlockingHook WSASetBlockingHook(BlockingHook hook) {
    BlockingHook old = g_hook != nullptr ? g_hook : default_hook;
    g_hook = hook;
    return old;
}

int ioctlsocket(Socket s, std::int32_t cmd, std::uint32_t* argp) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    if (argp == nullptr)
        return fail(kWsaEfault);
    if (cmd == kFionbio) {
        int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0)
            return errno == EBADF ? fail(kWsaEnotsock) : fail_errno();
        fl = *argp != 0 ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
        return ::fcntl(fd, F_SETFL, fl) != 0 ? fail_errno() : 0;
    }
    if (cmd == kFionread) {
        int n = 0;
        if (::ioctl(fd, FIONREAD, &n) != 0)
            return fail_errno();
        *argp = static_cast<std::uint32_t>(n);
        return 0;
    }
    return fail(kWsaEinval);
}

namespace {
// The Linux level and name of a Windows option; false for one not carried over.
bool map_option(int level, int name, int& lvl, int& nm) {
    if (level == kSolSocket) {
        lvl = SOL_SOCKET;
        switch (name) {
        case kSoReuseAddr:
            nm = SO_REUSEADDR;
            return true;
        case kSoKeepAlive:
            nm = SO_KEEPALIVE;
            return true;
        case kSoSndBuf:
            nm = SO_SNDBUF;
            return true;
        case kSoRcvBuf:
            nm = SO_RCVBUF;
            return true;
        case kSoError:
            nm = SO_ERROR;
            return true;
        default:
            return false;
        }
    }
    if (level == kIpprotoTcp && name == kTcpNoDelay) {
        lvl = IPPROTO_TCP;
        nm = TCP_NODELAY;
        return true;
    }
    return false;
}
} // namespace

int getsockopt(Socket s, int level, int optname, char* optval, int* optlen) {
    int fd, lvl, nm;
    socklen_t l;
    if (!to_fd(s, fd) || !to_len(optlen, l))
        return kSocketError;
    if (!map_option(level, optname, lvl, nm))
        return fail(kWsaEnoprotoopt);
    if (optval == nullptr || l < sizeof(int))
        return fail(kWsaEfault);
    int v = 0;
    socklen_t vl = sizeof v;
    if (::getsockopt(fd, lvl, nm, &v, &vl) != 0)
        return errno == EBADF ? fail(kWsaEnotsock) : fail_errno();
    // A pending socket error is reported in the callers' codes.
    if (nm == SO_ERROR && lvl == SOL_SOCKET && v != 0)
        v = wsa_error_from_errno(v);
    std::memcpy(optval, &v, sizeof v);
    *optlen = sizeof v;
    return 0;
}

int setsockopt(Socket s, int level, int optname, const char* optval, int optlen) {
    int fd, lvl, nm;
    if (!to_fd(s, fd))
        return kSocketError;
    if (!map_option(level, optname, lvl, nm) || nm == SO_ERROR)
        return fail(kWsaEnoprotoopt);
    if (optval == nullptr || optlen < 1)
        return fail(kWsaEfault);
    int v = 0;
    if (optlen >= static_cast<int>(sizeof v))
        std::memcpy(&v, optval, sizeof v);
    else
        v = static_cast<unsigned char>(optval[0]); // a Windows BOOL may be passed as one byte
    return ::setsockopt(fd, lvl, nm, &v, sizeof v) != 0 ? fail_errno() : 0;
}

int getpeername(Socket s, sockaddr* addr, int* addrlen) {
    int fd;
    socklen_t l;
    if (!to_fd(s, fd) || !to_len(addrlen, l))
        return kSocketError;
    if (::getpeername(fd, addr, &l) != 0)
        return fail_errno();
    *addrlen = static_cast<int>(l);
    return 0;
}

int getsockname(Socket s, sockaddr* addr, int* addrlen) {
    int fd;
    socklen_t l;
    if (!to_fd(s, fd) || !to_len(addrlen, l))
        return kSocketError;
    if (::getsockname(fd, addr, &l) != 0)
        return fail_errno();
    *addrlen = static_cast<int>(l);
    return 0;
}

// A socket handed over by another process of this user arrives through the descriptor
// endpoint of this process (fd_pass.h), which must be open before the giver duplicates.
Socket WSASocketA(int af, int type, int protocol, void* info, std::uint32_t, std::uint32_t) {
    if (info == nullptr)
        return socket(af, type, protocol);
    int fd = socket_from_info(info);
    if (fd < 0) {
        fail(last_error() == kErrorAccessDenied ? kWsaEacces : kWsaEinval);
        return kInvalidSocket;
    }
    return static_cast<Socket>(fd);
}

int WSADuplicateSocketA(Socket s, std::uint32_t pid, void* info) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    if (info == nullptr)
        return fail(kWsaEfault);
    switch (socket_duplicate(fd, static_cast<pid_t>(pid), info)) {
    case FdPassResult::sent:
        return 0;
    case FdPassResult::not_yet:
        // The receiver has not opened its endpoint yet: the caller tries again later.
        return fail(kWsaEwouldblock);
    case FdPassResult::failed:
        break;
    }
    WinError code = last_error();
    return fail(code == kErrorInvalidHandle      ? kWsaEnotsock
                : code == kErrorAccessDenied     ? kWsaEacces
                : code == kErrorInvalidParameter ? kWsaEinval
                                                 : kWsaSyscallfailure);
}

int shutdown(Socket s, int how) {
    int fd;
    if (!to_fd(s, fd))
        return kSocketError;
    int h = how == kSdReceive ? SHUT_RD
            : how == kSdSend  ? SHUT_WR
            : how == kSdBoth  ? SHUT_RDWR
                              : -1;
    if (h < 0)
        return fail(kWsaEinval);
    return ::shutdown(fd, h) != 0 ? fail_errno() : 0;
}

int select(int, FdSet* readfds, FdSet* writefds, FdSet* exceptfds, const TimeVal* timeout) {
    FdSet* sets[3] = {readfds, writefds, exceptfds};
    pollfd fds[3 * kFdSetSize];
    int which[3 * kFdSetSize];
    nfds_t n = 0;
    for (int k = 0; k < 3; ++k) {
        if (sets[k] == nullptr)
            continue;
        if (sets[k]->fd_count > static_cast<std::uint32_t>(kFdSetSize))
            return fail(kWsaEinval);
        for (std::uint32_t i = 0; i < sets[k]->fd_count; ++i) {
            int fd;
            if (!to_fd(sets[k]->fd_array[i], fd))
                return kSocketError;
            fds[n].fd = fd;
            fds[n].events = k == 0 ? POLLIN : k == 1 ? POLLOUT : POLLPRI;
            fds[n].revents = 0;
            which[n] = k;
            ++n;
        }
    }
    if (n == 0)
        return fail(kWsaEinval); // Windows refuses a select with nothing to wait for
    int ms = -1;
    if (timeout != nullptr) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
            return fail(kWsaEinval);
        long long t =
            static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
        ms = t > INT_MAX ? INT_MAX : static_cast<int>(t);
    }
    int rc = ::poll(fds, n, ms);
    if (rc < 0)
        return fail_errno();
    for (nfds_t i = 0; i < n; ++i)
        if (fds[i].revents & POLLNVAL)
            return fail(kWsaEnotsock);
    // Windows shows a failed connect in the exception set, not as writable, and a closed or
    // reset connection as readable.
    int total = 0;
    for (int k = 0; k < 3; ++k)
        if (sets[k] != nullptr)
            sets[k]->fd_count = 0;
    for (nfds_t i = 0; i < n; ++i) {
        short r = fds[i].revents;
        bool ready = false;
        switch (which[i]) {
        case 0:
            ready = (r & (POLLIN | POLLHUP | POLLERR)) != 0;
            break;
        case 1:
            ready = (r & POLLOUT) != 0 && (r & POLLERR) == 0;
            break;
        default:
            ready = (r & (POLLPRI | POLLERR)) != 0;
            break;
        }
        if (ready) {
            FdSet* s = sets[which[i]];
            s->fd_array[s->fd_count++] = static_cast<Socket>(fds[i].fd);
            ++total;
        }
    }
    return total;
}

int __WSAFDIsSet(Socket s, FdSet* set) {
    if (set == nullptr)
        return 0;
    for (std::uint32_t i = 0; i < set->fd_count && i < static_cast<std::uint32_t>(kFdSetSize); ++i)
        if (set->fd_array[i] == s)
            return 1;
    return 0;
}

bool load_library() {
    if (g_fail_load.load()) {
        set_last_error(126); // the module could not be found
        return false;
    }
    return true;
}

namespace {
struct NamedCall {
    const char* name;
    void* address;
};
template <typename F> void* addr(F* f) { return reinterpret_cast<void*>(f); }
} // namespace

void* find_call(const char* name) {
    static const NamedCall calls[] = {
        {"send", addr(&send)},
        {"sendto", addr(&sendto)},
        {"recv", addr(&recv)},
        {"recvfrom", addr(&recvfrom)},
        {"closesocket", addr(&closesocket)},
        {"WSAAsyncSelect", addr(&WSAAsyncSelect)},
        {"accept", addr(&accept)},
        {"listen", addr(&listen)},
        {"bind", addr(&bind)},
        {"socket", addr(&socket)},
        {"htonl", addr(&htonl)},
        {"getservbyname", addr(&getservbyname)},
        {"gethostbyname", addr(&gethostbyname)},
        {"gethostname", addr(&gethostname)},
        {"connect", addr(&connect)},
        {"WSACleanup", addr(&WSACleanup)},
        {"WSAStartup", addr(&WSAStartup)},
        {"WSAGetLastError", addr(&WSAGetLastError)},
        {"WSASetLastError", addr(&WSASetLastError)},
        {"WSAIsBlocking", addr(&WSAIsBlocking)},
        {"WSACancelBlockingCall", addr(&WSACancelBlockingCall)},
        {"ioctlsocket", addr(&ioctlsocket)},
        {"getsockopt", addr(&getsockopt)},
        {"setsockopt", addr(&setsockopt)},
        {"WSASetBlockingHook", addr(&WSASetBlockingHook)},
        {"getpeername", addr(&getpeername)},
        {"getsockname", addr(&getsockname)},
        {"WSASocketA", addr(&WSASocketA)},
        {"WSADuplicateSocketA", addr(&WSADuplicateSocketA)},
        {"shutdown", addr(&shutdown)},
        {"select", addr(&select)},
        {"ntohs", addr(&ntohs)},
        {"ntohl", addr(&ntohl)},
        {"htons", addr(&htons)},
        {"__WSAFDIsSet", addr(&__WSAFDIsSet)},
    };
    if (name == nullptr || (g_hidden[0] != '\0' && std::strcmp(name, g_hidden) == 0))
        return nullptr;
    for (const NamedCall& c : calls)
        if (std::strcmp(c.name, name) == 0)
            return c.address;
    return nullptr;
}

int start_count() { return g_starts.load(); }

void testing_fail_load(bool fail) { g_fail_load.store(fail); }
void testing_hide_call(const char* name) {
    if (name == nullptr) {
        g_hidden[0] = '\0';
        return;
    }
    std::strncpy(g_hidden, name, sizeof g_hidden - 1);
    g_hidden[sizeof g_hidden - 1] = '\0';
}

} // namespace zplat::ws
