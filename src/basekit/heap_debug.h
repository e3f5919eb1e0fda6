// Where the heap's debugging aids act: damage reports, the check level with its 0xAA fill
// pattern, the allocation-stack record of each block and the settings read by the first heap
// operation of the process.  Every hook runs inside a heap operation, serialised by the heap
// lock, and must not allocate from the suite heap, take a lock that may be held by a thread
// waiting for the heap, or start a thread (the lock is left out while the process has a
// single thread).
//
// As long as the settings stay at their defaults (check level 0, no stack capture) the heap
// calls only on_first_operation, is_record_slot and report_damage; the others are reached only
// when a setting switches their aid on.
//
// The aids are split by concern: heap_debug.cpp (settings, "mem.cfg", which faults get a
// report, the run-time switches), heap_check.cpp (fill pattern, block checks, region walks),
// heap_stack.cpp (stack records and their pages), heap_report.cpp (the report and dump files).
// Their state belongs to one heap, so a compiled-in copy of basekit keeps its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basekit {

class Heap;
struct BlockHeader;
struct HeapRegion;

// Fault codes of the heap: printed in damage reports and returned by checks.
inline constexpr int kDamageBadLinkWord = 994; // link word neither 0 nor a record slot
inline constexpr int kDamageLargeRegionMissing = 1193;
inline constexpr int kDamageUntouchedArea = 1283; // carving region's untouched pattern
inline constexpr int kDamageNullHeader = 1441;
inline constexpr int kDamageBadState = 1445; // neither allocated nor free
inline constexpr int kDamageZeroLength = 1453;
inline constexpr int kDamageAllocatedPattern = 1469; // spare bytes of an allocated block
inline constexpr int kDamageFreePattern = 1480;      // bytes of a free block
inline constexpr int kDamageNextHeader = 1491;       // the header after a block
inline constexpr int kDamageBeyondUsed = 1520;
inline constexpr int kDamageWalkEnd = 1528;      // a walk ended off the end marker
inline constexpr int kDamageMarkerRegion = 1538; // end marker names another region
inline constexpr int kDamageNextRegion = 1541;   // next region does not point back
inline constexpr int kDamagePrevRegion = 1544;   // previous region does not point forward
inline constexpr int kDamageUsedOverCapacity = 1547;
inline constexpr int kDamageFreeMisplaced = 1634;    // Afree of a pointer not 16 past a header
inline constexpr int kDamageFreeNotAllocated = 1641; // Afree of a block that is not allocated
inline constexpr int kDamageReallocMisplaced = 1685;
inline constexpr int kDamageReallocNotAllocated = 1699;

// The byte that spare and free bytes hold while the check level is non-zero.
inline constexpr uint8_t kFillPattern = 0xAA;

// The allocating call stack of one block.
struct StackRecord {
    uint8_t flags; // kRecord* bits
    uint8_t skip;  // the stack offset in force when it was captured
    uint8_t unused[6];
    StackRecord* history; // the record taken before it
    StackRecord* queue;   // the next record in the free-record queue
    BlockHeader* block;
    uint64_t addresses[7]; // return addresses, innermost first; 0 where none
};
inline constexpr uint8_t kRecordCaptured = 1;
inline constexpr uint8_t kRecordInUse = 2;
inline constexpr uint8_t kRecordReported = 16; // its block's damage has been reported

// Records come in pages that are never given back: a link and 11915 records, 0xFFFD0 bytes.
inline constexpr std::size_t kRecordsPerPage = 11915;
struct RecordPage {
    RecordPage* next;
    StackRecord records[kRecordsPerPage];
};
static_assert(sizeof(StackRecord) == 88);
static_assert(sizeof(RecordPage) == 0xFFFD0);

// Per-heap state of the debugging aids.  Constant-initialised and trivially destructible,
// like the heap that holds it.
struct HeapDebugState {
    uint8_t check_level = 0;  // 0 off; 1 fill and check at free; 2 region walks; 3 up whole pattern
    uint8_t save_stack = 0;   // non-zero: every new block gets a stack record
    uint8_t stack_offset = 1; // frames passed over before the recorded ones
    bool settings_read = false;
    bool settings_file_read = false; // "mem.cfg" was read: the exit dump may be due
    // A fault without a stack record has been reported; no such report is written again.
    bool damage_reported = false;
    // What report_damage has seen, reported or not.
    int last_damage = 0;
    uint64_t damage_count = 0;
    // The carving region whose block area was filled when it was made: only its untouched
    // area can be held to the pattern.
    const HeapRegion* patterned_region = nullptr;

    // Stack records.
    RecordPage* pages = nullptr;
    StackRecord* queue_first = nullptr; // free records, first in first out
    StackRecord* queue_last = nullptr;
    uint64_t queue_count = 0;
    StackRecord* history = nullptr; // the newest record taken

    // The temporary directory as asked at the first operation, with a final "/"; empty when
    // it could not be had.
    char temp_dir[256] = {};
    // The report file, once created: its number in "memb0000.txt" to "memb9999.txt".
    int report_number = -1;
};

namespace heap_debug {

// ---- the hooks (called by heap.cpp) ----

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

// ---- shared by the aids' modules; the heap lock is held ----

// Reads "mem.cfg" text into the settings: its first 128 bytes, letters lowered, CR dropped;
// for each of "checklevel", "savestack" and "stackoffset" the first line that names it with
// "=" decides, a value from 0 to 255 followed by a blank, tab, line end or the end is taken.
void apply_settings_text(HeapDebugState& state, const char* text, std::size_t length);

// A fault, reported unless its block's record, or for a fault without one the heap, has had
// a report already.  `readable`: `header` may be read (a header inside one of the heap's
// regions); otherwise the report gives no length.
void report_fault(Heap& heap, int code, const BlockHeader* header, uint64_t extra, bool readable);

// Whether `header` lies where a header of one of the heap's regions may be, so it can be read.
bool header_in_heap(const Heap& heap, const void* header);

// The first fault of the heap (its regions first to last), reported; 0 when there is none.
int check_heap(Heap& heap);
// The blocks allocated now and their requested bytes, counted by walking every region; a
// region that fails its check is left out, so call check_heap first.
void count_in_use(const Heap& heap, uint64_t& blocks, uint64_t& bytes);
// The same walk handing each allocated block's data and requested length to `fn`.
void each_in_use(const Heap& heap, void (*fn)(void* data, uint64_t length, void* user), void* user);

// The record that `header`'s link word names when it is a record slot, else null.
StackRecord* record_of(const Heap& heap, const BlockHeader* header);

// Writes a damage report into the report file (created on first use).
void write_damage_report(Heap& heap, int code, const BlockHeader* header, uint64_t length,
                         uint64_t extra);
// Writes the allocation-stack dump into the file `fd` (closed by the call).
void write_stack_dump(Heap& heap, int fd);

// Calls fn(record) for every record of the heap's pages, in use or not.
template <typename F> void for_each_record(HeapDebugState& state, F&& fn) {
    for (RecordPage* page = state.pages; page; page = page->next)
        for (StackRecord& record : page->records)
            fn(record);
}

} // namespace heap_debug
} // namespace basekit
