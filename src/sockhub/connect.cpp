#include "sockhub/connect.h"

#include "sockhub/answer_wait.h"
#include "sockhub/net_address.h"
#include "sockhub/net_error.h"
#include "sockhub/session_setup.h"
#include "sockhub/transfer.h"
#include "sockhub/udp_control.h"
#include "sockhub/winsock_link.h"
#include "sockhub/works.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace shub {

namespace wsd = zplat::ws;

namespace {

constexpr std::uint32_t kConnectPauseMs = 1000;

bool retried_error(int err) {
    switch (err) {
    case wsd::kWsaEaddrinuse:
    case wsd::kWsaEnetdown:
    case wsd::kWsaEnetunreach:
    case wsd::kWsaEconnaborted:
    case wsd::kWsaEconnrefused:
    case wsd::kWsaEhostunreach:
        return true;
    default:
        return false;
    }
}

// fOnTimeOut(2) each period while connecting; false when it asked to close.
bool connecting_callback(SockCntx* c) {
    if (periodic_timeout_call(c, 2))
        return true;
    c->flags |= SC_TO_CLOSE;
    return false;
}

int connect_error(SockCntx* c, int err, bool reconnect, std::int32_t limit_ms, int op) {
    if (retried_error(err)) {
        if (c->sumtimeout >= limit_ms) {
            report_system(c, op, 1002, err);
            c->flags |= SC_TO_CLOSE;
            return -1;
        }
        if (!reconnect)
            report_system(c, op, 1003, err); // a refusal reaches the error functions, not the log
        pause_ms(c, kConnectPauseMs);
        c->sumtimeout += static_cast<std::int32_t>(kConnectPauseMs);
        connecting_callback(c);
        return -1;
    }
    if (err == wsd::kWsaEtimedout)
        return -2;
    report_system(c, op, 1004, err);
    c->flags |= SC_TO_CLOSE;
    return -1;
}

int socket_error(SockCntx* c) {
    int so = 0, len = static_cast<int>(sizeof so);
    if (ws_getsockopt(c->socket, wsd::kSolSocket, wsd::kSoError, reinterpret_cast<char*>(&so),
                      &len) != 0)
        return ws_WSAGetLastError();
    return so;
}

} // namespace

int tcp_connect(SockCntx* c, bool reconnect) {
    std::int32_t limit =
        (reconnect ? c->timeouts.tcp.maxdisconnectsec : c->diff.cnt.contimeoutsec) * 1000;
    int op = reconnect ? OP_TCP_RECONNECT : OP_TCP_CONNECT;
    struct InConnect {
        SockCntx* c;
        ~InConnect() { c->flags &= static_cast<std::uint16_t>(~SC_IN_CONNECT_08); }
    } in_connect{c};
    c->flags |= SC_IN_CONNECT_08;
    refresh_address(&c->diff.cnt.addr);
    sockaddr_in to;
    socket_address(&to, &c->diff.cnt.addr);
    if (ws_connect(c->socket, reinterpret_cast<const sockaddr*>(&to),
                   static_cast<int>(sizeof to)) != 0) {
        int err = ws_WSAGetLastError();
        if (err != wsd::kWsaEwouldblock && err != wsd::kWsaEinprogress)
            return connect_error(c, err, reconnect, limit, op);
        for (;;) {
            if (c->flags & SC_TO_CLOSE)
                return -1;
            WaitNote note{};
            int r = wait_writable(c, c->socket, kConnectPauseMs, &note);
            if (c->flags & SC_TO_CLOSE)
                return -1;
            if (r < 0) {
                if (!note.shown && note.syserr != wsd::kWsaEnetdown) {
                    report_system(c, OP_SELECT, note.line, note.syserr);
                    c->flags |= SC_TO_CLOSE;
                    return -1;
                }
                // The error the socket shows is the connect's own.
                return connect_error(c, note.syserr, reconnect, limit, op);
            }
            if (r == 0) {
                c->sumtimeout += static_cast<std::int32_t>(kConnectPauseMs);
            } else {
                int so = socket_error(c);
                if (so != 0)
                    return connect_error(c, so, reconnect, limit, op);
                break;
            }
            if (c->sumtimeout >= limit) {
                report_system(c, op, 1005, wsd::kWsaEtimedout);
                c->flags |= SC_TO_CLOSE;
                return -2;
            }
            if (!connecting_callback(c))
                return -1;
        }
    }
    c->flags |= SC_TCP_CONNECTED_200;
    int len = static_cast<int>(sizeof c->peeraddr);
    if (ws_getpeername(c->socket, reinterpret_cast<sockaddr*>(c->peeraddr), &len) != 0) {
        report_system(c, OP_GETPEERNAME, 1006, ws_WSAGetLastError());
        c->flags |= SC_TO_CLOSE;
        return -1;
    }
    c->flags |= SC_VALID_REMOTE;
    if (c->timeouts.tcp.fOnTimeOut != nullptr) {
        enter_depth(c);
        int r = c->timeouts.tcp.fOnTimeOut(c->icntx, 3, 0);
        leave_depth(c, 1007);
        if (r != 0) {
            c->flags |= SC_TO_CLOSE;
            return -1;
        }
    }
    return 0;
}

void connect_step(SockCntx* c) {
    if (context_proto(c) == ZORVA_UDP_PROTO) {
        udp_connect_step(c);
        return;
    }
    c->sumtimeout = 0;
    if (c->timeouts.tcp.fOnTimeOut != nullptr)
        c->timeouts.tcp.lastcallontimeout = 0;
    int r = tcp_connect(c, false);
    if (r != 0) {
        // A first connect is not retried: the context ends, its works with -6 after a
        // time-out and -19 otherwise.
        if (r == -2)
            c->state = SOCK_RVC_TIMEOUT;
        c->flags |= SC_TO_CLOSE;
        return;
    }
    c->sumtimeout = 0;
    if (queue_setup_request(c)) {
        c->state = SOCK_AFTER_CONNECT;
        await_setup_answer(c);
    }
}

} // namespace shub
