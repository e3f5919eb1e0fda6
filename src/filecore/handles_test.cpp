#include "filecore/filecore_testing.h"

#include "basekit/diag_log_testing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using fctest::entry_of;
using fctest::expected_pattern;
using fctest::open_files_under;

using Handles = fctest::FileTest;

std::string read_n(BHandle h, unsigned n) {
    std::string s(n, '\0');
    int got = BRead(h, s.data(), n);
    s.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return s;
}

TEST_F(Handles, FirstHandleIsEightAndTheLastClosedComesBackFirst) {
    FC_IN_FRESH_PROCESS();
    const std::string a = tmp.file("a"), b = tmp.file("b");
    BHandle h1 = BOpen(a.c_str(), _O_RDWR | _O_CREAT);
    BHandle h2 = BOpen(b.c_str(), _O_RDWR | _O_CREAT);
    EXPECT_EQ(h1, 8);
    EXPECT_EQ(h2, 9);
    EXPECT_EQ(BClose(h1), 0);
    EXPECT_EQ(BOpen(a.c_str(), _O_RDWR), 8);
    EXPECT_EQ(BClose(8), 0);
    EXPECT_EQ(BClose(h2), 0);
    errno = 0;
    EXPECT_EQ(BClose(h2), -1); // closed already
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Handles, HandlesBelowEightGoToTheFileLayerAndBadOnesGiveEBADF) {
    char buf[4];
    int8 pos = 0;
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"BRead 3", BRead(3, buf, 4)},
        {"BWrite 3", BWrite(3, buf, 4)},
        {"BLseek8 3", BLseek8(3, &pos, 0)},
        {"BClose 5", BClose(5)},
        {"BLockfF 3", BLockfF(3)},
        {"BUnlockfF 3", BUnlockfF(3)},
        {"BErase 3", BErase(3)},
        {"BRename 3", BRename(3, "x")},
        {"BRead 1<<30", BRead(1 << 30, buf, 4)},
        {"BRead -9", BRead(-9, buf, 4)},
        {"BRead free", BRead(4000, buf, 4)},
        {"BFlush free", BFlush(4000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, -1) << c.what;
    errno = 0;
    EXPECT_EQ(BRead(4000, buf, 4), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(BFlush(3), 0); // nothing of its own to flush

    errno = EINTR;
    EXPECT_STREQ(BFullName(12345), "12345");
    EXPECT_STREQ(BFullName(3), "3");
    EXPECT_EQ(errno, EINTR);
}

TEST_F(Handles, TenFilesUnderTheDefaultLimitReopenWhereTheyWereLeft) {
    FC_IN_FRESH_PROCESS();
    std::vector<BHandle> h;
    for (int i = 0; i < 10; ++i) {
        pattern_file("f" + std::to_string(i), 100, i);
        h.push_back(BOpen(tmp.file("f" + std::to_string(i)).c_str(), _O_RDWR));
        ASSERT_GE(h.back(), 8) << i;
        EXPECT_LE(open_files_under(tmp.path()).size(), 8u) << i;
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(read_n(h[i], 10), expected_pattern(10 * round, 10, i))
                << "file " << i << " round " << round;
            EXPECT_LE(open_files_under(tmp.path()).size(), 8u);
        }
    }
    EXPECT_EQ(open_files_under(tmp.path()).size(), 8u);
    EXPECT_EQ(filecore::core().open_count, 8);
    for (BHandle x : h)
        EXPECT_EQ(BClose(x), 0);
    EXPECT_TRUE(open_files_under(tmp.path()).empty());
    EXPECT_EQ(filecore::core().open_count, 0);
}

