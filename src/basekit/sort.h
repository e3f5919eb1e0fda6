// In-place sorting and binary search.
//
// Two sort families, neither stable.  Their comparison comes in a context record that is
// passed back to every call, so a caller can keep its own data behind it: declare a record
// whose first member is the SortCntx or ValueSortCntx and pass that member's address.
//   vcqsort_*  median-of-three quicksort with a fixed stack of pending ranges; it never
//              recurses and never allocates.  64-bit counts.
//   QSort*     quicksort that sets aside every element equal to the pivot, so runs of equal
//              keys cost one pass; it recurses at most log2(count) deep.  32-bit counts.
// The "0" / plain forms compare elements through pointers; the others sort arrays of 8-, 16-
// or 32-bit unsigned values and hand the values themselves to the comparison.
//
// _BSearch, BSearchEx and BInsert keep an ascending array: a search finds the first of the
// elements equal to the key, or the index where the key would be inserted.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct SortCntx SortCntx;
typedef struct ValueSortCntx ValueSortCntx;

// Negative when a sorts before b, 0 when they are equal, positive when a sorts after b; only
// the sign counts.
typedef int (*SortCompareFunc)(SortCntx* cntx, const void* a, const void* b);
typedef int (*ValueSortCompareFunc)(ValueSortCntx* cntx, uint64_t a, uint64_t b);

struct SortCntx {
    SortCompareFunc compare;
    uint32_t width; // element size in bytes; must not change during a sort
};

struct ValueSortCntx {
    ValueSortCompareFunc compare; // receives the values zero-extended
};

ZORVA_API void vcqsort_s0(SortCntx* cntx, void* array, uint64_t count) ZORVA_NOEXCEPT;
ZORVA_API void vcqsort_s1(ValueSortCntx* cntx, uint8_t* array, uint64_t count) ZORVA_NOEXCEPT;
ZORVA_API void vcqsort_s2(ValueSortCntx* cntx, uint16_t* array, uint64_t count) ZORVA_NOEXCEPT;
ZORVA_API void vcqsort_s4(ValueSortCntx* cntx, uint32_t* array, uint64_t count) ZORVA_NOEXCEPT;

ZORVA_API void QSort(SortCntx* cntx, void* array, uint32_t count) ZORVA_NOEXCEPT;
ZORVA_API void QSortB(ValueSortCntx* cntx, uint8_t* array, uint32_t count) ZORVA_NOEXCEPT;
ZORVA_API void QSortW2(ValueSortCntx* cntx, uint16_t* array, uint32_t count) ZORVA_NOEXCEPT;
ZORVA_API void QSortW4(ValueSortCntx* cntx, uint32_t* array, uint32_t count) ZORVA_NOEXCEPT;

// Positive when the key sorts after the element, 0 when equal, negative when before.
typedef int (*BSearchCompareFunc)(const void* key, const void* element);
// The same, with the element given by its location base + width * index.
typedef int (*BSearchExCompareFunc)(const void* key, uint64_t element);

// The first element equal to `key`, or NULL.  `*index` (when not NULL) receives that
// element's index, or on a miss the index (0 to count) at which the key would be inserted.
ZORVA_API void* _BSearch(const void* key, const void* array, uint32_t count, uint32_t width,
                         BSearchCompareFunc compare, uint32_t* index) ZORVA_NOEXCEPT;

// As _BSearch over elements known by number; returns the index found, or 0xFFFFFFFF.
ZORVA_API uint32_t BSearchEx(const void* key, uint64_t base, uint32_t count, uint32_t width,
                             BSearchExCompareFunc compare, uint32_t* index) ZORVA_NOEXCEPT;

// Copies the `width` bytes at `element` into the array at `index` and counts it in `*count`;
// with index 0xFFFFFFFF the place is searched for, before any equal elements.  An index past
// the end appends.  The array must have room for one more element.  Returns the new slot.
ZORVA_API void* BInsert(const void* element, void* array, uint32_t* count, uint32_t width,
                        BSearchCompareFunc compare, uint32_t index) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
