#include "streamer/streamer_testing.h"

#include "basekit/winbytes.h"
#include "filecore/filecore.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using sttest::StreamerTest;
using Buffered = StreamerTest;

std::string pattern(std::size_t n, int seed = 0) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i + static_cast<std::size_t>(seed)) % 26);
    return s;
}

std::string read_all(nHandle h, int chunk) {
    std::string out;
    std::vector<unsigned char> b(static_cast<std::size_t>(chunk));
    for (int n; (n = nRead(h, b.data(), chunk)) > 0;)
        out.append(reinterpret_cast<char*>(b.data()), static_cast<std::size_t>(n));
    return out;
}

TEST_F(Buffered, WritesGoOutAPageAtATimeAndTheCloseWritesTheRest) {
    const std::string path = tmp.file("w");
    const std::string data = pattern(20000);
    nHandle h = nFopen(path.c_str(), "w", 1, 0);
    ASSERT_EQ(nWrite(h, data.data(), 20000), 20000);
    EXPECT_EQ(disk_size(path), 16384);
    // Reading back through the cache sees the unwritten bytes too.
    EXPECT_EQ(nLSeekToBegin(h), 0);
    EXPECT_EQ(read_all(h, 777), data);
    EXPECT_EQ(nClose(h), 0);
    EXPECT_EQ(slurp(path), data);
}

TEST_F(Buffered, ReadsAcrossPagesAndAtTheEnd) {
    const std::string exact = tmp.write("exact", pattern(16384));
    nHandle h = nFopen(exact.c_str(), "r", 1, 0);
    std::vector<unsigned char> b(20000);
    EXPECT_EQ(nRead(h, b.data(), 20000), 16384);
    EXPECT_EQ(nRead(h, b.data(), 20000), 0);
    nClose(h);

    const std::string data = pattern(100000, 3);
    const std::string big = tmp.write("big", data);
    h = nFopen(big.c_str(), "br", 1, 0);
    for (int chunk : {1, 1000, 16384, 50000}) {
        nLSeekToBegin(h);
        EXPECT_EQ(read_all(h, chunk), data) << chunk;
    }
    // More pages than the cache holds, read backwards.
    for (int page = 5; page >= 0; --page) {
        int8 off = page * 16384 + 10;
        nLSeek8(h, &off, 0);
        ASSERT_EQ(nRead(h, b.data(), 5), 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), 5),
                  data.substr(static_cast<std::size_t>(page) * 16384 + 10, 5));
    }
    nClose(h);
}

TEST_F(Buffered, OverwritesAndGapsReadBackAsTheFileHolds) {
    const std::string path = tmp.write("g", pattern(50000));
    std::string expect = pattern(50000);
    nHandle h = nFopen(path.c_str(), "b", 1, 0);
    struct Op {
        int8 at;
        std::string text;
    } ops[] = {{10, "AAAA"}, {12, "BBBB"}, {100, "CC"}, {16380, "DDDDDDDD"}, {60000, "EE"}};
    for (const Op& op : ops) {
        int8 off = op.at;
        nLSeek8(h, &off, 0);
        ASSERT_EQ(nWrite(h, op.text.data(), static_cast<unsigned>(op.text.size())),
                  static_cast<int>(op.text.size()));
        if (expect.size() < op.at + op.text.size())
            expect.resize(static_cast<std::size_t>(op.at) + op.text.size(), '\0');
        expect.replace(static_cast<std::size_t>(op.at), op.text.size(), op.text);
    }
    nLSeekToBegin(h);
    EXPECT_EQ(read_all(h, 4096), expect);
    EXPECT_EQ(nClose(h), 0);
    EXPECT_EQ(slurp(path), expect);
}

