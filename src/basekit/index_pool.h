// The index memory pool: memory for large in-memory index structures, reserved up front in
// large stretches of address space and committed page by page as the structures grow, in
// large pages where the system has them to give.
//
// A client names a unit exponent U: a block is 2^U bytes and a page 2^(2U-5) bytes, holding
// 2^(U-5) blocks.  The first block of every page holds 2^(U-5) entries of 32 bytes, entry j at
// page start + 32 j; the pool calls the client's callback for each new entry but entry 0 (in a
// region's first page, entry 0 holds the region's header).  U must lie between 5 and 25.
//
// The pool is one per process and has no lock: callers keep its calls from running at the
// same time.  Failures are written to the diagnostic log (source "t/opndxmem").
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct NdxMemClient NdxMemClient;
struct NdxMemClient {
    // Called for every new entry with the entry's address.
    void (*callback)(NdxMemClient* client, void* entry);
    uint8_t unit_exponent; // U
};

// The header of a region, in entry 0 of its first page.
typedef struct NdxMemRegion {
    struct NdxMemRegion* next;
    uint16_t pages_reserved;
    uint16_t pages_committed; // also the number of the next page to commit
    uint16_t large_committed; // large pages committed
    uint16_t large_quota;     // large pages the region may commit in all
} NdxMemRegion;

typedef struct NdxMemInfo {
    int32_t reserved_mib;
    int32_t committed_mib;
    uint32_t committed_entries; // usable entries (2^(U-5) - 1 a page), at most 0xFFFFFFFF
    uint32_t reserved_entries;  // the same over all reserved pages
    int32_t large_mib;          // committed in large pages
    uint32_t page_mode;         // 2 when large pages are in use, else 1
    uint8_t zero;
} NdxMemInfo;

// Reserves `size_mib` MiB (0xFFFFFFFF: a fifth of the physical memory) in regions and commits
// the first page of each.  `large_share` (low byte): 0 no large pages, 1 to 99 that percentage
// of the physical memory, 100 and more all of it.  Returns the entries made available
// (2^(U-5) a committed page), 0 on failure.  Refused (0) while the pool holds regions.
ZORVA_API uint32_t OpNdxMemBegin(uint32_t size_mib, uint32_t large_share,
                                 NdxMemClient* client) ZORVA_NOEXCEPT;
// Commits the next page (or large page) of the first region that has one left.  Unless
// `force` (low byte) is set, refuses when less than 256 MiB of physical memory would stay
// available.  Returns the entries made available, 0 when nothing was committed.
ZORVA_API uint32_t OpNdxMemExtend(int32_t force, NdxMemClient* client) ZORVA_NOEXCEPT;
// Releases every region; the pool is empty afterwards.
ZORVA_API void OpNdxMemEnd(void) ZORVA_NOEXCEPT;
// Fills `info` with the pool's figures.
ZORVA_API void InfoNdxMem(NdxMemInfo* info) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
