#include "taskgate/taskgate_testing.h"

#include "basekit/diag_log_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using tgtest::arg_of;
using tgtest::from_arg;
using tgtest::wait_unlocked;
using zplat::WaitResult;

// How each wait of a sleep ended, in order; only one thread sleeps at a time in these tests.
std::vector<WaitResult> g_waits;
// Called from the seam on the first wait that times out, if set.
void (*g_on_first_timeout)() = nullptr;

void record_wait(WaitResult r) {
    g_waits.push_back(r);
    if (r == WaitResult::timeout && g_on_first_timeout) {
        auto f = g_on_first_timeout;
        g_on_first_timeout = nullptr;
        f();
    }
}

class Sleep : public tgtest::LockedTest {
  protected:
    void SetUp() override {
        LockedTest::SetUp();
        g_waits.clear();
        g_on_first_timeout = nullptr;
        taskgate::g_after_sleep_wait = record_wait;
    }
    void TearDown() override {
        taskgate::g_after_sleep_wait = nullptr;
        LockedTest::TearDown();
    }
};

void sleep_once(std::uint32_t ms) {
    std::uint8_t state = 99;
    EXPECT_EQ(TaskgateSignalAccessSleep_A(&state), &state);
    EXPECT_EQ(state, 0);
    TaskgateSignalAccessSleep_B(ms, &state);
    ImpWaitForAccess();
}

struct Script {
    TaskgateId id = nullptr;
    std::atomic<int> phase{0};
};

// Three sleeps: a short one, a long one that the test wakes, a short one.
std::uint32_t three_sleeps(std::uint64_t a) {
    auto* s = from_arg<Script>(a);
    s->phase = 1;
    sleep_once(20);
    s->phase = 2;
    sleep_once(30000);
    s->phase = 3;
    sleep_once(20);
    return 0;
}

TEST_F(Sleep, WakeUpEndsOnlyTheSleepInProgress) {
    logtest::LogCapture log(tmp);
    Script script;
    ASSERT_EQ(MStartThread(three_sleeps, 0, arg_of(&script), &script.id), 0);
    TaskgateWakeUp(script.id); // before any sleep: not remembered
    ASSERT_TRUE(wait_unlocked([&] { return script.phase == 2 && script.id->wake_state == 1; }));
    TaskgateWakeUp(script.id);
    TaskgateWakeUp(script.id); // the same sleep again: nothing
    ASSERT_TRUE(TaskgateWaitIfNotCurrent(script.id, 60));
    EXPECT_EQ(g_waits, (std::vector<WaitResult>{WaitResult::timeout, WaitResult::signaled,
                                                WaitResult::timeout}));
    EXPECT_EQ(script.id->wake_state, 0);
    TaskgateWakeUp(script.id); // ended thread: nothing
    EXPECT_EQ(log.records().size(), 0u);
    TaskgateIdFree(&script.id);
}

Script* g_racing = nullptr;

std::uint32_t two_short_sleeps(std::uint64_t a) {
    auto* s = from_arg<Script>(a);
    sleep_once(1);
    sleep_once(20);
    s->phase = 3;
    return 0;
}

TEST_F(Sleep, WakeUpMeetingTheTimeOutLeavesNoSignalBehind) {
    logtest::LogCapture log(tmp);
    Script script;
    g_racing = &script;
    // The wake-up comes after the first wait has timed out but before the sleeper has looked
    // at its state: the sleeper must take that signal, or it would end the next sleep.
    g_on_first_timeout = [] { TaskgateWakeUp(g_racing->id); };
    ASSERT_EQ(MStartThread(two_short_sleeps, 0, arg_of(&script), &script.id), 0);
    ASSERT_TRUE(TaskgateWaitIfNotCurrent(script.id, 60));
    EXPECT_EQ(script.phase, 3);
    EXPECT_EQ(g_waits, (std::vector<WaitResult>{WaitResult::timeout, WaitResult::timeout}));
    EXPECT_EQ(script.id->wake_state, 0);
    EXPECT_EQ(log.records().size(), 0u);
    TaskgateIdFree(&script.id);
}

TEST_F(Sleep, OtherThreadsSleepPlainly) {
    sleep_once(5);
    sleep_once(5);
    EXPECT_EQ(g_waits, (std::vector<WaitResult>{WaitResult::timeout, WaitResult::timeout}));
    EXPECT_EQ(taskgate::held_depth(), 1);
}

TEST_F(Sleep, SecondHalfWithoutAnArmedFirstHalfReturnsAtOnce) {
    logtest::LogCapture log(tmp);
    std::uint8_t state = 7;
    TaskgateSignalAccessSleep_B(30000, &state);
    EXPECT_TRUE(g_waits.empty());
    auto records = log.records();
    ASSERT_FALSE(records.empty());
    std::string body = logtest::body(records.back());
    EXPECT_EQ(logtest::place_number(body, "thread"), 51);
    EXPECT_EQ(body.compare(0, 12, "thread(51) 7"), 0) << body;
}

} // namespace
