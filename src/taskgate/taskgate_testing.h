// Test support for code that runs under the AccessLock.
#pragma once

#include "taskgate/taskgate_internal.h"

#include "testing/temp_dir.h"

#include <cstdint>

namespace tgtest {

// Every test runs as the system's threads do: holding the AccessLock.
class LockedTest : public zt::TempDirTest {
  protected:
    void SetUp() override { ImpWaitForAccess(); }
    void TearDown() override {
        while (taskgate::held_depth() > 0)
            ImpSignalAccess();
    }
};

// Leaves the lock (however often it is held) and polls every 5 ms, for at most 30 s, until
// `done()` holds; then takes the lock again as often as before.  Whether it held.
template <class Pred> bool wait_unlocked(Pred done) {
    int depth = taskgate::held_depth();
    for (int i = 0; i < depth; ++i)
        ImpSignalAccess();
    bool ok = false;
    for (int i = 0; i < 6000 && !(ok = done()); ++i)
        zplat::sleep_ms(5);
    for (int i = 0; i < depth; ++i)
        ImpWaitForAccess();
    return ok;
}

// The entry function argument for a pointer, and back.
template <class T> std::uint64_t arg_of(T* p) { return reinterpret_cast<std::uintptr_t>(p); }
template <class T> T* from_arg(std::uint64_t a) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(a));
}

} // namespace tgtest
