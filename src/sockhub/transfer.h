// Sending and receiving the packets of stream contexts.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// The final close packet of a connected client at its release.
void send_final_close(SockCntx* c);

} // namespace shub
