// A small disk for tests of full-disk behaviour: a tmpfs of a few pages, mounted in a mount
// namespace of the process's own, so nothing outside the process sees it.  Needs the right to
// make mount namespaces (root, or a user namespace that allows it); a test runs it in a child
// (zt::rerun_in_child) and skips where it is not allowed:
//
//   if (zt::in_child()) {
//       zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
//       if (!disk.ok()) { zt::SmallDisk::report_unavailable(disk.why()); GTEST_SKIP(); }
//       ...fill disk.path()...
//       return;
//   }
//   zt::SmallDisk::run_in_child();
#pragma once

#include <cstddef>
#include <string>

namespace zt {

class SmallDisk {
  public:
    // Creates `dir` and mounts a tmpfs of `bytes` there.
    SmallDisk(const std::string& dir, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return dir_; }
    // Bytes still free on it.
    std::size_t free_bytes() const;

    // In the child: says in its output why there is no small disk.
    static void report_unavailable(const std::string& why);
    // In the parent: whether the child's output says so, and why.
    static bool unavailable(const std::string& output, std::string* why);
    // In the parent, as the test's last step: runs the test again in a child, where it makes its
    // small disk; skips the test when the child could make none, and otherwise expects the
    // child to have passed.
    static void run_in_child();

  private:
    std::string dir_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace zt
