// Allocation-stack records: one per block allocated while stack capture is on, naming the
// block and the seven return addresses that led to its allocation.
//
// Records live in pages of 11915 taken from the system and never given back.  Free records
// wait in a first-in first-out queue, and a record is reused only while more than 5957 are
// free, so that a freed block's record survives many later allocations for the reports.
// Every record taken goes to the front of the history chain, newest first; a reused record
// is put there again without leaving its older place, so the chain may loop and its walkers
// stop after a fixed number of steps.
//
// The capture runs under the heap lock: it unwinds with the unwind tables of libgcc, which
// neither allocate nor take a lock that a thread waiting for the heap could hold.
#include "basekit/heap_debug.h"
#include "basekit/heap_impl.h"
#include "platform/vmem.h"

#include <unwind.h>

namespace basekit::heap_debug {

namespace {

// Record pages start at a multiple of this, so a link word's page is found from its address.
constexpr uintptr_t kPageAlignment = uintptr_t{1} << 20;
static_assert(sizeof(RecordPage) <= kPageAlignment);
// Records are reused only while more than this many are free.
constexpr uint64_t kQueueReserve = 5957;

void enqueue(HeapDebugState& state, StackRecord* record) {
    record->queue = nullptr;
    if (state.queue_last)
        state.queue_last->queue = record;
    else
        state.queue_first = record;
    state.queue_last = record;
    ++state.queue_count;
}

StackRecord* dequeue(HeapDebugState& state) {
    StackRecord* record = state.queue_first;
    if (!record)
        return nullptr;
    state.queue_first = record->queue;
    if (!state.queue_first)
        state.queue_last = nullptr;
    record->queue = nullptr;
    --state.queue_count;
    return record;
}

StackRecord* take_record(HeapDebugState& state) {
    if (state.queue_count > kQueueReserve)
        return dequeue(state);
    auto* page =
        static_cast<RecordPage*>(zplat::vm_alloc_aligned(sizeof(RecordPage), kPageAlignment));
    if (!page) // no memory for a page: reuse what is free rather than go without
        return dequeue(state);
    page->next = state.pages;
    state.pages = page;
    for (std::size_t i = 1; i < kRecordsPerPage; ++i)
        enqueue(state, &page->records[i]);
    return &page->records[0];
}

struct Unwound {
    int frame;     // frames seen so far
    int skip;      // return addresses still to pass over
    int stored;    // return addresses stored
    uint64_t* out; // seven slots
};

// Counts one return address: passed over while the stack offset lasts, else stored.
bool take_address(Unwound* u, uintptr_t ip) {
    if (u->skip > 0)
        --u->skip;
    else
        u->out[u->stored++] = ip;
    return u->stored < 7;
}

_Unwind_Reason_Code next_frame(_Unwind_Context* context, void* arg) {
    auto* u = static_cast<Unwound*>(arg);
    int frame = u->frame++;
    if (frame == 0) // the capture's own
        return _URC_NO_REASON;
    uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0)
        return _URC_END_OF_STACK;
    // The heap's allocating operation is built into its entry (Amalloc, Acalloc, Arealloc, or
    // a heap object's own allocating functions) and has no frame of its own: the first return
    // address leads back into both, and counts for both, so that with offset 1 the first
    // address stored lies in the entry and the second in its caller.
    if (frame == 1 && !take_address(u, ip))
        return _URC_END_OF_STACK;
    return take_address(u, ip) ? _URC_NO_REASON : _URC_END_OF_STACK;
}

} // namespace

bool is_record_slot(const Heap& heap, uint64_t link) {
    const HeapDebugState& state = heap.debug();
    uintptr_t page_addr = link & ~(kPageAlignment - 1);
    for (const RecordPage* page = state.pages; page; page = page->next) {
        if (reinterpret_cast<uintptr_t>(page) != page_addr)
            continue;
        uintptr_t first = reinterpret_cast<uintptr_t>(&page->records[0]);
        uintptr_t offset = link - first;
        return link >= first && offset < sizeof page->records && offset % sizeof(StackRecord) == 0;
    }
    return false;
}

StackRecord* record_of(const Heap& heap, const BlockHeader* header) {
    if (!header || (header->state & (kBlockAllocated | kBlockFree)) != kBlockAllocated ||
        !is_record_slot(heap, header->link))
        return nullptr;
    auto* record = reinterpret_cast<StackRecord*>(header->link);
    return record->block == header ? record : nullptr;
}

// Not inlined anywhere: the frame count above assumes that this function calls the unwinder
// itself and is called straight from the allocating operation.
[[gnu::noinline]] void capture_stack(Heap& heap, BlockHeader* block) {
    HeapDebugState& state = heap.debug();
    StackRecord* record = take_record(state);
    if (!record)
        return;
    record->flags = kRecordInUse;
    record->skip = state.stack_offset;
    record->block = block;
    for (uint64_t& a : record->addresses)
        a = 0;
    if (state.history != record) {
        record->history = state.history;
        state.history = record;
    }
    block->link = reinterpret_cast<uint64_t>(record);
    Unwound u{0, state.stack_offset, 0, record->addresses};
    _Unwind_Backtrace(next_frame, &u);
    record->flags |= kRecordCaptured;
}

void release_record(Heap& heap, uint64_t link) {
    auto* record = reinterpret_cast<StackRecord*>(link);
    record->flags = 0;
    enqueue(heap.debug(), record);
}

} // namespace basekit::heap_debug
