// A library that cannot set itself up at load logs it; its calls then fail or do nothing.
#include "basekit/diag_log_testing.h"
#include "taskgate/taskgate.h"
#include "testing/child.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using LoadTest = zt::TempDirTest;

TEST_F(LoadTest, NoThreadLocalSlotLeavesTheLibraryInert) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    logtest::LogCapture log(tmp);
    pthread_key_t key;
    int taken = 0;
    while (pthread_key_create(&key, nullptr) == 0)
        ++taken;
    ASSERT_GT(taken, 0);

    void* lib = dlopen(TASKGATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto start = reinterpret_cast<decltype(&MStartThread)>(dlsym(lib, "MStartThread"));
    auto enter = reinterpret_cast<decltype(&ImpWaitForAccess)>(dlsym(lib, "ImpWaitForAccess"));
    auto leave = reinterpret_cast<decltype(&ImpSignalAccess)>(dlsym(lib, "ImpSignalAccess"));
    auto sw =
        reinterpret_cast<decltype(&TaskgateSwitchToThreads)>(dlsym(lib, "TaskgateSwitchToThreads"));
    ASSERT_TRUE(start && enter && leave && sw);

    bool found = false;
    for (const auto& rec : log.records())
        found = found || logtest::place_number(logtest::body(rec), "thread") == 10;
    EXPECT_TRUE(found) << log.text();

    enter();
    TaskgateId id = reinterpret_cast<TaskgateId>(1);
    EXPECT_EQ(start([](std::uint64_t) -> std::uint32_t { return 0; }, 0, 0, &id), 1);
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(sw([](std::uint32_t) { return 1; }, 0), 0);
    leave();
    leave();
}

} // namespace
