#include "testing/small_disk.h"

#include "testing/child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace zt {

namespace {
constexpr const char* kMarker = "SMALL-DISK-UNAVAILABLE: ";
}

SmallDisk::SmallDisk(const std::string& dir, std::size_t bytes) : dir_(dir) {
    if (unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("no mount namespace of our own (unshare: ") + std::strerror(errno) + ")";
        return;
    }
    // Mounts made here must not reach the namespace we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = std::string("mount propagation cannot be made private: ") + std::strerror(errno);
        return;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why_ = std::string("mkdir: ") + std::strerror(errno);
        return;
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        umount2(dir_.c_str(), MNT_DETACH);
}

std::size_t SmallDisk::free_bytes() const {
    struct statvfs st;
    if (statvfs(dir_.c_str(), &st) != 0)
        return 0;
    return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::report_unavailable(const std::string& why) {
    std::printf("%s%s\n", kMarker, why.c_str());
    std::fflush(stdout);
}

bool SmallDisk::unavailable(const std::string& output, std::string* why) {
    std::size_t at = output.find(kMarker);
    if (at == std::string::npos)
        return false;
    if (why) {
        at += std::strlen(kMarker);
        *why = output.substr(at, output.find('\n', at) - at);
    }
    return true;
}

void SmallDisk::run_in_child() {
    const ChildResult r = rerun_in_child();
    std::string why;
    if (unavailable(r.output, &why))
        GTEST_SKIP() << why;
    EXPECT_TRUE(r.passed) << r.output;
}

} // namespace zt
