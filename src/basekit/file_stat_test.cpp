#include "basekit/file_layer.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using FileStatus = zt::TempDirTest;

FILETIME file_time_of(uint64_t units) {
    return FILETIME{static_cast<uint32_t>(units), static_cast<uint32_t>(units >> 32)};
}

// The file time of a UTC calendar date.
FILETIME file_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const int64_t unix_seconds = timegm(&tm);
    return file_time_of(static_cast<uint64_t>(unix_seconds * 10'000'000 + 116444736000000000LL));
}

int64_t unix_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

TEST(FileTimes, SecondsSince1970From1970To2038) {
    struct Case {
        FILETIME time;
        int64_t seconds;
    };
    const Case cases[] = {
        {file_time(1970, 1, 1, 0, 0, 1), 1},
        {file_time(1970, 1, 1), -1}, // 0 is no time
        {file_time(1969, 12, 31, 23, 59, 59), -1},
        {file_time(1601, 1, 1), -1},
        {file_time(1972, 2, 29, 12), unix_time(1972, 2, 29, 12)},
        {file_time(1972, 3, 1), unix_time(1972, 3, 1)},
        {file_time(2000, 2, 29, 23, 59, 59), unix_time(2000, 2, 29, 23, 59, 59)},
        {file_time(2024, 12, 31, 6, 30), unix_time(2024, 12, 31, 6, 30)},
        {file_time(2038, 1, 19, 3, 14, 8), 2147483648LL}, // past 31 bits
        {file_time(2038, 12, 31, 23, 59, 59), unix_time(2038, 12, 31, 23, 59, 59)},
        {file_time(2039, 1, 1), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FileTimeToSecTime(&c.time), c.seconds);
    }
    // Parts of a second are dropped.
    FILETIME t = file_time(2001, 5, 6, 7, 8, 9);
    t.dwLowDateTime += 9'999'999;
    EXPECT_EQ(FileTimeToSecTime(&t), unix_time(2001, 5, 6, 7, 8, 9));
    // A value the system cannot take as a time.
    const FILETIME bad = file_time_of(0x8000000000000000ULL);
    errno = 0;
    EXPECT_EQ(FileTimeToSecTime(&bad), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(FileStatus, StatOfFilesAndDirectories) {
    std::string file = tmp.write("f", "12345");
    const int64_t times[2] = {1000000000, 1100000000};
    ASSERT_EQ(_Utime(file.c_str(), times), 0);
    FileStat st;
    std::memset(&st, 0x5A, sizeof st);
    ASSERT_EQ(_Stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.mode, FILESTAT_READABLE | FILESTAT_WRITABLE);
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(st.access_time, 1000000000);
    EXPECT_EQ(st.write_time, 1100000000);
    EXPECT_EQ(st.device, 0u); // cleared
    EXPECT_EQ(st.links, 0);

    int fd = _Open(file.c_str(), _O_RDONLY);
    FileStat by_fd;
    ASSERT_EQ(_Fstat(fd, &by_fd), 0);
    EXPECT_EQ(std::memcmp(&by_fd, &st, sizeof st), 0);
    EXPECT_EQ(_Close(fd), 0);

    ASSERT_EQ(_Chmod(file.c_str(), _S_IREAD), 0);
    ASSERT_EQ(_Stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.mode, FILESTAT_READABLE);

    std::string dir = tmp.file("d");
    fs::create_directory(dir);
    ASSERT_EQ(_Utime(dir.c_str(), times), 0);
    ASSERT_EQ(_Stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.mode, FILESTAT_DIRECTORY | FILESTAT_READABLE | FILESTAT_WRITABLE);
    EXPECT_EQ(st.write_time, 1100000000);

    // Examining a file opens it for reading: an open that shares nothing keeps it out.
    std::string held = tmp.write("held", "x");
    int holder = _Open(held.c_str(), _O_RDWR | OPEN_DENY_RW);
    ASSERT_GE(holder, 1024);
    errno = 0;
    EXPECT_EQ(_Stat(held.c_str(), &st), -1);
    EXPECT_EQ(errno, EACCES);
    StatInfo si;
    errno = 0;
    EXPECT_EQ(_Mstat(held.c_str(), &si), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_Close(holder), 0);
    EXPECT_EQ(_Mstat(held.c_str(), &si), 0);

    errno = 0;
    EXPECT_EQ(_Stat(tmp.file("missing").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(_Stat(tmp.file("f/below").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileStatus, StatusRecordsKeepTheCallersOtherBits) {
    std::string file = tmp.write(".hidden", "abc");
    ASSERT_EQ(_Chmod(file.c_str(), _S_IREAD), 0);
    std::string dir = tmp.file("d");
    fs::create_directory(dir);
    std::string dangling = tmp.file("link");
    fs::create_symlink(tmp.file("nowhere"), dangling);

    struct Case {
        std::string path;
        uint32_t bits;
    };
    const Case cases[] = {
        {file, STATINFO_READ_ONLY | STATINFO_HIDDEN},
        {dir, STATINFO_DIRECTORY},
        {dangling, STATINFO_REPARSE_POINT}, // the link itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StatInfo si;
        si.attributes = 0xABCD00FF;
        ASSERT_EQ(_Mstat(c.path.c_str(), &si), 0);
        EXPECT_EQ(si.attributes, 0xABCD00C0 | c.bits);
        EXPECT_EQ(si.reserved, 0u);
    }
    StatInfo si;
    ASSERT_EQ(_Mstat(file.c_str(), &si), 0);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ((static_cast<uint64_t>(si.index_high) << 32) | si.index_low, st.st_ino);
    EXPECT_EQ(si.size, 3);
    EXPECT_EQ(si.write_time, st.st_mtime);

    int fd = _Open(file.c_str(), _O_RDONLY);
    StatInfo by_fd;
    by_fd.attributes = 0;
    ASSERT_EQ(_MFstat(fd, &by_fd), 0);
    EXPECT_EQ(by_fd.volume_serial, si.volume_serial);
    EXPECT_EQ(by_fd.index_low, si.index_low);
    EXPECT_EQ(by_fd.attributes, STATINFO_READ_ONLY | STATINFO_HIDDEN);
    EXPECT_EQ(_Close(fd), 0);

    FileStat fst;
    errno = 0;
    EXPECT_EQ(_Stat(dangling.c_str(), &fst), -1); // _Stat follows the link
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileStatus, TimesOfReadOnlyAndMissingFiles) {
    std::string file = tmp.write("f", "x");
    ASSERT_EQ(_Chmod(file.c_str(), _S_IREAD), 0);
    const int64_t times[2] = {1, 2};
    errno = 0;
    EXPECT_EQ(_Utime(file.c_str(), times), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(_Utime(tmp.file("missing").c_str(), times), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(_Utime(file.c_str(), nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

// Setting the times opens the file for writing: an open that denies writing keeps them, one
// that shares writing does not; a directory, named in any letter case, takes them by its name.
TEST_F(FileStatus, TimesMeetOtherOpensShareModes) {
    std::string file = tmp.write("Shared.txt", "x");
    const int64_t times[2] = {1000000000, 1200000000};
    struct Case {
        int holder_flags; // 0: no other open
        int result;
        int err;
    };
    const Case cases[] = {
        {0, 0, 0},
        {_O_RDONLY | OPEN_DENY_NONE, 0, 0},
        {_O_RDONLY | OPEN_DENY_READ, 0, 0},
        {_O_RDONLY | OPEN_DENY_WRITE, -1, EACCES},
        {_O_RDWR | OPEN_DENY_RW, -1, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder_flags);
        int holder = c.holder_flags ? _Open(file.c_str(), c.holder_flags) : -1;
        if (c.holder_flags) {
            ASSERT_GE(holder, 1024);
        }
        errno = 0;
        EXPECT_EQ(_Utime(tmp.file("SHARED.TXT").c_str(), times), c.result);
        if (c.result != 0) {
            EXPECT_EQ(errno, c.err);
        }
        if (holder >= 0) {
            EXPECT_EQ(_Close(holder), 0);
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1200000000);

    fs::create_directory(tmp.file("Folder"));
    ASSERT_EQ(_Utime(tmp.file("FOLDER").c_str(), times), 0);
    ASSERT_EQ(::stat(tmp.file("Folder").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000000);
    EXPECT_EQ(st.st_mtime, 1200000000);
}

TEST_F(FileStatus, EraseAndRename) {
    std::string dir = tmp.file("d");
    fs::create_directory(dir);
    errno = 0;
    EXPECT_EQ(_EraseF(dir.c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(_EraseF(tmp.file("missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    std::string a = tmp.write("a", "A"), b = tmp.write("b", "B");
    errno = 0;
    EXPECT_EQ(_Rename(a.c_str(), b.c_str()), -1); // never replaces
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(zt::TempDir::read(a), "A");
    EXPECT_EQ(zt::TempDir::read(b), "B");
    EXPECT_EQ(_Rename(a.c_str(), (dir + "/moved").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(dir + "/moved"), "A");
    errno = 0;
    EXPECT_EQ(_Rename(a.c_str(), tmp.file("c").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_EraseF(b.c_str()), 0);
    EXPECT_FALSE(fs::exists(b));
}

} // namespace
