#include "platform/named_mutex.h"

#include "platform/last_error.h"
#include "platform/named_object.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using zplat::NamedMutex;
using zplat::WaitResult;

namespace {

constexpr const char* kName = "named_mutex_test";

std::unique_ptr<NamedMutex> open_mutex() {
    bool created = false;
    return NamedMutex::create_or_open(kName, created);
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Waits for a file another process makes; false when that process ended first.
bool wait_for_file(const std::string& path, pid_t child) {
    while (!exists(path)) {
        if (kill(child, 0) != 0)
            return exists(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(NamedMutex, ReentrantForItsThreadAndExclusiveForOthers) {
    bool created = false;
    auto m = NamedMutex::create_or_open("named_mutex_threads", created);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wait(zplat::kInfinite), WaitResult::signaled);
    EXPECT_EQ(m->wait(zplat::kInfinite), WaitResult::signaled);
    std::atomic<int> other{-1};
    std::thread t([&] { other = int(m->wait(0)); });
    t.join();
    EXPECT_EQ(other.load(), int(WaitResult::timeout));
    EXPECT_TRUE(m->release());
    std::thread t2([&] { other = int(m->wait(0)); });
    t2.join();
    EXPECT_EQ(other.load(), int(WaitResult::timeout)); // still held once
    EXPECT_TRUE(m->release());
    EXPECT_FALSE(m->release());
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorNotOwner);
    // A second object of the same name in this process is the same mutex.
    bool again = true;
    auto n = NamedMutex::create_or_open("named_mutex_threads", again);
    ASSERT_TRUE(n);
    EXPECT_FALSE(again);
    EXPECT_EQ(n->wait(0), WaitResult::signaled);
    EXPECT_TRUE(n->release());
}

TEST(NamedMutex, TheLastUserRemovesTheName) {
    std::string path;
    ASSERT_TRUE(zplat::named_object_path("named_mutex_last", path));
    bool created = false;
    auto first = NamedMutex::create_or_open("named_mutex_last", created);
    ASSERT_TRUE(first);
    EXPECT_TRUE(created);
    auto second = NamedMutex::create_or_open("named_mutex_last", created);
    ASSERT_TRUE(second);
    EXPECT_FALSE(created);
    first.reset();
    EXPECT_TRUE(exists(path)); // still in use: the remaining user keeps one mutex with others
    EXPECT_EQ(second->wait(0), WaitResult::signaled);
    auto third = NamedMutex::create_or_open("named_mutex_last", created);
    ASSERT_TRUE(third);
    EXPECT_FALSE(created);
    EXPECT_EQ(third->wait(0), WaitResult::timeout);
    EXPECT_TRUE(second->release());
    second.reset();
    third.reset();
    EXPECT_FALSE(exists(path));
    // A removed name is made afresh by the next user.
    auto fresh = NamedMutex::create_or_open("named_mutex_last", created);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(created);
}

TEST(NamedMutex, AnotherProcessWaitsUntilReleasedOrKilled) {
    if (zt::in_child()) {
        std::string dir = std::getenv("MUTEX_DIR");
        auto m = open_mutex();
        ASSERT_TRUE(m);
        if (zt::child_tag() == "waiter") {
            touch(dir + "/waiting");
            EXPECT_EQ(m->wait(zplat::kInfinite), WaitResult::signaled);
            touch(dir + "/got");
            EXPECT_TRUE(m->release());
        } else {
            EXPECT_EQ(m->wait(zplat::kInfinite), WaitResult::signaled);
            touch(dir + "/holding");
            for (int i = 0; i < 3000; ++i) // killed long before this ends
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return;
    }
    zt::TempDir dir;
    auto m = open_mutex();
    ASSERT_TRUE(m);
    // Held here: the other process waits, and proceeds once it is released.
    ASSERT_EQ(m->wait(zplat::kInfinite), WaitResult::signaled);
    {
        zt::SpawnedChild waiter({"MUTEX_DIR=" + dir.path()}, "waiter");
        ASSERT_TRUE(wait_for_file(dir.file("waiting"), waiter.pid()));
        EXPECT_FALSE(exists(dir.file("got")));
        EXPECT_TRUE(m->release());
        zt::ChildResult r = waiter.wait();
        EXPECT_TRUE(r.passed) << r.output;
        EXPECT_TRUE(exists(dir.file("got")));
    }
    // Held by a process that is killed: taken here, and reported abandoned.
    {
        zt::SpawnedChild holder({"MUTEX_DIR=" + dir.path()}, "holder");
        ASSERT_TRUE(wait_for_file(dir.file("holding"), holder.pid()));
        EXPECT_EQ(m->wait(0), WaitResult::timeout);
        kill(holder.pid(), SIGKILL);
        holder.wait();
        EXPECT_EQ(m->wait(zplat::kInfinite), WaitResult::abandoned);
        EXPECT_TRUE(m->release());
        EXPECT_EQ(m->wait(0), WaitResult::signaled);
        EXPECT_TRUE(m->release());
    }
}

TEST(NamedMutex, RefusesAFileThatIsNotPrivate) {
    std::string path;
    ASSERT_TRUE(zplat::named_object_path("named_mutex_open", path));
    std::ofstream(path) << "";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    bool created = true;
    EXPECT_FALSE(NamedMutex::create_or_open("named_mutex_open", created));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
    unlink(path.c_str());
    auto m = NamedMutex::create_or_open("named_mutex_open", created);
    ASSERT_TRUE(m);
    EXPECT_TRUE(created);
}
