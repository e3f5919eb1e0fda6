// The fault harness finds a memory-failure path that goes wrong: each planted call runs under
// the harness in a child of this binary, which must fail with a message naming the run; the
// sound call passes.
#include "basekit/heap.h"
#include "testing/child.h"
#include "testing/fault_sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

zt::CountdownSeam g_seam;

void* take(std::uint64_t size) { return g_seam.next_fails() ? nullptr : Amalloc(size); }

bool g_broken = false; // the planted "next call fails" state

// Three blocks, freed before it returns; -1 when one cannot be had.  The planted faults: the
// first block is not given back when the third fails ("leak"), a failure answers 0 ("result"),
// a failure leaves the next call failing too ("next").
int three_blocks(const std::string& fault) {
    if (g_broken)
        return -1;
    void* a = take(16);
    if (!a)
        return -1;
    void* b = take(32);
    if (!b) {
        Afree(a);
        if (fault == "next")
            g_broken = true;
        return -1;
    }
    void* c = take(48);
    if (!c) {
        if (fault != "leak")
            Afree(a);
        Afree(b);
        return fault == "result" ? 0 : -1;
    }
    Afree(c);
    Afree(b);
    Afree(a);
    return 0;
}

zt::FaultSimReport run_harness(const std::string& fault) {
    return zt::fault_sim(
        g_seam, [&] { return three_blocks(fault); },
        [](int rc, const zt::FaultRun& run) { EXPECT_EQ(rc, run.fired ? -1 : 0) << run; });
}

TEST(FaultSim, FindsALeakAWrongResultAndABrokenNextCall) {
    if (zt::in_child()) {
        run_harness(zt::child_tag());
        return;
    }
    struct Case {
        const char* fault;
        const char* says;
    };
    const Case cases[] = {
        {"leak", "suite-heap blocks left after the run (allocation 3 alone failing)"},
        {"result", "(allocation 3 alone failing)"},
        {"next", "(the run without a fault)"},
    };
    for (const Case& c : cases) {
        const zt::ChildResult r = zt::rerun_in_child({}, c.fault);
        EXPECT_FALSE(r.passed) << c.fault << ":\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.fault << ":\n" << r.output;
    }
}

TEST(FaultSim, ASoundCallPassesAndEachAllocationFailsInBothForms) {
    const zt::FaultSimReport report = run_harness("");
    EXPECT_EQ(report.transient_runs, 3);
    EXPECT_EQ(report.persistent_runs, 3);
}

} // namespace
