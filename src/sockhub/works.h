// Work records of a context's queue: the callback discipline around them and the ending of
// a work that cannot be completed.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// A callback or blocking wait of a context is made inside its depth.
void enter_depth(SockCntx* c);
void leave_depth(SockCntx* c, int line);

// fOnTimeOut(icntx, code) once each period of `sumtimeout` (when the context has one); false
// when it answered non-zero.
bool periodic_timeout_call(SockCntx* c, int code);

// The failure status that works get from a context's state.
int status_of_state(std::uint32_t state);

// Appends a work; puts one in front of the queue.
void append_work(SockCntx* c, SockWork* w);
void prepend_work(SockCntx* c, SockWork* w);
// Takes a work out of its context's queue and frees it (and its owned block).
void remove_work(SockCntx* c, SockWork* w);
// Ends a work that cannot be completed: its fRecv (not yet delivered) told `status` once,
// its result set, its fDone called with the caller's buffer, the work removed.
void fail_work(SockCntx* c, SockWork* w, int status);
// Ends every queued work so.  `c` must stay valid (its depth raised) meanwhile.
void fail_every_work(SockCntx* c, int status);

} // namespace shub
