// A test-only library that compiles basekit in, as the deliverables with a private copy do:
// its heap is its own, even with libbasekit.so loaded beside it, and it gives that heap back
// to the system when it is unloaded.  Only the entry points below are exported.
#include "basekit/heap.h"
#include "basekit/heap_impl.h"

#include <stdint.h>

extern "C" {

ZORVA_API void* heapcopy_alloc(uint64_t size) { return Amalloc(size); }

ZORVA_API void heapcopy_free(void* ptr) { Afree(ptr); }

// How many faults the copy's heap has seen, and the code of the last one.
ZORVA_API uint64_t heapcopy_damage_count() { return basekit::default_heap().debug().damage_count; }
ZORVA_API int heapcopy_last_damage() { return basekit::default_heap().debug().last_damage; }

} // extern "C"

namespace {
__attribute__((destructor)) void heapcopy_unload() { basekit::destroy_default_heap(); }
} // namespace
