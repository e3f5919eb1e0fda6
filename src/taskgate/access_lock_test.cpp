#include "taskgate/taskgate_testing.h"

#include "basekit/diag_log_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

using tgtest::arg_of;
using tgtest::from_arg;

using Switch = tgtest::LockedTest;

std::atomic<std::uint32_t> g_admitted{0};
int admit_one(std::uint32_t native_id) { return native_id == g_admitted; }

struct Entered {
    std::atomic<bool> ran{false};
    bool during_switch = false;
};

std::uint32_t note_entry(std::uint64_t a) {
    auto* e = from_arg<Entered>(a);
    e->during_switch = taskgate::g_gate.filter.load() != nullptr;
    e->ran = true;
    return 0;
}

TEST_F(Switch, OnlyAdmittedThreadsTakeTheLockUntilItEnds) {
    Entered admitted, refused;
    TaskgateId a = nullptr, r = nullptr;
    ASSERT_EQ(MStartThread(note_entry, 0, arg_of(&refused), &r), 0);
    ASSERT_EQ(MStartThread(note_entry, 0, arg_of(&admitted), &a), 0);
    g_admitted = a->native_id;
    // Switch until the admitted thread got in, as a caller that waits for its workers does;
    // between switches the lock is ours, so nobody else can have entered then.
    for (int i = 0; i < 600 && !admitted.ran; ++i)
        ASSERT_TRUE(TaskgateSwitchToThreads(admit_one, 50));
    ASSERT_TRUE(admitted.ran);
    EXPECT_TRUE(admitted.during_switch);
    EXPECT_FALSE(refused.ran);
    EXPECT_EQ(taskgate::held_depth(), 1);

    EXPECT_TRUE(TaskgateWaitIfNotCurrent(r, 30));
    EXPECT_TRUE(refused.ran);
    EXPECT_FALSE(refused.during_switch);
    TaskgateIdFree(&a);
    TaskgateIdFree(&r);
}

TEST_F(Switch, RefusedUnlessTheLockIsHeldExactlyOnce) {
    logtest::LogCapture log(tmp);
    ImpWaitForAccess();
    errno = 0;
    EXPECT_EQ(TaskgateSwitchToThreads(admit_one, 10), 0);
    EXPECT_EQ(errno, EDEADLK);
    EXPECT_EQ(taskgate::held_depth(), 2); // nothing was left
    EXPECT_EQ(taskgate::g_gate.filter.load(), nullptr);
    ImpSignalAccess();

    int unlocked_result = -1, unlocked_errno = 0;
    std::thread outsider([&] {
        errno = 0;
        unlocked_result = TaskgateSwitchToThreads(admit_one, 10);
        unlocked_errno = errno;
    });
    outsider.join();
    EXPECT_EQ(unlocked_result, 0);
    EXPECT_EQ(unlocked_errno, EPERM);

    // Each with the call stack that led to it (and a register record of its own before it).
    std::vector<std::string> texts;
    for (const auto& rec : log.records()) {
        std::string body = logtest::body(rec);
        if (logtest::place_number(body, "thread") == 20)
            texts.push_back(body.substr(0, body.find("\r\n")));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"thread(20) 2", "thread(20) 0"}));

    EXPECT_EQ(TaskgateSwitchToThreads(admit_one, 0), 1);
    EXPECT_EQ(taskgate::held_depth(), 1);
}

TEST_F(Switch, CheckWaitForAccessOnlyLogs) {
    logtest::LogCapture log(tmp);
    EXPECT_EQ(CheckWaitForAccess(), 0);
    EXPECT_EQ(taskgate::held_depth(), 1);
    auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(logtest::place_number(logtest::body(records.back()), "thread"), 30);
}

} // namespace
