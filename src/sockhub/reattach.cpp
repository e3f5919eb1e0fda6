// Broken connections of stream contexts.  A client (or a client turned service) whose
// connection broke connects again within its disconnect time and sends the attach packet
// {own handle, peer's handle, 0} on the new connection; the server's listener accepts it as a
// new context, whose attach step moves the connection into the waiting context of the session
// it names.  That context has meanwhile waited, in slices, for its connection to come back.
#include "sockhub/reattach.h"

#include "basekit/heap.h"
#include "platform/event.h"
#include "sockhub/answer_wait.h"
#include "sockhub/connect.h"
#include "sockhub/contexts.h"
#include "sockhub/handover.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/session_setup.h"
#include "sockhub/sockets.h"
#include "sockhub/steps.h"
#include "sockhub/threads.h"
#include "sockhub/transfer.h"
#include "sockhub/winsock_link.h"
#include "sockhub/works.h"

#include <chrono>
#include <cstring>
#include <sys/socket.h>

namespace shub {

namespace wsd = zplat::ws;

namespace {

constexpr std::int32_t kAttemptMs = 1000;

bool stream(const SockCntx* c) { return context_proto(c) == ZORVA_TCP_PROTO; }

void close_with(SockCntx* c, int line) {
    report_nofunc(c, line);
    c->flags |= SC_TO_CLOSE;
}

// One attempt of the reconnect loop: a new socket, bound, connected as a reconnect.  0
// connected; -1 failed (the context may be marked to close).
int reconnect_once(SockCntx* c) {
    close_sockets(c);
    c->flags &= static_cast<std::uint16_t>(~(SC_VALID_REMOTE | SC_TCP_CONNECTED_200));
    Socket s = make_socket(c, ZORVA_TCP_PROTO);
    if (s == kNoSocket) {
        c->flags |= SC_TO_CLOSE;
        return -1;
    }
    c->socket = s;
    if (!bind_any(c, s)) {
        c->flags |= SC_TO_CLOSE;
        return -1;
    }
    return tcp_connect(c, true) == 0 ? 0 : -1;
}

// The answer that refuses an attach, on the connection that carried it.
void refuse_attach(SockCntx* a) {
    if (a->socket == kNoSocket)
        return;
    std::uint8_t p[kHeaderSize + kAttachBody];
    std::size_t n = build_attach(p, a->ident, 0, 0);
    int err = send_completely(a, p, n);
    if (err != 0)
        report_system(a, OP_SEND, 1603, err);
}

// The accepted context of a connection that only carried an attach was never a session of
// the program: its end is not the program's to hear of.
void forget_transient(SockCntx* a) {
    if (a->works == nullptr)
        a->fDel = nullptr;
}

// Ends the attach context and, when given, the session it named.
void refuse_and_close(SockCntx* a, SockCntx* t) {
    refuse_attach(a);
    forget_transient(a);
    a->flags |= SC_TO_CLOSE;
    if (t != nullptr && t != a)
        release_context(t);
}

// The slice of the wait for a connection, in ms: the time-out period, or the disconnect time
// when that is smaller or there is no time-out callback, and never beyond what is left.
std::uint32_t wait_slice(const SockCntx* c) {
    const TcpTimeouts& t = c->timeouts.tcp;
    long long whole = static_cast<long long>(t.maxdisconnectsec) * 1000;
    long long slice = whole;
    if (t.fOnTimeOut != nullptr && static_cast<long long>(t.ontimeoutperiodsec) * 1000 < slice)
        slice = static_cast<long long>(t.ontimeoutperiodsec) * 1000;
    long long left = whole - c->sumtimeout;
    if (left < slice)
        slice = left;
    if (t.fOnTimeOut != nullptr && slice < 1)
        slice = 1;
    if (slice < 0)
        slice = 0;
    return static_cast<std::uint32_t>(slice > 0x7FFFFFFF ? 0x7FFFFFFF : slice);
}

bool connection_waits(const SockCntx* c) { return c->diff.act.socketForLoser != kNoSocket; }

// The wait of an accepted context: its unnamed wake-up event, and the connection that the
// attach step put into socketForLoser.
struct AcceptedWaiter final : ConnectionWaiter {
    SockCntx* c;
    explicit AcceptedWaiter(SockCntx* cntx) : c(cntx) {}
    bool arrived() override { return connection_waits(c); }
    zplat::WaitResult wait(std::uint32_t ms) override {
        return zplat::event_wait(c->diff.act.hLoserWakeUpEvent, ms);
    }
};

void close_wake_event(SockCntx* c) {
    if (c->diff.act.hLoserWakeUpEvent != 0) {
        zplat::event_close(c->diff.act.hLoserWakeUpEvent);
        c->diff.act.hLoserWakeUpEvent = 0;
    }
}

// A serving context waits for the peer to ask again; what it had of a request that the break
// cut off comes again whole.
void serve_again(SockCntx* c) {
    if (SockWork* w = c->works) {
        w->sent = 0;
        if ((w->progress & WP_DELIVERED) == 0)
            w->pieces[0] = w->pieces[1] = 0;
    }
    c->state = SOCK_BEFORE_RECVHDR;
}

} // namespace

void connection_back(SockCntx* c) {
    int len = static_cast<int>(sizeof c->peeraddr);
    if (ws_getpeername(c->socket, reinterpret_cast<sockaddr*>(c->peeraddr), &len) != 0) {
        report_system(c, OP_GETPEERNAME, 1613, ws_WSAGetLastError());
        c->flags &= static_cast<std::uint16_t>(~SC_VALID_REMOTE);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    c->flags |= SC_VALID_REMOTE | SC_TCP_CONNECTED_200;
    if (c->type == SOCK_A_RUN_AS_C && c->works != nullptr) {
        restart_head_work(c);
        return;
    }
    serve_again(c);
}

bool wait_for_connection(SockCntx* c, ConnectionWaiter& waiter) {
    std::uint32_t h = c->icntx;
    c->sumtimeout = 0;
    if (c->timeouts.tcp.fOnTimeOut != nullptr)
        c->timeouts.tcp.lastcallontimeout = 0;
    for (;;) {
        if (c->flags & SC_TO_CLOSE)
            return false;
        if (waiter.arrived())
            return true;
        if (c->sumtimeout >= c->timeouts.tcp.maxdisconnectsec * 1000) {
            report_disconnect_timeout(c, kNetSource, 1610);
            c->flags |= SC_TO_CLOSE;
            return false;
        }
        std::uint32_t slice = wait_slice(c);
        auto start = std::chrono::steady_clock::now();
        enter_depth(c);
        ImpSignalAccess();
        zplat::WaitResult r = waiter.wait(slice);
        ImpWaitForAccess();
        leave_depth(c, 1611);
        if (lookup_context(h) != c)
            return false; // cannot happen while the depth was raised; kept as a guard
        if (c->flags & SC_TO_CLOSE)
            return false;
        if (r == zplat::WaitResult::failed) {
            report_system(c, OP_WAITMUTEX, 1612, 6);
            c->flags |= SC_TO_CLOSE;
            return false;
        }
        if (r == zplat::WaitResult::signaled) {
            if (waiter.arrived())
                return true;
            // Woken without a connection (its wait was cut): the time it waited counts.
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
            c->sumtimeout += static_cast<std::int32_t>(spent);
            continue;
        }
        c->sumtimeout += static_cast<std::int32_t>(slice);
        if (c->sumtimeout < c->timeouts.tcp.maxdisconnectsec * 1000 &&
            !periodic_timeout_call(c, 2)) {
            c->flags |= SC_TO_CLOSE;
            return false;
        }
    }
}

bool connection_is_back(SockCntx* c) {
    c->sumtimeout = 0;
    if (c->timeouts.tcp.fOnTimeOut == nullptr)
        return true;
    enter_depth(c);
    int r = c->timeouts.tcp.fOnTimeOut(c->icntx, 3, 0);
    leave_depth(c, 1632);
    if (r != 0) {
        c->flags |= SC_TO_CLOSE;
        return false;
    }
    return true;
}

void restart_head_work(SockCntx* c) {
    SockWork* w = c->works;
    if (w == nullptr) {
        c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    w->sent = 0;
    // Pieces of the reply that came before the break belong to an answer that will come
    // again whole; kept, they could be joined with pieces of another answer into one message.
    w->pieces[0] = w->pieces[1] = 0;
    w->recvtotal = 0;
    if (w->request_copy != nullptr) {
        std::memcpy(w->data, w->request_copy, w->total);
        Afree(w->request_copy);
        w->request_copy = nullptr;
    }
    c->state = SOCK_SEND;
}

void keep_request_bytes(SockCntx* c, SockWork* w) {
    // Only a request that may be sent again needs its bytes; the first piece of the reply is
    // the last moment they are whole.
    if ((w->kind & WK_REQUEST) == 0 || w->request_copy != nullptr || w->total == 0 ||
        w->total > w->size || w->data == nullptr || c->timeouts.tcp.maxdisconnectsec <= 0 ||
        (w->pieces[0] | w->pieces[1]) != 0)
        return;
    w->request_copy = static_cast<std::uint8_t*>(Amalloc(w->total));
    if (w->request_copy == nullptr) {
        report_memget(c, 1601);
        return;
    }
    std::memcpy(w->request_copy, w->data, w->total);
}

void wake_connection_wait(SockCntx* c) {
    if (c->type == SOCK_A && c->diff.act.hLoserWakeUpEvent != 0)
        zplat::event_set(c->diff.act.hLoserWakeUpEvent);
    else if (c->type == SOCK_A_RUN_AS_C)
        wake_loser(c);
}

void reconnect_step(SockCntx* c) {
    if (c->state != SOCK_TCP_BROKEN || !stream(c) ||
        (c->type != SOCK_C && c->type != SOCK_C_RUN_AS_A))
        return close_with(c, 1620);
    // The disconnect time runs from the break until the server answers on a new connection:
    // a connection that ended unanswered is one more failed attempt, and pauses as one.
    if (reconnect_after_unanswered(c)) {
        pause_ms(c, static_cast<std::uint32_t>(kAttemptMs));
        if (c->flags & SC_TO_CLOSE)
            return;
    }
    c->sumtimeout = reconnect_elapsed_ms(c);
    if (c->timeouts.tcp.fOnTimeOut != nullptr)
        c->timeouts.tcp.lastcallontimeout = c->sumtimeout;
    if (c->sumtimeout >= c->timeouts.tcp.maxdisconnectsec * 1000) {
        report_system(c, OP_TCP_RECONNECT, 1622, wsd::kWsaEtimedout);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    for (;;) {
        std::int32_t before = c->sumtimeout;
        if (reconnect_once(c) == 0)
            break;
        if (c->flags & SC_TO_CLOSE)
            return;
        // Every failed attempt takes at least its second, so the loop ends once the
        // disconnect time is used up, whatever the error was.
        if (c->sumtimeout - before < kAttemptMs) {
            pause_ms(c, static_cast<std::uint32_t>(kAttemptMs - (c->sumtimeout - before)));
            c->sumtimeout = before + kAttemptMs;
            if (c->flags & SC_TO_CLOSE)
                return;
        }
        if (c->sumtimeout >= c->timeouts.tcp.maxdisconnectsec * 1000) {
            report_system(c, OP_TCP_RECONNECT, 1621, wsd::kWsaEtimedout);
            c->flags |= SC_TO_CLOSE;
            return;
        }
    }
    c->sumtimeout = 0;
    if (!send_attach(c))
        return; // broken again (SOCK_TCP_BROKEN) or closing
    reattach_sent(c);
    if (c->type == SOCK_C)
        restart_head_work(c);
    else
        serve_again(c);
}

void wait_connection_step(SockCntx* c) {
    if (!stream(c) || (c->type != SOCK_A && c->type != SOCK_A_RUN_AS_C))
        return close_with(c, 1630);
    close_sockets(c);
    c->flags &= static_cast<std::uint16_t>(~SC_VALID_REMOTE);
    if (c->type == SOCK_A_RUN_AS_C)
        return loser_wait_step(c);
    if (c->remote_icntx == 0 && !connection_waits(c)) {
        // No session was set up on the connection, so no attach can ever name it: nothing to
        // wait for.
        forget_transient(c);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    if (!connection_waits(c) && c->diff.act.hLoserWakeUpEvent == 0) {
        c->diff.act.hLoserWakeUpEvent = zplat::event_create(false, false);
        if (c->diff.act.hLoserWakeUpEvent < 0) {
            c->diff.act.hLoserWakeUpEvent = 0;
            report_system(c, OP_CREATEEVENT, 1631, 8);
            c->flags |= SC_TO_CLOSE;
            return;
        }
    }
    AcceptedWaiter waiter(c);
    bool back = wait_for_connection(c, waiter);
    close_wake_event(c);
    if (!back || !connection_is_back(c))
        return;
    c->socket = c->diff.act.socketForLoser;
    c->diff.act.socketForLoser = kNoSocket;
    if (c->socket == kNoSocket) {
        c->flags |= SC_TO_CLOSE;
        return;
    }
    connection_back(c);
}

void attach_step(SockCntx* a) {
    if (!stream(a))
        return close_with(a, 1640);
    SockCntx* t = lookup_context(a->diff.act.dup_icntx);
    // A session whose peer's handle is not known (0) cannot be proven by the handle pair.
    if (t == nullptr || (t->flags & SC_TO_CLOSE) || t->state == SOCK_UNUSED ||
        a->remote_icntx == 0) {
        report_nofunc(a, 1641);
        return refuse_and_close(a, nullptr);
    }
    if (a->remote_icntx != t->remote_icntx) {
        net_report(&a->icntx, 0, NE_FAILURE, OP_NOFUNC_L_L, 1642, kNetSource, a->remote_icntx,
                   t->remote_icntx);
        return refuse_and_close(a, t);
    }
    if (t->type != SOCK_A) {
        report_text(a, 1643, type_name(t->type));
        return refuse_and_close(a, t);
    }
    if (t != a && t->socket != kNoSocket)
        ws_shutdown(t->socket, wsd::kSdBoth); // its thread sees the break and waits
    if (t->diff.act.socketForLoser != kNoSocket)
        ws_closesocket(t->diff.act.socketForLoser);
    t->diff.act.socketForLoser = a->socket;
    a->socket = kNoSocket;
    a->flags &= static_cast<std::uint16_t>(~SC_TCP_CONNECTED_200);
    if (t->diff.act.loserInfo != nullptr) {
        // The session lives in another process: the connection goes on to it.
        handover_step(t);
        if ((t->flags & SC_TO_CLOSE) && t != a)
            release_context(t);
    } else if (t->diff.act.hLoserWakeUpEvent != 0 &&
               !zplat::event_set(t->diff.act.hLoserWakeUpEvent)) {
        report_system(t, OP_SETEVENT, 1644, 6);
        release_context(t);
        a->flags |= SC_TO_CLOSE;
        return;
    }
    if (a->flags & SC_DUPLICATE_START_40) {
        // The session stays with its listener as the anchor of the hand-over, whose walks
        // now take it on.
        a->flags |= SC_STOP_THREAD_80;
        wake_listener(a->diff.act.iparent);
        return;
    }
    if (t != a)
        forget_transient(a);
    a->flags |= SC_TO_CLOSE;
}

} // namespace shub
