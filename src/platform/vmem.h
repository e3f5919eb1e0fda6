// Virtual memory: reserve, commit, decommit and release address ranges, and the size of a
// committed range, the way the heap and the index pool expect of the system's memory service.
// Nothing here allocates from the suite heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zplat {

// The system's page size.
std::size_t page_size();

// Reserves `size` bytes of address space, inaccessible until committed; NULL on failure
// (last error set).  `huge` asks for large pages and falls back to normal ones.
[[nodiscard]] void* vm_reserve(std::size_t size, bool huge = false);
// Makes [addr, addr+size) readable and writable; false on failure (last error set).
[[nodiscard]] bool vm_commit(void* addr, std::size_t size);
// Reserves and commits in one step, rounded up to whole pages; NULL on failure.
[[nodiscard]] void* vm_alloc(std::size_t size);
// As vm_alloc, with the range starting at a multiple of `alignment` (a power of two, at
// least the page size); released with vm_release like any other.  NULL on failure.
[[nodiscard]] void* vm_alloc_aligned(std::size_t size, std::size_t alignment);
// Gives the pages back to the system while keeping the range reserved.
bool vm_decommit(void* addr, std::size_t size);
// Releases a range obtained from vm_reserve or vm_alloc with its size.
bool vm_release(void* addr, std::size_t size);
// The size of a committed range that starts at `addr` and was requested with `size` bytes:
// the request rounded up to whole pages.
std::size_t vm_committed_size(const void* addr, std::size_t size);

// Reserves `size` bytes (rounded up to whole pages) starting at a multiple of `alignment` (a
// power of two); released with vm_release(addr, size).  NULL on failure (last error set:
// kErrorNotEnoughMemory when the address space is exhausted).
[[nodiscard]] void* vm_reserve_aligned(std::size_t size, std::size_t alignment);

// Large pages.  The size of one, or 0 with the last error set when the system has none.
std::size_t vm_large_page_size();
// Whether the process may have large pages: the system must hold a pool of them.  False
// with kErrorNotAllAssigned when it holds none.
bool vm_large_pages_allowed();
// Commits [addr, addr+size) of a reserved range in large pages; `addr` and `size` are
// multiples of the large-page size.  On failure (no free large pages) the range stays
// reserved as it was, and the last error is set.
[[nodiscard]] bool vm_commit_large(void* addr, std::size_t size);

// Physical memory in bytes: all of it, and what is available to new allocations now.
std::uint64_t physical_memory_total();
std::uint64_t physical_memory_available();

} // namespace zplat
