// The suite heap: the one heap of the process, shared by every library that links basekit.
// A block allocated in one library may be resized or freed in any other.  Data always starts
// at a multiple of 16.  Every call is safe from any thread and from inside any other lock.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// A new block of at least `size` bytes, contents not set; NULL for 0 bytes, for 2^61 bytes
// and more, or when memory cannot be had (errno ENOMEM for the last two).
ZORVA_API void* Amalloc(uint64_t size) ZORVA_NOEXCEPT;
// A new block of count * size bytes, all zero; NULL when the product is 0, overflows, is
// 2^61 or more, or cannot be had.
ZORVA_API void* Acalloc(uint64_t count, uint64_t size) ZORVA_NOEXCEPT;
// Frees a block; NULL is ignored.  A pointer that is not an allocated block of this heap (freed
// already, not the start of a block, from another heap) is reported as damage and left alone.
ZORVA_API void Afree(void* ptr) ZORVA_NOEXCEPT;
// Resizes a block.  A new size between the block's length and its capacity keeps it in place;
// any other size, a smaller one included, moves it to a new block holding the first
// min(old, new) bytes and frees the old one.  NULL for size 0 or 2^61 and more (the block stays
// allocated and unchanged), when the new block cannot be had (the old one stays valid) and for
// a pointer that is not an allocated block (reported as damage).  NULL `ptr` acts as Amalloc.
ZORVA_API void* Arealloc(void* ptr, uint64_t size) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
