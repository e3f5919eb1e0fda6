// Socket contexts: making and releasing their records, the opens and closes.
#pragma once

#include "sockhub/context_record.h"

namespace shub {

// Closes every context and waits for their threads (WinNetDone); false when, without
// `force`, some are left and the rest of the library's end is to be skipped.
bool close_every_context(int force);

} // namespace shub
