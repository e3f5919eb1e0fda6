// The default file table over real files of the run-time library.
#include "archkit/zip_file_ops.h"
#include "archkit/zip_format.h"

#include "testing/child.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

using zt::TempDirTest;
using FileOpsTest = TempDirTest;

constexpr int kRead = ARCHIVE_MODE_READ | ARCHIVE_MODE_EXISTING;
constexpr int kReadWrite = ARCHIVE_MODE_READ | ARCHIVE_MODE_WRITE | ARCHIVE_MODE_EXISTING;
constexpr int kCreate = ARCHIVE_MODE_READ | ARCHIVE_MODE_WRITE | ARCHIVE_MODE_CREATE;

TEST_F(FileOpsTest, MissingFileLeavesEnoent) {
    ArchiveFileOps t = archkit::default_file_ops();
    errno = 0;
    EXPECT_EQ(t.open(t.opaque, tmp.file("missing.zip").c_str(), kRead), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(t.open(t.opaque, tmp.file("missing.zip").c_str(), kReadWrite), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // No access bit that the table knows: no handle, nothing created.
    EXPECT_EQ(t.open(t.opaque, tmp.file("x.zip").c_str(), ARCHIVE_MODE_WRITE), nullptr);
}

TEST_F(FileOpsTest, ReadSeekTellAndEndOfFile) {
    std::string path = tmp.write("a.bin", "0123456789");
    ArchiveFileOps t = archkit::default_file_ops();
    void* h = t.open(t.opaque, path.c_str(), kRead);
    ASSERT_NE(h, nullptr);
    char buf[16] = {};
    EXPECT_EQ(t.seek(t.opaque, h, 4, ARCHIVE_SEEK_SET), 0);
    EXPECT_EQ(t.read(t.opaque, h, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(t.tell(t.opaque, h), 7u);
    EXPECT_EQ(t.seek(t.opaque, h, 2, ARCHIVE_SEEK_CUR), 0);
    EXPECT_EQ(t.tell(t.opaque, h), 9u);
    EXPECT_EQ(t.seek(t.opaque, h, 0, ARCHIVE_SEEK_END), 0);
    EXPECT_EQ(t.tell(t.opaque, h), 10u);
    // At the end: 0 bytes and no error recorded.
    EXPECT_EQ(t.read(t.opaque, h, buf, 1), 0u);
    EXPECT_EQ(t.error(t.opaque, h), 0);
    // An unknown origin fails at once and records nothing.
    EXPECT_EQ(t.seek(t.opaque, h, 0, 3), -1);
    EXPECT_EQ(t.error(t.opaque, h), 0);
    // A write through a read-only open fails and is recorded.
    EXPECT_EQ(t.write(t.opaque, h, "x", 1), 0u);
    EXPECT_NE(t.error(t.opaque, h), 0);
    EXPECT_EQ(t.close(t.opaque, h), 0);
}

// Reads and writes move the position the table keeps, so a seek to where the last transfer
// ended, a tell, and a seek after a failed one all find the file as the descriptor has it.
TEST_F(FileOpsTest, PositionFollowsTransfersAndFailures) {
    std::string path = tmp.file("p.bin");
    ArchiveFileOps t = archkit::default_file_ops();
    void* h = t.open(t.opaque, path.c_str(), kCreate);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t.write(t.opaque, h, "abcdef", 6), 6u);
    EXPECT_EQ(t.tell(t.opaque, h), 6u);
    EXPECT_EQ(t.seek(t.opaque, h, 6, ARCHIVE_SEEK_SET), 0);
    EXPECT_EQ(t.write(t.opaque, h, "gh", 2), 2u);
    EXPECT_EQ(t.seek(t.opaque, h, 2, ARCHIVE_SEEK_SET), 0);
    char buf[16] = {};
    EXPECT_EQ(t.read(t.opaque, h, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "cde");
    EXPECT_EQ(t.seek(t.opaque, h, 5, ARCHIVE_SEEK_SET), 0);
    EXPECT_EQ(t.read(t.opaque, h, buf, 16), 3u);
    EXPECT_EQ(std::string(buf, 3), "fgh");
    EXPECT_EQ(t.tell(t.opaque, h), 8u);
    EXPECT_EQ(t.seek(t.opaque, h, static_cast<uint64_t>(-3), ARCHIVE_SEEK_CUR), 0);
    EXPECT_EQ(t.tell(t.opaque, h), 5u);
    // A failed seek leaves the descriptor where it was; the next seek there still lands.
    EXPECT_EQ(t.seek(t.opaque, h, UINT64_MAX, ARCHIVE_SEEK_SET), -1);
    EXPECT_EQ(t.seek(t.opaque, h, 5, ARCHIVE_SEEK_SET), 0);
    EXPECT_EQ(t.read(t.opaque, h, buf, 1), 1u);
    EXPECT_EQ(buf[0], 'f');
    EXPECT_EQ(t.seek(t.opaque, h, 0, ARCHIVE_SEEK_END), 0);
    EXPECT_EQ(t.tell(t.opaque, h), 8u);
    EXPECT_EQ(t.close(t.opaque, h), 0);
}

// Reads of a read-only open in small pieces at places far apart, across the ends of what
// one read of the file brings in, and in pieces larger than that, give the file's bytes.
TEST_F(FileOpsTest, ReadsAtPlacesFarApartGiveTheFilesBytes) {
    std::string content(300 * 1024 + 17, '\0');
    uint32_t x = 12345;
    for (char& c : content) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::string path = tmp.write("big.bin", content);
    ArchiveFileOps t = archkit::default_file_ops();
    void* h = t.open(t.opaque, path.c_str(), kRead);
    ASSERT_NE(h, nullptr);
    struct Step {
        uint64_t at;
        uint32_t count;
    } steps[] = {{0, 30},         {290000, 46}, {30, 16384},      {290046, 30},  {16414, 70000},
                 {150000, 100},   {290076, 46}, {65530, 20},      {200000, 100000},
                 {content.size() - 5, 30},      {content.size() + 10, 4}, {65536 * 2 - 1, 2}};
    std::string got(120000, '\0');
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.at) + " " + std::to_string(s.count));
        ASSERT_EQ(t.seek(t.opaque, h, s.at, ARCHIVE_SEEK_SET), 0);
        const uint64_t want =
            s.at >= content.size() ? 0 : std::min<uint64_t>(s.count, content.size() - s.at);
        ASSERT_EQ(t.read(t.opaque, h, got.data(), s.count), want);
        EXPECT_EQ(got.substr(0, want), content.substr(std::min<uint64_t>(s.at, content.size()), want));
        EXPECT_EQ(t.tell(t.opaque, h), s.at + want);
    }
    // Reads one after another, without seeks between them.
    ASSERT_EQ(t.seek(t.opaque, h, 1000, ARCHIVE_SEEK_SET), 0);
    std::string whole;
    for (uint32_t n; (n = t.read(t.opaque, h, got.data(), 7000)) > 0;)
        whole.append(got, 0, n);
    EXPECT_EQ(whole, content.substr(1000));
    EXPECT_EQ(t.error(t.opaque, h), 0);
    EXPECT_EQ(t.close(t.opaque, h), 0);
}

TEST_F(FileOpsTest, NegativeSeekIsRecorded) {
    std::string path = tmp.write("a.bin", "abc");
    ArchiveFileOps t = archkit::default_file_ops();
    void* h = t.open(t.opaque, path.c_str(), kRead);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t.seek(t.opaque, h, UINT64_MAX, ARCHIVE_SEEK_SET), -1);
    EXPECT_NE(t.error(t.opaque, h), 0);
    t.close(t.opaque, h);
}

