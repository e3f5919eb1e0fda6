// Re-running the current test case in a child process of the same binary.
//
// For what a process does only once (settings read at the first call, start-up steps),
// for locks and sharing between processes, and for out-of-memory cases under RLIMIT_AS:
//
//   TEST(Heap, OutOfMemory) {
//       if (zt::in_child()) { ...the child's part, using ASSERT/EXPECT as usual...; return; }
//       auto r = zt::rerun_in_child({"SOME_VAR=1"});
//       EXPECT_TRUE(r.passed) << r.output;
//   }
//
// The child runs only this test (--gtest_filter), with ZORVA_TEST_CHILD set, and passes
// when its test passed.
#pragma once

#include <string>
#include <vector>

namespace zt {

struct ChildResult {
    bool passed = false;   // the child's test ran and passed
    int exit_code = -1;    // exit status, or -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, or 0
    std::string output;    // its standard output and standard error
};

// True inside a child started by rerun_in_child (or spawn_self).
bool in_child();
// The value given to the child with `tag` (the ZORVA_TEST_CHILD variable), "" outside one.
std::string child_tag();

// Runs the current test again in a child, with extra "NAME=value" environment entries.
ChildResult rerun_in_child(const std::vector<std::string>& env = {}, const std::string& tag = "1");

// A started child of the same binary running the current test, for tests that talk to it
// while it runs.  wait() collects it.
class SpawnedChild {
public:
    SpawnedChild(const std::vector<std::string>& env, const std::string& tag);
    ~SpawnedChild();
    SpawnedChild(const SpawnedChild&) = delete;
    SpawnedChild& operator=(const SpawnedChild&) = delete;
    ChildResult wait();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::string out_path_;
    bool waited_ = false;
};

} // namespace zt