TEST_F(Buffered, GetLineSplitsLongLinesAndFoldsCrLf) {
    // CR at the last byte of the first page, its LF the first byte of the next.
    std::string text = "short\r\n" + std::string(16384 - 7 - 1, 'x') + "\r\n" + "last";
    ASSERT_EQ(text[16383], '\r');
    const std::string path = tmp.write("lines", text);
    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    std::vector<char> buf(20000);
    EXPECT_EQ(nGetLine(h, buf.data(), 20000), 6);
    EXPECT_STREQ(buf.data(), "short\n");
    int n = nGetLine(h, buf.data(), 20000);
    EXPECT_EQ(n, 16384 - 7);
    EXPECT_EQ(std::string(buf.data(), static_cast<std::size_t>(n)), std::string(16376, 'x') + "\n");
    EXPECT_EQ(nGetLine(h, buf.data(), 20000), 4);
    EXPECT_STREQ(buf.data(), "last");
    EXPECT_EQ(nGetLine(h, buf.data(), 20000), 0);
    nClose(h);

    const std::string twenty = tmp.write("twenty", "0123456789abcdefghi\n");
    h = nFopen(twenty.c_str(), "r", 1, 0);
    char small[10];
    EXPECT_EQ(nGetLine(h, small, 10), 9);
    EXPECT_STREQ(small, "012345678");
    EXPECT_EQ(nLSeek(h, 0, 1), 9);
    EXPECT_EQ(nGetLine(h, small, 10), 9);
    EXPECT_STREQ(small, "9abcdefgh");
    EXPECT_EQ(nGetLine(h, small, 10), 2);
    EXPECT_STREQ(small, "i\n");
    nClose(h);
}

TEST_F(Buffered, GetLine2ReturnsWholeLengthsAndFailsOnAnUnendedLastLine) {
    const std::string path = tmp.write("l2", "ab\r\ncd\n" + std::string(25, 'z') + "\nend");
    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    unsigned char buf[10];
    EXPECT_EQ(nGetLine2(h, buf, 10), 3);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "ab\n");
    EXPECT_EQ(nGetLine2(h, buf, 10), 3);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "cd\n");
    EXPECT_EQ(nGetLine2(h, buf, 10), 26); // only the line's last part is in the buffer
    EXPECT_EQ(buf[std::strlen(reinterpret_cast<char*>(buf)) - 1], '\n');
    EXPECT_EQ(nLSeek(h, 0, 1), 7 + 26);
    EXPECT_EQ(nGetLine2(h, buf, 10), -1);
    EXPECT_EQ(nGetLine2(h, buf, 10), 0);
    nClose(h);
}

struct CharRead {
    int result;
    std::string text;
    int chars;
};

CharRead read_chars(nHandle h, int room, int most, bool stop,
                    int (*fn)(nHandle, char*, int*, int*, char) = nGetLineUTF8Chars) {
    std::vector<char> buf(static_cast<std::size_t>(room) + 1, '#');
    int bytes = room, chars = most;
    int r = fn(h, buf.data(), &bytes, &chars, stop ? 1 : 0);
    return {r, std::string(buf.data(), static_cast<std::size_t>(std::max(bytes, 0))), chars};
}

TEST_F(Buffered, Utf8CharactersWithMarkLinesAndRoom) {
    // "zó\r\n" then a three-byte EX_MAZOVIA character (U+20AC) and "x".
    const std::string path = tmp.write("u8", "\xEF\xBB\xBFz\xC3\xB3\r\n\xE2\x82\xACx");
    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    CharRead r = read_chars(h, 64, 64, true);
    EXPECT_EQ(r.result, 3 + 1 + 2 + 2);
    EXPECT_EQ(r.chars, 3);
    ASSERT_EQ(r.text.size(), 3u);
    EXPECT_EQ(r.text[0], 'z');
    EXPECT_EQ(static_cast<unsigned char>(r.text[1]), 0xA2); // ó in the Mazovia page
    EXPECT_EQ(r.text[2], '\n');
    // Two bytes of room do not hold the three-byte character: nothing is consumed.
    r = read_chars(h, 2, 64, false);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.chars, 0);
    r = read_chars(h, 64, 1, false);
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.text.size(), 3u);
    EXPECT_EQ(nLSeek(h, 0, 1), 11); // read-ahead given back
    r = read_chars(h, 64, 64, false);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.text, "x");
    nClose(h);

    const std::string only = tmp.write("mark", "\xEF\xBB\xBF");
    h = nFopen(only.c_str(), "r", 1, 0);
    r = read_chars(h, 8, 8, false);
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.chars, 0);
    nClose(h);
}

