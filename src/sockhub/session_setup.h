// The session set-up exchange of stream contexts, with the session key of an enciphered
// session, and the attach packets that reattach a connection.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

inline constexpr std::uint32_t kSetupSize = 16;
// The largest key blob a server reads: a 1024-byte wrapped key and its 16-byte head.
inline constexpr std::uint32_t kMaxKeyBlob = 1040;

// Client, after connecting: the set-up request put in front of the queue; false when it
// cannot be made (the context is then marked to close).
bool queue_setup_request(SockCntx* c);
// A whole set-up message in the head work (the client's reply or the server's request);
// false when the store step is to stop here (a refused set-up).
bool handle_setup_message(SockCntx* c, SockWork* w, std::uint32_t total);

// Sends the attach packet {own handle, peer's handle, 0}; false when it was not sent.
bool send_attach(SockCntx* c);
// An attach packet received.
void handle_attach(SockCntx* c, std::uint32_t first, std::uint32_t second);

} // namespace shub
