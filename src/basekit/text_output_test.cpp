// Formatted output converted from EX_MAZOVIA.
#include "basekit/text_output.h"

#include "basekit/mazovia.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Capture {
    std::vector<std::string> calls;
};

int capture(void* stream, const char* bytes, int32_t count) {
    static_cast<Capture*>(stream)->calls.emplace_back(bytes, size_t(count));
    return count;
}

int32_t utf8_out(Capture& c, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = Utf8ExVprintf(capture, &c, format, args);
    va_end(args);
    return n;
}

int32_t console_out(Capture& c, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = WinExVprintf(capture, &c, format, args);
    va_end(args);
    return n;
}

TEST(Utf8Output, ConvertsAndEndsLinesWithCrLf) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"\x86\n", "\xC4\x85\r\n"},
        {"a\r\nb\n\nc", "a\r\nb\r\n\r\nc"},
        {"\n", "\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        Capture cap;
        EXPECT_EQ(utf8_out(cap, "%s", c.text.c_str()), int32_t(c.text.size()));
        ASSERT_EQ(cap.calls.size(), 1u);
        EXPECT_EQ(cap.calls[0], c.want);
    }
    // Longer than the work buffers on the stack: box drawing takes three UTF-8 bytes.
    std::string text, want;
    for (int i = 0; i < 90; ++i) {
        text += "\xC4\n";
        want += "\xE2\x94\x80\r\n";
    }
    Capture cap;
    EXPECT_EQ(utf8_out(cap, "%s%d", text.c_str(), 42), int32_t(text.size()) + 2);
    ASSERT_EQ(cap.calls.size(), 1u);
    EXPECT_EQ(cap.calls[0], want + "42");
}

class ConsoleOutput : public zt::TempDirTest {};

TEST_F(ConsoleOutput, UsesTheLocalesCharacterSet) {
    if (zt::in_child()) {
        Capture cap;
        std::string text = "\x86\n" + std::string(120, 'x');
        EXPECT_EQ(console_out(cap, "%s", text.c_str()), int32_t(text.size()));
        ASSERT_EQ(cap.calls.size(), 1u);
        std::string rest(120, 'x');
        // The C locale's plain ASCII is written as UTF-8, so the letter keeps its form there too.
        EXPECT_EQ(cap.calls[0], "\xC4\x85\n" + rest); // line ends as they are
        // The stream form writes the same bytes.
        std::string path = tmp.file("out.txt");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(winfprintf(f, "%c", 0x86), 1);
        EXPECT_EQ(utf8fprintf(f, "|%c\n", 0x86), 3);
        fclose(f);
        f = fopen(path.c_str(), "rb");
        char buf[32] = {};
        size_t n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        EXPECT_EQ(std::string(buf, n), "\xC4\x85|\xC4\x85\r\n");
        return;
    }
    auto r = zt::rerun_in_child({"LC_ALL=C.UTF-8"}, "utf8");
    EXPECT_TRUE(r.passed) << r.output;
    r = zt::rerun_in_child({"LC_ALL=C"}, "ascii");
    EXPECT_TRUE(r.passed) << r.output;
}

} // namespace
