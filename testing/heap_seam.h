// Test support: the suite heap's entry points defined by a test binary itself.  The objects
// linked into the binary call these first; they go on to the real heap of libbasekit.so,
// unless the test's `fail` hook says that this allocation fails as the heap would (NULL).
// The `taken` and `given_back` hooks see every block, for a test that counts what was not
// given back.  Include this header in exactly one source file of a test binary.
#pragma once

#include "basekit/heap.h"
#include "testing/fault_sim.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace heap_seam {

using FailHook = bool (*)(std::uint64_t size);
using TakenHook = void (*)(void* block, std::uint64_t size);
using GivenBackHook = void (*)(void* block);

inline std::atomic<FailHook> fail{nullptr};
inline std::atomic<TakenHook> taken{nullptr};
inline std::atomic<GivenBackHook> given_back{nullptr};

template <class F> F real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* p = dlsym(RTLD_NEXT, name);
    if (!p)
        std::abort(); // the heap is part of every link of a test binary
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

inline bool fails(std::uint64_t size) {
    FailHook f = fail.load();
    return f && f(size);
}

inline void took(void* block, std::uint64_t size) {
    if (TakenHook t = taken.load(); block && t)
        t(block, size);
}

inline void gave_back(void* block) {
    if (GivenBackHook g = given_back.load(); block && g)
        g(block);
}

// The blocks a test's hooks saw taken and not yet given back.
class LiveBlocks {
  public:
    void add(void* block) {
        std::lock_guard<std::mutex> hold(mutex_);
        blocks_.insert(block);
    }
    void remove(void* block) {
        std::lock_guard<std::mutex> hold(mutex_);
        blocks_.erase(block);
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return blocks_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        blocks_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::set<void*> blocks_;
};

// The fault harness's seam (testing/fault_sim.h) over this binary's heap entry points: while
// it lives, it is the `fail` hook.  `counts`, when given, picks the allocations the seam
// counts (those of the code under test, not of the test's own set-up).  One at a time.
class Faults : public zt::CountdownSeam {
  public:
    explicit Faults(bool (*counts)() = nullptr) {
        current() = this;
        counts_ = counts;
        fail = [](std::uint64_t) {
            Faults* f = current();
            return (!f->counts_ || f->counts_()) && f->next_fails();
        };
    }
    ~Faults() override {
        fail = nullptr;
        current() = nullptr;
    }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

  private:
    static Faults*& current() {
        static Faults* f = nullptr;
        return f;
    }
    bool (*counts_)() = nullptr;
};

} // namespace heap_seam

extern "C" {

void* Amalloc(uint64_t size) noexcept {
    static const auto next = heap_seam::real<void* (*)(uint64_t)>("Amalloc");
    if (heap_seam::fails(size))
        return nullptr;
    void* p = next(size);
    heap_seam::took(p, size);
    return p;
}

void* Acalloc(uint64_t count, uint64_t size) noexcept {
    static const auto next = heap_seam::real<void* (*)(uint64_t, uint64_t)>("Acalloc");
    if (heap_seam::fails(count * size))
        return nullptr;
    void* p = next(count, size);
    heap_seam::took(p, count * size);
    return p;
}

void* Arealloc(void* ptr, uint64_t size) noexcept {
    static const auto next = heap_seam::real<void* (*)(void*, uint64_t)>("Arealloc");
    if (heap_seam::fails(size))
        return nullptr;
    void* p = next(ptr, size);
    if (p) {
        heap_seam::gave_back(ptr);
        heap_seam::took(p, size);
    }
    return p;
}

void Afree(void* ptr) noexcept {
    static const auto next = heap_seam::real<void (*)(void*)>("Afree");
    heap_seam::gave_back(ptr);
    next(ptr);
}

} // extern "C"