TEST_F(FileOpsTest, CreateTruncatesAndExistingKeeps) {
    std::string path = tmp.write("a.zip", "old contents");
    ArchiveFileOps t = archkit::default_file_ops();
    void* h = t.open(t.opaque, path.c_str(), kReadWrite);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t.write(t.opaque, h, "NEW", 3), 3u);
    EXPECT_EQ(t.close(t.opaque, h), 0);
    EXPECT_EQ(zt::TempDir::read(path), "NEW contents");

    h = t.open(t.opaque, path.c_str(), kCreate);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t.seek(t.opaque, h, 0, ARCHIVE_SEEK_END), 0);
    EXPECT_EQ(t.tell(t.opaque, h), 0u);
    EXPECT_EQ(t.write(t.opaque, h, "z", 1), 1u);
    EXPECT_EQ(t.close(t.opaque, h), 0);
    EXPECT_EQ(zt::TempDir::read(path), "z");
}

TEST_F(FileOpsTest, DiskFullGivesPartialCountAndEnospc) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        ArchiveFileOps t = archkit::default_file_ops();
        void* h = t.open(t.opaque, (disk.path() + "/full.zip").c_str(), kCreate);
        ASSERT_NE(h, nullptr);
        std::string big(256 * 1024, 'x');
        uint32_t put = t.write(t.opaque, h, big.data(), static_cast<uint32_t>(big.size()));
        EXPECT_GT(put, 0u);
        EXPECT_LT(put, big.size());
        EXPECT_EQ(t.error(t.opaque, h), ENOSPC);
        t.close(t.opaque, h);
        return;
    }
    zt::SmallDisk::run_in_child();
}

} // namespace
