// Where the heap's debugging aids act: damage reports, the check level with its 0xAA fill
// pattern, the allocation-stack record of each block and the settings read by the first heap
// operation of the process.  Every hook runs inside a heap operation, serialised by the heap
// lock, and must not allocate from the suite heap, take another lock or start a thread (the
// lock is left out while the process has a single thread).
//
// As long as the settings stay at their defaults (check level 0, no stack capture) the heap
// calls only on_first_operation, is_record_slot and report_damage; the others are reached only
// when a setting switches their aid on.
#pragma once

#include <cstdint>

namespace basekit {

class Heap;
struct BlockHeader;
struct HeapRegion;

// Fault codes of the heap: printed in damage reports and returned by checks.
inline constexpr int kDamageBadLinkWord = 994;       // link word neither 0 nor a record slot
inline constexpr int kDamageFreeMisplaced = 1634;    // Afree of a pointer not 16 past a header
inline constexpr int kDamageFreeNotAllocated = 1641; // Afree of a block that is not allocated
inline constexpr int kDamageReallocMisplaced = 1685;
inline constexpr int kDamageReallocNotAllocated = 1699;

// Per-heap state of the debugging aids.
struct HeapDebugState {
    uint8_t check_level = 0;  // 0: no pattern and no checks; 1 and up: fill and check at free
    uint8_t save_stack = 0;   // non-zero: every new block gets a stack record
    uint8_t stack_offset = 1; // frames passed over before the recorded ones
    bool settings_read = false;
    // What report_damage has seen, for the report writer and for tests.
    int last_damage = 0;
    uint64_t damage_count = 0;
};

namespace heap_debug {

// Called once, by the first operation on the heap, before it does its work: reads the
// settings.  Must leave settings_read set.
void on_first_operation(Heap& heap);

// A fault found at `header` (which may be a misplaced or foreign address that must not be
// read); `extra` is the fault's offset or 0.
void report_damage(Heap& heap, int code, const void* header, uint64_t extra);

// True when `link` points exactly at a stack-record slot of the heap's record pages.
bool is_record_slot(const Heap& heap, uint64_t link);
// Takes a stack record for a newly allocated block and points its link word at it.
void capture_stack(Heap& heap, BlockHeader* block);
// Gives the stack record of a block being freed back to the free-record queue.
void release_record(Heap& heap, uint64_t link);

// Pattern fill (check level non-zero): the spare bytes of an allocated block from its length
// up to `capacity`, all usable bytes of a free block, the block area of a new region.  Each
// sets bit 61 of the state words it covers.
void fill_allocated(Heap& heap, BlockHeader* block, uint64_t capacity);
void fill_free(Heap& heap, BlockHeader* block, uint64_t capacity);
void fill_new_region(Heap& heap, HeapRegion* region);

// Checks (check level 1 and up): the untouched area of the carving region before carving
// (level 2 and up), and a block or its whole region when it is freed.  Faults go to
// report_damage; the operation goes on.
void check_untouched_area(Heap& heap, HeapRegion* region);
void check_at_free(Heap& heap, BlockHeader* block, HeapRegion* region);

// The heap is being torn down (a private copy at unload): release what the aids hold.
void on_destroy(Heap& heap);

} // namespace heap_debug
} // namespace basekit
