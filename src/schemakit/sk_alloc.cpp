#include "schemakit/sk_alloc.h"

#include "basekit/heap.h"

#include <atomic>

namespace schemakit {

namespace {

std::atomic<int> g_countdown{-1};

// True when the seam makes this allocation fail.
bool injected_failure() {
    int left = g_countdown.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 0;
    }
    return false;
}

} // namespace

void* mem_alloc(std::uint64_t size) { return injected_failure() ? nullptr : Amalloc(size); }

void* mem_calloc(std::uint64_t count, std::uint64_t size) {
    return injected_failure() ? nullptr : Acalloc(count, size);
}

void* mem_realloc(void* block, std::uint64_t size) {
    return injected_failure() ? nullptr : Arealloc(block, size);
}

void set_allocation_countdown(int successes) {
    g_countdown.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}

} // namespace schemakit
