// The suite heap: the one heap of the process, shared by every library that links basekit.
// A block allocated in one library may be resized or freed in any other.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// A new block of at least `size` bytes, contents not set; NULL for 0 bytes, for 2^61 bytes
// and more, or when memory cannot be had.
ZORVA_API void* Amalloc(uint64_t size);
// A new block of count * size bytes, all zero; NULL when the product is 0, overflows, is
// 2^61 or more, or cannot be had.
ZORVA_API void* Acalloc(uint64_t count, uint64_t size);
// Frees a block; NULL is ignored.
ZORVA_API void Afree(void* ptr);
// Resizes a block, possibly moving it; NULL for size 0 (the block stays allocated).
ZORVA_API void* Arealloc(void* ptr, uint64_t size);

ZORVA_END_DECLS
