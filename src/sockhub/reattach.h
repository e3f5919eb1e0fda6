// Broken connections: a client or service context connects again and reattaches its new
// connection to its session; an accepted context waits for its client to come back; a
// listener's new connection that carries an attach is moved into the session it names.
#pragma once

#include "platform/event.h"
#include "sockhub/context_record.h"

namespace shub {

// State SOCK_TCP_BROKEN of a client (SOCK_C) or service (SOCK_C_RUN_AS_A): new sockets and
// connects until connected or `maxdisconnectsec` is used up, then the attach packet.
void reconnect_step(SockCntx* c);
// State SOCK_TCP_BROKEN of an accepted context (SOCK_A) or hand-over context
// (SOCK_A_RUN_AS_C): waits for the connection to come back.
void wait_connection_step(SockCntx* c);
// State SOCK_SEND_SOCKET_TO_LISTEN_ICNTX of an accepted context: its connection asked to be
// attached to the context it named.
void attach_step(SockCntx* a);

// The head work goes out again from its first piece (state SOCK_SEND); what arrived of its
// reply before is forgotten.
void restart_head_work(SockCntx* c);
// Before a piece of a reply is stored over a request's own bytes: keeps them for a resend.
void keep_request_bytes(SockCntx* c, SockWork* w);
// Wakes a context that waits for its connection (at its release, or when its wait is cut).
void wake_connection_wait(SockCntx* c);

// What a context waits on for its connection, and whether it has come.
struct ConnectionWaiter {
    virtual bool arrived() = 0;
    virtual zplat::WaitResult wait(std::uint32_t ms) = 0;

  protected:
    ~ConnectionWaiter() = default;
};
// Waits in slices, with the time-out callback (2) and the session-end record (-25) when the
// disconnect time is used up: true when the connection is there, false when the context is to
// close (marked so).
bool wait_for_connection(SockCntx* c, ConnectionWaiter& waiter);
// The connection is back: the count restarts and fOnTimeOut hears 3; false when it asked to
// close.
bool connection_is_back(SockCntx* c);
// The connection is in `c->socket`: the peer's address, and the session goes on.
void connection_back(SockCntx* c);

} // namespace shub
