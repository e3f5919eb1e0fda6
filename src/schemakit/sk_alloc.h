// The library's one way to the suite heap.
//
// Every block this library hands out or keeps comes from here, so that a test can make one
// chosen allocation fail and see the call's memory-failure path (a process-wide limit cannot
// aim at one allocation).  Blocks are ordinary suite-heap blocks, freed with Afree.
#pragma once

#include <cstdint>

namespace schemakit {

void* mem_alloc(std::uint64_t size);
void* mem_calloc(std::uint64_t count, std::uint64_t size);
void* mem_realloc(void* block, std::uint64_t size);

// Test seam: `hook`, when set, is asked before each allocation and makes it fail (return
// null) by answering true.  nullptr switches it off.  Tests drive it through the fault
// harness's seam (schemakit_testing.h).
using AllocationFailHook = bool (*)();
void set_allocation_fail_hook(AllocationFailHook hook);

} // namespace schemakit
