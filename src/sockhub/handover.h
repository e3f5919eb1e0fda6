// Handing a live connection to another process of this user.  The process that accepted the
// session (the winner) prepares the hand-over for a process id and passes an information
// string to that process (the loser) by its own means; the loser opens a waiting context from
// it; when the client sends its attach, the winner duplicates the socket into the loser through
// a named shared record and two named events, and keeps its context, without a thread, as the
// session's anchor: later connections of the client reach the loser through it.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// The hand-over record shared by the two processes (644 bytes).
inline constexpr std::size_t kHandOverRecordSize = 644;
inline constexpr std::size_t kHandOverKeyText = 256;

// The winner's hand-over step for an accepted context with a loser: runs at the attach and at
// each walk of the listener until the loser has ended.
void handover_step(SockCntx* t);
// True while the context's hand-over waits for the loser (a connection not yet given, or one
// given and not yet confirmed), or the context is an anchor whose loser may end: the
// listener's accept wait is then cut so that its walk comes.
bool handover_waits(const SockCntx* t);
// The loser's wait for a connection (state SOCK_TCP_BROKEN of SOCK_A_RUN_AS_C), its socket
// already closed.
void loser_wait_step(SockCntx* c);
// Wakes the loser's wait, when one runs.
void wake_loser(SockCntx* c);
// The loser takes its connection from the record (kHandOverRecordSize bytes): the socket, and
// at the first hand-over the session's remote handle, key and disconnect time; later ones
// must name the same session.  The socket, or kNoSocket (reported, the context marked to
// close).
Socket take_from_record(SockCntx* c, const std::uint8_t* rec);
// At the release: the winner's loser record with its handles and the socket it still holds,
// or the loser's named objects of a wait.
void free_loser_info(SockCntx* c);

} // namespace shub
