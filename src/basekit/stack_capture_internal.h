// The text form of a capture handed out piece by piece, for the log's own printer.
#pragma once

#include "basekit/format.h"
#include "basekit/stack_capture.h"

namespace basekit {

// Hands the text form of ten entries (see StackToMemoryC) to `out`, one piece per call: the
// title, each entry's line, the closing blank lines.  Each piece is made in a 128-byte
// scratch buffer with the suite's formatter; nothing is allocated and no lock is taken.
void stack_text(const StackEntry* entries, FormatOutputFunc out, void* user);

} // namespace basekit
