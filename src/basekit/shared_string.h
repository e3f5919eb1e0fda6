// Reference-counted text blocks.  A holder keeps a pointer to the block, not to its text;
// every holder releases its reference once, and the last release frees the block (or hands it
// to the caller's free list).  The count is changed only by interlocked operations, so holders
// on several threads may share a block; a holder's own pointer belongs to one thread.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// One suite-heap block.  On a free list of SharedStringDownFD the first 8 bytes (over length
// and references) hold the address of the next block.
typedef struct SharedString {
    uint32_t length;    // bytes of text, without the NUL
    int32_t references; // holders; 1 when made
    char text[];        // the text and a NUL
} SharedString;

// A new block holding `text` up to its first NUL or `max_length` bytes, whichever comes
// first, with one reference; NULL when the heap has no block.
ZORVA_API SharedString* SharedStringAllocLen(const char* text, uint32_t max_length) ZORVA_NOEXCEPT;
// Adds a reference; returns `s`.
ZORVA_API SharedString* SharedStringUp(SharedString* s) ZORVA_NOEXCEPT;
// Releases the holder's reference: *holder becomes NULL at once, and the last reference frees
// the block.  1 when *holder was NULL or the block was freed, 0 otherwise.  The two middle
// arguments are not used; `log_value` goes into the log record written when the count was
// already broken (0 or less), in which case the block is left alone and the result is 0.
ZORVA_API uint8_t SharedStringDown(SharedString** holder, void* unused1, void* unused2,
                                   int log_value) ZORVA_NOEXCEPT;
// As SharedStringDown, but the last reference puts the block in front of the free list at
// *free_list (NULL when empty) instead of freeing it; 1 then.
ZORVA_API uint8_t SharedStringDownFD(SharedString** holder, SharedString** free_list, void* unused,
                                     int log_value) ZORVA_NOEXCEPT;
// Kept for callers of the interface; they do nothing.
ZORVA_API void SharedStringCheck(void) ZORVA_NOEXCEPT;
ZORVA_API void SharedStringModuleDone(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
