// The clock of the timestamp conversion, for tests that fix the current time.
#pragma once

#include <time.h>

typedef time_t (*EmitClock)();
// Null restores the system clock.
void EmitSetClock(EmitClock clock) noexcept;