TEST_F(Buffered, Utf8SequencesCutByTheBlockAndByTheEnd) {
    // The two bytes of ó straddle the reader's 1024-byte block.
    std::string text = std::string(1023, 'a') + "\xC3\xB3" + "b";
    const std::string path = tmp.write("cut", text);
    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    CharRead r = read_chars(h, 4096, 4096, false);
    EXPECT_EQ(r.result, 1026);
    EXPECT_EQ(r.chars, 1025);
    EXPECT_EQ(static_cast<unsigned char>(r.text[1023]), 0xA2);
    EXPECT_EQ(r.text[1024], 'b');
    nClose(h);

    const std::string end = tmp.write("end", "ab\nc\n\xE2\x82");
    h = nFopen(end.c_str(), "r", 1, 0);
    r = read_chars(h, 64, 64, false);
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(nGetWrongUtf8Line(h), 2);
    r = read_chars(h, 64, 64, false);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.chars, 0);
    nClose(h);

    const std::string bad = tmp.write("bad", "ok\n\xFF\xFE rest");
    h = nFopen(bad.c_str(), "r", 1, 0);
    EXPECT_EQ(read_chars(h, 64, 64, true).result, 3);
    EXPECT_EQ(read_chars(h, 64, 64, true).result, -2);
    EXPECT_EQ(nGetWrongUtf8Line(h), 0);
    EXPECT_EQ(read_chars(h, 64, 64, true).result, 0);
    nClose(h);
}

TEST_F(Buffered, MazoviaAndWindowsCharacters) {
    const std::string path = tmp.write("w1250", "\xB9\xEA\x0D\x0Aq");
    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    CharRead r = read_chars(h, 64, 64, true, nGetLineWindowsChars);
    EXPECT_EQ(r.result, 4);
    ASSERT_EQ(r.text.size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(r.text[0]), FromWindowsToMazowiaWithFrames[0xB9]);
    EXPECT_EQ(static_cast<unsigned char>(r.text[1]), FromWindowsToMazowiaWithFrames[0xEA]);
    EXPECT_EQ(r.text[2], '\n');
    nLSeekToBegin(h);
    r = read_chars(h, 64, 2, false, nGetLineMazoviaChars);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.text, "\xB9\xEA");
    nClose(h);
}

TEST_F(Buffered, Utf8ModeConvertsWrittenText) {
    const std::string path = tmp.file("conv");
    nHandle h = nFopen(path.c_str(), "Uw", 1, 0);
    EXPECT_EQ(nWrite(h, "\xA2", 1), 1); // ó
    EXPECT_EQ(nPutLine(h, "\xA2z"), 2);
    nClose(h);
    EXPECT_EQ(slurp(path), "\xC3\xB3\xC3\xB3z\r\n");
}

TEST_F(Buffered, AppendLinesConvertInUtf8Mode) {
    const std::string path = tmp.file("ulog");
    nHandle h = nFopen(path.c_str(), "ul", 1, 0);
    EXPECT_EQ(nPutLine(h, "\xA2"), 1);
    EXPECT_EQ(nClose(h), 0);
    EXPECT_EQ(slurp(path), "\xEF\xBB\xBF\xC3\xB3\r\n");
}

// Plain "l" marks a new file as UTF-8, so its appends, and those of every later opener, are
// UTF-8 too; a file without the mark keeps getting the bytes as they are.
TEST_F(Buffered, AppendsToAMarkedFileAreUtf8) {
    const std::string path = tmp.file("marked");
    for (int round = 0; round < 2; ++round) {
        nHandle h = nFopen(path.c_str(), "l", 1, 0);
        ASSERT_GE(h, 0);
        EXPECT_EQ(nPutLine(h, "\xA2"), 1); // ó
        EXPECT_EQ(nClose(h), 0);
    }
    EXPECT_EQ(slurp(path), "\xEF\xBB\xBF\xC3\xB3\r\n\xC3\xB3\r\n");

    const std::string bare = tmp.write("bare", "x\r\n");
    nHandle h = nFopen(bare.c_str(), "l", 1, 0);
    EXPECT_EQ(nPutLine(h, "\xA2"), 1);
    EXPECT_EQ(nClose(h), 0);
    EXPECT_EQ(slurp(bare), "x\r\n\xA2\r\n");
}

