// The wait event between a process that creates it and one that waits for it, each in a
// process of its own.
#include "services/update_wait.h"

#include "basekit/diag_log_testing.h"
#include "platform/named_object.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kSource[] = "zupdate/waittest";

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool has_exited(int pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

TEST(UpdateWaitNames, AreLowerCaseHexadecimal) {
    char text[UPDATE_WAIT_TEXT_SIZE];
    EXPECT_EQ(WaitEventName(text, sizeof text, 0xFFu), 10);
    EXPECT_STREQ(text, "syncerc_ff");
    EXPECT_EQ(WaitArgument(text, sizeof text, 0xABCDEF12u), 11);
    EXPECT_STREQ(text, "-wpabcdef12");
    EXPECT_EQ(WaitArgument(text, sizeof text, 0), 4);
    EXPECT_STREQ(text, "-wp0");
}

class UpdateWait : public zt::TempDirTest {};

// The creator in a child: it makes the event, says its number and lives until told to go.
TEST_F(UpdateWait, TheWaiterWaitsUntilTheCreatorHasEnded) {
    if (zt::in_child()) {
        uint32_t number = 0;
        ASSERT_EQ(UpdateWaitCreate(kSource, &number), 0);
        EXPECT_EQ(number, static_cast<uint32_t>(getpid()));
        // A second call finds the same event.
        uint32_t again = 0;
        ASSERT_EQ(UpdateWaitCreate(kSource, &again), 0);
        EXPECT_EQ(again, number);
        const std::string dir = zt::child_tag();
        std::ofstream(dir + "/number.new") << number;
        ::rename((dir + "/number.new").c_str(), (dir + "/number").c_str());
        while (!exists(dir + "/go"))
            usleep(1000);
        return;
    }
    zt::SpawnedChild child({}, tmp.path());
    while (!exists(tmp.file("number")))
        usleep(1000);
    const uint32_t number =
        static_cast<uint32_t>(std::stoul(zt::TempDir::read(tmp.file("number"))));
    EXPECT_EQ(number, static_cast<uint32_t>(child.pid()));
    tmp.write("go", "");
    WaitForSyncEvent(kSource, number);
    EXPECT_TRUE(has_exited(child.pid()));
    EXPECT_TRUE(child.wait().passed);
    // Nobody holds it now: no wait at all.
    WaitForSyncEvent(kSource, number);
}

// A file of another kind under the creator's own name: the next number is taken, logged once.
TEST_F(UpdateWait, ANameThatCannotBeMadeMovesToTheNextNumber) {
    if (zt::in_child()) {
        logtest::LogCapture log(tmp);
        char name[UPDATE_WAIT_TEXT_SIZE];
        WaitEventName(name, sizeof name, static_cast<uint32_t>(getpid()));
        std::string path;
        ASSERT_TRUE(zplat::named_object_path(name, path));
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        uint32_t number = 0;
        ASSERT_EQ(UpdateWaitCreate(kSource, &number), 0);
        EXPECT_EQ(number, static_cast<uint32_t>(getpid()) + 1);
        EXPECT_EQ(log.records().size(), 1u) << log.text();
        ::rmdir(path.c_str());
        return;
    }
    EXPECT_TRUE(zt::rerun_in_child().passed);
}

} // namespace
