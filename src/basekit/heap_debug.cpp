// The heap's debugging aids.  With their defaults (check level 0, no stack capture, no
// settings file) they only keep what report_damage was told, so that a caller's fault can be
// seen; the hooks for the fill pattern, checks and stack records are reached only once a
// setting switches their aid on.
#include "basekit/heap_debug.h"

#include "basekit/heap_impl.h"

namespace basekit::heap_debug {

void on_first_operation(Heap& heap) { heap.debug().settings_read = true; }

void report_damage(Heap& heap, int code, const void*, uint64_t) {
    HeapDebugState& state = heap.debug();
    state.last_damage = code;
    ++state.damage_count;
}

// No record pages exist while stack capture has never been on.
bool is_record_slot(const Heap&, uint64_t) { return false; }

void capture_stack(Heap&, BlockHeader*) {}
void release_record(Heap&, uint64_t) {}
void fill_allocated(Heap&, BlockHeader*, uint64_t) {}
void fill_free(Heap&, BlockHeader*, uint64_t) {}
void fill_new_region(Heap&, HeapRegion*) {}
void check_untouched_area(Heap&, HeapRegion*) {}
void check_at_free(Heap&, BlockHeader*, HeapRegion*) {}
void on_destroy(Heap&) {}

} // namespace basekit::heap_debug
