#include "platform/socket_calls.h"

#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ws = zplat::ws;

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A plain listening socket of the test on a fresh loopback port.
struct PlainListener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    PlainListener() {
        sockaddr_in a = loopback(0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 5), 0);
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~PlainListener() { ::close(fd); }
};

} // namespace

TEST(SocketCalls, ErrnoTableGivesTheWindowsCodes) {
    struct Case {
        int err;
        int wsa;
    };
    const Case cases[] = {
        {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},
        {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},
        {EWOULDBLOCK, 10035},     {EAGAIN, 10035},          {EINPROGRESS, 10036},
        {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
        {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
        {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},
        {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
        {EPIPE, 10054},           {ENOBUFS, 10055},         {EISCONN, 10056},
        {ENOTCONN, 10057},        {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},
        {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},    {ELOOP, 10062},
        {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
        {ENOENT, 10107},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ws::wsa_error_from_errno(c.err), c.wsa) << "errno " << c.err;
}

TEST(SocketCalls, BusyPortAndRefusedConnectGiveTheirCodes) {
    PlainListener held;
    ws::Socket s = ws::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, ws::kInvalidSocket);
    EXPECT_NE(::fcntl(static_cast<int>(s), F_GETFD) & FD_CLOEXEC, 0);
    sockaddr_in a = loopback(held.port);
    EXPECT_EQ(ws::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), ws::kSocketError);
    EXPECT_EQ(ws::WSAGetLastError(), 10048);
    ws::closesocket(s);

    // A port that nobody listens on any longer.
    std::uint16_t closed;
    {
        PlainListener gone;
        closed = gone.port;
    }
    s = ws::socket(AF_INET, SOCK_STREAM, 0);
    a = loopback(closed);
    EXPECT_EQ(ws::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), ws::kSocketError);
    EXPECT_EQ(ws::WSAGetLastError(), 10061);
    ws::closesocket(s);
}

TEST(SocketCalls, NonBlockingModeAndPendingErrorInWindowsCodes) {
    PlainListener l;
    ws::Socket s = ws::socket(AF_INET, SOCK_STREAM, 0);
    std::uint32_t on = 1;
    ASSERT_EQ(ws::ioctlsocket(s, ws::kFionbio, &on), 0);
    char b[4];
    // Not yet connected: a receive fails, but does not block.
    EXPECT_EQ(ws::recv(s, b, 4, 0), ws::kSocketError);
    std::uint16_t closed;
    {
        PlainListener gone;
        closed = gone.port;
    }
    sockaddr_in a = loopback(closed);
    int rc = ws::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0) {
        int e = ws::WSAGetLastError();
        if (e == ws::kWsaEinprogress || e == ws::kWsaEwouldblock) {
            ws::FdSet w{1, {s}}, x{1, {s}};
            ws::TimeVal t{2, 0};
            EXPECT_EQ(ws::select(0, nullptr, &w, &x, &t), 1);
            EXPECT_EQ(w.fd_count, 0u) << "a failed connect is not writable";
            EXPECT_EQ(ws::__WSAFDIsSet(s, &x), 1);
            int err = 0, len = sizeof err;
            ASSERT_EQ(ws::getsockopt(s, ws::kSolSocket, ws::kSoError, reinterpret_cast<char*>(&err),
                                     &len),
                      0);
            EXPECT_EQ(err, 10061);
        } else {
            EXPECT_EQ(e, 10061);
        }
    }
    ws::closesocket(s);
}

TEST(SocketCalls, SelectWaitsOnADescriptorAbove1023) {
    rlimit lim;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    rlimit raised = lim;
    if (raised.rlim_cur < 1100) {
        raised.rlim_cur = raised.rlim_max < 1100 ? raised.rlim_max : 1100;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    if (raised.rlim_cur < 1100)
        GTEST_SKIP() << "descriptor limit below 1100";
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int high = ::fcntl(pair[0], F_DUPFD_CLOEXEC, 1050);
    ASSERT_GE(high, 1050);
    ws::FdSet r{1, {static_cast<ws::Socket>(high)}};
    ws::TimeVal zero{0, 0};
    EXPECT_EQ(ws::select(0, &r, nullptr, nullptr, &zero), 0);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    r = {1, {static_cast<ws::Socket>(high)}};
    EXPECT_EQ(ws::select(0, &r, nullptr, nullptr, &zero), 1);
    EXPECT_EQ(r.fd_array[0], static_cast<ws::Socket>(high));
    ::close(high);
    ::close(pair[0]);
    ::close(pair[1]);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

TEST(SocketCalls, SendToAClosedPeerGivesResetNotSigpipe) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    // Without MSG_NOSIGNAL this would end the test binary.
    EXPECT_EQ(ws::send(static_cast<ws::Socket>(pair[0]), "abc", 3, 0), ws::kSocketError);
    EXPECT_EQ(ws::WSAGetLastError(), 10054);
    ::close(pair[0]);
}

TEST(SocketCalls, SelectOnAClosedDescriptorIsNotASocket) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::close(fd);
    ws::FdSet r{1, {static_cast<ws::Socket>(fd)}};
    ws::TimeVal zero{0, 0};
    EXPECT_EQ(ws::select(0, &r, nullptr, nullptr, &zero), ws::kSocketError);
    EXPECT_EQ(ws::WSAGetLastError(), 10038);
}

TEST(SocketCalls, HostNamesAndStartCounts) {
    ws::HostEnt* h = ws::gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    EXPECT_EQ(static_cast<unsigned char>(h->h_addr_list[0][0]), 127);
    char name[256];
    EXPECT_EQ(ws::gethostname(name, sizeof name), 0);
    char own[256];
    ::gethostname(own, sizeof own);
    EXPECT_STREQ(name, own);

    int before = ws::start_count();
    ws::WsaData d;
    EXPECT_EQ(ws::WSAStartup(0x0202, &d), 0);
    EXPECT_EQ(d.wVersion, 0x0202);
    EXPECT_EQ(ws::start_count(), before + 1);
    EXPECT_EQ(ws::WSACleanup(), 0);
    EXPECT_EQ(ws::start_count(), before);
    if (before == 0) {
        EXPECT_EQ(ws::WSACleanup(), ws::kSocketError);
        EXPECT_EQ(ws::WSAGetLastError(), 10093);
    }
    EXPECT_EQ(ws::WSAAsyncSelect(0, nullptr, 0, 0), ws::kSocketError);
    EXPECT_EQ(ws::WSAGetLastError(), 10045);
}

TEST(SocketCalls, CallsAreFoundByName) {
    EXPECT_EQ(ws::find_call("select"), reinterpret_cast<void*>(&ws::select));
    EXPECT_EQ(ws::find_call("__WSAFDIsSet"), reinterpret_cast<void*>(&ws::__WSAFDIsSet));
    EXPECT_EQ(ws::find_call("nosuch"), nullptr);
    ws::testing_hide_call("WSAIsBlocking");
    EXPECT_EQ(ws::find_call("WSAIsBlocking"), nullptr);
    ws::testing_hide_call(nullptr);
    EXPECT_NE(ws::find_call("WSAIsBlocking"), nullptr);
    EXPECT_TRUE(ws::load_library());
    ws::testing_fail_load(true);
    EXPECT_FALSE(ws::load_library());
    ws::testing_fail_load(false);
}
