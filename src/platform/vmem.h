// Virtual memory: reserve, commit, decommit and release address ranges, and the size of a
// committed range, the way the heap and the index pool expect of the system's memory service.
// Nothing here allocates from the suite heap.
#pragma once

#include <cstddef>

namespace zplat {

// The system's page size.
std::size_t page_size();

// Reserves `size` bytes of address space, inaccessible until committed; NULL on failure
// (last error set).  `huge` asks for large pages and falls back to normal ones.
void* vm_reserve(std::size_t size, bool huge = false);
// Makes [addr, addr+size) readable and writable; false on failure (last error set).
bool vm_commit(void* addr, std::size_t size);
// Reserves and commits in one step, rounded up to whole pages; NULL on failure.
void* vm_alloc(std::size_t size);
// As vm_alloc, with the range starting at a multiple of `alignment` (a power of two, at
// least the page size); released with vm_release like any other.  NULL on failure.
void* vm_alloc_aligned(std::size_t size, std::size_t alignment);
// Gives the pages back to the system while keeping the range reserved.
bool vm_decommit(void* addr, std::size_t size);
// Releases a range obtained from vm_reserve or vm_alloc with its size.
bool vm_release(void* addr, std::size_t size);
// The size of a committed range that starts at `addr` and was requested with `size` bytes:
// the request rounded up to whole pages.
std::size_t vm_committed_size(const void* addr, std::size_t size);

} // namespace zplat
