// Control datagrams of datagram contexts and the client's connect and check exchanges: one
// datagram, sent again with growing waits until the answer with its sequence number comes or
// the time allowed is used up.
#include "sockhub/udp_control.h"

#include "basekit/diag_log.h"
#include "sockhub/net_address.h"
#include "sockhub/net_error.h"
#include "sockhub/net_stats.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/session_setup.h"
#include "sockhub/sockets.h"
#include "sockhub/transfer.h"
#include "sockhub/winsock_link.h"

#include <chrono>
#include <cstring>
#include <sys/socket.h>

namespace shub {

namespace wsd = zplat::ws;

namespace {

constexpr std::size_t kCheckLength = 32 + kTrailerSize;
constexpr std::size_t kConnectHead = 40;
constexpr std::uint8_t kControlFlags = 2;
constexpr std::uint32_t kFirstWaitMs = 1000;
constexpr std::uint32_t kLongestWaitMs = 20000;
constexpr std::uint32_t kClientFirstWaitMs = 200;

constexpr char kNotOurs[] = "Pakiet sieciowy nie ZorvaBASE-owy";
constexpr char kOtherFormat[] = "Różny format danych sieciowych";

std::uint16_t g_sequence_base = 0;

std::uint16_t next_sequence_base() {
    g_sequence_base = static_cast<std::uint16_t>(g_sequence_base + 200);
    if (g_sequence_base == 0)
        g_sequence_base = 1;
    return g_sequence_base;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time the exchange may take, in ms.
std::int64_t time_allowed(const SockCntx* c, std::uint32_t kind) {
    std::int64_t s;
    if (kind == UDP_CONNECT)
        s = c->diff.cnt.contimeoutsec;
    else if (c->flags & SC_WAS_UDP_SEND_ERROR_100)
        s = c->timeouts.tcp.maxdisconnectsec;
    else
        s = c->timeouts.tcp.maxidlesec;
    // A check of a session that may idle for ever still needs an end: the connect's time.
    if (s <= 0)
        s = c->diff.cnt.contimeoutsec > 0 ? c->diff.cnt.contimeoutsec : 20;
    return s * 1000;
}

bool same_server(const SockCntx* a, const sockaddr_in& to) {
    sockaddr_in x;
    socket_address(&x, &a->diff.cnt.addr);
    return x.sin_addr.s_addr == to.sin_addr.s_addr &&
           ws_htons(a->diff.cnt.addr.servport.port) == to.sin_port;
}

// The list of the process's client contexts to the same server, own handle first.
void list_handles(SockCntx* c, const sockaddr_in& to, UdpControl& m) {
    m.count = 0;
    m.complete = 1;
    if ((c->flags & SC_CHECKUSERS_20) == 0)
        return;
    m.handles[m.count++] = c->icntx;
    walk_contexts(
        [&](SockCntx* o) {
            if (o == c || o->type != SOCK_C || context_proto(o) != ZORVA_UDP_PROTO ||
                !same_server(o, to))
                return false;
            if ((o->flags & SC_IN_CONNECT_08) || m.count >= kUdpMaxHandles) {
                m.complete = 0;
                return false;
            }
            m.handles[m.count++] = o->icntx;
            return false;
        },
        false);
}

// The context's data socket connected to the accepted context's port.
bool connect_data_socket(SockCntx* c, const sockaddr_in& to, std::uint16_t port) {
    sockaddr_in peer = to;
    peer.sin_port = port;
    std::memcpy(c->peeraddr, &peer, sizeof c->peeraddr);
    c->flags |= SC_VALID_REMOTE;
    if (ws_connect(c->socket, reinterpret_cast<const sockaddr*>(&peer),
                   static_cast<int>(sizeof peer)) != 0) {
        net_report(&c->icntx, ws_WSAGetLastError(), NE_FAILURE, OP_UDP_CONNECT, 1704, kUdpSource);
        c->flags |= SC_TO_CLOSE;
        return false;
    }
    return true;
}

enum class Answer { none, matched, failed };

// Reads what has arrived on the control socket until the answer to `seq` is among it.
Answer read_answers(SockCntx* c, std::uint16_t seq, UdpControl* answer) {
    for (;;) {
        std::uint8_t d[kUdpControlMax + 1];
        sockaddr_in from{};
        int len = static_cast<int>(sizeof from);
        int n = ws_recvfrom(c->consockset, reinterpret_cast<char*>(d), static_cast<int>(sizeof d),
                            0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            int err = ws_WSAGetLastError();
            if (err == wsd::kWsaEwouldblock || lost_datagram_error(err))
                return Answer::none;
            net_report(&c->icntx, err, NE_FAILURE, OP_RECVFROM, 1705, kUdpSource);
            return Answer::failed;
        }
        count_received(static_cast<std::uint32_t>(n));
        bool version = false;
        UdpRead r = read_control(d, static_cast<std::size_t>(n), c->ident, answer, &version);
        if (r == UdpRead::too_short || r == UdpRead::foreign_tag || version) {
            log_foreign_datagram(r != UdpRead::foreign_tag && version);
            return Answer::failed;
        }
        if (r != UdpRead::ok) {
            log_foreign_datagram(false);
            continue;
        }
        if (answer->seq != seq || (answer->flags & kControlFlags) == 0 || answer->kind > UDP_CHECK)
            continue; // an answer to an earlier datagram of the exchange
        return Answer::matched;
    }
}

// What a matching answer gives the exchange.
int take_answer(SockCntx* c, const sockaddr_in& to, std::uint32_t kind, const UdpControl& a) {
    c->remote_icntx = a.peer;
    if (kind == UDP_CHECK)
        return a.status == 1 ? 0 : a.status == 0 ? 1 : kUdpPeerGone;
    if (a.status != 1)
        return -1;
    return connect_data_socket(c, to, a.port) ? 0 : -1;
}

int exchange(std::uint32_t h, const sockaddr_in& to, std::uint32_t kind) {
    SockCntx* c = lookup_context(h);
    if (kind > UDP_CHECK) {
        net_report(c != nullptr ? &c->icntx : nullptr, 0, NE_FAILURE, OP_NOFUNC, 1700, kUdpSource);
        return -1;
    }
    if (c == nullptr || c->consockset == kNoSocket)
        return -1;
    UdpControl m{};
    m.flags = kControlFlags;
    m.kind = kind;
    m.status = 1;
    m.sender = c->icntx;
    m.peer = c->remote_icntx;
    if (kind == UDP_CONNECT) {
        sockaddr_in own{};
        int len = static_cast<int>(sizeof own);
        if (ws_getsockname(c->socket, reinterpret_cast<sockaddr*>(&own), &len) != 0) {
            net_report(&c->icntx, ws_WSAGetLastError(), NE_FAILURE, OP_GETSOCKNAME, 1701,
                       kUdpSource);
            return -1;
        }
        m.port = own.sin_port;
        m.packet_size = static_cast<std::uint16_t>(c->packetsize);
        list_handles(c, to, m);
    }
    const std::int64_t allowed = time_allowed(c, kind);
    const std::int64_t start = now_ms();
    std::uint16_t seq = next_sequence_base();
    std::uint32_t empty_waits = 0;
    bool send = true;
    for (;;) {
        if ((c = lookup_context(h)) == nullptr || (c->flags & SC_TO_CLOSE))
            return -1;
        if (send) {
            std::uint8_t d[kUdpControlMax];
            ++seq;
            m.seq = seq;
            std::size_t n = build_control(d, c->ident, m);
            int k =
                ws_sendto(c->consockset, reinterpret_cast<const char*>(d), static_cast<int>(n), 0,
                          reinterpret_cast<const sockaddr*>(&to), static_cast<int>(sizeof to));
            if (k < 0) {
                int err = ws_WSAGetLastError();
                if (!lost_datagram_error(err) && err != wsd::kWsaEwouldblock) {
                    net_report(&c->icntx, err, NE_FAILURE, OP_SENDTO, 1702, kUdpSource);
                    return -1;
                }
            } else {
                count_sent(static_cast<std::uint32_t>(k));
            }
            send = false;
        }
        std::int64_t left = allowed - (now_ms() - start);
        if (left <= 0)
            return -2;
        std::int64_t wait = empty_waits == 0 ? kFirstWaitMs : empty_waits * 1000;
        if (wait > kLongestWaitMs)
            wait = kLongestWaitMs;
        if (wait > left)
            wait = left;
        WaitNote note{};
        int r = wait_readable(c, c->consockset, static_cast<std::uint32_t>(wait), &note);
        if ((c = lookup_context(h)) == nullptr || (c->flags & SC_TO_CLOSE))
            return -1;
        if (r < 0) {
            net_report(&c->icntx, note.syserr, NE_FAILURE, note.op, 1703, kUdpSource);
            return -1;
        }
        if (r == 0) {
            if (now_ms() - start >= allowed)
                return -2;
            ++empty_waits;
            send = true;
            continue;
        }
        empty_waits = 0;
        UdpControl a{};
        switch (read_answers(c, seq, &a)) {
        case Answer::failed:
            return -1;
        case Answer::none:
            continue;
        case Answer::matched:
            return take_answer(c, to, kind, a);
        }
    }
}

} // namespace

bool lost_datagram_error(int err) {
    switch (err) {
    case wsd::kWsaEnetdown:
    case wsd::kWsaEnetunreach:
    case wsd::kWsaEnetreset:
    case wsd::kWsaEconnaborted:
    case wsd::kWsaEconnreset:
    case wsd::kWsaEhostunreach:
        return true;
    default:
        return false;
    }
}

std::size_t build_control(std::uint8_t* out, std::uint32_t ident, const UdpControl& m) {
    std::size_t count =
        m.kind == UDP_CONNECT ? (m.count < kUdpMaxHandles ? m.count : kUdpMaxHandles) : 0;
    std::size_t n = m.kind == UDP_CONNECT ? kConnectHead + 4 * count + kTrailerSize : kCheckLength;
    std::memset(out, 0, n);
    put32(out, ident);
    put32(out + 8, static_cast<std::uint32_t>(n - kHeaderSize));
    put16(out + 12, m.seq);
    out[14] = m.flags;
    put32(out + 16, m.kind);
    put32(out + 20, static_cast<std::uint32_t>(m.status));
    put32(out + 24, m.sender);
    put32(out + 28, m.peer);
    if (m.kind == UDP_CONNECT) {
        std::memcpy(out + 32, &m.port, 2); // already in network order
        put16(out + 34, m.packet_size);
        put16(out + 36, static_cast<std::uint16_t>(count));
        put16(out + 38, m.complete);
        for (std::size_t i = 0; i < count; ++i)
            put32(out + kConnectHead + 4 * i, m.handles[i]);
    }
    put32(out + n - kTrailerSize, ident);
    encipher_packet(out, n, nullptr);
    return n;
}

UdpRead read_control(std::uint8_t* d, std::size_t n, std::uint32_t own, UdpControl* out,
                     bool* version) {
    *version = false;
    if (n < kHeaderSize)
        return UdpRead::too_short;
    std::uint32_t ident = get32(d);
    int cmp = compare_ident(ident, own);
    if (cmp == 1)
        return UdpRead::foreign_tag;
    *version = cmp != 0;
    if (n < kCheckLength || get32(d + 8) != n - kHeaderSize || (get32(d + 4) & kEncipheredBit))
        return UdpRead::bad_datagram;
    xor_decipher(d, n);
    if (!verify_checksum(d, n) || get32(d + n - kTrailerSize) != ident)
        return UdpRead::bad_datagram;
    out->seq = get16(d + 12);
    out->flags = d[14];
    out->kind = get32(d + 16);
    out->status = static_cast<std::int32_t>(get32(d + 20));
    out->sender = get32(d + 24);
    out->peer = get32(d + 28);
    out->count = 0;
    if (out->kind == UDP_CHECK)
        return n == kCheckLength ? UdpRead::ok : UdpRead::bad_datagram;
    if (out->kind != UDP_CONNECT || n < kConnectHead + kTrailerSize)
        return UdpRead::bad_datagram;
    // The count is the peer's: held to the list's limit and to the datagram's exact length
    // before any handle is read.
    std::uint16_t count = get16(d + 36);
    if (count > kUdpMaxHandles || n != kConnectHead + 4u * count + kTrailerSize)
        return UdpRead::bad_datagram;
    std::memcpy(&out->port, d + 32, 2);
    out->packet_size = get16(d + 34);
    out->count = count;
    out->complete = get16(d + 38);
    for (std::size_t i = 0; i < count; ++i)
        out->handles[i] = get32(d + kConnectHead + 4 * i);
    return UdpRead::ok;
}

void log_foreign_datagram(bool other_version) {
    SaveToLog(0, "%s", other_version ? kOtherFormat : kNotOurs);
}

int udp_client_exchange(std::uint32_t icntx, const sockaddr_in& to, std::uint32_t kind) {
    SockCntx* c = lookup_context(icntx);
    if (c != nullptr)
        c->flags |= SC_IN_CONNECT_08;
    int r = exchange(icntx, to, kind);
    if ((c = lookup_context(icntx)) != nullptr)
        c->flags &= static_cast<std::uint16_t>(~SC_IN_CONNECT_08);
    return r;
}

void make_room_for_a_message(SockCntx* c, Socket s) {
    int room = static_cast<int>(kDatagramRoom);
    if (ws_setsockopt(s, wsd::kSolSocket, wsd::kSoRcvBuf, reinterpret_cast<const char*>(&room),
                      static_cast<int>(sizeof room)) != 0)
        net_report(&c->icntx, ws_WSAGetLastError(), NE_FAILURE, OP_SETSOCKOPT, 1707, kUdpSource);
}

bool open_control_socket(SockCntx* c) {
    make_room_for_a_message(c, c->socket);
    c->consockset = make_socket(c, ZORVA_UDP_PROTO);
    return c->consockset != kNoSocket && bind_any(c, c->consockset);
}

void udp_connect_step(SockCntx* c) {
    c->sumtimeout = 0;
    sockaddr_in to;
    socket_address(&to, &c->diff.cnt.addr);
    to.sin_port = ws_htons(c->diff.cnt.addr.servport.port);
    std::uint32_t h = c->icntx;
    int r = udp_client_exchange(h, to, UDP_CONNECT);
    if ((c = lookup_context(h)) == nullptr)
        return;
    if (r != 0) {
        if (r == -2)
            c->state = SOCK_RVC_TIMEOUT;
        c->flags |= SC_TO_CLOSE;
        return;
    }
    if (queue_setup_request(c))
        c->state = SOCK_AFTER_CONNECT;
}

std::uint32_t udp_receive_wait(const SockCntx* c) {
    if (c->type == SOCK_C) {
        // A client looks again soon after its request, then less and less often.
        if (c->cnttimeout == 0)
            return kClientFirstWaitMs;
        std::int64_t ms = static_cast<std::int64_t>(c->cnttimeout) * 1000;
        return static_cast<std::uint32_t>(ms < kLongestWaitMs ? ms : kLongestWaitMs);
    }
    std::int64_t s = (c->flags & SC_WAS_UDP_SEND_ERROR_100) ? c->timeouts.tcp.maxdisconnectsec
                                                            : c->timeouts.tcp.maxidlesec;
    return s > 0 ? static_cast<std::uint32_t>(s * 1000) : 0;
}

void udp_repeat_rule(SockCntx* c) {
    sockaddr_in to;
    socket_address(&to, &c->diff.cnt.addr);
    to.sin_port = ws_htons(c->diff.cnt.addr.servport.port);
    std::uint32_t h = c->icntx;
    int r = udp_client_exchange(h, to, UDP_CHECK);
    if ((c = lookup_context(h)) == nullptr || (c->flags & SC_TO_CLOSE))
        return;
    if (r == 0 || r == 1) {
        c->flags &= static_cast<std::uint16_t>(~SC_WAS_UDP_SEND_ERROR_100);
        SockWork* w = c->works;
        if (w == nullptr || r == 1) {
            c->state = SOCK_BEFORE_RECVHDR;
            return;
        }
        // The peer waits: the request was lost.  Nothing of the reply came: all of it again;
        // else its last piece, to which the peer answers with its reply again.
        w->sent = (w->pieces[0] | w->pieces[1]) == 0 ? 0 : (piece_count(w->total) - 1) * kPieceBody;
        c->state = SOCK_SEND;
        return;
    }
    if (r == kUdpPeerGone) {
        // The listener no longer knows the session: asking again would never end.
        c->state = SOCK_REMOVED_FROM_SERVER;
        report_server_closed(c, kUdpSource, 1706);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    if (r == -2) {
        // No answer within the time allowed: the works end as timed out.
        c->flags |= SC_TO_CLOSE;
        return;
    }
    c->state = SOCK_SEND;
}

std::uint16_t udp_sequence_base() { return g_sequence_base; }

} // namespace shub
