#include "basekit/client_marker.h"

#include "basekit/crc32.h"
#include "platform/last_error.h"
#include "platform/named_object.h"
#include "testing/child.h"
#include "testing/temp_dir.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The marker this process sets is held open for the whole process.
ZT_BEFORE_FIRST_TEST(keep_own_marker) { zt::keep_descriptors_to("ZorvaCLIENT_"); }

constexpr const char* kRunVar = "ZORVA_TEST_RUN_DIR";

std::string marker_name(pid_t pid) {
    char name[32];
    std::snprintf(name, sizeof name, "ZorvaCLIENT_%x", static_cast<unsigned>(pid));
    return name;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Waits for another process's file; false after a minute (a broken child, not a slow one).
bool wait_for(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        if (exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// A runtime directory shared by the test and its child, which makes its own TempDir.
class ClientMarker : public zt::TempDirTest {
  protected:
    void SetUp() override {
        if (zt::in_child()) {
            run_ = std::getenv(kRunVar);
        } else {
            run_ = tmp.file("run");
            mkdir(run_.c_str(), 0700);
        }
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_run_ = old;
        setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    }
    // The binary's own runtime directory comes back for the tests that follow.
    void TearDown() override {
        if (old_run_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", old_run_.c_str(), 1);
    }
    std::string marker_path(pid_t pid) const { return run_ + "/zorva/" + marker_name(pid); }
    std::vector<std::string> child_env() const {
        return {std::string(kRunVar) + "=" + run_, "XDG_RUNTIME_DIR=" + run_};
    }
    std::string run_;
    std::string old_run_;
};

TEST_F(ClientMarker, OwnMarkerAfterSet) {
    if (!zt::in_child()) {
        zt::SpawnedChild child(child_env(), "1");
        const zt::ChildResult r = child.wait();
        EXPECT_TRUE(r.passed) << r.output;
        // Removed by its process at the end.
        EXPECT_FALSE(exists(marker_path(child.pid())));
        return;
    }
    EXPECT_EQ(ZorvaCliProcess_IsValid(getpid()), 0);
    ZorvaCliProcess_Set();
    EXPECT_EQ(ZorvaCliProcess_IsValid(getpid()), 1);
    // Only the low 32 bits of the id count.
    EXPECT_EQ(ZorvaCliProcess_IsValid((int64_t{7} << 32) | getpid()), 1);
    ZorvaCliProcess_Set();
    EXPECT_EQ(ZorvaCliProcess_IsValid(getpid()), 1);
    struct stat st;
    ASSERT_EQ(lstat(marker_path(getpid()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ZorvaCliProcess_IsValid(getppid()), 0);
}

TEST_F(ClientMarker, AliveWhileItsProcessRunsAndGoneAfter) {
    const std::string ready = run_ + "/ready", go = run_ + "/go";
    if (zt::in_child()) {
        ZorvaCliProcess_Set();
        touch(ready);
        ASSERT_TRUE(wait_for(go));
        return;
    }
    zt::SpawnedChild child(child_env(), "1");
    ASSERT_TRUE(wait_for(ready));
    EXPECT_EQ(ZorvaCliProcess_IsValid(child.pid()), 1);
    EXPECT_TRUE(exists(marker_path(child.pid())));
    touch(go);
    const zt::ChildResult r = child.wait();
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_EQ(ZorvaCliProcess_IsValid(child.pid()), 0);
    EXPECT_FALSE(exists(marker_path(child.pid())));
}

TEST_F(ClientMarker, CrashedProcessLeavesNoLiveMarker) {
    const std::string ready = run_ + "/ready";
    if (zt::in_child()) {
        ZorvaCliProcess_Set();
        touch(ready);
        pause(); // until killed
        return;
    }
    zt::SpawnedChild child(child_env(), "1");
    ASSERT_TRUE(wait_for(ready));
    const pid_t pid = child.pid();
    EXPECT_EQ(ZorvaCliProcess_IsValid(pid), 1);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const zt::ChildResult r = child.wait();
    EXPECT_EQ(r.signal, SIGKILL);
    // The name is left behind but does not count; a new marker of the name replaces it.
    EXPECT_TRUE(exists(marker_path(pid)));
    EXPECT_EQ(ZorvaCliProcess_IsValid(pid), 0);
    auto again = zplat::LifeMarker::create(marker_name(pid));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(zplat::LifeMarker::is_alive(marker_name(pid), getpid()));
    again.reset();
    EXPECT_FALSE(exists(marker_path(pid)));
}

TEST_F(ClientMarker, MarkersOfAnotherProcessOrUserDoNotCount) {
    // A marker named for process 1 but made by this one.
    auto forged = zplat::LifeMarker::create(marker_name(1));
    ASSERT_NE(forged, nullptr);
    EXPECT_EQ(ZorvaCliProcess_IsValid(1), 0);
    EXPECT_TRUE(zplat::LifeMarker::is_alive(marker_name(1), getpid()));
    // The same held marker once it belongs to someone else or others may open it.
    const std::string path = marker_path(1);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_FALSE(zplat::LifeMarker::is_alive(marker_name(1), getpid()));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(zplat::LifeMarker::is_alive(marker_name(1), getpid()));
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    }
    EXPECT_TRUE(zplat::LifeMarker::is_alive(marker_name(1), getpid()));
    // A second creation of a held name is refused.
    EXPECT_EQ(zplat::LifeMarker::create(marker_name(1)), nullptr);
}

TEST_F(ClientMarker, RecordedStartTimeMustMatch) {
    // A held file that names this process with another start time: the id was reused.
    const std::string name = marker_name(getpid());
    const std::string path = marker_path(getpid());
    auto real = zplat::LifeMarker::create(name);
    ASSERT_NE(real, nullptr);
    std::ifstream in(path);
    long long pid;
    unsigned long long start;
    ASSERT_TRUE(in >> pid >> start);
    EXPECT_EQ(pid, getpid());
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string other = std::to_string(pid) + " " + std::to_string(start + 1) + "\n";
    ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    close(fd);
    EXPECT_FALSE(zplat::LifeMarker::is_alive(name, getpid()));
}

TEST_F(ClientMarker, NamesThatCannotBeOneFile) {
    std::string path;
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."),
                                   std::string("a/b"), std::string("a\0b", 3),
                                   std::string(201, 'n')}) {
        EXPECT_FALSE(zplat::named_object_path(bad, path)) << bad;
        EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidName);
        EXPECT_EQ(zplat::LifeMarker::create(bad), nullptr);
    }
    ASSERT_TRUE(zplat::named_object_path(std::string(200, 'n'), path));
    EXPECT_EQ(path, run_ + "/zorva/" + std::string(200, 'n'));
}

TEST_F(ClientMarker, UserChecksumIsTheNameFromTheSystem) {
    struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string name = pw->pw_name;
    uint32_t state = 0;
    const uint32_t expected =
        TableCrc32(name.c_str(), static_cast<int>(name.size() + 1), &state);
    const char* old_user = std::getenv("USER");
    const std::string saved = old_user ? old_user : "";
    setenv("USER", "somebody-else", 1);
    setenv("LOGNAME", "somebody-else", 1);
    EXPECT_EQ(GetOsUserCrc(), expected);
    EXPECT_NE(GetOsUserCrc(), 0u);
    if (old_user)
        setenv("USER", saved.c_str(), 1);
    else
        unsetenv("USER");
    unsetenv("LOGNAME");
}

} // namespace
