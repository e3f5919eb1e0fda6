// The threads of stream contexts: clients with a thread of their own, accepted and service
// contexts, and listeners with their accept turns.  Each loop looks its context up on every
// turn (the record may have gone meanwhile) and runs under the AccessLock, which it leaves
// only around waits.
#include "sockhub/threads.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/str_alloc.h"
#include "platform/event.h"
#include "sockhub/contexts.h"
#include "sockhub/handover.h"
#include "sockhub/net_error.h"
#include "sockhub/net_stats.h"
#include "sockhub/registry.h"
#include "sockhub/steps.h"
#include "sockhub/transfer.h"
#include "sockhub/udp_listener.h"
#include "sockhub/winsock_link.h"
#include "sockhub/works.h"

#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace shub {

namespace wsd = zplat::ws;

namespace {

constexpr std::uint32_t kThreadStack = 8192;
constexpr int kAcceptAttempts = 10;
constexpr std::uint32_t kServiceTickMs = 3000;
constexpr std::size_t kCollectPerWalk = 20;
constexpr std::uint32_t kHandOverTickMs = 1000;

SockCntx* alive(std::uint32_t h) { return lookup_context(h); }

// SOCK_C and SOCK_A_RUN_AS_C: steps while there is work, sleep on shandle while there is
// none.
std::uint32_t client_loop(std::uint64_t arg) {
    std::uint32_t h = static_cast<std::uint32_t>(arg);
    SockCntx* c = alive(h);
    std::uint32_t type = c != nullptr ? c->type : 0;
    while ((c = alive(h)) != nullptr && c->type == type && (c->flags & SC_TO_CLOSE) == 0) {
        if (c->works != nullptr) {
            run_step(c);
            continue;
        }
        if (c->shandle == 0)
            break;
        int ev = c->shandle;
        c->flags |= SC_IN_SLEEP_400;
        enter_depth(c);
        ImpSignalAccess();
        zplat::event_wait(ev, zplat::kInfinite);
        ImpWaitForAccess();
        if ((c = alive(h)) == nullptr)
            break;
        leave_depth(c, 1401);
        c->flags &= static_cast<std::uint16_t>(~SC_IN_SLEEP_400);
    }
    if ((c = alive(h)) != nullptr && c->type == type)
        release_context(c);
    return 0;
}

// SOCK_A and SOCK_C_RUN_AS_A.
std::uint32_t serving_loop(std::uint64_t arg) {
    std::uint32_t h = static_cast<std::uint32_t>(arg);
    SockCntx* c;
    while ((c = alive(h)) != nullptr && (c->flags & (SC_TO_CLOSE | SC_STOP_THREAD_80)) == 0)
        run_step(c);
    if ((c = alive(h)) == nullptr)
        return 0;
    if ((c->flags & SC_STOP_THREAD_80) && (c->flags & SC_TO_CLOSE) == 0) {
        TaskgateIdFree(&c->thread_id); // the context stays with its listener
        return 0;
    }
    release_context(c);
    return 0;
}

// The port a listener listens on: the one it was opened for, or the one the system chose for
// it (a hand-over names its shared objects after it, so it must tell listeners apart).
std::uint16_t listening_port(const SockCntx* l) {
    if (l->diff.lst.servport.port != 0 || l->socket == kNoSocket)
        return l->diff.lst.servport.port;
    sockaddr_in a{};
    int len = static_cast<int>(sizeof a);
    if (ws_getsockname(l->socket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ws_ntohs(a.sin_port);
}

// A listener is woken from its accept wait by a datagram on a loopback socket of its own, when
// one of its sessions has started a hand-over to another process and the walks must come.
// The sockets by listener, touched under the AccessLock.
std::map<std::uint32_t, Socket> g_wake_sockets;

Socket open_wake_socket(SockCntx* l) {
    Socket s = ws_socket(AF_INET, SOCK_DGRAM, 0);
    if (s == kNoSocket)
        return kNoSocket;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ws_htonl(INADDR_LOOPBACK);
    std::uint32_t on = 1;
    if (ws_bind(s, reinterpret_cast<const sockaddr*>(&a), static_cast<int>(sizeof a)) != 0 ||
        ws_ioctlsocket(s, wsd::kFionbio, &on) != 0) {
        report_system(l, OP_BIND, 1420, ws_WSAGetLastError());
        ws_closesocket(s);
        return kNoSocket;
    }
    return s;
}

// The accept wait: 1 a connection, 0 nothing, 3 woken, -1 failed (noted), -2 the listening
// socket is gone.
int accept_wait(SockCntx* l, std::uint32_t ms, WaitNote* note) {
    auto it = g_wake_sockets.find(l->icntx);
    if (it == g_wake_sockets.end())
        return wait_readable(l, l->socket, ms, note);
    Socket wake = it->second;
    wsd::FdSet ready{2, {l->socket, wake}}, error{1, {l->socket}};
    wsd::TimeVal tv{static_cast<std::int32_t>(ms / 1000),
                    static_cast<std::int32_t>(ms % 1000) * 1000};
    enter_depth(l);
    ImpSignalAccess();
    int rc = ws_select(0, &ready, nullptr, &error, ms == 0 ? nullptr : &tv);
    int err = ws_WSAGetLastError();
    ImpWaitForAccess();
    leave_depth(l, 1421);
    if (rc < 0) {
        *note = {err, OP_SELECT, 1422, false};
        return err == wsd::kWsaEnotsock ? -2 : -1;
    }
    bool woken = false, listening = error.fd_count != 0;
    for (std::uint32_t i = 0; i < ready.fd_count; ++i) {
        woken = woken || ready.fd_array[i] == wake;
        listening = listening || ready.fd_array[i] == l->socket;
    }
    if (woken) {
        char buf[16];
        while (ws_recv(wake, buf, sizeof buf, 0) > 0) {
        }
    }
    return listening ? 1 : woken ? 3 : 0;
}

// True when one of the listener's accepted contexts hands its session to another process.
bool handover_pending(std::uint32_t lh) {
    return walk_contexts(
               [&](SockCntx* a) {
                   return a->type == SOCK_A && a->diff.act.iparent == lh && handover_waits(a);
               },
               false) != nullptr;
}

// Calls the listener's service function; true when it asked to give up.
bool service_call(SockCntx* l, int code) {
    if (l->diff.lst.fServiceFunc_ == nullptr)
        return false;
    enter_depth(l);
    int r = l->diff.lst.fServiceFunc_(l->icntx, code, 0);
    leave_depth(l, 1402);
    return r != 0;
}

// Copies what an accepted context takes from its listener; false when memory runs out.
bool prepare_accepted(SockCntx* a, const SockCntx* l) {
    a->state = SOCK_AFTER_ACCEPT;
    a->fRecv = l->fRecv;
    a->fSend = l->fSend;
    a->fDel = l->fDel;
    a->fFileRead = l->fFileRead;
    a->maxsize = l->maxsize;
    a->timeout = l->timeout;
    a->timeouts.tcp.maxdisconnectsec = l->timeouts.tcp.maxdisconnectsec;
    a->timeouts.tcp.maxidlesec = l->timeouts.tcp.maxidlesec;
    a->timeouts.tcp.sendkeepalivesec = l->timeouts.tcp.sendkeepalivesec;
    a->opencount = 1;
    a->srvbuf = static_cast<std::uint8_t*>(Amalloc(a->maxsize));
    if (a->srvbuf == nullptr)
        return false;
    if (l->diff.lst.privateKeyPEM != nullptr) {
        a->diff.act.privateKeyPEM = StrAlloc(l->diff.lst.privateKeyPEM);
        if (a->diff.act.privateKeyPEM == nullptr)
            return false;
    }
    return true;
}

void listener_walk(std::uint32_t lh);

// One accept turn of a listener.
void accept_turn(std::uint32_t lh) {
    SockCntx* l = alive(lh);
    SockCntx* a = make_record();
    if (a == nullptr) {
        pause_ms(l, 1000); // no memory: try again later rather than spin
        return;
    }
    std::uint32_t ah = a->icntx;
    a->type = SOCK_A;
    a->diff.act.socketForLoser = kNoSocket;
    a->diff.act.dup_icntx = ah;
    a->diff.act.iparent = lh;
    a->diff.act.proto = l->diff.lst.servport.proto;
    a->diff.act.sin_port = listening_port(l);
    a->ident = l->ident;
    bool datagram = l->diff.lst.servport.proto == ZORVA_UDP_PROTO;
    if (datagram) {
        // Its byte tells the listener's check answers whether its thread waits for data.
        a->diff.act.sin_port = 0;
        a->sharedstate = claim_state_byte(ah);
        if (a->sharedstate == nullptr) {
            release_context(a);
            pause_ms(l, 1000);
            return;
        }
    }
    auto give_up = [&](bool close_listener) {
        if (SockCntx* x = alive(ah))
            release_context(x);
        if (close_listener)
            if (SockCntx* y = alive(lh))
                y->flags |= SC_TO_CLOSE;
    };
    int failed = 0;
    for (;;) {
        if ((l = alive(lh)) == nullptr || (l->flags & SC_TO_CLOSE))
            return give_up(false);
        if (failed >= kAcceptAttempts)
            return give_up(true);
        // Idle calls only for a listener with a service time; without one it waits for
        // connections without limit.
        if (l->diff.lst.fServiceFunc_ != nullptr && l->diff.lst.serviceFuncTime > 0 &&
            tick_count() - l->diff.lst.lastServiceCall > kServiceTickMs) {
            l->diff.lst.lastServiceCall = tick_count();
            if (service_call(l, 1))
                return give_up(true);
        }
        std::uint32_t wait = 0;
        if (l->diff.lst.serviceFuncTime > 0)
            wait = static_cast<std::uint32_t>(l->diff.lst.serviceFuncTime) < kServiceTickMs
                       ? static_cast<std::uint32_t>(l->diff.lst.serviceFuncTime)
                       : kServiceTickMs;
        // A hand-over to another process goes on at the walks: they must come without a
        // connection too.
        if ((wait == 0 || wait > kHandOverTickMs) && handover_pending(lh))
            wait = kHandOverTickMs;
        WaitNote note{};
        int r = l->socket == kNoSocket ? -2
                : datagram             ? udp_listener_step(lh, ah, wait, &note)
                                       : accept_wait(l, wait, &note);
        if ((l = alive(lh)) == nullptr || (l->flags & SC_TO_CLOSE))
            return give_up(false);
        if ((a = alive(ah)) == nullptr)
            return;
        if (r == 3) {
            if (handover_pending(lh))
                listener_walk(lh);
            continue;
        }
        if (r == 1 && datagram)
            break; // the listener's step gave the record its socket and its client
        if (r == 1) {
            int len = static_cast<int>(sizeof a->peeraddr);
            Socket s = ws_accept(l->socket, reinterpret_cast<sockaddr*>(a->peeraddr), &len);
            if (s == kNoSocket) {
                int err = ws_WSAGetLastError();
                if (err != wsd::kWsaEwouldblock) {
                    report_system(l, OP_ACCEPT, 1403, err);
                    ++failed;
                }
                continue;
            }
            a->socket = s;
            a->flags |= SC_VALID_REMOTE | SC_TCP_CONNECTED_200;
            std::uint32_t on = 1;
            if (ws_ioctlsocket(s, wsd::kFionbio, &on) != 0)
                report_system(a, OP_NONBLOCK, 1404, ws_WSAGetLastError());
            int one = 1;
            if (ws_setsockopt(s, wsd::kIpprotoTcp, wsd::kTcpNoDelay,
                              reinterpret_cast<const char*>(&one),
                              static_cast<int>(sizeof one)) != 0)
                report_system(a, OP_SETSOCKOPT, 1405, ws_WSAGetLastError());
            break;
        }
        if (r == 0) {
            l->diff.lst.lastServiceCall = tick_count();
            if (service_call(l, 1))
                return give_up(true);
            if (handover_pending(lh))
                listener_walk(lh); // the hand-overs go on without a new connection
            failed = 0;
            continue;
        }
        if (r == -2) {
            // The listening socket is gone; without a service function to decide, the
            // listener ends rather than wait on nothing.
            bool close = l->diff.lst.fServiceFunc_ == nullptr || service_call(l, 2);
            return give_up(close);
        }
        report_system(l, note.op, note.line, note.syserr);
        ++failed;
    }
    if (!prepare_accepted(a, l)) {
        report_memget(a, 1406);
        a->fDel = nullptr; // never handed to the program
        release_context(a);
    }
}

// The listener's walk over its accepted contexts: threads started, closing ones collected.
void listener_walk(std::uint32_t lh) {
    // Sessions handed to another process first: their next connection, or the loser's end,
    // after which the same walk collects them.
    std::vector<std::uint32_t> anchored;
    walk_contexts(
        [&](SockCntx* a) {
            if (a->type == SOCK_A && a->diff.act.iparent == lh && (a->flags & SC_STOP_THREAD_80))
                anchored.push_back(a->icntx);
            return false;
        },
        false);
    for (std::uint32_t h : anchored)
        if (SockCntx* a = alive(h))
            handover_step(a);
    for (;;) {
        std::vector<std::uint32_t> collected, starting;
        walk_contexts(
            [&](SockCntx* a) {
                if (a->type != SOCK_A || a->diff.act.iparent != lh)
                    return false;
                if (a->flags & SC_TO_CLOSE) {
                    if (a->depth == 0 || a->socket != kNoSocket)
                        collected.push_back(a->icntx);
                } else if (a->thread_id == nullptr && (a->flags & SC_STOP_THREAD_80) == 0 &&
                           a->state == SOCK_AFTER_ACCEPT) {
                    starting.push_back(a->icntx);
                }
                return collected.size() >= kCollectPerWalk;
            },
            true);
        for (std::uint32_t h : starting)
            if (SockCntx* a = alive(h))
                if (begin_net_thread(a) != 0)
                    a->flags |= SC_TO_CLOSE;
        for (std::uint32_t h : collected)
            if (SockCntx* a = alive(h))
                release_context(a);
        if (collected.size() < kCollectPerWalk)
            return;
    }
}

std::uint32_t listener_loop(std::uint64_t arg) {
    std::uint32_t lh = static_cast<std::uint32_t>(arg);
    SockCntx* l = alive(lh);
    if (l == nullptr)
        return 0;
    if (service_call(l, 0))
        l->flags |= SC_TO_CLOSE;
    if (l->diff.lst.servport.proto == ZORVA_TCP_PROTO) {
        Socket wake = open_wake_socket(l);
        if (wake != kNoSocket)
            g_wake_sockets[lh] = wake;
    }
    while ((l = alive(lh)) != nullptr && l->type == SOCK_L && (l->flags & SC_TO_CLOSE) == 0) {
        accept_turn(lh);
        listener_walk(lh);
    }
    if (auto it = g_wake_sockets.find(lh); it != g_wake_sockets.end()) {
        ws_closesocket(it->second);
        g_wake_sockets.erase(it);
    }
    if ((l = alive(lh)) != nullptr) {
        service_call(l, 3);
        release_context(l);
    }
    return 0;
}

} // namespace

void wake_listener(std::uint32_t listener) {
    auto it = g_wake_sockets.find(listener);
    if (it == g_wake_sockets.end())
        return;
    sockaddr_in a{};
    int len = static_cast<int>(sizeof a);
    if (ws_getsockname(it->second, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    char one = 1;
    ws_sendto(it->second, &one, 1, 0, reinterpret_cast<const sockaddr*>(&a), len);
}

int begin_net_thread(SockCntx* c) {
    TaskgateEntry entry = nullptr;
    bool allowed = true;
    switch (c->type) {
    case SOCK_C:
    case SOCK_A_RUN_AS_C:
        entry = &client_loop;
        break;
    case SOCK_A:
    case SOCK_C_RUN_AS_A:
        entry = &serving_loop;
        allowed = c->state == SOCK_AFTER_ACCEPT;
        break;
    case SOCK_L:
        entry = &listener_loop;
        allowed = c->state == SOCK_AFTER_LISTEN;
        break;
    default:
        break;
    }
    // Datagram clients are driven by their callers; datagram listeners and their accepted
    // contexts have threads as stream ones do.
    bool datagram_served =
        context_proto(c) == ZORVA_UDP_PROTO && (c->type == SOCK_L || c->type == SOCK_A);
    if (entry == nullptr || (context_proto(c) != ZORVA_TCP_PROTO && !datagram_served)) {
        SaveToLogFFrm(0, kNetSource, 1410, "\nBeginNetThread");
        return -3;
    }
    if (!allowed) {
        SaveToLogF(0, kNetSource, 1411);
        return -2;
    }
    TaskgateId id = nullptr;
    if (MStartThread(entry, kThreadStack, c->icntx, &id) != 0) {
        SaveToLogFFrm(0, kNetSource, 1412, "\nBeginNetThread");
        return -3;
    }
    c->thread_id = id;
    return 0;
}

} // namespace shub
