// Copies with the contract of the standard string and memory copies that, in addition, write
// a record to the diagnostic log (call stack and register record) whenever the source and the
// destination overlap or coincide.  They exist to find misuse of copies during development.
// An overlapping copy is still made as a move: the destination receives the bytes the source
// held before the call.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Copies the source up to its NUL or `count` bytes and fills the rest of `count` with zeros
// (no NUL is added when the count is reached first).  Returns `dest`.
ZORVA_API char* ZorvaStrNCpy(char* dest, const char* src, uint64_t count) ZORVA_NOEXCEPT;
// Copies `length` bytes.  `caller` is accepted and not used.  Returns `dest`.
ZORVA_API void* ZorvaMemCpy(void* dest, const void* src, uint64_t length,
                            const void* caller) ZORVA_NOEXCEPT;
// Copies the source with its NUL.  `size` and `caller` are accepted and not used.
ZORVA_API char* ZorvaStrCpy(char* dest, const char* src, uint64_t size,
                            const void* caller) ZORVA_NOEXCEPT;
// Appends the source with its NUL at the NUL of `dest`.  `size` and `caller` are not used.
ZORVA_API char* ZorvaStrCat(char* dest, const char* src, uint64_t size,
                            const void* caller) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
