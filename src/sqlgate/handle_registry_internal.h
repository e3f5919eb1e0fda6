// What the registry's tests look at inside it.
#pragma once

#include "sqlgate/handle_registry.h"

// Threads queued on the handle's slot, 0 for a value outside the table.
uint32_t HandleQueuedWaiters(HandleValue value) noexcept;
