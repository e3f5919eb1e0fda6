// What the driver's own tests reach inside the frame: the allocation-failure seam of the
// private heap, which the out-of-memory cases of every module of the driver use (the shared
// seam of the tests reaches only libbasekit.so's entry points, not the driver's own copy).
#pragma once

#include <stdint.h>

// The n-th allocation of the private heap from now on (1: the next) fails, and so does every
// later one while `sticky` is set; 0 ends the failures.  Alloc, Calloc and Realloc count.
void OdbcHeapFailAt(int64_t n, bool sticky = false) noexcept;

// Allocations the private heap has served since load (its failed ones included).
uint64_t OdbcHeapAllocationCount() noexcept;
