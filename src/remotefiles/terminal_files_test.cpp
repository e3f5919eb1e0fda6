// The local terminal file calls against real files in the test's directory, read back with
// the C library, and devices over a pseudo-terminal pair.
#include "remotefiles/remotefiles_testing.h"

#include "testing/child.h"
#include "testing/small_disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using rftest::FilesTest;

int open_file(const std::string& path, const char* mode, char* err) {
    return TerminalFopen(path.c_str(), mode, nullptr, err, 32, nullptr, 0);
}

struct ModeCase {
    const char* mode;
    bool creates;     // a missing file is made
    bool truncates;   // an existing file is emptied
    bool writable;
    bool at_end;      // positioned at the end of an existing file
};

class ModeTest : public FilesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, OpensAsTheModeTableSays) {
    const ModeCase& c = GetParam();
    const std::string missing = tmp.file("missing");
    int h = open_file(missing, c.mode, err);
    if (c.creates) {
        ASSERT_GT(h, 0) << err;
        struct stat st {};
        ASSERT_EQ(stat(missing.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        TerminalFclose(h);
    } else {
        EXPECT_EQ(h, -1);
        EXPECT_STREQ(err, "ENOENT");
        EXPECT_EQ(rftest::slots_in_use(), 0);
        EXPECT_NE(access(missing.c_str(), F_OK), 0);
    }

    const std::string existing = tmp.write("existing", "0123456789");
    h = open_file(existing, c.mode, err);
    ASSERT_GT(h, 0) << err;
    int8 pos = 0;
    ASSERT_EQ(TerminalFseek(h, &pos, 1, nullptr, err, 32), 0);
    EXPECT_EQ(pos, c.at_end ? 10 : 0);
    const int written = TerminalFwrite(h, "xy", 2, nullptr, err, 32);
    TerminalFclose(h);
    if (c.writable)
        EXPECT_EQ(written, 2);
    else
        EXPECT_EQ(written, -1);
    std::string expect = c.truncates ? "" : "0123456789";
    if (c.writable) {
        // Appending modes write at the end wherever the position was.
        const bool appends = strchr(c.mode, 'a') != nullptr;
        if (appends || c.truncates)
            expect += "xy";
        else
            expect.replace(0, 2, "xy");
    }
    EXPECT_EQ(contents(existing), expect);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         ::testing::Values(ModeCase{"a", true, false, true, true},
                                           ModeCase{"ab", true, false, true, true},
                                           ModeCase{"b", true, false, true, false},
                                           ModeCase{"ba", true, false, true, false},
                                           ModeCase{"br", false, false, false, false},
                                           ModeCase{"bw", true, true, true, false},
                                           ModeCase{"w", true, true, true, false},
                                           ModeCase{"wb", true, true, true, false},
                                           ModeCase{"r", false, false, false, false}));

TEST_F(FilesTest, UnknownModesAreRefusedBeforeAnyOpen) {
    for (const char* mode : {"", "x", "bx", "b+", "A", "+"}) {
        const std::string path = tmp.file("never");
        strcpy(err, "-");
        EXPECT_EQ(open_file(path, mode, err), -1) << mode;
        EXPECT_STREQ(err, "EINVAL") << mode;
        EXPECT_NE(access(path.c_str(), F_OK), 0) << mode;
    }
    EXPECT_EQ(rftest::slots_in_use(), 0);
}

TEST_F(FilesTest, FortyFirstOpenFailsAndTheLowestFreeSlotComesBack) {
    const std::string path = tmp.write("f", "x");
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(open_file(path, "r", err), i);
    EXPECT_EQ(open_file(path, "r", err), -1);
    EXPECT_STREQ(err, "EMFILE");
    EXPECT_EQ(TerminalFclose(7), 0);
    EXPECT_EQ(TerminalFclose(7), 0); // a second close does nothing
    EXPECT_EQ(open_file(path, "r", err), 7);
    EXPECT_EQ(TerminalFclose(0), 0);
    EXPECT_EQ(TerminalFclose(41), 0);
}

TEST_F(FilesTest, TmpPrefixGoesToTheHooksDirectory) {
    int h = TerminalFopen("!Tmp/sub.txt", "w", nullptr, err, 32, nullptr, 0);
    ASSERT_GT(h, 0) << err;
    EXPECT_EQ(TerminalFwrite(h, "abc", 3, nullptr, err, 32), 3);
    TerminalFclose(h);
    EXPECT_EQ(contents(tmp.file("sub.txt")), "abc"); // raw: no CR LF added
}

TEST_F(FilesTest, PathsThatCannotBeExpandedAreRefused) {
    static std::string long_root;
    long_root = tmp.path() + "/" + std::string(380, 'd') + "/";
    MDSetTempPathFunc([] { return long_root.c_str(); });
    EXPECT_EQ(TerminalFopen("!Tmp\\name.txt", "w", nullptr, err, 32, nullptr, 0), -1);
    EXPECT_STREQ(err, "ENAMETOOLONG");
    EXPECT_EQ(rftest::slots_in_use(), 0);
}

TEST_F(FilesTest, ErrorNameIsCutToTheBuffer) {
    char small[4] = "xyz";
    EXPECT_EQ(TerminalFopen(tmp.file("none").c_str(), "r", nullptr, small, 4, nullptr, 0), -1);
    EXPECT_STREQ(small, "ENO");
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, BadHandlesGiveEbadf) {
    char buf[8];
    int8 v = 0;
    StatInfo st{};
    int32_t times[12];
    for (int h : {0, 41, -1}) {
        const std::string where = "handle " + std::to_string(h);
        auto check = [&](int result, const char* call) {
            EXPECT_EQ(result, -1) << call << " " << where;
            EXPECT_STREQ(err, "EBADF") << call << " " << where;
            strcpy(err, "-");
        };
        check(TerminalFwrite(h, "x", 1, nullptr, err, 32), "write");
        check(TerminalFread(h, buf, 1, 1, nullptr, err, 32), "read");
        check(TerminalFGetLineEx(h, buf, 8, 0, nullptr, err, 32), "getline");
        check(TerminalFPutLine(h, "x", nullptr, err, 32), "putline");
        check(TerminalFseek(h, &v, 0, nullptr, err, 32), "seek");
        check(TerminalFgetsize(h, nullptr, err, 32, &v), "getsize");
        EXPECT_EQ(v, -1);
        check(TerminalFinfo(h, &st, times, nullptr, err, 32), "info");
        check(TerminalFchsize(h, &v, err, 32), "chsize");
        check(TerminalFcopy(h, 1, nullptr, nullptr, err, 32), "copy");
        check(TerminalFlockfF(h, err, 32, 0), "lock");
        check(TerminalFunlockfF(h, err, 32, 0), "unlock");
    }
}

TEST_F(FilesTest, FreeSlotIsRefusedByTheFileLayer) {
    EXPECT_EQ(TerminalFwrite(3, "x", 1, nullptr, err, 32), -1);
    EXPECT_STREQ(err, "EBADF");
}

TEST_F(FilesTest, LinesAreReadAndWrittenWithCrLf) {
    const std::string path = tmp.file("lines");
    int h = open_file(path, "w", err);
    ASSERT_GT(h, 0);
    EXPECT_EQ(TerminalFPutLine(h, "first", nullptr, err, 32), 5);
    EXPECT_EQ(TerminalFPutLine(h, "", nullptr, err, 32), 0);
    EXPECT_EQ(TerminalFwrite(h, "raw", 3, nullptr, err, 32), 3);
    TerminalFclose(h);
    EXPECT_EQ(contents(path), "first\r\n\r\nraw");

    h = open_file(path, "r", err);
    char line[16];
    EXPECT_EQ(TerminalFGetLineEx(h, line, sizeof line, 0, nullptr, err, 32), 6);
    EXPECT_STREQ(line, "first\n");
    EXPECT_EQ(TerminalFGetLineEx(h, line, sizeof line, 0, nullptr, err, 32), 1);
    EXPECT_EQ(TerminalFGetLineEx(h, line, sizeof line, 0, nullptr, err, 32), 3);
    EXPECT_STREQ(line, "raw");
    EXPECT_EQ(TerminalFGetLineEx(h, line, sizeof line, 0, nullptr, err, 32), 0);
    // Local slots read raw even without the raw flag.
    int8 zero = 0;
    TerminalFseek(h, &zero, 0, nullptr, err, 32);
    EXPECT_EQ(TerminalFread(h, line, 7, 0, nullptr, err, 32), 7);
    EXPECT_EQ(std::string(line, 7), "first\r\n");
}

TEST_F(FilesTest, SizeLeavesThePositionAndChsizeSetsIt) {
    const std::string path = tmp.write("sized", "");
    int h = open_file(path, "b", err);
    int8 size = 99;
    EXPECT_EQ(TerminalFgetsize(h, nullptr, err, 32, &size), 0);
    EXPECT_EQ(size, 0);
    TerminalFwrite(h, "hello world", 11, nullptr, err, 32);
    int8 pos = 3;
    TerminalFseek(h, &pos, 0, nullptr, err, 32);
    EXPECT_EQ(TerminalFgetsize(h, nullptr, err, 32, &size), 0);
    EXPECT_EQ(size, 11);
    pos = 0;
    TerminalFseek(h, &pos, 1, nullptr, err, 32);
    EXPECT_EQ(pos, 3);
    const int8 cut = 5;
    EXPECT_EQ(TerminalFchsize(h, &cut, err, 32), 0);
    TerminalFclose(h);
    EXPECT_EQ(contents(path), "hello");
}

TEST_F(FilesTest, OpenExGivesThePositionAndMarksTheSlotRaw) {
    const std::string path = tmp.write("ex", "12345");
    int8 pos = -7;
    int h = TerminalFopenEx(path.c_str(), "a", &pos, nullptr, err, 32);
    ASSERT_GT(h, 0) << err;
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(remotefiles::own_table()[h - 1].flags, unsigned(TF_LOCAL | TF_BINARY | TF_RAW));
    EXPECT_EQ(TerminalFopenEx(path.c_str(), "d", &pos, nullptr, err, 32), -1);
    EXPECT_STREQ(err, "EINVAL");
    EXPECT_EQ(rftest::slots_in_use(), 1);
}

TEST_F(FilesTest, CallerTableIsUsedAndOpenExMarksTheLibrarySlot) {
    TerminalFileSlot mine[TERMINAL_FILE_SLOTS] = {};
    const std::string path = tmp.write("t", "abc");
    int h = TerminalFopenEx(path.c_str(), "r", nullptr, mine, err, 32);
    ASSERT_EQ(h, 1);
    EXPECT_NE(mine[0].name, nullptr);
    EXPECT_EQ(remotefiles::own_table()[0].name, nullptr);
    EXPECT_TRUE(remotefiles::own_table()[0].flags & TF_RAW);
    char buf[4];
    EXPECT_EQ(TerminalFread(h, buf, 3, 1, mine, err, 32), 3);
    remotefiles::release_slot(mine[0]);
    remotefiles::own_table()[0].flags = 0;
}

TEST_F(FilesTest, CopyCopiesEverythingAndGivesBothPositions) {
    std::string data(70000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    const std::string src = tmp.write("src", data);
    const std::string dst = tmp.file("dst");
    int a = open_file(src, "br", err), b = open_file(dst, "bw", err);
    int8 from = 0, to = 0;
    ASSERT_EQ(TerminalFcopy(a, b, &from, &to, err, 32), 0) << err;
    EXPECT_EQ(from, 70000);
    EXPECT_EQ(to, 70000);
    TerminalFclose(b);
    EXPECT_EQ(contents(dst), data);

    // From the middle of the source into the middle of the destination.
    b = open_file(dst, "b", err);
    from = 69990;
    to = 5;
    ASSERT_EQ(TerminalFcopy(a, b, &from, &to, err, 32), 0);
    EXPECT_EQ(from, 70000);
    EXPECT_EQ(to, 15);
    TerminalFclose(b);
    std::string expect = data;
    expect.replace(5, 10, data.substr(69990));
    EXPECT_EQ(contents(dst), expect);
}

TEST_F(FilesTest, CopyStopsWithEnospcAfterTheFirstFullBuffer) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 65536);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        const std::string src = tmp.write("src", std::string(70000, 'q'));
        int a = open_file(src, "br", err);
        int b = open_file(disk.path() + "/dst", "bw", err);
        ASSERT_GT(b, 0) << err;
        int8 from = 0, to = 0;
        EXPECT_EQ(TerminalFcopy(a, b, &from, &to, err, 32), -1);
        EXPECT_STREQ(err, "ENOSPC");
        // The first piece was a whole 65536-byte buffer, the second did not fit.
        EXPECT_EQ(from, 70000);
        EXPECT_EQ(to, 65536);
        return;
    }
    zt::SmallDisk::run_in_child();
}

