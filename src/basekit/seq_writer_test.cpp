#include "basekit/seq_writer.h"

#include "basekit/diag_log_testing.h"

#include "testing/child.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using SeqWriter = zt::TempDirTest;

std::uintmax_t size_of(const std::string& path) { return fs::file_size(path); }

TEST_F(SeqWriter, GathersUpToItsBufferBeforeWriting) {
    std::string path = tmp.file("out");
    SeqWriteFile* f = swf_Open(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    std::string expected;
    for (int i = 0; i < SEQ_WRITE_BUFFER_SIZE; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        ASSERT_EQ(f->write(&c, 1, 1, f), 1u);
        expected += c;
    }
    EXPECT_EQ(size_of(path), 0u);
    ASSERT_EQ(f->write("!", 1, 1, f), 1u);
    expected += '!';
    EXPECT_EQ(size_of(path), 16000u); // the full buffer, in one write
    EXPECT_EQ(f->error(f), 0);
    EXPECT_EQ(swf_Close(f), 0);
    EXPECT_EQ(zt::TempDir::read(path), expected);
}

TEST_F(SeqWriter, PiecesLargerThanTheBufferGoStraightToTheFile) {
    std::string path = tmp.file("out");
    SeqWriteFile* f = swf_Open(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    const std::string fits(16000, 'x'), too_big(16001, 'y');
    EXPECT_EQ(f->write(fits.data(), 16000, 1, f), 1u);
    EXPECT_EQ(size_of(path), 0u);
    EXPECT_EQ(f->write(too_big.data(), 1, 16001, f), 16001u); // items of one byte are buffered
    EXPECT_EQ(size_of(path), 32000u);                         // (one byte still is)
    EXPECT_EQ(f->write(too_big.data(), 16001, 1, f), 1u);     // one piece of 16001 bytes
    EXPECT_EQ(size_of(path), 48002u);
    EXPECT_EQ(swf_Close(f), 0);
    EXPECT_EQ(zt::TempDir::read(path), fits + too_big + too_big);
}

unsigned print_through_v(SeqWriteFile* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    unsigned n = f->vprint(f, format, args);
    va_end(args);
    return n;
}

TEST_F(SeqWriter, FormattedText) {
    std::string path = tmp.file("out");
    SeqWriteFile* f = swf_Open(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->print(f, "%d-%s|", 42, "ab"), 6u);
    EXPECT_EQ(print_through_v(f, "%05u", 7u), 5u);
    EXPECT_EQ(f->print(f, ""), 0u);
    EXPECT_EQ(swf_Close(f), 0);
    EXPECT_EQ(zt::TempDir::read(path), "42-ab|00007");
}

TEST_F(SeqWriter, AppendKeepsTheOldContentsAndOtherwiseEmpties) {
    std::string path = tmp.write("out", "old;");
    SeqWriteFile* f = swf_Open(path.c_str(), 0x101); // only the low byte counts
    ASSERT_NE(f, nullptr);
    f->write("new", 3, 1, f);
    EXPECT_EQ(swf_Close(f), 0);
    EXPECT_EQ(zt::TempDir::read(path), "old;new");

    f = swf_Open(path.c_str(), 0x100);
    ASSERT_NE(f, nullptr);
    f->write("fresh", 5, 1, f);
    EXPECT_EQ(swf_Close(f), 0);
    EXPECT_EQ(zt::TempDir::read(path), "fresh");

    errno = 0;
    EXPECT_EQ(swf_Open(tmp.file("no/such/dir/out").c_str(), 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// A file that has no end to move to (a pipe) is written all the same; the failed move is
// logged.
TEST_F(SeqWriter, AppendWhereNoEndCanBeFound) {
    logtest::LogCapture log(tmp);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    SeqWriteFile* f = swf_Open(("/proc/self/fd/" + std::to_string(p[1])).c_str(), 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write("piped", 5, 1, f), 1u);
    EXPECT_EQ(swf_Close(f), 0);
    ::close(p[1]);
    char buf[8] = {};
    EXPECT_EQ(::read(p[0], buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "piped");
    ::close(p[0]);
    bool found = false;
    for (const std::string& r : log.records()) {
        const std::string body = logtest::body(r);
        if (logtest::place_number(body, "file_acc_seqwrt") > 0) {
            std::string text = body.substr(body.find(") ") + 2);
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
                text.pop_back();
            found = text == std::to_string(EIO); // the errno of the failed move
        }
    }
    EXPECT_TRUE(found) << log.text();
}

// Every write fails on this device: the items refused are not counted, and the failure is
// kept for swf_Close.
TEST_F(SeqWriter, FailedWritesAreRecordedAndReportedAtClose) {
    SeqWriteFile* f = swf_Open("/dev/full", 0);
    ASSERT_NE(f, nullptr);
    const std::string items(3 * 6000, 'z');
    EXPECT_EQ(f->write(items.data(), 6000, 3, f), 2u); // the third needs the buffer written
    EXPECT_EQ(f->error(f), ENOSPC);
    EXPECT_EQ(f->print(f, "%s", items.c_str()), 0u);
    errno = 0;
    EXPECT_EQ(swf_Close(f), -1);
    EXPECT_EQ(errno, ENOSPC);
}

// On a disk that fills up, a write out of the buffer may take only part of it.  Once there is
// room again, the part not yet written follows and nothing is written twice: the file holds
// exactly the bytes taken.
TEST_F(SeqWriter, FullDiskLosesNothingAndRepeatsNothing) {
    if (!zt::in_child()) {
        zt::SmallDisk::run_in_child();
        return;
    }
    zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
    if (!disk.ok()) {
        zt::SmallDisk::report_unavailable(disk.why());
        GTEST_SKIP() << disk.why();
    }
    // Leave 8 KiB free: less than a buffer.
    const std::string filler = disk.path() + "/filler";
    {
        std::string bytes(disk.free_bytes() - 8192, 'f');
        FILE* out = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        ASSERT_EQ(std::fclose(out), 0);
    }
    ASSERT_EQ(disk.free_bytes(), 8192u);

    const std::string path = disk.path() + "/out";
    SeqWriteFile* f = swf_Open(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    std::string taken;
    auto piece = [](int i) {
        return std::to_string(i) + std::string(995, static_cast<char>('A' + i % 26)) + "|";
    };
    int i = 0;
    for (; i < 16; ++i) { // 16 pieces of about 1000 bytes fit in the buffer
        const std::string p = piece(i);
        ASSERT_EQ(f->write(p.data(), 1, static_cast<unsigned>(p.size()), f), p.size());
        taken += p;
    }
    std::string next = piece(i);
    EXPECT_EQ(f->write(next.data(), static_cast<unsigned>(next.size()), 1, f), 0u);
    EXPECT_EQ(f->error(f), ENOSPC);
    EXPECT_EQ(size_of(path), 8192u); // part of the buffer

    ASSERT_EQ(unlink(filler.c_str()), 0);
    EXPECT_EQ(f->write(next.data(), static_cast<unsigned>(next.size()), 1, f), 1u);
    taken += next;
    for (++i; i < 30; ++i) {
        const std::string p = piece(i);
        ASSERT_EQ(f->write(p.data(), static_cast<unsigned>(p.size()), 1, f), 1u);
        taken += p;
    }
    errno = 0;
    EXPECT_EQ(swf_Close(f), -1); // the failure met on the way is still reported
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(zt::TempDir::read(path), taken);
}

} // namespace
