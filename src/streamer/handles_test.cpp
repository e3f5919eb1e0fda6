#include "streamer/streamer_testing.h"

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using sttest::StreamerTest;
using Handles = StreamerTest;

TEST_F(Handles, NumbersStartAtOneComeBackAndGrowInBlocksOf32) {
    ST_IN_FRESH_PROCESS();
    const std::string a = tmp.write("a", "x");
    nHandle h = nFopen(a.c_str(), "r", 1, 0);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(nClose(h), 0);
    EXPECT_EQ(nFopen(a.c_str(), "r", 1, 0), 1);
    std::vector<nHandle> hs{1};
    for (int i = 2; i <= 33; ++i)
        hs.push_back(nFopen(a.c_str(), "r", 1, 0));
    EXPECT_EQ(hs.back(), 33);
    EXPECT_EQ(nClose(17), 0);
    EXPECT_EQ(nFopen(a.c_str(), "r", 1, 0), 17); // the first free one
    for (nHandle x : hs)
        EXPECT_EQ(nClose(x), 0);
    errno = 0;
    EXPECT_EQ(nClose(1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(logged("handle=1 enFileNotOpened"));
    EXPECT_EQ(nRead(99, nullptr, 0), -1);
    EXPECT_TRUE(logged("b_io(2189) handle=99"));
}

TEST_F(Handles, RefusedModesAndArgumentsFailWithEinvalAndFreeTheEntry) {
    const std::string a = tmp.write("a", "x");
    struct Case {
        const char* mode;
        int kind;
        const char* log;
    } cases[] = {
        {"d", 1, "b_io(335) d"}, {"bx", 1, "b_io(362) bx"}, {"rb", 1, "b_io(393)"},
        {"r", 3, "b_io(293)"},   {"l", 2, "b_io(371)"},     {"ux", 1, "b_io(393)"},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(nFopen(a.c_str(), c.mode, c.kind, 0), -1) << c.mode;
        EXPECT_EQ(errno, EINVAL) << c.mode;
        EXPECT_TRUE(logged(c.log)) << c.mode;
    }
    // No entry was kept by the refusals.
    nHandle h = nFopen(a.c_str(), "r", 1, 0);
    nHandle h2 = nFopen(a.c_str(), "r", 1, 0);
    EXPECT_EQ(h2, h + 1);
    nClose(h);
    nClose(h2);
}

TEST_F(Handles, OpenErrorsCreationAndPermission) {
    errno = 0;
    EXPECT_EQ(nFopen(tmp.path().c_str(), "r", 1, 0), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(nFopen(tmp.file("missing").c_str(), "r", 1, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    nHandle h = nFopen(tmp.file("new").c_str(), "w", 1, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(nClose(h), 0);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // "w" empties an existing file.
    tmp.write("full", "content");
    h = nFopen(tmp.file("full").c_str(), "bw", 1, 0);
    EXPECT_EQ(nClose(h), 0);
    EXPECT_EQ(slurp(tmp.file("full")), "");
}

TEST_F(Handles, ByteOrderMarkRules) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* mode;
        const char* before; // nullptr: no file yet
        std::string after;
    } cases[] = {
        {"uw", nullptr, bom + "t"}, {"Uw", nullptr, "t"},     {"ubw", "old", bom + "t"},
        {"ua", "old", "oldt"},      {"ua", "", bom + "t"},    {"ua", nullptr, bom + "t"},
        {"ub", "old", "tld"},       {"w", nullptr, "t"},      {"l", nullptr, bom + "t\r\n"},
        {"Ul", nullptr, "t\r\n"},   {"l", "old", "oldt\r\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(i++);
        const std::string path = c.before ? tmp.write(name, c.before) : tmp.file(name);
        nHandle h = nFopen(path.c_str(), c.mode, 1, 0);
        ASSERT_GT(h, 0) << c.mode;
        if (std::strchr(c.mode, 'l'))
            EXPECT_EQ(nPutLine(h, "t"), 1);
        else
            EXPECT_EQ(nWrite(h, "t", 1), 1);
        EXPECT_EQ(nClose(h), 0);
        EXPECT_EQ(slurp(path), c.after) << c.mode << " " << (c.before ? c.before : "(none)");
    }
}

TEST_F(Handles, SeekingSizeAndStatus) {
    const std::string path = tmp.write("s", "0123456789");
    nHandle h = nFopen(path.c_str(), "b", 1, 0);
    int8 off = 4;
    EXPECT_EQ(nLSeek8(h, &off, 0), 0);
    off = 2;
    EXPECT_EQ(nLSeek8(h, &off, 1), 0);
    EXPECT_EQ(off, 6);
    unsigned char c[2];
    EXPECT_EQ(nRead(h, c, 1), 1);
    EXPECT_EQ(c[0], '6');
    off = -3;
    EXPECT_EQ(nLSeek8(h, &off, 2), 0);
    EXPECT_EQ(off, 7);
    off = -20;
    EXPECT_EQ(nLSeek8(h, &off, 0), -1);
    EXPECT_EQ(off, -1);
    EXPECT_EQ(nRead(h, c, 1), -1); // the position is invalid until the next seek
    EXPECT_EQ(nLSeekToBegin(h), 0);
    EXPECT_EQ(nLSeek(h, 0x7FFFFFFF, 0), 0x7FFFFFFF);
    EXPECT_EQ(nLSeek(h, 1, 1), -1);
    EXPECT_TRUE(logged("b_io(633)"));
    off = int8{1} << 32;
    EXPECT_EQ(nLSeek8(h, &off, 0), 0);
    EXPECT_EQ(nLSeek(h, 0, 1), -1);
    EXPECT_TRUE(logged("b_io(627)"));

    EXPECT_EQ(nLSeekToBegin(h), 0);
    EXPECT_EQ(nWrite(h, "ab", 2), 2);
    EXPECT_EQ(nChSize(h, 5), 0); // flushes first
    EXPECT_EQ(nLSeek(h, 0, 1), 5);
    nStatRecord st{};
    EXPECT_EQ(nFstat(h, &st), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_GT(st.write_time, 0);
    EXPECT_EQ(nLSeekToBegin(h), 0);
    unsigned char all[16];
    EXPECT_EQ(nRead(h, all, 16), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(all), 5), "ab234");
    EXPECT_EQ(std::string(nFullName(h)).find("s") != std::string::npos, true);
    EXPECT_EQ(nClose(h), 0);
    EXPECT_STREQ(nFullName(h), "NULL");
    EXPECT_TRUE(logged("b_io(3263)"));
}

TEST_F(Handles, AppendModeRefusesPositioningStatusAndLocks) {
    nHandle h = nFopen(tmp.file("log").c_str(), "l", 1, 0);
    ASSERT_GT(h, 0);
    int8 off = 0;
    nStatRecord st;
    unsigned char b[1];
    errno = 0;
    EXPECT_EQ(nLSeek8(h, &off, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(nFstat(h, &st), -1);
    EXPECT_EQ(nLockfF(h), -1);
    EXPECT_EQ(nChSize(h, 0), -1);
    EXPECT_EQ(nRead(h, b, 1), -1);
    for (const char* line : {"b_io(542)", "b_io(1698)", "b_io(1983)", "b_io(1774)", "b_io(1586)"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_EQ(nClose(h), 0);
}

TEST_F(Handles, CopyFromThePositionToTheEnd) {
    std::string big(40000, ' ');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    const std::string src = tmp.write("src", big);
    nHandle s = nFopen(src.c_str(), "r", 1, 0);
    nHandle t = nFopen(tmp.file("dst").c_str(), "w", 1, 0);
    EXPECT_EQ(nWrite(t, "head", 4), 4);
    int8 off = 100;
    nLSeek8(s, &off, 0);
    EXPECT_EQ(nCopy(s, t), 0);
    EXPECT_EQ(nLSeek(s, 0, 1), 40000);
    EXPECT_EQ(nCopy(s, s), -1); // the second use of one handle is refused
    EXPECT_EQ(nClose(s), 0);
    EXPECT_EQ(nClose(t), 0);
    EXPECT_EQ(slurp(tmp.file("dst")), "head" + big.substr(100));
}

TEST_F(Handles, LocksConflictBetweenHandles) {
    const std::string path = tmp.write("k", "data");
    nHandle a = nFopen(path.c_str(), "b", 1, 0);
    nHandle b = nFopen(path.c_str(), "b", 1, 0);
    EXPECT_EQ(nLockfF(a), 0);
    errno = 0;
    EXPECT_EQ(nLockfF(b), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
    EXPECT_EQ(nUnlockfF(a), 0);
    EXPECT_EQ(nLockfF(b), 0);
    EXPECT_EQ(nUnlockfF(b), 0);
    nClose(a);
    nClose(b);
}

TEST_F(Handles, DirectorySeparatorBeforeAnyLink) {
    ST_IN_FRESH_PROCESS();
    for (int kind : {0, 1, 2})
        EXPECT_STREQ(nDirSeparator(kind, 0, 0, 0), "\\");
    // Without a link every remote open is a local one.
    const std::string path = tmp.write("plain", "local");
    nHandle h = nFopen(path.c_str(), "r", 2, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(nFullName(h), std::string(nFullName(h)));
    unsigned char b[8];
    EXPECT_EQ(nRead(h, b, 8), 5);
    nClose(h);
}

TEST_F(Handles, RemoteFilesThroughTheLink) {
    sttest::install_remote_link();
    EXPECT_STREQ(nDirSeparator(2, 0, 0, 0), "/");
    EXPECT_STREQ(nDirSeparator(1, 0, 0, 0), "\\");
    // A name the link does not serve opens locally.
    const std::string local = tmp.write("here", "abc");
    nHandle l = nFopen(local.c_str(), "r", 2, 0);
    ASSERT_GT(l, 0);
    EXPECT_EQ(nGetClientDirectAccess(l), -1); // a local file
    nClose(l);

    nHandle h = nFopen("remote:one", "uw", 2, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(nPutLine(h, "line"), 4); // the remote side ends lines in LF
    EXPECT_EQ(nFlushEx(h, 1), 0);
    EXPECT_EQ(sttest::remote_data("remote:one"), "\xEF\xBB\xBFline\n");
    EXPECT_GE(sttest::remote().commits, 1);
    EXPECT_EQ(nFullName(h), std::to_string(h));
    EXPECT_EQ(nLSeekToBegin(h), 0);
    char buf[32];
    int bytes = 32, chars = 32;
    EXPECT_EQ(nGetLineUTF8Chars(h, buf, &bytes, &chars, 1), 8);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(bytes)), "line\n");
    nStatRecord st{};
    EXPECT_EQ(nFstat(h, &st), 0);
    EXPECT_EQ(st.size, 8);
    EXPECT_EQ(st.creation_time, 1);
    EXPECT_EQ(nChSize(h, 5), 0);
    EXPECT_EQ(sttest::remote_data("remote:one"), "\xEF\xBB\xBFli");

    nHandle t = nFopen("remote:two", "w", 2, 0);
    EXPECT_EQ(nWrite(t, "X", 1), 1);
    int8 off = 3;
    nLSeek8(h, &off, 0);
    EXPECT_EQ(nCopy(h, t), 0);
    EXPECT_EQ(sttest::remote_data("remote:two"), "Xli");
    EXPECT_EQ(nGetClientDirectAccess(t), sttest::remote().names.at("remote:two"));
    EXPECT_EQ(nClose(h), 0);
    EXPECT_EQ(nClose(t), 0);
}

TEST_F(Handles, ASecondCallOnABusyHandleFailsAtOnce) {
    sttest::install_remote_link();
    nHandle h = nFopen("remote:busy", "w", 2, 0);
    ASSERT_GT(h, 0);
    auto& r = sttest::remote();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.hold_reads = true;
    }
    std::thread reader([&] {
        unsigned char b[4];
        EXPECT_EQ(nRead(h, b, 4), 0);
    });
    {
        std::unique_lock<std::mutex> g(r.lock);
        r.changed.wait(g, [&] { return r.in_read; });
    }
    unsigned char b[4];
    errno = 0;
    EXPECT_EQ(nRead(h, b, 4), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(logged("b_io(2215) handle=" + std::to_string(h) + " lock=1"));
    EXPECT_EQ(nCloseWhenDone(h), -1); // refused, not waited for
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.hold_reads = false;
    }
    r.changed.notify_all();
    reader.join();
    EXPECT_EQ(nClose(h), 0);
}

} // namespace
