#include "progentry/prog_entry_internal.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/processes.h"
#include "basekit/unicode.h"
#include "platform/process_spawn.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// UTF-8 test text in EX_MAZOVIA.
std::string mazovia(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    const int32_t n =
        UTF8_To_EX_MAZOVIA(out.data(), utf8.c_str(), static_cast<int32_t>(utf8.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::u16string utf16(const std::string& utf8) {
    std::string maz = mazovia(utf8);
    std::u16string out(maz.size() + 1, u'\0');
    const int32_t n = EX_MAZOVIA_To_UTF16(reinterpret_cast<uint16_t*>(out.data()), maz.c_str(),
                                          static_cast<int32_t>(maz.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

const uint16_t* units(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

// What the splitter feeds a sink, as UTF-16 arguments.
struct Recorder {
    std::vector<std::u16string> args{std::u16string()};
    static void put(ArgSink* sink, uint16_t unit) {
        auto* self = static_cast<Recorder*>(sink->state);
        if (unit == 0)
            self->args.emplace_back();
        else
            self->args.back().push_back(static_cast<char16_t>(unit));
    }
};

std::vector<std::string> block_args(char** block, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(block[i]);
    return out;
}

struct SplitCase {
    const char16_t* text;
    std::vector<std::string> args; // UTF-8
};

// The splitting rules, row by row; the counting and filling passes must agree on every row.
TEST(ProgEntrySplit, RulesTable) {
    const SplitCase cases[] = {
        {u"", {""}},
        {u"a  b", {"a", "b"}},
        {u"a b   ", {"a", "b"}},
        {u" a", {"", "a"}},
        {u"\ta\tb", {"", "a", "b"}},
        {u"a\\\"b", {"a\"b"}},
        {u"a\\\\\"b c\"", {"a\\b", "c"}},
        {u"\"a\\\\\"b", {"a\\b"}},
        {u"\"a b\"c", {"a bc"}},
        {u"\"a\"\"b\"", {"ab"}},
        {u"a\\\\b", {"a\\\\b"}},
        {u"\"a b c", {"a b c"}},
        {u"\"a\\\"b\" c", {"a\"b", "c"}},
        {u"\"\"", {""}},
        {u"a \"\" b", {"a", "", "b"}},
        {u"x\\\\\\\\\"", {"x\\\\"}},
        {u"a\\", {"a\\"}},
        {u"zażółć \"gęślą jaźń\"", {"zażółć", "gęślą jaźń"}},
        {u"\u2192x", {"\u2192x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        const std::u16string text(c.text);
        Recorder rec;
        ArgSink sink{Recorder::put, &rec};
        SplitCommandLine(&sink, units(text));
        rec.args.pop_back(); // the part after the last end
        std::vector<std::u16string> want16;
        std::vector<std::string> want;
        for (const auto& a : c.args) {
            want16.push_back(utf16(a));
            want.push_back(mazovia(a));
        }
        EXPECT_EQ(rec.args, want16);

        ArgCountState counted{};
        ArgSink counter{CountArgChar, &counted};
        SplitCommandLine(&counter, units(text));
        uint32_t bytes = 0;
        for (const auto& a : want)
            bytes += static_cast<uint32_t>(a.size()) + 1;
        EXPECT_EQ(counted.args, want.size());
        EXPECT_EQ(counted.bytes, bytes);

        logtest::LogCapture log(zt::TempDir{});
        int argc = -1;
        char** block = CommandLineToArgs(&argc, units(text));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(argc, static_cast<int>(want.size()));
        EXPECT_EQ(block_args(block, argc), want);
        // The texts lie right behind the pointers, in order, with no null pointer between.
        EXPECT_EQ(block[0], reinterpret_cast<char*>(block) + argc * sizeof(char*));
        Afree(block);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ProgEntrySplit, CharacterOutsideOneByteTakesThree) {
    EXPECT_GE(Unicode2ExMaz(0x2192), 252u);
    ArgCountState counted{};
    ArgSink counter{CountArgChar, &counted};
    const std::u16string text = u"\u2192\u0105";
    SplitCommandLine(&counter, units(text));
    EXPECT_EQ(counted.bytes, 3u + 1u + 1u);
}

// The kernel's arguments through the rebuilt command line come back exactly.
TEST(ProgEntrySplit, RebuiltCommandLineGivesBackTheArguments) {
    std::vector<std::vector<std::string>> rows = {
        {"/usr/bin/prog"},
        {"/dir with blank/prog", "", "a b", "tab\there", "say \"hi\""},
        {"p", "x\\\\\"y", "end\\", "a b\\", "\\\\", "\"", "\\\"", "in\\side"},
        {"p", "zażółć gęślą jaźń", "\u2192", "  ", "a\"\"b"},
    };
    for (const auto& row : rows) {
        std::vector<char*> argv;
        for (const auto& a : row)
            argv.push_back(const_cast<char*>(a.c_str()));
        const std::u16string line =
            progentry::command_line_from_argv(static_cast<int>(argv.size()), argv.data());
        int argc = 0;
        char** block = CommandLineToArgs(&argc, units(line));
        ASSERT_NE(block, nullptr);
        std::vector<std::string> want;
        for (const auto& a : row)
            want.push_back(mazovia(a));
        EXPECT_EQ(block_args(block, argc), want);
        Afree(block);
    }
}

TEST(ProgEntrySplit, InvalidUtf8BecomesReplacementCharacter) {
    char arg0[] = "p";
    char arg1[] = "a\xff"
                  "b\xc3";
    char arg2[] = "\xed\xa0\x80";     // an encoded surrogate
    char arg3[] = "\xf0\x9f\x98\x80"; // above the basic plane: a surrogate pair
    char* argv[] = {arg0, arg1, arg2, arg3};
    const std::u16string line = progentry::command_line_from_argv(4, argv);
    EXPECT_EQ(line, u"p a\uFFFDb\uFFFD \uFFFD\uFFFD\uFFFD \U0001F600");
}

// A filling pass over another text than the counted one is logged, never written past the
// block, and every slot stays usable.
TEST(ProgEntrySplit, PassMismatchIsLoggedAndBounded) {
    zt::TempDir dir;
    struct Case {
        const char16_t* counted;
        const char16_t* filled;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {u"ab cd", u"abcd", {207, 208}},
        {u"abc", u"a b", {208}},
        {u"ab", u"abc", {207}},
        {u"abc", u"abcdefghijklmnop qrstuvwxyz", {207, 208}},
        {u"a b c", u"\u2192 \u2192", {207, 208}},
    };
    for (const auto& c : cases) {
        logtest::LogCapture log(dir);
        const std::u16string counted(c.counted), filled(c.filled);
        int argc = 0;
        char** block = progentry::build_arg_block(units(counted), units(filled), &argc);
        ASSERT_NE(block, nullptr);
        Recorder rec;
        ArgSink sink{Recorder::put, &rec};
        SplitCommandLine(&sink, units(counted));
        EXPECT_EQ(argc, static_cast<int>(rec.args.size() - 1));
        // Every argument is a text inside the block's text area, or empty.
        const char* area = reinterpret_cast<char*>(block) + argc * sizeof(char*);
        const char* end = area + (std::u16string(c.counted).size() + 1) * 3;
        for (int i = 0; i < argc; ++i) {
            const std::size_t n = std::strlen(block[i]);
            if (n > 0) {
                EXPECT_TRUE(block[i] >= area && block[i] + n < end) << i;
            }
        }
        Afree(block);
        const std::string text = log.text();
        for (int line : {207, 208}) {
            const std::string place = "prog_entry(" + std::to_string(line) + ")";
            const bool want = std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end();
            EXPECT_EQ(text.find(place) != std::string::npos, want) << place << "\n" << text;
        }
    }
}

// The probe's output: its arguments, each followed by a NUL.
std::vector<std::string> split_output(const std::string& out) {
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\0', at);
        args.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

// Runs a program with a Windows command line; its output and exit code.
std::string run_line(const std::string& line, int& code) {
    zt::TempDir dir;
    const std::string out_path = dir.file("out");
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(out, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = reinterpret_cast<HANDLE>(static_cast<intptr_t>(out));
    PROCESS_INFORMATION pi{};
    const int started = CreateProcessExMaz(nullptr, line.c_str(), nullptr, nullptr, 1, 0, nullptr,
                                           nullptr, &si, &pi);
    close(out);
    EXPECT_NE(started, 0);
    if (!started)
        return {};
    const int pidfd = static_cast<int>(reinterpret_cast<intptr_t>(pi.hProcess));
    uint32_t exit_code = 0;
    EXPECT_TRUE(zplat::wait_process(pidfd, -1, exit_code));
    zplat::close_process(pidfd);
    code = static_cast<int>(exit_code);
    return zt::TempDir::read(out_path);
}

TEST(ProgEntryProgram, StartedWithWindowsCommandLine) {
    for (const char* program : {PROGENTRY_PROBE_PROGRAM, PROGENTRY_PROBE_WINDOWED_PROGRAM}) {
        SCOPED_TRACE(program);
        const std::string line = "\"" + std::string(program) + "\"" +
                                 mazovia(" \"two words\" say\\\"hi\\\" \"\" back\\\\\"slash\\\\\" "
                                         "keep\\\\here \"zażółć gęślą\" exit=7");
        int code = -1;
        const std::vector<std::string> got = split_output(run_line(line, code));
        const std::vector<std::string> want = {program,
                                               "two words",
                                               "say\"hi\"",
                                               "",
                                               "back\\slash\\",
                                               "keep\\\\here",
                                               mazovia("zażółć gęślą"),
                                               "exit=7"};
        EXPECT_EQ(got, want);
        EXPECT_EQ(code, 7);
    }
}

TEST(ProgEntryProgram, RawVectorWithInvalidUtf8) {
    zt::TempDir dir;
    const std::string out_path = dir.file("out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    char arg0[] = PROGENTRY_PROBE_PROGRAM;
    char arg1[] = "bad\xff"
                  "byte";
    char arg2[] = "\xc5\x82\xc3\xb3"
                  "d\xc5\xba"; // łódź
    char arg3[] = "";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, arg0, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> want = {arg0, mazovia("bad\uFFFDbyte"), mazovia("łódź"), ""};
    EXPECT_EQ(split_output(zt::TempDir::read(out_path)), want);
}

} // namespace
