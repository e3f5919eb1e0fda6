// Socket contexts: making and releasing their records, the opens and closes.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// A zeroed record with its packet buffer and a registry slot (type SOCK_U, state 9); null
// when memory runs out (reported).
SockCntx* make_record();
// The one path by which a record goes away.  Inside a callback or wait of the context (or
// while its thread runs elsewhere) it only marks the context and closes its sockets; the
// context's driver then finishes the release.
void release_context(SockCntx* c);

// Closes every context and waits for their threads (WinNetDone); false when, without
// `force`, some are left and the rest of the library's end is to be skipped.
bool close_every_context(int force);

} // namespace shub
