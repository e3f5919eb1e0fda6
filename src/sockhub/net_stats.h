// Traffic statistics of every context (bytes sent and received, the peak throughput), and the
// shared state bytes of accepted contexts of datagram listeners, which a context's thread
// changes while it has left the AccessLock and so have a mutex of their own.
#pragma once

#include "sockhub/context_record.h"

#include <cstdint>

namespace shub {

void count_sent(std::uint32_t n);
void count_received(std::uint32_t n);

// State bits of a shared state byte.
inline constexpr std::uint8_t kStateGone = 1;
inline constexpr std::uint8_t kStateWaiting = 2;
inline constexpr std::uint32_t kStatePageSize = 4000;

// The byte of the slot of `icntx`, set to 0; null when no page can be made.
std::uint8_t* claim_state_byte(std::uint32_t icntx);
// Sets then clears bits of the context's byte: the new byte, 0 without a byte, -1 for a
// context that is not accepted.
int change_state_byte(SockCntx* c, std::uint8_t set, std::uint8_t clear);
// Marks every byte gone, frees the pages and the mutex (WinNetDone).
void end_net_stats();

// For the tests: the clock of the sampling (null: the library's tick count), the page count,
// and the page and offset of a claimed byte.
void stats_testing_clock(std::uint32_t (*tick)());
std::uint32_t state_page_count();
bool state_byte_position(const std::uint8_t* byte, std::uint32_t* page, std::uint32_t* offset);

} // namespace shub
