// The wait event between a process that creates it and one that waits for it, each in a
// process of its own.
#include "services/update_wait.h"

#include "basekit/diag_log_testing.h"
#include "platform/named_object.h"
#include "testing/child.h"
#include "testing/end_check.h"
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
        // The event is kept for the whole process, on purpose.
        uint32_t number = 0, again = 0;
        int first = -1, second = -1;
        zt::keep_descriptors_opened_by([&] {
            first = UpdateWaitCreate(kSource, &number);
            // A second call finds the same event.
            second = UpdateWaitCreate(kSource, &again);
        });
        ASSERT_EQ(first, 0);
        ASSERT_EQ(second, 0);
        EXPECT_EQ(number, static_cast<uint32_t>(getpid()));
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
    const zt::ChildResult ended = child.wait();
    EXPECT_TRUE(ended.passed) << ended.output;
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
        int made = -1;
        zt::keep_descriptors_opened_by([&] { made = UpdateWaitCreate(kSource, &number); });
        ASSERT_EQ(made, 0);
        EXPECT_EQ(number, static_cast<uint32_t>(getpid()) + 1);
        EXPECT_EQ(log.records().size(), 1u) << log.text();
        ::rmdir(path.c_str());
        return;
    }
    EXPECT_TRUE(zt::rerun_in_child().passed);
}

} // namespace
