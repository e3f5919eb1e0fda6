// Vector primitives: searches over arrays of bytes, 32-bit integers and 64-bit values, and
// copies, clears and comparisons of aligned blocks.
//
// Every primitive has a portable implementation and SSE2 and AVX2 ones (the 16-byte block
// primitives only portable and SSE2).  The one that runs is chosen once, when basekit is loaded,
// from what the processor and the operating system support, less the feature bits masked by
// the environment variable ZORVA_ZLIBSSE_DISABLE (decimal, or hexadecimal after "0x"); every
// implementation gives the same results for every call that meets the contract.
//
// Searches are named Zlibsse + kind + element type + predicate:
//   kind       FindFirst  index of the first match, or the count when none matches
//              Count      number of matches
//              Offs       number of matches; their indices, ascending, written to `offs`
//              Vals       number of matches; their values, in array order, written to `vals`
//   type       Byte (any alignment), Int4 (4-byte aligned), Ptr (64-bit values, 8-byte aligned)
//   predicate  Equal (e == key), Diff (e != key), And ((e & mask) != 0),
//              AndEqual ((e & mask) == key), AndDiff ((e & mask) != key)
// Arguments: the array, the number of elements, then key; mask; or mask and key, then the
// output.  Byte keys and masks use their low 8 bits.  A count of 0 or less is an empty array
// (FindFirst returns it unchanged).  Offs and Vals outputs must hold `count` entries; exactly
// as many entries as returned are written.  The array may be read in whole aligned vectors
// beyond its ends, never onto another memory page.
//
// Block primitives take pointers with the alignment in their names: 16 and 1A16 one 16-byte
// unit, 2A16 two, 1A32 one 32-byte unit, 2A32 two, 128A32 a page of 4096 bytes, A16 and A32 a
// length that is a multiple of 16 or 32.  The Diff2 members compare a block with the byte
// value `v` (low 8 bits), given first.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Flags the choice was made on (after the disable mask): 0x01 SSE2, 0x02 SSE3, 0x04 SSE4.1,
// 0x08 SSE4.2, 0x10 AVX usable, 0x20 AVX2 usable, 0x40 enhanced string moves.  `vendor`
// receives the processor's 12-character vendor text (owned by the library), `disable_mask`
// the parsed ZORVA_ZLIBSSE_DISABLE; either may be NULL.
ZORVA_API int ZlibsseInfo(const char** vendor, int* disable_mask) ZORVA_NOEXCEPT;

// Each returns its argument unchanged: the caller declares it 16- or 32-byte aligned.
ZORVA_API const void* _CastConstPtrAl16(const void* ptr) ZORVA_NOEXCEPT;
ZORVA_API const void* _CastConstPtrAl32(const void* ptr) ZORVA_NOEXCEPT;
ZORVA_API void* _CastPtrAl16(void* ptr) ZORVA_NOEXCEPT;
ZORVA_API void* _CastPtrAl32(void* ptr) ZORVA_NOEXCEPT;

