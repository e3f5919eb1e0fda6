// Datagram listeners: the step of a listener's thread that answers the control datagrams of
// datagram clients and gives a new accepted context its own datagram socket, and the time-out
// step of such accepted contexts.
#pragma once

#include "sockhub/context_record.h"
#include "sockhub/transfer.h"

#include <cstdint>

namespace shub {

// Waits up to `wait_ms` for a datagram on the listener's socket and handles what came: 0 when
// no datagram made the accepted record `ah` ready, 1 when a connect did (it then has its
// socket, peer and handle), -1 on failure (noted; -2 when the socket is gone).
int udp_listener_step(std::uint32_t lh, std::uint32_t ah, std::uint32_t wait_ms, WaitNote* note);

// Time-out step of an accepted datagram context: after a send error its limit is the error
// delay (-25), else the idle time (-23); reaching it closes the context.
void udp_timeout_step_b(SockCntx* c);

// The age rule's clock in seconds (for the tests; null: the real one).
void udp_testing_clock(std::int64_t (*seconds)());

} // namespace shub
