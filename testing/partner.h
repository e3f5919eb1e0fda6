// A child of the current test that runs beside it, for tests of objects shared between
// processes.  The two talk over a pipe each way, whose numbers the child finds in ZT_SYNC: the
// child says lines, the parent reads them and lets it go on.
//
//   TEST(Shared, Thing) {
//       if (zt::in_child()) { ...; zt::Partner::say("ready"); zt::Partner::wait_for_go(); return; }
//       zt::Partner child("1", {});
//       EXPECT_EQ(child.next(), "ready");
//       child.go();
//       EXPECT_TRUE(child.finish().passed);
//   }
#pragma once

#include "testing/child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace zt {

class Partner {
  public:
    Partner(const std::string& tag, std::vector<std::string> env) {
        if (pipe2(to_child_, O_CLOEXEC) != 0 || pipe2(from_child_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2";
            return;
        }
        std::signal(SIGPIPE, SIG_IGN);
        fcntl(to_child_[0], F_SETFD, 0); // the child inherits its own two ends only
        fcntl(from_child_[1], F_SETFD, 0);
        env.push_back("ZT_SYNC=" + std::to_string(to_child_[0]) + "," +
                      std::to_string(from_child_[1]));
        child_ = std::make_unique<SpawnedChild>(env, tag);
        ::close(to_child_[0]);
        ::close(from_child_[1]);
    }
    ~Partner() {
        if (child_)
            finish();
    }
    Partner(const Partner&) = delete;
    Partner& operator=(const Partner&) = delete;

    // The child's next line; "" when it ended first.
    std::string next() {
        std::string line;
        char c;
        while (::read(from_child_[0], &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    void go() {
        if (::write(to_child_[1], "g", 1) != 1)
            ADD_FAILURE() << "the child is gone";
    }
    int pid() const { return child_ ? child_->pid() : -1; }
    ChildResult finish() {
        ::close(to_child_[1]);
        ChildResult r = child_->wait();
        ::close(from_child_[0]);
        child_.reset();
        return r;
    }

    // In the child.
    static void say(const std::string& line) {
        std::string s = line + "\n";
        ASSERT_EQ(::write(sync(1), s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    static void wait_for_go() {
        char c;
        ASSERT_EQ(::read(sync(0), &c, 1), 1);
    }

  private:
    static int sync(int which) {
        int in = -1, out = -1;
        std::sscanf(std::getenv("ZT_SYNC"), "%d,%d", &in, &out);
        return which == 0 ? in : out;
    }
    int to_child_[2] = {-1, -1};
    int from_child_[2] = {-1, -1};
    std::unique_ptr<SpawnedChild> child_;
};

} // namespace zt
