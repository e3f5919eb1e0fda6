// The caller side's test seam.
#pragma once

#include <cstdint>

namespace hostlink {

// Replaces the tick count that the ids of a new link start from (nullptr: the real one).
void set_tick_source(std::uint32_t (*source)());

// "evalhost %.8x"
void object_name(char (&name)[20], std::uint32_t id);

} // namespace hostlink
