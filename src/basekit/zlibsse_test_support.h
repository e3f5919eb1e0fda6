// Test support for the vector primitives: the implementation sets this processor can run, and
// buffers whose surroundings are unreadable (guard pages) or poisoned for AddressSanitizer, so
// that a read outside the data either faults or is reported.
#pragma once

#include "basekit/zlibsse_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace zlibsse_test {

using basekit::zlibsse::Isa;
using basekit::zlibsse::Table;

inline const char *isa_name(Isa isa) {
    switch (isa) {
    case Isa::portable:
        return "portable";
    case Isa::sse2:
        return "sse2";
    case Isa::avx2:
        return "avx2";
    }
    return "?";
}

// Judged independently of the selection step under test.
inline std::vector<Isa> runnable_isas() {
    std::vector<Isa> v = {Isa::portable, Isa::sse2};
    if (__builtin_cpu_supports("avx2"))
        v.push_back(Isa::avx2);
    return v;
}

// A 64-byte aligned heap buffer.  poison_outside() makes every byte but [from, from + len)
// unaddressable for AddressSanitizer (a no-op in other builds).
class Buffer {
  public:
    explicit Buffer(size_t size)
        : size_(size), p_(static_cast<uint8_t *>(std::aligned_alloc(64, round(size)))) {}
    ~Buffer() {
        unpoison();
        std::free(p_);
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    uint8_t *data() { return p_; }
    size_t size() const { return size_; }
    void poison_outside(size_t from, size_t len) {
#if defined(__SANITIZE_ADDRESS__)
        unpoison();
        ASAN_POISON_MEMORY_REGION(p_, from);
        ASAN_POISON_MEMORY_REGION(p_ + from + len, size_ - from - len);
#else
        (void)from;
        (void)len;
#endif
    }
    void unpoison() {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(p_, size_);
#endif
    }

  private:
    static size_t round(size_t n) {
        return (n + 63) / 64 * 64;
    }
    size_t size_;
    uint8_t *p_;
};

// One readable and writable page between two inaccessible ones: data placed at either end of
// it shows any read that strays onto a neighbouring page as a fault.
class GuardedPage {
  public:
    GuardedPage() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *m = mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        base_ = static_cast<uint8_t *>(m);
        if (mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE) != 0)
            ADD_FAILURE() << "mprotect failed";
    }
    ~GuardedPage() {
        if (base_)
            munmap(base_, 3 * page_);
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;
    uint8_t *begin() { return base_ + page_; }
    uint8_t *end() { return base_ + 2 * page_; }
    size_t size() const { return page_; }

  private:
    size_t page_ = 0;
    uint8_t *base_ = nullptr;
};

} // namespace zlibsse_test