TEST_F(Buffered, AppendsStageWholeLinesAndLargeOnesGoAtOnce) {
    const std::string path = tmp.file("app");
    nHandle h = nFopen(path.c_str(), "Ul", 1, 0);
    EXPECT_EQ(nPutLine(h, "one"), 3);
    EXPECT_EQ(disk_size(path), 0); // staged
    const std::string big = pattern(20000);
    EXPECT_EQ(nWrite(h, big.data(), 20000), 20000);
    EXPECT_EQ(slurp(path), "one\r\n" + big);
    EXPECT_EQ(nClose(h), 0);
}

TEST_F(Buffered, FinishFlushesStagedAppends) {
    ST_IN_FRESH_PROCESS();
    const std::string path = tmp.file("fin");
    const std::string plain = tmp.file("plain");
    nHandle a = nFopen(path.c_str(), "Ul", 1, 0);
    nHandle b = nFopen(plain.c_str(), "w", 1, 0);
    EXPECT_EQ(nPutLine(a, "kept"), 4);
    EXPECT_EQ(nWrite(b, "also", 4), 4);
    FinishBufferedFileIo();
    EXPECT_EQ(slurp(path), "kept\r\n");
    EXPECT_EQ(slurp(plain), "also");
    EXPECT_EQ(nClose(a), -1); // freed
}

TEST_F(Buffered, AppendWaitsForTheFileLockAndGivesUp) {
    const std::string path = tmp.file("locked");
    nHandle h = nFopen(path.c_str(), "Ul", 1, 0);
    EXPECT_EQ(nPutLine(h, "x"), 1);
    BHandle other = BOpen(path.c_str(), _O_RDWR | OPEN_DENY_NONE);
    ASSERT_GE(other, 0);
    ASSERT_EQ(BLockfF(other), 0);
    errno = 0;
    EXPECT_EQ(nFlushEx(h, 0), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
    EXPECT_EQ(BUnlockfF(other), 0);
    BClose(other);
    EXPECT_EQ(slurp(path), "");
    nClose(h);
}

// Lines from several writers: each must land whole, and none may be lost.
void check_lines(const std::string& text, const std::vector<std::string>& writers, int per) {
    std::istringstream in(text);
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        EXPECT_TRUE(seen.insert(line).second) << line;
    }
    for (const std::string& w : writers)
        for (int i = 0; i < per; ++i)
            EXPECT_EQ(seen.count(w + std::to_string(i) + std::string(40, '.')), 1u) << w << i;
    EXPECT_EQ(seen.size(), writers.size() * static_cast<std::size_t>(per));
}

void append_lines(const std::string& path, const std::string& who, int per) {
    nHandle h = nFopen(path.c_str(), "Ul", 1, 0);
    ASSERT_GT(h, 0);
    for (int i = 0; i < per; ++i) {
        const std::string line = who + std::to_string(i) + std::string(40, '.');
        ASSERT_EQ(nPutLine(h, line.c_str()), static_cast<int>(line.size()));
        if (i % 97 == 0) {
            ASSERT_EQ(nFlushEx(h, 0), 0);
        }
    }
    ASSERT_EQ(nClose(h), 0);
}

TEST_F(Buffered, AppendsFromTwoHandlesOfOneProcess) {
    const std::string path = tmp.file("two");
    constexpr int kPer = 3000;
    std::thread t1([&] { append_lines(path, "A", kPer); });
    std::thread t2([&] { append_lines(path, "B", kPer); });
    t1.join();
    t2.join();
    check_lines(slurp(path), {"A", "B"}, kPer);
}

TEST_F(Buffered, AppendsFromTwoProcesses) {
    constexpr int kPer = 3000;
    if (zt::in_child()) {
        append_lines(std::getenv("ST_APPEND_FILE"), zt::child_tag(), kPer);
        return;
    }
    const std::string path = tmp.file("procs");
    const std::string env = "ST_APPEND_FILE=" + path;
    zt::SpawnedChild c1({env}, "P");
    zt::SpawnedChild c2({env}, "Q");
    append_lines(path, "R", kPer);
    auto r1 = c1.wait();
    auto r2 = c2.wait();
    EXPECT_TRUE(r1.passed) << r1.output;
    EXPECT_TRUE(r2.passed) << r2.output;
    check_lines(slurp(path), {"P", "Q", "R"}, kPer);
}

} // namespace
