// The out-of-memory harness: after one plain run, runs a call with its 1st, 2nd, 3rd ...
// allocation failing until a run meets no fault, first with only that allocation failing (transient) and then with it
// and every one after it failing (persistent).  After each run it has the test check what the
// call gave, checks that the suite heap holds no block more than before the run, and makes the
// call once more without a fault, which must work.
//
//   heap_seam::Faults seam;   // or schemakit_test::AllocationFaults, or a seam of the test's
//   zt::fault_sim(seam,
//       [&] { return InitSomething(...); },                 // the call, with the fault armed
//       [&](int rc, const zt::FaultRun& run) {              // its result, the fault disarmed
//           if (run.fired) EXPECT_EQ(rc, -15) << run;  else EXPECT_EQ(rc, 0) << run;
//           CloseSomething();                              // what a run must give back
//       });
//
// A seam is the place where a test makes one chosen allocation fail (FaultSeam below): the
// binary's own heap entry points (testing/heap_seam.h), a library's allocation countdown, a
// builder's allocation hook.  Header only.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>

extern "C" __attribute__((weak)) int32_t HeapBlocksInUse(void** data, uint64_t* lengths,
                                                         uint64_t capacity,
                                                         uint64_t* count) noexcept;

namespace zt {

// Where allocations are made to fail.
class FaultSeam {
  public:
    virtual ~FaultSeam() = default;
    // From now on the nth allocation (1: the next one) fails; with `persistent` every later
    // one fails as well.
    virtual void arm(long nth, bool persistent) = 0;
    // No allocation fails from now on.
    virtual void disarm() = 0;
    // True when an allocation failed since the last arm.
    virtual bool fired() const = 0;
};

// One run of the harness, for the test's check and its messages.
struct FaultRun {
    long nth = 0;            // the allocation that failed first; 0 for a run without a fault
    bool persistent = false; // the ones after it failed too
    bool fired = false;      // the call met the fault (else it made fewer than nth allocations)
};

inline std::ostream& operator<<(std::ostream& out, const FaultRun& run) {
    if (run.nth == 0)
        return out << "(the run without a fault)";
    return out << "(allocation " << run.nth << (run.persistent ? " and all after it" : " alone")
               << " failing" << (run.fired ? "" : ", not reached") << ")";
}

struct FaultSimOptions {
    long limit = 10000;     // runs of each form before the harness gives up
    bool leak_check = true; // compare the suite heap's blocks before and after each run
};

// What the harness saw: the allocations the call makes (the faulted runs of each form).
struct FaultSimReport {
    long transient_runs = 0;
    long persistent_runs = 0;
};

namespace fault_sim_detail {

// The suite heap's blocks in use, or -1 where the binary has no suite heap.
// (Linked in where the binary holds the heap's objects, else found among the libraries.)
inline long long heap_blocks() {
    using Census = int32_t (*)(void**, uint64_t*, uint64_t, uint64_t*) noexcept;
    static const Census census = [] {
        if (HeapBlocksInUse)
            return static_cast<Census>(&HeapBlocksInUse);
        void* p = dlsym(RTLD_DEFAULT, "HeapBlocksInUse");
        Census c = nullptr;
        std::memcpy(&c, &p, sizeof c);
        return c;
    }();
    if (!census)
        return -1;
    std::uint64_t count = 0;
    census(nullptr, nullptr, 0, &count);
    return static_cast<long long>(count);
}

} // namespace fault_sim_detail

// Runs the harness; `call()` gives a result R, `check(R&, const FaultRun&)` asserts it (and
// frees what it owns) with the seam disarmed.
template <class Call, class Check>
FaultSimReport fault_sim(FaultSeam& seam, Call call, Check check, FaultSimOptions options = {}) {
    FaultSimReport report;
    // A plain run first: it must work, and what a first call makes once for the process is
    // made before allocations are counted and blocks compared.
    {
        auto plain = call();
        check(plain, FaultRun{});
        if (::testing::Test::HasFatalFailure())
            return report;
    }
    for (bool persistent : {false, true}) {
        long n = 1;
        for (; n <= options.limit; ++n) {
            const long long before = fault_sim_detail::heap_blocks();
            seam.arm(n, persistent);
            auto result = call();
            const bool fired = seam.fired();
            seam.disarm();
            const FaultRun run{n, persistent, fired};
            check(result, run);
            if (options.leak_check && before >= 0) {
                const long long after = fault_sim_detail::heap_blocks();
                EXPECT_EQ(after, before) << "suite-heap blocks left after the run " << run;
            }
            auto again = call();
            check(again, FaultRun{});
            if (!fired)
                break; // the call makes fewer than n allocations: every one has failed once
            if (::testing::Test::HasFatalFailure())
                return report;
        }
        EXPECT_LE(n, options.limit) << "the call still met a fault after " << options.limit
                                    << " runs";
        EXPECT_GT(n, 1) << "the call made no allocation through the seam";
        (persistent ? report.persistent_runs : report.transient_runs) = n - 1;
    }
    EXPECT_EQ(report.transient_runs, report.persistent_runs)
        << "the two forms met a different number of allocations";
    return report;
}

// A countdown seam over a hook that asks, for each allocation, whether it fails: for
// mechanisms that call the test back (heap_seam's fail hook, a builder's allocation hook).
class CountdownSeam : public FaultSeam {
  public:
    void arm(long nth, bool persistent) override {
        left_.store(nth);
        persistent_.store(persistent);
        fired_.store(false);
    }
    void disarm() override { left_.store(0); }
    bool fired() const override { return fired_.load(); }

    // Called by the hook for each allocation: true when this one fails.
    bool next_fails() {
        long left = left_.load();
        while (left > 0) {
            if (left_.compare_exchange_weak(left, left - 1)) {
                if (left != 1)
                    return false;
                fired_.store(true);
                if (persistent_.load())
                    left_.store(-1); // from now on every allocation fails
                return true;
            }
        }
        if (left < 0)
            return true;
        return false;
    }

  private:
    std::atomic<long> left_{0}; // allocations until the one that fails; -1: all fail
    std::atomic<bool> persistent_{false};
    std::atomic<bool> fired_{false};
};

} // namespace zt
