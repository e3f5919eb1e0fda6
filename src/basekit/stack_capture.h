// Call stacks of the calling thread, for the diagnostic log.
//
// A capture walks the thread's frames with the unwind tables and keeps only return addresses
// that follow a call instruction in the executable code of a loaded module; each kept frame
// is named by its module's file name and its offset from the module's load address (the
// offset that addr2line takes).  Captures are for diagnostics, not for hot paths: each one
// looks at every loaded module.  A capture takes no lock of the system; it uses the suite heap
// only in a process with more than 96 executable segments, for its table of them.
#pragma once

#include "platform/api.h"

#include <stdint.h>
#include <stdio.h>

ZORVA_BEGIN_DECLS

// One captured frame.  An entry without a frame has address 0, offset 0 and an empty name.
typedef struct StackEntry {
    uint64_t address; // the return address
    uint32_t offset;  // low 32 bits of the address less those of the module's load address
    char module[20];  // the module's file name, cut to 19 characters
} StackEntry;

// What SaveStackC fills and the log prints: ten frames, outermost first, and two bytes that
// the capture clears.
typedef struct SavedStack {
    StackEntry entries[10];
    uint8_t trailing[2];
} SavedStack;

// Captures the calling thread's frames whose stack pointer lies at or above `stack_limit` (an
// address in the caller's stack; frames below it, the capture's own among them, are passed
// over).  The innermost kept frame goes into the last of the `count` entries, the next into
// the one before it, until the first is filled; entries left over at the front are cleared.
// When `bytes` is not NULL, (count - 1) / 8 + 1 bytes of it are set to 0.  Returns `count`;
// with a NULL array it does nothing and returns 0.
ZORVA_API int32_t MSaveStack(const void* stack_limit, StackEntry* entries, uint8_t* bytes,
                             int32_t count) ZORVA_NOEXCEPT;

// Captures ten frames into `stack`, the innermost being the return into the caller of
// SaveStackC.  Returns 10 (0 for NULL).
ZORVA_API int32_t SaveStackC(SavedStack* stack) ZORVA_NOEXCEPT;

// The text form of ten entries: "stack :\n", then per entry "\t:<module>+0x<offset>\n", or
// "\t:<address>\n" for an entry without a module name, then "\n\n".
//
// StackToMemoryC appends each piece of that text to `dest` only when it fits entirely into
// the room left of `capacity` (later, shorter pieces may still fit) and writes no NUL.
// Returns the length of the whole text, counting pieces that did not fit; 0 for NULL entries.
ZORVA_API int32_t StackToMemoryC(char* dest, int32_t capacity,
                                 const StackEntry* entries) ZORVA_NOEXCEPT;
// Prints the text to `stream`; returns the number of characters printed, 0 for NULL entries.
ZORVA_API int32_t SaveStackToFileC(FILE* stream, const StackEntry* entries) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
