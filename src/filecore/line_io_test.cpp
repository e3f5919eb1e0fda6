#include "filecore/line_io.h"

#include "filecore/filecore_testing.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

struct LineCase {
    const char* content;
    int size;
    Lines expected; // results and buffers, the last one the end of the file
};

const std::vector<LineCase> kLineCases = {
    {"a\r\nb", 10, {{2, "a\n"}, {1, "b"}, {0, ""}}},
    {"abcdef\n", 4, {{3, "abc"}, {3, "def"}, {1, "\n"}, {0, ""}}},
    // CR LF exactly at the buffer's end, then split by it.
    {"ab\r\ncd", 4, {{3, "ab\n"}, {2, "cd"}, {0, ""}}},
    {"abc\r\nd", 4, {{3, "abc"}, {1, "\n"}, {1, "d"}, {0, ""}}},
    {"one\ntwo\r\n\nlast", 64, {{4, "one\n"}, {4, "two\n"}, {1, "\n"}, {4, "last"}, {0, ""}}},
    {"", 8, {{0, ""}}},
};

class LineIo : public fctest::FileTest {};

TEST_F(LineIo, LinesThroughAHandleSurviveTheSystemFileBeingClosedBetweenReads) {
    for (const auto& c : kLineCases) {
        const std::string path = tmp.write("lines", c.content);
        BHandle h = BOpen(path.c_str(), _O_RDONLY);
        ASSERT_GE(h, 8);
        for (const auto& [result, text] : c.expected) {
            std::string buffer(static_cast<std::size_t>(c.size), 'X');
            EXPECT_EQ(BGetLine(h, buffer.data(), c.size), result) << c.content;
            EXPECT_EQ(std::string(buffer.c_str()), text) << c.content;
            // The next read must start from the handle's saved position.
            ASSERT_EQ(BFreeHandle(), 0);
        }
        EXPECT_EQ(BClose(h), 0);
    }
}

TEST_F(LineIo, LinesThroughADescriptor) {
    for (const auto& c : kLineCases) {
        const std::string path = tmp.write("lines", c.content);
        int fd = _Open(path.c_str(), _O_RDONLY);
        ASSERT_GE(fd, 1024);
        for (const auto& [result, text] : c.expected) {
            std::string buffer(static_cast<std::size_t>(c.size), 'X');
            EXPECT_EQ(GetLineEx(fd, buffer.data(), c.size, 1), result) << c.content;
            EXPECT_EQ(std::string(buffer.c_str()), text) << c.content;
        }
        EXPECT_EQ(_Close(fd), 0);
    }
}

TEST_F(LineIo, ABadHandleGivesAnEmptyBufferAndZero) {
    char buffer[8] = "junk";
    errno = 0;
    EXPECT_EQ(BGetLine(12345, buffer, sizeof buffer), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_STREQ(buffer, "");
}

TEST_F(LineIo, GetLine2ReadsALongLineToItsEnd) {
    struct Case {
        const char* content;
        Lines expected;
    };
    const std::vector<Case> cases = {
        // The buffer keeps the last piece; the result is the whole line's length.
        {"abcdefghij\r\nxy\n", {{11, "j\n"}, {3, "xy\n"}, {0, ""}}},
        // A CR LF pair split between two pieces is one line feed.
        {"abcde\r\nz\n", {{6, "\n"}, {2, "z\n"}, {0, ""}}},
        // The file ends before the line's line feed.
        {"abcdefg", {{-1, ""}}},
    };
    for (const auto& c : cases) {
        const std::string path = tmp.write("long", c.content);
        BHandle h = BOpen(path.c_str(), _O_RDONLY);
        ASSERT_GE(h, 8);
        for (const auto& [result, text] : c.expected) {
            char buffer[4];
            EXPECT_EQ(BGetLine2(h, buffer, sizeof buffer), result) << c.content;
            EXPECT_EQ(std::string(buffer), text) << c.content;
        }
        EXPECT_EQ(BClose(h), 0);
    }
}

TEST_F(LineIo, PutLineAddsCrLfAndReportsTheTextAlone) {
    for (std::size_t length :
         {std::size_t{0}, std::size_t{498}, std::size_t{499}, std::size_t{2000}}) {
        const std::string path = tmp.file("out");
        _EraseF(path.c_str());
        BHandle h = BOpen(path.c_str(), _O_WRONLY | _O_CREAT);
        ASSERT_GE(h, 8);
        const std::string text = fctest::expected_pattern(0, length);
        EXPECT_EQ(BPutLine(h, text.c_str()), static_cast<int>(length));
        EXPECT_EQ(BPutLine(h, "z"), 1);
        EXPECT_EQ(BClose(h), 0);
        EXPECT_EQ(zt::TempDir::read(path), text + "\r\nz\r\n");
    }
}

TEST_F(LineIo, PutLineFailuresDifferByLength) {
    const std::string path = tmp.write("ro", "");
    BHandle h = BOpen(path.c_str(), _O_RDONLY);
    ASSERT_GE(h, 8);
    EXPECT_EQ(BPutLine(h, std::string(498, 'a').c_str()), -3);
    EXPECT_EQ(BPutLine(h, std::string(499, 'a').c_str()), -1);
    EXPECT_EQ(BClose(h), 0);
    errno = 0;
    EXPECT_EQ(BPutLine(12345, "a"), -3);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
