#include "basekit/file_layer.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

using TextMode = zt::TempDirTest;

std::string read_in_pieces(int fd, int piece) {
    std::string s;
    std::string buf(static_cast<std::size_t>(piece), '\0');
    int n;
    while ((n = _Read(fd, buf.data(), piece)) > 0)
        s.append(buf.data(), static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    return s;
}

TEST_F(TextMode, ReadTurnsCrLfIntoLfWhereverTheReadsSplit) {
    const std::string raw = "a\r\nb\rc\r\n\r\nd\r\r\ne\r";
    const std::string text = "a\nb\rc\n\nd\r\ne\r";
    std::string path = tmp.write("f", raw);
    for (int piece : {1, 2, 3, 4, 5, 64}) {
        SCOPED_TRACE(piece);
        int fd = _Open(path.c_str(), _O_RDONLY | _O_TEXT);
        ASSERT_GE(fd, 1024);
        EXPECT_EQ(read_in_pieces(fd, piece), text);
        EXPECT_EQ(_Close(fd), 0);
    }
}

TEST_F(TextMode, CtrlZEndsTheFile) {
    std::string path = tmp.write("f", "ab\r\n\x1A"
                                      "cd");
    int fd = _Open(path.c_str(), _O_RDONLY | _O_TEXT);
    ASSERT_GE(fd, 1024);
    EXPECT_EQ(read_in_pieces(fd, 64), "ab\n");
    char c;
    EXPECT_EQ(_Read(fd, &c, 1), 0); // and stays ended
    EXPECT_EQ(_LSeek(fd, 1, 0), 1); // until a seek
    EXPECT_EQ(read_in_pieces(fd, 2), "b\n");
    EXPECT_EQ(_Close(fd), 0);
}

TEST_F(TextMode, WriteTurnsLfIntoCrLf) {
    std::string path = tmp.file("f");
    int fd = _Open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT);
    ASSERT_GE(fd, 1024);
    EXPECT_EQ(_Write(fd, "one\ntwo\r\n", 9), 9); // the caller's bytes, not the file's
    std::string many(10000, '\n');
    EXPECT_EQ(_Write(fd, many.data(), static_cast<int>(many.size())), 10000);
    EXPECT_EQ(_Close(fd), 0);
    std::string expected = "one\r\ntwo\r\r\n";
    for (int i = 0; i < 10000; ++i)
        expected += "\r\n";
    EXPECT_EQ(zt::TempDir::read(path), expected);

    fd = _Open(path.c_str(), _O_WRONLY | _O_APPEND | _O_TEXT);
    ASSERT_GE(fd, 1024);
    EXPECT_EQ(_LSeek(fd, 0, 0), 0);
    EXPECT_EQ(_Write(fd, "z\n", 2), 2);
    EXPECT_EQ(_Close(fd), 0);
    EXPECT_EQ(zt::TempDir::read(path), expected + "z\r\n");
}

TEST_F(TextMode, CallsThatNeedTheBinaryHandle) {
    std::string path = tmp.write("f", "0123456789");
    int fd = _Open(path.c_str(), _O_RDWR | _O_TEXT);
    ASSERT_GE(fd, 1024);
    char buf[4];
    StatInfo si;
    HANDLE h;
    struct Case {
        const char* name;
        std::function<int()> call;
        int err;
    };
    const Case cases[] = {
        {"pread", [&] { return _PRead(fd, buf, 1, 0); }, EINVAL},
        {"pwrite", [&] { return _PWrite(fd, "x", 1, 0); }, EINVAL},
        {"chsize8", [&] { return _ChSize8(fd, 3); }, EINVAL},
        {"dup", [&] { return _FileDupWinHandle(fd, ZORVA_CURRENT_PROCESS, &h); }, EINVAL},
        {"mfstat", [&] { return _MFstat(fd, &si); }, EBADF},
        {"lock", [&] { return _LockfF(fd); }, EBADF},
        {"unlock", [&] { return _UnlockfF(fd); }, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(_Flush(fd), 0);

    int8 pos = int8{1} << 31;
    errno = 0;
    EXPECT_EQ(_LSeek8(fd, &pos, 0), -1); // text positions fit in 31 bits
    EXPECT_EQ(errno, EINVAL);
    pos = -2;
    EXPECT_EQ(_LSeek8(fd, &pos, 2), 0);
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(_ChSize(fd, 4), 0);
    EXPECT_EQ(_LSeek(fd, 0, 1), 8); // a text-mode size change keeps the position
    FileStat st;
    ASSERT_EQ(_Fstat(fd, &st), 0);
    EXPECT_EQ(st.size, 4);
    EXPECT_EQ(st.mode, 0x81B6); // a regular file, readable and writable by all
    EXPECT_EQ(_Close(fd), 0);
    EXPECT_EQ(zt::TempDir::read(path), "0123");
}

} // namespace
