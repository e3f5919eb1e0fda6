// Language (lng) files: a language's collation order and case pairs for EX_MAZOVIA text and two
// further data blocks, in one binary file whose sections each carry a CRC-32.
//
// The library never opens the file: the caller passes a read or write callback with an opaque
// value that reaches the callback unchanged, so the file may be on disk, in memory or behind any
// transport.  Layout, numbers little-endian:
//
//   0    24 bytes  "Kestrovane (C) lng file " (no NUL)
//   24   u32       magic 0x58943781
//   28   12 x {u32 offset, u32 size, u32 CRC-32 from state 0 (TableCrc32)}
//   172  sections 0 (collation weights, u16), 1 and 2 (case tables, 4-byte entries: u16 bits
//        0-15, u8 bits 16-23, one unused byte; entry i of 1 and of 2 form a pair, 1 the
//        lower-case form), 7 and 8 (blocks kept for the caller); the others are empty.
//
// Reader status: 0 success, 1 the read callback returned -1, 2 a section's CRC-32 differs from
// its descriptor, 3 an invalid header (logged), a short read, a section beyond the file or no
// memory; LoadLngFileToCharTab also gives -1 when the character tables refuse the data.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Writes `size` bytes at `offset`; non-zero when all of them were written.
typedef uint8_t (*LngFileWriteFunc)(uint64_t user, const void* data, uint32_t size,
                                    uint32_t offset);
// Reads up to `size` bytes at `offset`; the number read, or -1 on an error.
typedef int (*LngFileReadFunc)(uint64_t user, void* dest, uint32_t size, uint32_t offset);

// Writes a file: the header, then sections 0, 1, 2, 7 and 8 at their offsets, one callback call
// each (also for an empty section).  Counts are entries (collation: 2 bytes, case: 4 bytes in
// each table), block sizes bytes; a table of fewer than 256 weights is written all the same and
// refused by the readers.  Returns 0 when written, 1 when a callback call failed (the first
// failed call ends the writing; what was written stays) or, with errno EINVAL and nothing
// written, when a count or size is negative or the file would not fit 32-bit offsets.
ZORVA_API int CreateLngFile(LngFileWriteFunc write, uint64_t user, const uint16_t* collation,
                            int collation_count, const void* lower_case, const void* upper_case,
                            int case_count, const void* block7, int block7_size, const void* block8,
                            int block8_size) ZORVA_NOEXCEPT;

// Reads a file into memory with every check.  Each out argument may be NULL; sizes are in
// bytes (`case_size` that of each case table).  A section is read and its CRC checked only
// when its block pointer is given; the blocks come from the suite heap, NULL for an empty
// section, and the caller frees them with Afree.  On a failure every block is freed and its
// pointer set to NULL; sizes already stored stay.
ZORVA_API int LoadLngFile(LngFileReadFunc read, uint64_t user, uint16_t** collation,
                          int* collation_size, void** lower_case, void** upper_case, int* case_size,
                          void** block7, int* block7_size, void** block8,
                          int* block8_size) ZORVA_NOEXCEPT;

// Reads a file and installs its collation table, then (when it has any) its case pairs as the
// process's character tables.  A failure after the collation table was installed leaves it
// installed with the previous case pairs.  Must not run while other threads compare or convert
// text: the previous tables are freed.
ZORVA_API int LoadLngFileToCharTab(LngFileReadFunc read, uint64_t user) ZORVA_NOEXCEPT;

// The CRC-32 of the collation table, resp. of the upper-case table (section 2), installed last
// by LoadLngFileToCharTab; 0 before any.
ZORVA_API uint32_t GetLngFileCrcFromCmpTab(void) ZORVA_NOEXCEPT;
ZORVA_API uint32_t GetLngFileCrcFromLowUppTab(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
