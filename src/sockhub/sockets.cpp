#include "sockhub/sockets.h"

#include "sockhub/net_error.h"
#include "sockhub/winsock_link.h"

#include <cstring>
#include <initializer_list>
#include <netinet/in.h>
#include <sys/socket.h>

namespace shub {

namespace {
int last_error() { return ws_WSAGetLastError(); }
} // namespace

Socket make_socket(SockCntx* c, std::uint16_t proto) {
    bool stream = proto == ZORVA_TCP_PROTO;
    Socket s = ws_socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (s == kNoSocket) {
        report_system(c, OP_SOCKET, 501, last_error());
        return kNoSocket;
    }
    std::uint32_t on = 1;
    if (ws_ioctlsocket(s, zplat::ws::kFionbio, &on) != 0) {
        report_system(c, OP_NONBLOCK, 502, last_error());
        ws_closesocket(s);
        return kNoSocket;
    }
    if (stream) {
        int one = 1;
        if (ws_setsockopt(s, zplat::ws::kIpprotoTcp, zplat::ws::kTcpNoDelay,
                          reinterpret_cast<const char*>(&one), static_cast<int>(sizeof one)) != 0)
            report_system(c, OP_SETSOCKOPT, 503, last_error());
    }
    return s;
}

bool bind_any(SockCntx* c, Socket s) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ws_htonl(static_cast<std::uint32_t>(INADDR_ANY));
    a.sin_port = 0;
    if (ws_bind(s, reinterpret_cast<const sockaddr*>(&a), static_cast<int>(sizeof a)) != 0) {
        report_system(c, OP_BIND, 504, last_error());
        return false;
    }
    return true;
}

int bind_and_listen(SockCntx* c) {
    ServPort sp = c->diff.lst.servport;
    // A restarted server must not be refused for the minute its old connections spend in
    // TIME_WAIT; a port that another socket listens on is still refused.
    int one = 1;
    if (ws_setsockopt(c->socket, zplat::ws::kSolSocket, zplat::ws::kSoReuseAddr,
                      reinterpret_cast<const char*>(&one), static_cast<int>(sizeof one)) != 0)
        report_system(c, OP_SETSOCKOPT, 505, last_error());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ws_htonl(static_cast<std::uint32_t>(INADDR_ANY));
    a.sin_port = ws_htons(sp.port);
    if (ws_bind(c->socket, reinterpret_cast<const sockaddr*>(&a), static_cast<int>(sizeof a)) !=
        0) {
        int err = last_error();
        if (err == zplat::ws::kWsaEaddrinuse) {
            report_busy_port(c, sp.port, sp.proto);
            return NE_ADDR_IN_USE;
        }
        report_system(c, OP_BIND, 506, err);
        return NE_FAILURE;
    }
    if (sp.proto == ZORVA_TCP_PROTO && ws_listen(c->socket, 5) != 0) {
        report_system(c, OP_NOFUNC, 507, last_error());
        return NE_FAILURE;
    }
    return 0;
}

bool close_context_socket(SockCntx* c, Socket s) {
    if (s == c->io_socket) {
        c->deferred_close = s; // closed by the thread whose call uses it, once it is back
        return true;
    }
    return ws_closesocket(s) == 0;
}

void end_unlocked_io(SockCntx* c) {
    c->io_socket = kNoSocket;
    if (c->deferred_close != kNoSocket) {
        const Socket s = c->deferred_close;
        c->deferred_close = kNoSocket;
        if (ws_closesocket(s) != 0)
            report_system(c, OP_CLOSESOCKET, 509, last_error());
    }
}

void close_sockets(SockCntx* c) {
    for (Socket* s : {&c->socket, &c->consockset}) {
        // A thread of the context may wait on the socket with the lock left; a close alone
        // would not end that wait here, a shutdown does.  A socket being handed to another
        // process is not shut down.
        if (*s != kNoSocket && (c->flags & SC_DUPLICATE_START_40) == 0)
            ws_shutdown(*s, zplat::ws::kSdBoth);
        if (*s != kNoSocket && !close_context_socket(c, *s))
            report_system(c, OP_CLOSESOCKET, 508, last_error());
        *s = kNoSocket;
    }
    c->flags &= static_cast<std::uint16_t>(~SC_TCP_CONNECTED_200);
    c->blocking_socket = kNoSocket;
    c->rpos = c->rlen = 0; // what was read ahead belonged to that connection
}

} // namespace shub
