// The listener's side of the datagram control exchanges: checks are answered from the shared
// state bytes, a connect gives the waiting accepted record a datagram socket of its own that is
// connected to the client's data port (so the system drops datagrams from anyone else), and a
// complete handle list lets the listener close what its client no longer has.
#include "sockhub/udp_listener.h"

#include "sockhub/net_error.h"
#include "sockhub/net_stats.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/sockets.h"
#include "sockhub/udp_control.h"
#include "sockhub/winsock_link.h"

#include <cstring>
#include <ctime>
#include <sys/socket.h>

namespace shub {

namespace wsd = zplat::ws;

namespace {

constexpr std::int64_t kStaleSeconds = 29;
constexpr std::uint8_t kAnswerFlags = 2;

std::int64_t (*g_clock)() = nullptr;
std::int64_t now_s() { return g_clock != nullptr ? g_clock() : std::time(nullptr); }

std::uint32_t address_of(const std::uint8_t* peeraddr) {
    sockaddr_in a;
    std::memcpy(&a, peeraddr, sizeof a);
    return a.sin_addr.s_addr;
}

bool in_list(const UdpControl& m, std::uint32_t h) {
    for (std::size_t i = 0; i < m.count; ++i)
        if (m.handles[i] == h)
            return true;
    return false;
}

// 1 the peer waits for data, 0 it is busy, 2 it is gone.
std::int32_t check_status(std::uint32_t lh, const UdpControl& m) {
    SockCntx* a = lookup_context(m.peer);
    if (a == nullptr || (a->flags & SC_TO_CLOSE) || a->type != SOCK_A ||
        a->diff.act.iparent != lh || a->remote_icntx != m.sender)
        return 2;
    int byte = change_state_byte(a, 0, 0); // read under the bytes' own lock
    if (byte < 0 || (byte & kStateGone))
        return 2;
    return (byte & kStateWaiting) ? 1 : 0;
}

// The port of an accepted context's socket (network order), 0 when it cannot be read.
std::uint16_t own_port(SockCntx* a) {
    sockaddr_in own{};
    int len = static_cast<int>(sizeof own);
    if (ws_getsockname(a->socket, reinterpret_cast<sockaddr*>(&own), &len) != 0) {
        net_report(&a->icntx, ws_WSAGetLastError(), NE_FAILURE, OP_GETSOCKNAME, 1803, kUdpSource);
        return 0;
    }
    return own.sin_port;
}

// The accepted record's own socket, connected to the client's data port.
bool give_socket(SockCntx* a, const sockaddr_in& from, const UdpControl& m) {
    a->socket = make_socket(a, ZORVA_UDP_PROTO);
    if (a->socket == kNoSocket || !bind_any(a, a->socket))
        return false;
    make_room_for_a_message(a, a->socket);
    sockaddr_in peer = from;
    peer.sin_port = m.port;
    if (ws_connect(a->socket, reinterpret_cast<const sockaddr*>(&peer),
                   static_cast<int>(sizeof peer)) != 0) {
        net_report(&a->icntx, ws_WSAGetLastError(), NE_FAILURE, OP_UDP_CONNECT, 1804, kUdpSource);
        return false;
    }
    std::memcpy(a->peeraddr, &peer, sizeof a->peeraddr);
    a->flags |= SC_VALID_REMOTE;
    a->remote_icntx = m.sender;
    a->diff.act.connect_time = static_cast<std::int32_t>(now_s());
    return true;
}

// Closes the listener's accepted contexts of the client's address that have been there for a
// while and that its complete list no longer names.
void close_stale(std::uint32_t lh, std::uint32_t addr, const UdpControl& m) {
    std::int64_t now = now_s();
    walk_contexts(
        [&](SockCntx* a) {
            if (a->type == SOCK_A && a->diff.act.iparent == lh && (a->flags & SC_VALID_REMOTE) &&
                address_of(a->peeraddr) == addr &&
                now - a->diff.act.connect_time >= kStaleSeconds && !in_list(m, a->remote_icntx))
                a->flags |= SC_TO_CLOSE;
            return false;
        },
        false);
}

// Sends an answer; false on a failure other than a lost datagram.
bool answer(SockCntx* l, const sockaddr_in& to, const UdpControl& a) {
    std::uint8_t d[kUdpControlMax];
    std::size_t n = build_control(d, l->ident, a);
    int k = ws_sendto(l->socket, reinterpret_cast<const char*>(d), static_cast<int>(n), 0,
                      reinterpret_cast<const sockaddr*>(&to), static_cast<int>(sizeof to));
    if (k >= 0) {
        count_sent(static_cast<std::uint32_t>(k));
        return true;
    }
    int err = ws_WSAGetLastError();
    if (lost_datagram_error(err) || err == wsd::kWsaEwouldblock)
        return true;
    net_report(&l->icntx, err, NE_FAILURE, OP_SENDTO, 1802, kUdpSource);
    return false;
}

// One datagram that arrived: -1 failure, 0 handled, 1 the record `ah` is now accepted.
int handle_datagram(std::uint32_t lh, std::uint32_t ah, std::uint8_t* d, std::size_t n,
                    const sockaddr_in& from) {
    SockCntx* l = lookup_context(lh);
    UdpControl m{};
    bool version = false;
    UdpRead r = read_control(d, n, l->ident, &m, &version);
    if (r != UdpRead::ok) {
        log_foreign_datagram(r != UdpRead::foreign_tag && version);
        return 0;
    }
    UdpControl a = m;
    a.flags = kAnswerFlags;
    a.count = 0;
    if (m.kind == UDP_CHECK) {
        a.status = check_status(lh, m);
        return answer(l, from, a) ? 0 : -1;
    }
    SockCntx* known = walk_contexts(
        [&](SockCntx* x) {
            return x->type == SOCK_A && x->diff.act.iparent == lh && x->socket != kNoSocket &&
                   x->remote_icntx == m.sender && address_of(x->peeraddr) == from.sin_addr.s_addr;
        },
        false);
    if (known != nullptr) {
        // A repeated connect: its answer got lost.
        a.status = 1;
        a.peer = known->icntx;
        a.port = own_port(known);
        return answer(l, from, a) ? 0 : -1;
    }
    if (m.complete != 0)
        close_stale(lh, from.sin_addr.s_addr, m);
    SockCntx* rec = lookup_context(ah);
    if (rec == nullptr || !give_socket(rec, from, m))
        return -1;
    a.status = 1;
    a.peer = rec->icntx;
    a.port = own_port(rec);
    return answer(l, from, a) ? 1 : -1;
}

} // namespace

int udp_listener_step(std::uint32_t lh, std::uint32_t ah, std::uint32_t wait_ms, WaitNote* note) {
    SockCntx* l = lookup_context(lh);
    if (l == nullptr)
        return 0;
    int r = wait_readable(l, l->socket, wait_ms, note);
    if (r <= 0)
        return r;
    for (;;) {
        if ((l = lookup_context(lh)) == nullptr || (l->flags & SC_TO_CLOSE) ||
            l->socket == kNoSocket)
            return 0;
        // One byte more than the largest control datagram, so that a longer one shows.
        std::uint8_t d[kUdpControlMax + 1];
        sockaddr_in from{};
        int len = static_cast<int>(sizeof from);
        int n = ws_recvfrom(l->socket, reinterpret_cast<char*>(d), static_cast<int>(sizeof d), 0,
                            reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            int err = ws_WSAGetLastError();
            if (err == wsd::kWsaEwouldblock || lost_datagram_error(err) || err == wsd::kWsaEmsgsize)
                return 0;
            *note = {err, OP_RECVFROM, 1801, false};
            return -1;
        }
        count_received(static_cast<std::uint32_t>(n));
        int h = handle_datagram(lh, ah, d, static_cast<std::size_t>(n), from);
        if (h != 0)
            return h;
    }
}

void udp_timeout_step_b(SockCntx* c) {
    c->state = SOCK_BEFORE_RECVHDR;
    bool after_error = (c->flags & SC_WAS_UDP_SEND_ERROR_100) != 0;
    std::int32_t limit =
        after_error ? c->timeouts.tcp.maxdisconnectsec : c->timeouts.tcp.maxidlesec;
    if (limit <= 0 || c->sumtimeout < limit * 1000)
        return;
    if (after_error)
        report_disconnect_timeout(c, kUdpSource, 1805);
    else
        report_idle_close(c, kUdpSource, 1806);
    c->flags |= SC_TO_CLOSE;
}

void udp_testing_clock(std::int64_t (*seconds)()) { g_clock = seconds; }

} // namespace shub
