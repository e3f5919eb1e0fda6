// Sending and receiving the packets of stream contexts: the socket waits, sending a packet
// completely, the send step of the head work, the receive step, storing a piece, keep-alives
// and the close packets.  Every wait leaves the AccessLock and raises the context's depth.
#pragma once

#include "sockhub/context_record.h"

#include <cstddef>
#include <cstdint>

namespace shub {

// What a failed wait leaves for the caller to report.
struct WaitNote {
    int syserr;
    int op;
    int line;
    bool shown; // the error was shown on the socket, not by the wait itself
};

// Waits up to `ms` milliseconds (0: without limit) for a socket: 1 ready, 0 time-out, -1
// failure (noted), -2 when it is no longer a socket.  An error shown on the socket is read
// with the socket-error option and is a failure.
int wait_readable(SockCntx* c, Socket s, std::uint32_t ms, WaitNote* note);
int wait_writable(SockCntx* c, Socket s, std::uint32_t ms, WaitNote* note);
// Ends the receive wait of a context with a time-out call now, as if its period had run out
// (the time-out call comes at once); a wait that has not begun yet ends as soon as it begins.
void wake_receive_wait(SockCntx* c);
// Readable or in error, without waiting (the lock is kept).
int poll_readable(SockCntx* c, Socket s, WaitNote* note);
// Sleeps `ms` with the lock left and the depth raised.
void pause_ms(SockCntx* c, std::uint32_t ms);

// Sends n bytes completely: 0, or the Windows Sockets error that ended the attempt (10060
// for a wait that timed out or ten calls without finishing).  `unlocked`: a stream's send calls
// are made with the lock left (the thread that drives the context, sending its packet buffer).
int send_completely(SockCntx* c, const std::uint8_t* data, std::size_t n, bool unlocked = false);

// True for the errors after which a broken session may wait for its connection.
bool broken_connection_error(int err);

// One send step of the head work, and one receive step.
void send_step(SockCntx* c);
void receive_step(SockCntx* c);
// Stores the piece that the receive step left in the packet buffer.
void store_step(SockCntx* c);

// The keep-alive rule, and the header-only packets.
void keepalive_rule(SockCntx* c);
void send_keepalive(SockCntx* c, bool last);
// The farewell of an accepted context (a keep-alive with PK_LAST), after which the context
// closes: the peer's further bytes are read and dropped until it closes (bounded), so that the
// close does not reset the connection before the peer has read the farewell.
void send_farewell(SockCntx* c);
void send_idle_notice(SockCntx* c);
// The final close packet of a connected client at its release.
void send_final_close(SockCntx* c);

// The time (seconds since 1970) of the keep-alive clock.
std::int64_t now_seconds();

} // namespace shub
