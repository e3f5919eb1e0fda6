// TEMPORARY stand-in so that other modules link while the real heap is written.
#include "basekit/heap.h"

#include <cstdlib>
#include <cstring>

void* Amalloc(uint64_t size) { return size ? std::malloc(size) : nullptr; }
void* Acalloc(uint64_t count, uint64_t size) {
    return count && size ? std::calloc(count, size) : nullptr;
}
void Afree(void* ptr) { std::free(ptr); }
void* Arealloc(void* ptr, uint64_t size) { return size ? std::realloc(ptr, size) : nullptr; }
