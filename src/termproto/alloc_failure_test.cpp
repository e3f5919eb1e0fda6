// The suite heap running out while a terminal thread starts its protocol layer.
//
// The binary's own heap entry points (testing/heap_seam.h) come first for the protocol
// layer's objects linked into it.  While a countdown is armed, the allocation it reaches
// fails as the heap would (NULL).  The test lets each allocation of InitProtocolLayer fail in
// turn and checks that the call answers -15, that closing the half-made layer gives back
// every block it took, and that the next start on a fresh thread succeeds.
#include "termproto/protocol.h"
#include "termproto/termproto.h"

#include "platform/event.h"
#include "testing/heap_seam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Allocations until the one that fails (0: none fails) and whether one failed.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_failed{false};
// Blocks taken while tracking is on and not yet given back.
std::atomic<bool> g_tracking{false};
heap_seam::LiveBlocks g_live;

bool fail_now(std::uint64_t) {
    long left = g_countdown.load();
    if (left > 0 && g_countdown.fetch_sub(1) == 1) {
        g_failed.store(true);
        return true;
    }
    return false;
}

void taken(void* p, std::uint64_t) {
    if (g_tracking.load())
        g_live.add(p);
}

void given_back(void* p) { g_live.remove(p); }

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
    heap_seam::fail = fail_now;
    heap_seam::taken = taken;
    heap_seam::given_back = given_back;
    Start plain = start_on_thread(0);
    ASSERT_EQ(plain.rc, 0);
    ASSERT_EQ(g_live.count(), 0u) << "a plain start and close left blocks behind";

    long nth = 1;
    for (; nth < 200; ++nth) {
        Start s = start_on_thread(nth);
        if (!s.failed) {
            EXPECT_EQ(s.rc, 0) << "allocation " << nth;
            break; // the start makes fewer allocations than nth
        }
        EXPECT_EQ(s.rc, -15) << "allocation " << nth << " failed";
        EXPECT_EQ(g_live.count(), 0u) << "blocks left after allocation " << nth << " failed";
        g_live.clear();
    }
    RecordProperty("allocations", static_cast<int>(nth - 1));
    EXPECT_GT(nth, 1) << "InitProtocolLayer made no allocation through the suite heap";
    EXPECT_LT(nth, 200);
    EXPECT_EQ(start_on_thread(0).rc, 0);
}

} // namespace
