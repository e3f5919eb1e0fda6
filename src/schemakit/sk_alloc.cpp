#include "schemakit/sk_alloc.h"

#include "basekit/heap.h"

#include <atomic>

namespace schemakit {

namespace {

std::atomic<AllocationFailHook> g_fail{nullptr};

// True when the seam makes this allocation fail.
bool injected_failure() {
    const AllocationFailHook hook = g_fail.load(std::memory_order_relaxed);
    return hook && hook();
}

} // namespace

void* mem_alloc(std::uint64_t size) { return injected_failure() ? nullptr : Amalloc(size); }

void* mem_calloc(std::uint64_t count, std::uint64_t size) {
    return injected_failure() ? nullptr : Acalloc(count, size);
}

void* mem_realloc(void* block, std::uint64_t size) {
    return injected_failure() ? nullptr : Arealloc(block, size);
}

void set_allocation_fail_hook(AllocationFailHook hook) {
    g_fail.store(hook, std::memory_order_relaxed);
}

} // namespace schemakit
