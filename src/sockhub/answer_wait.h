// The bounded wait for a server's first answer on a new connection.  A server that takes a
// connection and never answers would otherwise keep a client waiting for ever: the wait for
// the session set-up's answer has a limit, and so has a reconnect, whose time runs from the
// break until the server answers on a new connection (a server that takes every connection
// and drops it at once does not restart it).
#pragma once

#include "sockhub/context_record.h"

#include <cstdint>

namespace shub {

// The limit of the wait for a set-up answer, in seconds: 30, or the value of
// ZORVA_ANSWER_WAIT_SECONDS (a knob for tests and operators) when that is a positive number.
std::int32_t answer_wait_seconds();

// After a connect, with the set-up request queued: its answer is due within the limit.
void await_setup_answer(SockCntx* c);
// The set-up answer came.
void setup_answered(SockCntx* c);

// At the start of a reconnect: true when this break already has a reconnect behind it whose
// connection ended, unanswered, within the disconnect time (the caller pauses before the next
// attempt).  The disconnect time counts from the break.
bool reconnect_after_unanswered(SockCntx* c);
// Milliseconds since the break of the reconnect under way.
std::int32_t reconnect_elapsed_ms(const SockCntx* c);
// The attach went out on a new connection: a client's request sent again is to be answered
// within the disconnect time; a service or an idle client's connection counts as back once it
// has lasted it.
void reattach_sent(SockCntx* c);
// A packet of the server arrived: a reattach under way has succeeded.
void server_answered(SockCntx* c);

// The receive wait `ms` (0: without limit) cut to what is left of an awaited answer's time.
std::uint32_t cut_to_answer_time(const SockCntx* c, std::uint32_t ms);
// True when the time of an awaited answer (the set-up's, or a reattached client's request's)
// is up.
bool answer_overdue(const SockCntx* c);
// A receive wait ended without data: an overdue answer is reported, with the step that timed
// out, and the context marked to close (true).
bool end_overdue_answer(SockCntx* c, int line);

} // namespace shub
