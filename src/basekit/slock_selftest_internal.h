// The primitives the self-test calls, as a table that a test can replace with a faulty one to
// see the self-test catch it.
#pragma once

#include <stdint.h>

namespace basekit::slock {

struct Primitives {
    uint8_t (*xchg_byte)(volatile uint8_t*, uint8_t);
    uint8_t (*cmpxchg_byte)(volatile uint8_t*, uint8_t, uint8_t);
    uint32_t (*xchg_int4)(volatile uint32_t*, uint32_t);
    uint32_t (*cmpxchg_int4)(volatile uint32_t*, uint32_t, uint32_t);
    uint8_t (*xadd_byte)(volatile uint8_t*, uint8_t);
    uint32_t (*xadd_int)(volatile uint32_t*, uint32_t);
    uint32_t (*increment_word)(volatile uint32_t*);
    void (*or_byte)(volatile uint8_t*, uint8_t);
    void (*and_byte)(volatile uint8_t*, uint8_t);
    void (*or_word4)(volatile uint32_t*, uint32_t);
    void (*and_word4)(volatile uint32_t*, uint32_t);
    uint16_t (*xadd_word2)(volatile uint16_t*, uint16_t);
    void* (*xchg_ptr)(void* volatile*, void*);
};

// The library's own primitives.
const Primitives& real_primitives();
// The table TestSLockI64 uses; the real one unless a test set another.  Not thread-safe: set
// it only while no self-test runs.
const Primitives& current();
void set_primitives(const Primitives* table); // NULL restores the real ones

} // namespace basekit::slock
