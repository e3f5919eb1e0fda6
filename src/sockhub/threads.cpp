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
#include "sockhub/net_error.h"
#include "sockhub/net_stats.h"
#include "sockhub/registry.h"
#include "sockhub/steps.h"
#include "sockhub/transfer.h"
#include "sockhub/udp_listener.h"
#include "sockhub/winsock_link.h"
#include "sockhub/works.h"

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
    a->diff.act.sin_port = l->diff.lst.servport.port;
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
        WaitNote note{};
        int r = l->socket == kNoSocket ? -2
                : datagram             ? udp_listener_step(lh, ah, wait, &note)
                                       : wait_readable(l, l->socket, wait, &note);
        if ((l = alive(lh)) == nullptr || (l->flags & SC_TO_CLOSE))
            return give_up(false);
        if ((a = alive(ah)) == nullptr)
            return;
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
    while ((l = alive(lh)) != nullptr && l->type == SOCK_L && (l->flags & SC_TO_CLOSE) == 0) {
        accept_turn(lh);
        listener_walk(lh);
    }
    if ((l = alive(lh)) != nullptr) {
        service_call(l, 3);
        release_context(l);
    }
    return 0;
}

} // namespace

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
