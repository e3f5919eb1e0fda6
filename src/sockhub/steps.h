// One step of a stream context's state machine, by its type and state, and the time-out
// steps.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

void run_step(SockCntx* c);
// The name of a state, for reports.
const char* state_name(std::uint32_t state);
// The name of a type, for reports.
const char* type_name(std::uint32_t type);

} // namespace shub
