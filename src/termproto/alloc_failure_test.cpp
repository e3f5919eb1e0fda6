// The suite heap running out while a terminal thread starts its protocol layer.
//
// This binary defines the suite heap's entry points itself; the protocol layer's objects are
// linked into it, so their calls come here first and go on to the real heap of libbasekit.so.
// While a countdown is armed, the allocation it reaches fails as the heap would (NULL).  The
// test lets each allocation of InitProtocolLayer fail in turn and checks that the call
// answers -15, that closing the half-made layer gives back every block it took, and that the
// next start on a fresh thread succeeds.
#include "termproto/protocol.h"
#include "termproto/termproto.h"

#include "basekit/heap.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

using MallocFn = void* (*)(uint64_t);
using CallocFn = void* (*)(uint64_t, uint64_t);
using ReallocFn = void* (*)(void*, uint64_t);
using FreeFn = void (*)(void*);

template <class F> F real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* p = dlsym(RTLD_NEXT, name);
    if (!p)
        std::abort(); // the heap is part of every link of this binary
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

// Allocations until the one that fails (0: none fails) and whether one failed.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_failed{false};
// Blocks taken while tracking is on and not yet given back.
std::atomic<bool> g_tracking{false};
std::mutex g_live_lock;
std::set<void*> g_live;

bool fail_now() {
    long left = g_countdown.load();
    if (left > 0 && g_countdown.fetch_sub(1) == 1) {
        g_failed.store(true);
        return true;
    }
    return false;
}

void taken(void* p) {
    if (p && g_tracking.load()) {
        std::lock_guard<std::mutex> hold(g_live_lock);
        g_live.insert(p);
    }
}

void given_back(void* p) {
    if (p) {
        std::lock_guard<std::mutex> hold(g_live_lock);
        g_live.erase(p);
    }
}

std::size_t live_blocks() {
    std::lock_guard<std::mutex> hold(g_live_lock);
    return g_live.size();
}

} // namespace

extern "C" {

void* Amalloc(uint64_t size) noexcept {
    static const MallocFn next = real<MallocFn>("Amalloc");
    if (fail_now())
        return nullptr;
    void* p = next(size);
    taken(p);
    return p;
}

void* Acalloc(uint64_t count, uint64_t size) noexcept {
    static const CallocFn next = real<CallocFn>("Acalloc");
    if (fail_now())
        return nullptr;
    void* p = next(count, size);
    taken(p);
    return p;
}

void* Arealloc(void* ptr, uint64_t size) noexcept {
    static const ReallocFn next = real<ReallocFn>("Arealloc");
    if (fail_now())
        return nullptr;
    void* p = next(ptr, size);
    if (p) {
        given_back(ptr);
        taken(p);
    }
    return p;
}

void Afree(void* ptr) noexcept {
    static const FreeFn next = real<FreeFn>("Afree");
    given_back(ptr);
    next(ptr);
}

} // extern "C"

namespace {

void ignore_adm(char*, unsigned char) {}

struct Start {
    int rc = 0;
    bool failed = false;
};

// A terminal thread's start with the `nth` allocation of InitProtocolLayer failing (0: none),
// then its close; the thread data goes with the thread.
Start start_on_thread(long nth) {
    Start out;
    std::thread t([&] {
        if (!AllocTermThreadData()) {
            out.rc = -99;
            return;
        }
        zplat::Event wake{false, false};
        g_failed.store(false);
        g_tracking.store(true);
        g_countdown.store(nth);
        out.rc = InitProtocolLayer(&wake, ignore_adm);
        g_countdown.store(0);
        out.failed = g_failed.load();
        CloseProtocolLayer();
    });
    t.join();
    g_tracking.store(false);
    return out;
}

TEST(ProtocolLayerOutOfMemory, EveryFailedAllocationGivesMinus15AndLeaksNothing) {
    Start plain = start_on_thread(0);
    ASSERT_EQ(plain.rc, 0);
    ASSERT_EQ(live_blocks(), 0u) << "a plain start and close left blocks behind";

    long nth = 1;
    for (; nth < 200; ++nth) {
        Start s = start_on_thread(nth);
        if (!s.failed) {
            EXPECT_EQ(s.rc, 0) << "allocation " << nth;
            break; // the start makes fewer allocations than nth
        }
        EXPECT_EQ(s.rc, -15) << "allocation " << nth << " failed";
        EXPECT_EQ(live_blocks(), 0u) << "blocks left after allocation " << nth << " failed";
        std::lock_guard<std::mutex> hold(g_live_lock);
        g_live.clear();
    }
    RecordProperty("allocations", static_cast<int>(nth - 1));
    EXPECT_GT(nth, 1) << "InitProtocolLayer made no allocation through the suite heap";
    EXPECT_LT(nth, 200);
    EXPECT_EQ(start_on_thread(0).rc, 0);
}

} // namespace