TEST_F(FilesTest, InfoGivesTheStatusAndTheTimesInUtc) {
    const std::string path = tmp.write("info", "twelve bytes");
    // A write time far from now and in another hour than local time, to show the UTC fields.
    struct timespec ts[2] = {{946684799, 0}, {946684799, 0}}; // 1999-12-31 23:59:59 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
    int h = open_file(path, "r", err);
    StatInfo st{};
    int32_t times[12];
    memset(times, 0x55, sizeof times);
    ASSERT_EQ(TerminalFinfo(h, &st, times, nullptr, err, 32), 0) << err;
    EXPECT_EQ(st.size, 12);
    const int32_t write_time[6] = {1999, 12, 31, 23, 59, 59};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(times[6 + i], write_time[i]) << i;
    struct statx sx {};
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx), 0);
    const time_t created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    struct tm tm {};
    gmtime_r(&created, &tm);
    const int32_t creation[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                 tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(times[i], creation[i]) << i;

    // A slot whose file went away cannot be opened by name.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(TerminalFinfo(h, &st, times, nullptr, err, 32), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FilesTest, LockHeldHereIsRefusedToAnotherProcess) {
    if (zt::in_child()) {
        int h = open_file(getenv("RF_LOCKED"), "b", err);
        ASSERT_GT(h, 0) << err;
        EXPECT_EQ(TerminalFlockfF(h, err, 32, 0), -1);
        EXPECT_STREQ(err, "EAGAIN");
        return;
    }
    const std::string path = tmp.write("locked", "data");
    int h = open_file(path, "b", err);
    ASSERT_EQ(TerminalFlockfF(h, err, 32, 0), 0) << err;
    auto r = zt::rerun_in_child({"RF_LOCKED=" + path});
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_EQ(TerminalFunlockfF(h, err, 32, 0), 0);
    EXPECT_EQ(TerminalFunlockfF(h, err, 32, 0), -1);
}

class DeviceTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
    }
    void TearDown() override {
        FilesTest::TearDown();
        close(master);
        close(slave);
    }
    int master = -1, slave = -1;
    std::string slave_name;
};

TEST_F(DeviceTest, DeviceSlotsGoThroughTheDeviceCalls) {
    char info[8] = "zzzzzzz";
    int h = TerminalFopen(slave_name.c_str(), "db", nullptr, err, 32, info, sizeof info);
    ASSERT_GT(h, 0) << err;
    EXPECT_EQ(remotefiles::own_table()[h - 1].flags, unsigned(TF_LOCAL | TF_BINARY | TF_DEVICE));
    EXPECT_STREQ(info, "");
    EXPECT_EQ(TerminalFwrite(h, "ping", 4, nullptr, err, 32), 4);
    char got[8] = {};
    // The terminal may hand the bytes over in more than one read.
    std::size_t have = 0;
    for (int round = 0; round < 200 && have < 4; ++round) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) == 1) {
            ssize_t n = read(master, got + have, 4 - have);
            ASSERT_GT(n, 0);
            have += static_cast<std::size_t>(n);
        }
    }
    ASSERT_EQ(have, 4u);
    EXPECT_EQ(std::string(got, 4), "ping");
    ASSERT_EQ(write(master, "k", 1), 1);
    EXPECT_EQ(TerminalFread(h, got, 1, 0, nullptr, err, 32), 1);
    EXPECT_EQ(got[0], 'k');

    strcpy(err, "untouched");
    errno = 0;
    EXPECT_EQ(TerminalFPutLine(h, "x", nullptr, err, 32), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(err, "untouched");

    int8 v = 0;
    StatInfo st{};
    int32_t times[12];
    EXPECT_EQ(TerminalFgetsize(h, nullptr, err, 32, &v), -1);
    EXPECT_STREQ(err, "EBADF");
    EXPECT_EQ(v, -1);
    strcpy(err, "-");
    EXPECT_EQ(TerminalFseek(h, &v, 0, nullptr, err, 32), -1);
    EXPECT_STREQ(err, "EBADF");
    strcpy(err, "-");
    EXPECT_EQ(TerminalFinfo(h, &st, times, nullptr, err, 32), -1);
    EXPECT_STREQ(err, "EBADF");
    strcpy(err, "-");
    EXPECT_EQ(TerminalFchsize(h, &v, err, 32), -1);
    EXPECT_STREQ(err, "EBADF");
    EXPECT_EQ(TerminalFclose(h), 0);
    EXPECT_EQ(rftest::slots_in_use(), 0);
}

TEST_F(DeviceTest, RefusedDeviceParameterReachesTheCaller) {
    char info[32] = "zz";
    EXPECT_EQ(TerminalFopen(slave_name.c_str(), "d,parity=q", nullptr, err, 32, info,
                            sizeof info),
              -1);
    EXPECT_STRNE(info, "zz");
    EXPECT_STREQ(info, "parity");
    EXPECT_STREQ(err, "EINVAL");
    EXPECT_EQ(rftest::slots_in_use(), 0);
}

} // namespace
