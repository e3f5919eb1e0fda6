// The suite heap's debugging aids, for callers: checks of the whole heap, the run-time
// switches of the check level and of allocation-stack capture, statistics and the
// allocation-stack dump.
//
// The aids are off by default.  The file "mem.cfg" in the per-user temporary directory, read
// by the first heap operation of the process, may switch them on: lines "checklevel=N"
// (0 off; 1 and up: spare bytes hold 0xAA and a block is checked when freed; 2 and up: every
// free walks the block's region; 3 and up: whole patterns are compared), "savestack=N"
// (non-zero: each new block records its allocating call stack) and "stackoffset=N" (frames
// passed over before the seven recorded; 1 starts at the allocation entry).  Lines starting
// with "rem" are comments.  When stack capture is on at process exit, the dump of live blocks
// by allocation stack is written to "mem00000.txt" (the first free number) there.
//
// Damage found in the heap, whatever the settings, is reported once per process (once per
// block when the block has a stack record) into "memb0000.txt" (the first free number) in
// the temporary directory.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// What InfoMemFunc reports.
typedef struct HeapInfo {
    uint64_t reserved[2]; // 0
    uint64_t total_bytes; // all regions of the heap
    uint64_t used_bytes;  // the total less the usable bytes of free class blocks
    int32_t checking;     // 1 when the check level is non-zero
    int32_t check_level;
    int32_t stack_capture; // 1 when stack capture is on
    int32_t always_one[3]; // 1
    int32_t heap_intact;   // 1 when _CheckHeap finds no fault
} HeapInfo;

// Checks every region of the heap; 0 when all are intact, else the fault code of the first
// fault found (which is also reported).
ZORVA_API int32_t _CheckHeap(void) ZORVA_NOEXCEPT;

// Reads and sets the aids.  `capture`: 1 switches stack capture on (and takes the stack
// offset from `stack_offset` when that is not NULL), 2 off.  `check`: 1 sets the check level
// to the low byte of `*check_level` (0 when NULL), 2 sets it to 0.  On return `capture` holds
// 1 when capture is on, else 2; `check` 1 when the check level is non-zero, else 2;
// `check_level` the level; `stack_offset` the stack offset.  Any pointer may be NULL.
// Returns 0.
ZORVA_API int32_t IsKBAlloc(int32_t* capture, int32_t* check, int32_t* check_level,
                            uint8_t* stack_offset) ZORVA_NOEXCEPT;

// Fills `info` (when not NULL) and, when `dump_path` is not NULL, writes the allocation-stack
// dump to that file, replacing it.  Returns 1.
ZORVA_API int32_t InfoMemFunc(HeapInfo* info, const char* dump_path) ZORVA_NOEXCEPT;

// A stored switch: CFSetOnOff stores 1 for a non-zero argument, else 0, and returns the value
// stored before; CFGetOnOff returns it (initially 0).
ZORVA_API uint8_t CFSetOnOff(uint8_t on) ZORVA_NOEXCEPT;
ZORVA_API uint8_t CFGetOnOff(void) ZORVA_NOEXCEPT;

// For test harnesses: checks the whole heap (the result is _CheckHeap's) and lists the blocks
// allocated now: `*count` receives their number, and the first `capacity` of them go to
// `data` (each block's data) and `lengths` (its requested length), either of which may be
// NULL.  A damaged region's blocks are left out.  Takes nothing from the heap, so a caller can
// tell the blocks a test left behind from those it found.
ZORVA_API int32_t HeapBlocksInUse(void** data, uint64_t* lengths, uint64_t capacity,
                                  uint64_t* count) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