TEST_F(Handles, RoomIsMadeAtTheFrontNotForTheLeastRecentlyUsed) {
    FC_IN_FRESH_PROCESS();
    ReInitFileIo(3);
    std::vector<BHandle> h;
    for (const char* n : {"A", "B", "C", "D"})
        tmp.write(n, "0123456789");
    for (const char* n : {"A", "B", "C"})
        h.push_back(BOpen(tmp.file(n).c_str(), _O_RDWR)); // front to back: C B A
    EXPECT_EQ(read_n(h[2], 1), "0");                      // C one place back: B C A
    BHandle d = BOpen(tmp.file("D").c_str(), _O_RDWR);    // B goes, though A is older
    auto open = open_files_under(tmp.path());
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(entry_of(h[1])->fd, filecore::kClosedFile);
    for (BHandle x : {h[0], h[1], h[2], d})
        BClose(x);
}

TEST_F(Handles, LockedFilesStayOpenAndTheLimitGivesWay) {
    FC_IN_FRESH_PROCESS();
    std::vector<BHandle> h;
    for (int i = 0; i < 8; ++i) {
        h.push_back(
            BOpen(pattern_file("L" + std::to_string(i), 10).c_str(), _O_RDWR | OPEN_DENY_NONE));
        ASSERT_EQ(BLockfF(h.back()), 0);
    }
    BHandle ninth = BOpen(pattern_file("ninth", 10).c_str(), _O_RDWR);
    ASSERT_GE(ninth, 8);
    EXPECT_EQ(open_files_under(tmp.path()).size(), 9u);
    for (BHandle x : h) {
        EXPECT_GE(entry_of(x)->fd, 0);
        // Another descriptor cannot take the lock: it is still held.
        int other = _Open(BFullName(x), _O_RDWR | OPEN_DENY_NONE);
        ASSERT_GE(other, 0);
        errno = 0;
        EXPECT_EQ(_LockfF(other), -1);
        EXPECT_EQ(errno, EAGAIN);
        _Close(other);
    }
    EXPECT_EQ(BFreeHandle(), 0); // the one unlocked file
    EXPECT_EQ(entry_of(ninth)->fd, filecore::kClosedFile);
    EXPECT_EQ(BFreeHandle(), -1); // none left that may be closed
    EXPECT_EQ(read_n(ninth, 3), "abc");
    EXPECT_EQ(BUnlockfF(h[0]), 0);
    EXPECT_EQ(BFreeHandle(), 0);
    for (BHandle x : h)
        BClose(x);
    BClose(ninth);
}

