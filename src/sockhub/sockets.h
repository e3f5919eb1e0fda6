// The sockets of a context: made non-blocking (streams without send coalescing), a client's
// bound to any local address, a listener's bound and listening, and closed.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// A new socket for protocol `proto` (stream or datagram), prepared; kNoSocket on failure
// (reported).
Socket make_socket(SockCntx* c, std::uint16_t proto);
// Binds a client's socket to any address and port 0; false on failure (reported "bind").
bool bind_any(SockCntx* c, Socket s);
// Binds a new listener's socket to its port and listens: 0, -9 for a port in use, -19.
int bind_and_listen(SockCntx* c);
// Closes the context's sockets (a failure is reported and passed over); both fields become
// none and the connected flag is cleared.
void close_sockets(SockCntx* c);

} // namespace shub
