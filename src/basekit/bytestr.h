// Tests on memory blocks and plain byte strings: NUL-terminated, bytes compared as they stand.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// True when all n bytes are 0 (also for n of 0 or less).
ZORVA_API int32_t CheckZeroBuf(const void* block, int32_t n) ZORVA_NOEXCEPT;
// True when the n bytes differ anywhere; false for n of 0 or less.
ZORVA_API int32_t BufDiff(const void* a, const void* b, int32_t n) ZORVA_NOEXCEPT;
// The length of the common prefix: the index of the first differing byte, or n (0 for n of 0
// or less).
ZORVA_API int32_t BufDiffOffset(const void* a, const void* b, int32_t n) ZORVA_NOEXCEPT;
// Copies n bytes from the front, 16 at a time, then 4, then single bytes; returns `dst`.
// Overlapping blocks come out right only when the destination lies before the source.
ZORVA_API void* MemMov3(void* dst, const void* src, uint64_t n) ZORVA_NOEXCEPT;

// The first occurrence of `pattern`; the text itself for an empty pattern; NULL for none.
ZORVA_API char* StrStr(const char* text, const char* pattern) ZORVA_NOEXCEPT;
// The first occurrence of the byte (the low 8 bits of c); for 0 the terminating NUL; NULL for
// none.
ZORVA_API char* StrChr(const char* text, int c) ZORVA_NOEXCEPT;
// A new copy from the suite heap (free with Afree) in which every occurrence of `pattern`,
// found from left to right without overlap, is replaced; an empty pattern gives a plain copy.
// NULL when the heap has no room.
ZORVA_API char* StrRepl(const char* text, const char* pattern,
                        const char* replacement) ZORVA_NOEXCEPT;
// Copies the source with its NUL; a NULL source gives an empty destination.
ZORVA_API void SafeStringCopy(char* dst, const char* src) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
