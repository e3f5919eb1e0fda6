// The registry of socket contexts: one growable array of slots with a used list (newest
// first) and a free list (reused oldest first).  A handle is the slot's index in its low 16
// bits and the slot's generation in its high 16 bits; a released slot's generation goes one
// down, so a stale handle finds nothing.  Generations are never 0, so no live context has
// handle 0, which callers use for "no context".  Touched only under the AccessLock.
#pragma once

#include "sockhub/context_record.h"

#include <cstdint>

namespace shub {

// The most slots the registry holds: an index has 16 bits.
inline constexpr std::uint32_t kMaxSlots = 65536;

// Takes a slot for `c` and stores its handle in c->icntx; false (reported "SockMemGet")
// when the array cannot grow.
bool registry_take(SockCntx* c);
// Gives the slot of `c` back.
void registry_release(SockCntx* c);
// The context of a handle, or null.
SockCntx* lookup_context(std::uint32_t icntx);

// Calls `pred` on each context, newest first, skipping those marked SC_TO_CLOSE unless
// `include_closing`; returns the first for which it answers true, or null.
SockCntx* walk_contexts(bool (*pred)(SockCntx*, void*), void* arg, bool include_closing);
template <typename F> SockCntx* walk_contexts(F&& f, bool include_closing) {
    return walk_contexts([](SockCntx* c, void* a) { return (*static_cast<F*>(a))(c); },
                         static_cast<void*>(&f), include_closing);
}

// For the tests: the slot count, the slots in use, and a slot's generation set by hand.
std::uint32_t registry_slot_count();
std::uint32_t registry_used_count();
void registry_testing_set_generation(std::uint16_t index, std::uint16_t generation);
// For the tests: slots beyond this count are refused as if memory ran out (0: no limit).
void registry_testing_limit(std::uint32_t slots);

} // namespace shub
