// Connecting a client's stream socket, and the connect step of a client context.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// Connects the context's socket: 0 connected, -1 failed (the context marked to close unless
// the failure may be retried), -2 timed out.
int tcp_connect(SockCntx* c, bool reconnect);
// State SOCK_BEFORE_CONNECT: connect, then queue the session set-up.
void connect_step(SockCntx* c);

} // namespace shub