// --- Searches over bytes
ZORVA_API int ZlibsseFindFirstByteEqual(const uint8_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstByteDiff(const uint8_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstByteAnd(const uint8_t* a, int count, uint32_t mask) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstByteAndEqual(const uint8_t* a, int count, uint32_t mask,
                                           uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstByteAndDiff(const uint8_t* a, int count, uint32_t mask,
                                          uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountByteEqual(const uint8_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountByteDiff(const uint8_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountByteAnd(const uint8_t* a, int count, uint32_t mask) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountByteAndEqual(const uint8_t* a, int count, uint32_t mask,
                                       uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountByteAndDiff(const uint8_t* a, int count, uint32_t mask,
                                      uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsByteEqual(const uint8_t* a, int count, uint32_t key,
                                   int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsByteDiff(const uint8_t* a, int count, uint32_t key,
                                  int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsByteAnd(const uint8_t* a, int count, uint32_t mask,
                                 int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsByteAndEqual(const uint8_t* a, int count, uint32_t mask, uint32_t key,
                                      int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsByteAndDiff(const uint8_t* a, int count, uint32_t mask, uint32_t key,
                                     int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsByteEqual(const uint8_t* a, int count, uint32_t key,
                                   uint8_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsByteDiff(const uint8_t* a, int count, uint32_t key,
                                  uint8_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsByteAnd(const uint8_t* a, int count, uint32_t mask,
                                 uint8_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsByteAndEqual(const uint8_t* a, int count, uint32_t mask, uint32_t key,
                                      uint8_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsByteAndDiff(const uint8_t* a, int count, uint32_t mask, uint32_t key,
                                     uint8_t* vals) ZORVA_NOEXCEPT;

// --- Searches over 32-bit integers
ZORVA_API int ZlibsseFindFirstInt4Equal(const uint32_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstInt4Diff(const uint32_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstInt4And(const uint32_t* a, int count, uint32_t mask) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstInt4AndEqual(const uint32_t* a, int count, uint32_t mask,
                                           uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstInt4AndDiff(const uint32_t* a, int count, uint32_t mask,
                                          uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountInt4Equal(const uint32_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountInt4Diff(const uint32_t* a, int count, uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountInt4And(const uint32_t* a, int count, uint32_t mask) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountInt4AndEqual(const uint32_t* a, int count, uint32_t mask,
                                       uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountInt4AndDiff(const uint32_t* a, int count, uint32_t mask,
                                      uint32_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsInt4Equal(const uint32_t* a, int count, uint32_t key,
                                   int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsInt4Diff(const uint32_t* a, int count, uint32_t key,
                                  int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsInt4And(const uint32_t* a, int count, uint32_t mask,
                                 int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsInt4AndEqual(const uint32_t* a, int count, uint32_t mask, uint32_t key,
                                      int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsInt4AndDiff(const uint32_t* a, int count, uint32_t mask, uint32_t key,
                                     int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsInt4Equal(const uint32_t* a, int count, uint32_t key,
                                   uint32_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsInt4Diff(const uint32_t* a, int count, uint32_t key,
                                  uint32_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsInt4And(const uint32_t* a, int count, uint32_t mask,
                                 uint32_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsInt4AndEqual(const uint32_t* a, int count, uint32_t mask, uint32_t key,
                                      uint32_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsInt4AndDiff(const uint32_t* a, int count, uint32_t mask, uint32_t key,
                                     uint32_t* vals) ZORVA_NOEXCEPT;

// --- Searches over 64-bit values (pointers compared as bit patterns)
ZORVA_API int ZlibsseFindFirstPtrEqual(const uint64_t* a, int count, uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstPtrDiff(const uint64_t* a, int count, uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstPtrAnd(const uint64_t* a, int count, uint64_t mask) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstPtrAndEqual(const uint64_t* a, int count, uint64_t mask,
                                          uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseFindFirstPtrAndDiff(const uint64_t* a, int count, uint64_t mask,
                                         uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountPtrEqual(const uint64_t* a, int count, uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountPtrDiff(const uint64_t* a, int count, uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountPtrAnd(const uint64_t* a, int count, uint64_t mask) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountPtrAndEqual(const uint64_t* a, int count, uint64_t mask,
                                      uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseCountPtrAndDiff(const uint64_t* a, int count, uint64_t mask,
                                     uint64_t key) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsPtrEqual(const uint64_t* a, int count, uint64_t key,
                                  int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsPtrDiff(const uint64_t* a, int count, uint64_t key,
                                 int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsPtrAnd(const uint64_t* a, int count, uint64_t mask,
                                int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsPtrAndEqual(const uint64_t* a, int count, uint64_t mask, uint64_t key,
                                     int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseOffsPtrAndDiff(const uint64_t* a, int count, uint64_t mask, uint64_t key,
                                    int32_t* offs) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsPtrEqual(const uint64_t* a, int count, uint64_t key,
                                  uint64_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsPtrDiff(const uint64_t* a, int count, uint64_t key,
                                 uint64_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsPtrAnd(const uint64_t* a, int count, uint64_t mask,
                                uint64_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsPtrAndEqual(const uint64_t* a, int count, uint64_t mask, uint64_t key,
                                     uint64_t* vals) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseValsPtrAndDiff(const uint64_t* a, int count, uint64_t mask, uint64_t key,
                                    uint64_t* vals) ZORVA_NOEXCEPT;

// --- Copies and clear
// Copies `length` bytes (0 or more; the areas must not overlap) and returns `dst`.  A negative
// length copies nothing.
ZORVA_API void* ZlibsseMemCpy(void* dst, const void* src, int length) ZORVA_NOEXCEPT;
ZORVA_API void ZlibsseMemCpy1A16(void* dst, const void* src) ZORVA_NOEXCEPT;   // 16 bytes
ZORVA_API void ZlibsseMemCpy1A32(void* dst, const void* src) ZORVA_NOEXCEPT;   // 32 bytes
ZORVA_API void ZlibsseMemCpy2A32(void* dst, const void* src) ZORVA_NOEXCEPT;   // 64 bytes
ZORVA_API void ZlibsseMemCpy128A32(void* dst, const void* src) ZORVA_NOEXCEPT; // 4096 bytes
ZORVA_API void ZlibsseZeroInit128A32(void* dst) ZORVA_NOEXCEPT;                // 4096 zero bytes

// --- Comparisons
// Bit i set when byte i differs (from byte i of b, or from v).
ZORVA_API int ZlibsseDiffMask16(const void* a, const void* b) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseDiff2Mask16(uint32_t v, const void* a) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseDiffMask1A32(const void* a, const void* b) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseDiff2Mask1A32(uint32_t v, const void* a) ZORVA_NOEXCEPT;
// Offset of the first differing byte; the block size (or `length`) when the blocks are equal.
ZORVA_API int ZlibsseDiffOffset1A16(const void* a, const void* b) ZORVA_NOEXCEPT; // 16 bytes
ZORVA_API int ZlibsseDiffOffset2A16(const void* a, const void* b) ZORVA_NOEXCEPT; // 32 bytes
ZORVA_API int ZlibsseDiffOffset1A32(const void* a, const void* b) ZORVA_NOEXCEPT; // 32 bytes
ZORVA_API int ZlibsseDiffOffset2A32(const void* a, const void* b) ZORVA_NOEXCEPT; // 64 bytes
// As above over `length` bytes (a multiple of 16, or of 32); 0 when `length` is 0 or less.
ZORVA_API int ZlibsseDiffOffsetA16(const void* a, const void* b, int length) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseDiffOffsetA32(const void* a, const void* b, int length) ZORVA_NOEXCEPT;
// Number of byte positions (0 to 4096) in which two pages differ, or a page differs from v.
ZORVA_API int ZlibsseDiffCnt128A32(const void* a, const void* b) ZORVA_NOEXCEPT;
ZORVA_API int ZlibsseDiff2Cnt128A32(uint32_t v, const void* a) ZORVA_NOEXCEPT;
// Classifies two pages: bit 1 set when they are equal, bit 2 when a is all zero, bit 4 when b
// is all zero; so 7 for two zero pages, 1 equal, 0, 2 or 4 different.
ZORVA_API int ZlibsseExtendedCmp128A32(const void* a, const void* b) ZORVA_NOEXCEPT;

// Index of the first 0 bit of a bitmap of `length` bytes (any alignment), counting from bit 0
// of byte 0; 8 * length when every bit is 1, 0 for a length of 0.
ZORVA_API int ZlibsseFindFirstZeroBit(const void* bitmap, int length) ZORVA_NOEXCEPT;

// Logs a bad argument given to a vector primitive (for instance a pointer without the
// alignment it needs), with the call stack and registers: "argNo N, val V" at the caller's
// source place.  The primitives never call it; their callers' checks do.
ZORVA_API void SseArgErr(const char* source, int line, int arg_no, uint64_t value) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