TEST_F(Handles, AReopenedLockedHandleWithoutItsLockFails) {
    const std::string from = pattern_file("lk", 10), to = tmp.file("lk2");
    BHandle h = BOpen(from.c_str(), _O_RDWR | OPEN_DENY_NONE);
    ASSERT_EQ(BLockfF(h), 0);
    ASSERT_EQ(BRename(h, to.c_str()), 0); // closes the system file, and with it the lock
    int other = _Open(to.c_str(), _O_RDWR | OPEN_DENY_NONE);
    ASSERT_GE(other, 0);
    ASSERT_EQ(_LockfF(other), 0);
    char buf[4];
    errno = 0;
    EXPECT_EQ(BRead(h, buf, 4), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(entry_of(h)->fd, filecore::kClosedFile);
    _Close(other);
    EXPECT_EQ(BRead(h, buf, 4), 4); // the lock is had again
    EXPECT_EQ(BClose(h), 0);
}

TEST_F(Handles, DeleteOnCloseFilesAreNotClosedToMakeRoom) {
    ReInitFileIo(1);
    const std::string temp = tmp.file("temp");
    BHandle t = BOpen(temp.c_str(), _O_RDWR | _O_CREAT | OPEN_DELETE_ON_CLOSE);
    ASSERT_GE(t, 8);
    BHandle other = BOpen(pattern_file("other", 3).c_str(), _O_RDWR);
    ReInitFileIo(8);
    ASSERT_GE(other, 8);
    EXPECT_GE(entry_of(t)->fd, 0);
    EXPECT_EQ(_Access(temp.c_str(), 0), 0);
    EXPECT_EQ(BWrite(t, "kept", 4), 4);
    EXPECT_EQ(BClose(other), 0);
    EXPECT_EQ(BClose(t), 0);
    EXPECT_EQ(_Access(temp.c_str(), 0), -1);
}

TEST_F(Handles, ReopeningNeitherTruncatesNorLosesWritability) {
    const std::string path = tmp.file("t");
    BHandle h = BOpen(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC);
    ASSERT_GE(h, 8);
    EXPECT_EQ(BWrite(h, "hello", 5), 5);
    ASSERT_EQ(BFreeHandle(), 0);
    EXPECT_EQ(entry_of(h)->fd, filecore::kClosedFile);
    {
        int fd = _Open(path.c_str(), _O_WRONLY | _O_APPEND); // written elsewhere
        ASSERT_GE(fd, 0) << "the created file must not be read-only";
        EXPECT_EQ(_Write(fd, "world", 5), 5);
        _Close(fd);
    }
    EXPECT_EQ(read_n(h, 20), "world"); // reopened at position 5, nothing cut
    EXPECT_EQ(BLseekToBegin(h), 0);
    EXPECT_EQ(read_n(h, 20), "helloworld");
    EXPECT_EQ(BClose(h), 0);
}

TEST_F(Handles, PositionsSizesAndStatus) {
    BHandle h = BOpenT(tmp.file("p").c_str(), _S_IREAD | _S_IWRITE);
    ASSERT_GE(h, 8);
    EXPECT_EQ(BPWrite(h, "xy", 2, 10), 2);
    StatInfo info{};
    EXPECT_EQ(BMFstat(h, &info), 0);
    EXPECT_EQ(info.size, 12);
    EXPECT_EQ(BChSize8(h, 5), 0);
    EXPECT_EQ(BLseek(h, 0, 2), 5);
    int8 pos = 1;
    EXPECT_EQ(BLseek8(h, &pos, 0), 0);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(BChSize(h, 20), 0);
    FileStat st{};
    EXPECT_EQ(BFstat(h, &st), 0);
    EXPECT_EQ(st.size, 20);
    EXPECT_EQ(BPWrite(h, "ab", 2, 18), 2);
    char buf[4] = {};
    EXPECT_EQ(BPRead(h, buf, 4, 17), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("\0ab", 3));
    EXPECT_EQ(BFlush(h), 0);
    EXPECT_EQ(BClose(h), 0);
}

TEST_F(Handles, FlushOfAClosedSystemFileOpensNothing) {
    BHandle h = BOpen(pattern_file("fl", 10).c_str(), _O_RDWR);
    ASSERT_EQ(BFreeHandle(), 0);
    EXPECT_EQ(BFlush(h), 0);
    EXPECT_EQ(entry_of(h)->fd, filecore::kClosedFile);
    EXPECT_TRUE(open_files_under(tmp.path()).empty());
    BClose(h);
}

TEST_F(Handles, RenameKeepsTheHandleAndItsPosition) {
    const std::string from = pattern_file("old", 20), to = tmp.file("new");
    BHandle h = BOpen(from.c_str(), _O_RDWR);
    EXPECT_EQ(read_n(h, 3), "abc");
    EXPECT_EQ(BRename(h, to.c_str()), 0);
    EXPECT_STREQ(BFullName(h), to.c_str());
    EXPECT_EQ(_Access(from.c_str(), 0), -1);
    EXPECT_EQ(read_n(h, 3), "def");
    EXPECT_EQ(open_files_under(tmp.path()), std::vector<std::string>{"new"});
    // A failed rename keeps the name it had.
    errno = 0;
    EXPECT_EQ(BRename(h, tmp.file("no/such/dir").c_str()), -1);
    EXPECT_NE(errno, 0);
    EXPECT_STREQ(BFullName(h), to.c_str());
    EXPECT_EQ(BClose(h), 0);
}

TEST_F(Handles, EraseOnCloseAndErase) {
    // Erased at the close even while its system file is closed.
    const std::string a = pattern_file("a", 5);
    BHandle h = BsOpen(a.c_str(), _O_RDWR, -1);
    ASSERT_EQ(BFreeHandle(), 0);
    EXPECT_EQ(BClose(h), 0);
    EXPECT_EQ(_Access(a.c_str(), 0), -1);

    // Not when the open failed: the file was never the handle's.
    const std::string ro = pattern_file("ro", 5);
    ASSERT_EQ(_Chmod(ro.c_str(), 0), 0);
    EXPECT_EQ(BsOpen(ro.c_str(), _O_RDWR, -1), -1);
    EXPECT_EQ(_Access(ro.c_str(), 0), 0);

    const std::string b = pattern_file("b", 5);
    h = BOpen(b.c_str(), _O_RDWR);
    EXPECT_EQ(BErase(h), 0);
    EXPECT_EQ(_Access(b.c_str(), 0), -1);
    EXPECT_EQ(BClose(h), -1); // gone with the erase
    EXPECT_EQ(BEraseName(b.c_str()), -1);
}

TEST_F(Handles, CreatedFilesReopenWriteOnlyWithoutTruncation) {
    const std::string path = pattern_file("c", 30);
    BHandle h = BCreat(path.c_str(), _S_IREAD | _S_IWRITE);
    ASSERT_GE(h, 8);
    EXPECT_EQ(BWrite(h, "abc", 3), 3);
    ASSERT_EQ(BFreeHandle(), 0);
    EXPECT_EQ(BWrite(h, "def", 3), 3);
    char buf[4];
    EXPECT_EQ(BRead(h, buf, 4), -1); // write-only
    EXPECT_EQ(BClose(h), 0);
    EXPECT_EQ(zt::TempDir::read(path), "abcdef");
}

TEST_F(Handles, AReopeningThatFindsTheFileGoneSaysSo) {
    logtest::LogCapture log(tmp);
    const std::string path = pattern_file("gone", 5);
    BHandle h = BOpen(path.c_str(), _O_RDWR);
    ASSERT_EQ(BFreeHandle(), 0);
    ASSERT_EQ(_EraseF(path.c_str()), 0);
    char buf[4];
    errno = 0;
    EXPECT_EQ(BRead(h, buf, 4), -1);
    EXPECT_EQ(errno, ENOENT);
    auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(logtest::body(records.back()),
              "Plik \"" + path + "\",\r\n usuniety lub brak dostepu");
    EXPECT_EQ(filecore::core().open_count, 0);
    BClose(h);
}

TEST_F(Handles, WhenTheSystemRefusesFilesUnlockedOnesAreClosedFirst) {
    FC_IN_FRESH_PROCESS();
    ReInitFileIo(1000);
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back(pattern_file("e" + std::to_string(i), 10, i));
    // Exactly four descriptors to spare: the rest up to the limit are taken by fillers.
    struct rlimit lim {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    lim.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    const std::size_t room = 4;
    for (std::size_t i = 0; i < room; ++i) {
        close(fillers.back());
        fillers.pop_back();
    }

    std::vector<BHandle> h;
    for (int i = 0; i < 10; ++i) {
        h.push_back(BOpen(names[i].c_str(), _O_RDWR));
        ASSERT_GE(h.back(), 8) << i;
    }
    EXPECT_LE(open_files_under(tmp.path()).size(), room);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(read_n(h[i], 2), expected_pattern(0, 2, i)) << i;
    // With every held file locked nothing can give way.
    int locked = 0;
    for (BHandle x : h)
        if (entry_of(x)->fd >= 0 && BLockfF(x) == 0)
            ++locked;
    EXPECT_GT(locked, 0);
    int refusal = 0;
    for (int i = 10; i < 20 && refusal == 0; ++i) {
        errno = 0;
        BHandle more = BOpen(names[i].c_str(), _O_RDWR);
        if (more < 0)
            refusal = errno;
        else if (BLockfF(more) == 0)
            h.push_back(more);
    }
    EXPECT_EQ(refusal, EMFILE);
    for (BHandle x : h)
        BClose(x);
    for (int fd : fillers)
        close(fd);
}

} // namespace
