// Reading memory of the own process that may not be readable.
//
// The log dumps memory near register values and up the stack, where any address may turn up.
// The read goes through the kernel's process-memory copy, so an unmapped or protected page
// ends the read instead of faulting, and the sanitizers, which do not watch that copy, do not
// take a dump of a redzone for a bug.
#pragma once

namespace basekit {

// Copies up to `len` bytes from `src` to `dst` and returns how many were copied (0 to `len`).
// The bytes are read in pieces that never cross a 64-byte line, and the first piece that
// cannot be read ends the copy, so an unreadable page cuts the result at its boundary.
// Takes no lock and never faults.
int safe_read_mem(void* dst, int len, const void* src);

} // namespace basekit
