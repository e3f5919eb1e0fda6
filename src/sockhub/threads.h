// The threads of stream contexts.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// Starts the context's thread: 0; -2 for a state its type does not start in; -3 for a
// datagram context, an unknown type or a failed start.
int begin_net_thread(SockCntx* c);
// Wakes the listener's thread from its accept wait, so that its walk comes.
void wake_listener(std::uint32_t listener);

} // namespace shub
