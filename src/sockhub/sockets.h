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
// Closes socket `s` of the context, or, when the context's thread is in a call on it with the
// lock left (io_socket), leaves that to the thread (end_unlocked_io); false when the close
// failed.
bool close_context_socket(SockCntx* c, Socket s);
// The context's thread is back from its call on io_socket (under the lock again): a close that
// came meanwhile is made now.
void end_unlocked_io(SockCntx* c);
// Closes the context's sockets (a failure is reported and passed over); both fields become
// none and the connected flag is cleared.
void close_sockets(SockCntx* c);

} // namespace shub
