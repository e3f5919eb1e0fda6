// The suite heap running out while a terminal thread starts its protocol layer.
//
// The binary's own heap entry points (testing/heap_seam.h) come first for the protocol
// layer's objects linked into it.  The fault harness (testing/fault_sim.h) lets each
// allocation of InitProtocolLayer fail in turn, alone and with every later one, and checks
// that the call answers -15, that closing the half-made layer gives back every block it took,
// and that the next start on a fresh thread succeeds.
#include "termproto/protocol.h"
#include "termproto/termproto.h"

#include "platform/event.h"
#include "testing/fault_sim.h"
#include "testing/heap_seam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// While the layer starts, its allocations are counted by the seam and its blocks tracked;
// while it closes, its blocks are tracked only (the close is never made to fail).
std::atomic<bool> g_starting{false};
std::atomic<bool> g_closing{false};
heap_seam::LiveBlocks g_live;

void taken(void* p, std::uint64_t) {
    if (g_starting.load() || g_closing.load())
        g_live.add(p);
}

void given_back(void* p) { g_live.remove(p); }

void ignore_adm(char*, unsigned char) {}

struct Start {
    int rc = 0;
    std::size_t left = 0; // blocks of the start not given back by the close
};

// A terminal thread's start with the armed fault, then its close; the thread data goes with
// the thread.
Start start_on_thread() {
    Start out;
    g_live.clear();
    std::thread t([&] {
        if (!AllocTermThreadData()) {
            out.rc = -99;
            return;
        }
        zplat::Event wake{false, false};
        g_starting.store(true);
        out.rc = InitProtocolLayer(&wake, ignore_adm);
        g_starting.store(false);
        g_closing.store(true);
        CloseProtocolLayer();
    });
    t.join();
    g_closing.store(false);
    out.left = g_live.count();
    return out;
}

TEST(ProtocolLayerOutOfMemory, EveryFailedAllocationGivesMinus15AndLeaksNothing) {
    heap_seam::Faults seam([] { return g_starting.load(); });
    heap_seam::taken = taken;
    heap_seam::given_back = given_back;
    const zt::FaultSimReport report = zt::fault_sim(
        seam, [] { return start_on_thread(); },
        [](const Start& s, const zt::FaultRun& run) {
            EXPECT_EQ(s.rc, run.fired ? -15 : 0) << run;
            EXPECT_EQ(s.left, 0u) << "blocks left after " << run;
        },
        {.limit = 200});
    RecordProperty("allocations", static_cast<int>(report.transient_runs));
    heap_seam::taken = nullptr;
    heap_seam::given_back = nullptr;
}

} // namespace
