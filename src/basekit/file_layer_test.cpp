#include "basekit/file_layer.h"
#include "basekit/file_names.h"
#include "basekit/unicode.h"

#include "basekit/diag_log_testing.h"

#include "platform/fd_handoff.h"
#include "platform/fd_pass.h"
#include "platform/process_handle.h"
#include "platform/last_error.h"
#include "testing/child.h"
#include "testing/partner.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using FileLayer = zt::TempDirTest;

// The system's form of a Linux path: drive letter, backslashes, letters in upper case.
std::string system_form(const std::string& native) {
    std::string s = "C:" + native;
    for (char& c : s)
        c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    int n;
    while ((n = _Read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

using zt::Partner;

// Descriptors are numbered from 1024 in every process; a fresh process shows it.
TEST_F(FileLayer, DescriptorsCountFrom1024) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    std::string path = tmp.write("f", "x");
    int first = _Open(path.c_str(), _O_RDONLY);
    EXPECT_EQ(first, 1024);
    ASSERT_EQ(_Close(first), 0);
    EXPECT_EQ(_Open(path.c_str(), _O_RDONLY), 1024); // the slot given back is the next one out
    std::vector<int> fds{1024};
    for (int i = 1; i < 257; ++i)
        fds.push_back(_Open(path.c_str(), _O_RDONLY));
    EXPECT_EQ(fds[255], 1279);
    EXPECT_EQ(fds[256], 1280); // the second page
    ASSERT_EQ(_Close(1100), 0);
    ASSERT_EQ(_Close(1200), 0);
    EXPECT_EQ(_Open(path.c_str(), _O_RDONLY), 1200);
    EXPECT_EQ(_Open(path.c_str(), _O_RDONLY), 1100);

    ASSERT_EQ(_Close(1280), 0);
    const int bad[] = {0, 1, 2, 1023, 1280, 1024 + 2 * 256, -1, INT_MIN, INT_MAX};
    for (int fd : bad) {
        SCOPED_TRACE(fd);
        char c;
        StatInfo si;
        FileStat st;
        int8 pos = 0;
        HANDLE h;
        const int results[] = {
            _Read(fd, &c, 1),     _Write(fd, "x", 1),
            _PRead(fd, &c, 1, 0), _LSeek(fd, 0, 0),
            _LSeek8(fd, &pos, 0), _ChSize(fd, 0),
            _Flush(fd),           _Fstat(fd, &st),
            _MFstat(fd, &si),     _LockfF(fd),
            _UnlockfF(fd),        _FileDupWinHandle(fd, ZORVA_CURRENT_PROCESS, &h),
            _Close(fd),
        };
        for (int r : results) {
            EXPECT_EQ(r, -1);
        }
        errno = 0;
        EXPECT_EQ(_Close(fd), -1);
        EXPECT_EQ(errno, EBADF);
    }
    for (int fd = 1024; fd < 1280; ++fd)
        EXPECT_EQ(_Close(fd), 0);
}

// Threads open, use and close descriptors at once: each finds its own file behind its own
// descriptor, and no descriptor is handed out twice.
TEST_F(FileLayer, ThreadsShareTheTable) {
    constexpr int kThreads = 8, kRounds = 300;
    std::vector<std::string> paths;
    for (int t = 0; t < kThreads; ++t)
        paths.push_back(tmp.write("f" + std::to_string(t), "thread " + std::to_string(t)));
    std::atomic<int> failures{0};
    std::mutex seen_lock;
    std::set<int> open_now;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string want = "thread " + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                int fd = _Open(paths[t].c_str(), _O_RDONLY);
                {
                    std::lock_guard guard(seen_lock);
                    if (fd < 1024 || !open_now.insert(fd).second)
                        ++failures;
                }
                char buf[16];
                int n = _PRead(fd, buf, sizeof buf, 0);
                if (n < 0 || std::string(buf, static_cast<std::size_t>(n)) != want)
                    ++failures;
                {
                    std::lock_guard guard(seen_lock);
                    open_now.erase(fd);
                }
                if (_Close(fd) != 0)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(FileLayer, OpenFlagsAndTheirErrors) {
    struct Case {
        const char* name;
        bool exists;
        int flags;
        int err; // 0: opens
        const char* after;
    };
    const Case cases[] = {
        {"missing, read", false, _O_RDONLY, ENOENT, nullptr},
        {"missing, truncate", false, _O_WRONLY | _O_TRUNC, ENOENT, nullptr},
        {"missing, create", false, _O_WRONLY | _O_CREAT, 0, ""},
        {"exclusive without create opens", true, _O_RDONLY | _O_EXCL, 0, "old"},
        {"exclusive create of an existing file", true, _O_WRONLY | _O_CREAT | _O_EXCL, EEXIST,
         "old"},
        {"create keeps an existing file", true, _O_WRONLY | _O_CREAT, 0, "old"},
        {"truncate", true, _O_WRONLY | _O_TRUNC, 0, ""},
        {"create and truncate", true, _O_RDWR | _O_CREAT | _O_TRUNC, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp.file("f");
        fs::remove(path);
        if (c.exists)
            tmp.write("f", "old");
        errno = 0;
        int fd = _Open(path.c_str(), c.flags);
        if (c.err) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.err);
        } else {
            EXPECT_GE(fd, 1024);
            EXPECT_EQ(_Close(fd), 0);
        }
        if (c.after)
            EXPECT_EQ(zt::TempDir::read(path), c.after);
        else
            EXPECT_FALSE(fs::exists(path));
    }
    errno = 0;
    EXPECT_EQ(_Open(tmp.file("no/such/dir/f").c_str(), _O_WRONLY | _O_CREAT), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(_Open(tmp.path().c_str(), _O_RDONLY), -1); // a directory is no file to open
    EXPECT_EQ(errno, EACCES);

    // Names in the system's form find the file whatever the letter case.
    tmp.write("Mixed.Case", "found");
    int fd = _Open(system_form(tmp.file("Mixed.Case")).c_str(), _O_RDONLY);
    ASSERT_GE(fd, 1024);
    EXPECT_EQ(read_all(fd), "found");
    EXPECT_EQ(_Close(fd), 0);
}

// Names are EX_MAZOVIA text inside the system and UTF-8 on disk: one-byte Mazovia letters and
// three-byte characters alike.
TEST_F(FileLayer, NamesBeyondAsciiAreStoredInUtf8) {
    const std::string utf8 = "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xE2\x82\xAC caf\xC3\xA9";
    std::string exmaz(utf8.size() * 2 + 1, '\0');
    const int32_t n = UTF8_To_EX_MAZOVIA(exmaz.data(), utf8.data(), static_cast<int32_t>(utf8.size()));
    exmaz.resize(static_cast<std::size_t>(n));
    ASSERT_NE(exmaz, utf8); // the system's form differs from the disk's
    const std::string name = system_form(tmp.path()) + "\\" + exmaz;

    int fd = _Open(name.c_str(), _O_WRONLY | _O_CREAT);
    ASSERT_GE(fd, 1024) << errno;
    EXPECT_EQ(_Write(fd, "x", 1), 1);
    EXPECT_EQ(_Close(fd), 0);
    EXPECT_TRUE(fs::exists(tmp.file(utf8)));
    FileStat st;
    EXPECT_EQ(_Stat(name.c_str(), &st), 0);
    const std::string renamed = system_form(tmp.path()) + "\\" + exmaz + ".old";
    EXPECT_EQ(_Rename(name.c_str(), renamed.c_str()), 0);
    EXPECT_TRUE(fs::exists(tmp.file(utf8 + ".old")));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

// A native name without an exact form in the system (invalid UTF-8, or a character outside
// the supported set) is refused rather than handed on changed.
TEST(FileNames, NativeNamesWithoutAnExactFormAreRefused) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp); // an invalid sequence is logged
    std::string name;
    EXPECT_TRUE(basekit::name_from_native("caf\xC3\xA9", name));
    EXPECT_EQ(name, "caf\x82");
    for (const char* native : {"bad\xFF", "emoji\xF0\x9F\x98\x80"}) {
        errno = 0;
        EXPECT_FALSE(basekit::name_from_native(native, name)) << native;
        EXPECT_EQ(errno, EILSEQ);
    }
}

// A name that is not EX_MAZOVIA text is refused with EINVAL and one log record: the line of
// the call and the name from the bad byte on, or the line alone for _Access and _Chmod.
TEST_F(FileLayer, InvalidNamesAreLogged) {
    logtest::LogCapture log(tmp);
    const std::string bad = tmp.file("bad\xFC"
                                     "A");
    errno = 0;
    EXPECT_EQ(_Open(bad.c_str(), _O_RDONLY | _O_CREAT), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(_Access(bad.c_str(), 0), -1);
    EXPECT_EQ(errno, EINVAL);
    std::vector<std::string> texts;
    for (const std::string& r : log.records()) {
        const std::string body = logtest::body(r);
        if (body.rfind("file32(", 0) == 0)
            texts.push_back(body.substr(0, body.find("\r\n")));
    }
    ASSERT_EQ(texts.size(), 2u) << log.text();
    EXPECT_GT(logtest::place_number(texts[0], "file32"), 0) << texts[0];
    EXPECT_EQ(texts[0].substr(texts[0].find(") ") + 2), "?A"); // the log shows 0xFC as "?"
    EXPECT_GT(logtest::place_number(texts[1] + " ", "file32"), 0) << texts[1];
    EXPECT_EQ(texts[1].find(' '), std::string::npos);
    for (const auto& e : fs::directory_iterator(tmp.path())) // nothing made but the log
        EXPECT_EQ(e.path().filename(), "test.log");
}

TEST_F(FileLayer, WritersDenyWritingUnlessCreatedToShare) {
    std::string path = tmp.file("f");
    int writer = _Open(path.c_str(), _O_WRONLY | _O_CREAT);
    ASSERT_GE(writer, 1024);
    int reader = _Open(path.c_str(), _O_RDONLY);
    EXPECT_GE(reader, 1024);
    const unsigned before = FIGetSharingRetryCount();
    errno = 0;
    EXPECT_EQ(_Open(path.c_str(), _O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(FIGetSharingRetryCount() - before, 10u);
    EXPECT_EQ(_Close(writer), 0);
    EXPECT_EQ(_Close(reader), 0);

    int shared = _Creat(path.c_str(), _S_IREAD | _S_IWRITE);
    ASSERT_GE(shared, 1024);
    int second = _Open(path.c_str(), _O_WRONLY | OPEN_DENY_NONE);
    EXPECT_GE(second, 1024);
    EXPECT_EQ(_Close(second), 0);
    EXPECT_EQ(_Close(shared), 0);
}

// A deny-write open in another process keeps this one from writing: the open waits out the
// retries first.
TEST_F(FileLayer, ShareModesHoldBetweenProcesses) {
    if (zt::in_child()) {
        int fd = _Open(std::getenv("ZT_PATH"), _O_RDWR | OPEN_DENY_WRITE);
        ASSERT_GE(fd, 1024);
        Partner::say("holding");
        Partner::wait_for_go();
        EXPECT_EQ(_Close(fd), 0);
        return;
    }
    std::string path = tmp.write("f", "data");
    Partner child("1", {"ZT_PATH=" + path});
    ASSERT_EQ(child.next(), "holding");
    const unsigned before = FIGetSharingRetryCount();
    errno = 0;
    EXPECT_EQ(_Open(path.c_str(), _O_WRONLY), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(FIGetSharingRetryCount() - before, 10u);
    int reader = _Open(path.c_str(), _O_RDONLY);
    EXPECT_GE(reader, 1024);
    EXPECT_EQ(_Close(reader), 0);
    child.go();
    auto r = child.finish();
    EXPECT_TRUE(r.passed) << r.output;
    int writer = _Open(path.c_str(), _O_WRONLY);
    EXPECT_GE(writer, 1024);
    EXPECT_EQ(_Close(writer), 0);
}

// The read-only attribute holds for every caller, root included, and a refusal for it is
// final at once: it is no sharing conflict that could pass.
TEST_F(FileLayer, ReadOnlyFilesRefuseWrites) {
    std::string path = tmp.file("ro");
    int fd = _Open3(path.c_str(), _O_WRONLY | _O_CREAT, _S_IREAD);
    ASSERT_GE(fd, 1024);
    EXPECT_EQ(_Write(fd, "made", 4), 4); // the open that created it still writes
    EXPECT_EQ(_Close(fd), 0);

    const unsigned before = FIGetSharingRetryCount();
    for (int flags : {_O_WRONLY, _O_RDWR, _O_RDONLY | _O_TRUNC, _O_WRONLY | _O_CREAT | _O_TRUNC}) {
        SCOPED_TRACE(flags);
        errno = 0;
        EXPECT_EQ(_Open(path.c_str(), flags), -1);
        EXPECT_EQ(errno, EACCES);
    }
    EXPECT_EQ(FIGetSharingRetryCount(), before);
    errno = 0;
    EXPECT_EQ(_Access(path.c_str(), 2), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_Access(path.c_str(), 4), 0);
    errno = 0;
    EXPECT_EQ(_EraseF(path.c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(zt::TempDir::read(path), "made");

    ASSERT_EQ(_Chmod(path.c_str(), _S_IREAD | _S_IWRITE), 0);
    EXPECT_EQ(_Access(path.c_str(), 2), 0);
    fd = _Open(path.c_str(), _O_WRONLY | _O_TRUNC);
    EXPECT_GE(fd, 1024);
    EXPECT_EQ(_Close(fd), 0);
    ASSERT_EQ(_Chmod(path.c_str(), _S_IREAD), 0);
    EXPECT_EQ(_Open(path.c_str(), _O_WRONLY), -1);
    errno = 0;
    EXPECT_EQ(_Access(tmp.file("missing").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileLayer, TransfersAndPositions) {
    std::string path = tmp.file("f");
    int fd = _Open(path.c_str(), _O_RDWR | _O_CREAT);
    ASSERT_GE(fd, 1024);
    EXPECT_EQ(_Write(fd, "0123456789", 10), 10);
    EXPECT_EQ(_LSeek(fd, -4, 2), 6);
    char buf[16] = {};
    EXPECT_EQ(_Read(fd, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(_Read(fd, buf, sizeof buf), 0);
    EXPECT_EQ(_LSeek(fd, -3, 7), 7); // any other whence is from the current position
    errno = 0;
    EXPECT_EQ(_LSeek(fd, -1, 0), -1);
    EXPECT_EQ(errno, EINVAL);

    // Positional calls leave the position after the bytes they moved.
    EXPECT_EQ(_PRead(fd, buf, 3, 2), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(_LSeek(fd, 0, 1), 5);
    EXPECT_EQ(_PRead(fd, buf, 3, 8), 2); // a short read at the end
    EXPECT_EQ(_LSeek(fd, 0, 1), 10);
    EXPECT_EQ(_PRead(fd, buf, 3, 10), 0);
    EXPECT_EQ(_PRead(fd, buf, 3, 1000), 0);
    EXPECT_EQ(_LSeek(fd, 0, 1), 1000);
    EXPECT_EQ(_PWrite(fd, "AB", 2, 12), 2); // beyond the end: the gap reads as zeros
    EXPECT_EQ(_LSeek(fd, 0, 1), 14);
    EXPECT_EQ(_Read(fd, buf, sizeof buf), 0);
    EXPECT_EQ(_PWrite(fd, "3", 1, 3), 1);
    EXPECT_EQ(_Read(fd, buf, 2), 2); // a sequential read goes on after it
    EXPECT_EQ(std::string(buf, 2), "45");
    errno = 0;
    EXPECT_EQ(_PRead(fd, buf, 1, -1), -1);
    EXPECT_EQ(errno, EINVAL);

    int8 pos = 3;
    EXPECT_EQ(_LSeek8(fd, &pos, 0), 0);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(_ChSize(fd, 5), 0);
    EXPECT_EQ(_LSeek(fd, 0, 1), 5); // the position is the new size
    EXPECT_EQ(_ChSize8(fd, 8), 0);
    EXPECT_EQ(_LSeek(fd, 0, 1), 8);
    EXPECT_EQ(_LSeekToBegin(fd), 0);
    EXPECT_EQ(read_all(fd), std::string("01234\0\0\0", 8));
    EXPECT_EQ(_Flush(fd), 0);
    EXPECT_EQ(_Close(fd), 0);

    int ro = _Open(path.c_str(), _O_RDONLY);
    errno = 0;
    EXPECT_EQ(_Write(ro, "x", 1), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(_ChSize(ro, 0), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_Close(ro), 0);

    int app = _Open(path.c_str(), _O_WRONLY | _O_APPEND);
    ASSERT_GE(app, 1024);
    for (int r : {_PRead(app, buf, 1, 0), _PWrite(app, "x", 1, 0)}) {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(_LSeekToBegin(app), 0);
    EXPECT_EQ(_Write(app, "end", 3), 3); // lands at the end whatever the position
    EXPECT_EQ(_Close(app), 0);
    EXPECT_EQ(zt::TempDir::read(path), std::string("01234\0\0\0end", 11));
}

TEST_F(FileLayer, PositionsBeyond4GiB) {
    std::string path = tmp.file("big");
    int fd = _Open(path.c_str(), _O_RDWR | _O_CREAT);
    ASSERT_GE(fd, 1024);
    const int64_t size = (5LL << 30) + 10; // sparse
    ASSERT_EQ(_ChSize8(fd, size), 0);
    EXPECT_EQ(_LSeek(fd, 0, 2), static_cast<int>((1LL << 30) + 10)); // the low 32 bits only
    int8 pos = 0;
    EXPECT_EQ(_LSeek8(fd, &pos, 2), 0);
    EXPECT_EQ(pos, size);
    EXPECT_EQ(_PWrite(fd, "z", 1, size - 1), 1);
    StatInfo si;
    ASSERT_EQ(_MFstat(fd, &si), 0);
    EXPECT_EQ(si.size, size);
    FileStat st;
    ASSERT_EQ(_Fstat(fd, &st), 0);
    EXPECT_EQ(st.size, (1 << 30) + 10);
    EXPECT_EQ(_Close(fd), 0);
}

TEST_F(FileLayer, WholeFileLock) {
    std::string path = tmp.write("f", "data");
    int a = _Open(path.c_str(), _O_RDONLY);
    int b = _Open(path.c_str(), _O_RDWR | OPEN_DENY_NONE);
    ASSERT_GE(a, 1024);
    ASSERT_GE(b, 1024);
    EXPECT_EQ(_LockfF(a), 0);
    errno = 0;
    EXPECT_EQ(_LockfF(b), -1);
    EXPECT_EQ(errno, EAGAIN);
    errno = 0;
    EXPECT_EQ(_LockfF(a), -1); // not twice either
    EXPECT_EQ(errno, EAGAIN);
    errno = 0;
    EXPECT_EQ(_UnlockfF(b), -1); // b holds none
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_UnlockfF(a), 0);
    EXPECT_EQ(_LockfF(b), 0);
    EXPECT_EQ(_LockfF(a), -1);
    EXPECT_EQ(_Close(b), 0); // closing releases it
    EXPECT_EQ(_LockfF(a), 0);
    EXPECT_EQ(_Close(a), 0);
}

// Two processes append records to one file at once: each record lands whole, none is lost.
TEST_F(FileLayer, AppendsFromTwoProcessesNeverInterleave) {
    constexpr int kRecords = 150, kSize = 3000;
    if (zt::in_child()) {
        const char mark = zt::child_tag()[0];
        int fd = _Open(std::getenv("ZT_PATH"), _O_WRONLY | _O_APPEND | OPEN_DENY_NONE);
        ASSERT_GE(fd, 1024);
        const std::string record(kSize, mark);
        Partner::say("ready");
        Partner::wait_for_go();
        for (int i = 0; i < kRecords; ++i)
            ASSERT_EQ(_Write(fd, record.data(), kSize), kSize);
        EXPECT_EQ(_Close(fd), 0);
        return;
    }
    std::string path = tmp.write("log", "");
    Partner a("a", {"ZT_PATH=" + path}), b("b", {"ZT_PATH=" + path});
    ASSERT_EQ(a.next(), "ready");
    ASSERT_EQ(b.next(), "ready");
    a.go();
    b.go();
    auto ra = a.finish(), rb = b.finish();
    ASSERT_TRUE(ra.passed) << ra.output;
    ASSERT_TRUE(rb.passed) << rb.output;
    std::string all = zt::TempDir::read(path);
    ASSERT_EQ(all.size(), 2u * kRecords * kSize);
    int counts[2] = {0, 0};
    for (std::size_t at = 0; at < all.size(); at += kSize) {
        const std::string rec = all.substr(at, kSize);
        ASSERT_TRUE(rec == std::string(kSize, 'a') || rec == std::string(kSize, 'b'))
            << "mixed record at " << at;
        ++counts[rec[0] - 'a'];
    }
    EXPECT_EQ(counts[0], kRecords);
    EXPECT_EQ(counts[1], kRecords);
}

TEST_F(FileLayer, DeleteOnCloseWaitsForTheLastDescriptor) {
    std::string path = tmp.file("scratch");
    const int doc = _O_RDWR | _O_CREAT | OPEN_DENY_NONE | OPEN_SHARE_DELETE | OPEN_DELETE_ON_CLOSE;
    int a = _Open(path.c_str(), doc);
    ASSERT_GE(a, 1024);
    EXPECT_EQ(_Write(a, "tmp", 3), 3);
    int b = _Open(path.c_str(), _O_RDONLY | OPEN_SHARE_DELETE);
    ASSERT_GE(b, 1024);
    EXPECT_EQ(_Close(a), 0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(read_all(b), "tmp");
    EXPECT_EQ(_Close(b), 0);
    EXPECT_FALSE(fs::exists(path));

    a = _Open(path.c_str(), doc);
    ASSERT_GE(a, 1024);
    EXPECT_EQ(_Close(a), 0);
    EXPECT_FALSE(fs::exists(path));
}

std::set<int> open_descriptors() {
    std::set<int> out;
    for (const auto& e : fs::directory_iterator("/proc/self/fd"))
        out.insert(std::stoi(e.path().filename().string()));
    std::erase_if(out, [](int fd) { return fcntl(fd, F_GETFD) < 0; }); // the listing's own
    return out;
}

TEST_F(FileLayer, NothingIsInherited) {
    std::string path = tmp.write("f", "x");
    const std::set<int> before = open_descriptors();
    int bin = _Open(path.c_str(), _O_RDWR);
    int text = _Open(path.c_str(), _O_RDONLY | _O_TEXT);
    HANDLE h = nullptr;
    ASSERT_EQ(_FileDupWinHandle(bin, ZORVA_CURRENT_PROCESS, &h), 0);
    int checked = 0;
    for (int fd : open_descriptors()) {
        if (before.count(fd))
            continue;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
        ++checked;
    }
    EXPECT_GE(checked, 3);
    ::close(static_cast<int>(reinterpret_cast<intptr_t>(h)));
    EXPECT_EQ(_Close(bin), 0);
    EXPECT_EQ(_Close(text), 0);
}

TEST_F(FileLayer, HandingAFileToThisProcess) {
    std::string path = tmp.write("f", "hello");
    int fd = _Open(path.c_str(), _O_RDWR);
    ASSERT_GE(fd, 1024);
    HANDLE h = nullptr;
    ASSERT_EQ(_FileDupWinHandle(fd, ZORVA_CURRENT_PROCESS, &h), 0);
    const int raw = static_cast<int>(reinterpret_cast<intptr_t>(h));
    EXPECT_EQ(_Close(fd), 0);
    char buf[8] = {};
    EXPECT_EQ(::pread(raw, buf, sizeof buf, 0), 5); // the same open file, still open
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(::pwrite(raw, "J", 1, 0), 1); // with the same access
    ::close(raw);
    EXPECT_EQ(zt::TempDir::read(path), "Jello");

    int text = _Open(path.c_str(), _O_RDONLY | _O_TEXT);
    errno = 0;
    EXPECT_EQ(_FileDupWinHandle(text, ZORVA_CURRENT_PROCESS, &h), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_Close(text), 0);
    int bin = _Open(path.c_str(), _O_RDONLY);
    errno = 0;
    EXPECT_EQ(_FileDupWinHandle(bin, reinterpret_cast<HANDLE>(intptr_t{0}), &h), -1); // no process
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(_Close(bin), 0);
}

// The child hands its file to the parent, whose endpoint is open, and closes its own
// descriptor at once; the parent takes the file by the number it was told.
TEST_F(FileLayer, HandingAFileToAnotherProcess) {
    if (zt::in_child()) {
        std::string path = tmp.write("f", "from the child");
        int fd = _Open(path.c_str(), _O_RDWR);
        ASSERT_GE(fd, 1024);
        int parent = zplat::open_process(getppid());
        ASSERT_GE(parent, 0);
        HANDLE h = nullptr;
        ASSERT_EQ(_FileDupWinHandle(fd, reinterpret_cast<HANDLE>(intptr_t{parent}), &h), 0);
        EXPECT_EQ(_Close(fd), 0);
        Partner::say(std::to_string(reinterpret_cast<intptr_t>(h)));
        Partner::wait_for_go();
        ::close(parent);
        return;
    }
    // Both processes find the endpoint in one runtime directory (the child inherits it).
    setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    ASSERT_TRUE(zplat::fd_pass_listen());
    Partner child("1", {});
    const std::string number = child.next();
    ASSERT_FALSE(number.empty()) << child.finish().output;
    int fd = zplat::take_handed_fd(child.pid(), std::stoll(number));
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char buf[32] = {};
    EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), 14);
    EXPECT_EQ(std::string(buf), "from the child");
    child.go();
    auto r = child.finish();
    EXPECT_TRUE(r.passed) << r.output;
    ::close(fd);
    unsetenv("XDG_RUNTIME_DIR");
}

// A disk that fills up: every byte a write reported is in the file, and the write that finds
// no room says ENOSPC.
TEST_F(FileLayer, FullDisk) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP() << disk.why();
        }
        std::string path = disk.path() + "/f";
        int fd = _Open(path.c_str(), _O_WRONLY | _O_CREAT);
        ASSERT_GE(fd, 1024);
        std::string written;
        char chunk[3000];
        int n = 0;
        for (int i = 0; i < 1000; ++i) {
            std::memset(chunk, 'a' + i % 26, sizeof chunk);
            errno = 0;
            n = _Write(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            written.append(chunk, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(n, -1);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_GT(written.size(), 32u * 1024);
        EXPECT_EQ(_Close(fd), 0);
        EXPECT_EQ(zt::TempDir::read(path), written);
        return;
    }
    zt::SmallDisk::run_in_child();
}

} // namespace
