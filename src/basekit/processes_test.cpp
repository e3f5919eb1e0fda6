#include "basekit/processes.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "platform/last_error.h"
#include "platform/process_spawn.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::u16string command_line(const std::vector<const char*>& args) {
    uint16_t* line = ArgVToWinCmdLine(static_cast<int>(args.size()), args.data());
    EXPECT_NE(line, nullptr);
    std::u16string s;
    for (const uint16_t* p = line; p && *p; ++p)
        s += static_cast<char16_t>(*p);
    Afree(line);
    return s;
}

std::string ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The environment variable PATH set for the life of the object.
class PathScope {
  public:
    explicit PathScope(const std::string& value) {
        if (const char* v = std::getenv("PATH"))
            old_ = v;
        setenv("PATH", value.c_str(), 1);
    }
    ~PathScope() { setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

STARTUPINFOA startup_with(HANDLE in, HANDLE out, HANDLE err) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    return si;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
int pidfd_of(const PROCESS_INFORMATION& pi) {
    return static_cast<int>(reinterpret_cast<intptr_t>(pi.hProcess));
}

// Runs the arguments with standard output into `out_path` and gives the exit code, or -1.
int run(const std::vector<const char*>& args, const std::string& out_path = "/dev/null") {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(out, 0);
    STARTUPINFOA si = startup_with(nullptr, handle_of(out), nullptr);
    PROCESS_INFORMATION pi{};
    const int started = CreateProcessArgVExMaz(static_cast<int>(args.size()), args.data(), nullptr,
                                               nullptr, 1, 0, nullptr, nullptr, &si, &pi);
    close(out);
    if (!started)
        return -1;
    uint32_t code = 0;
    EXPECT_TRUE(zplat::wait_process(pidfd_of(pi), -1, code));
    zplat::close_process(pidfd_of(pi));
    return static_cast<int>(code);
}

TEST(CommandLine, QuotesWhatSplittingWouldChange) {
    struct Case {
        std::vector<const char*> args;
        const char* line;
    };
    const Case cases[] = {
        {{"prog", "plain", "trail\\"}, "prog plain trail\\"},
        {{"prog", "a b"}, "prog \"a b\""},
        {{"prog", "tab\there"}, "prog \"tab\there\""},
        {{"prog", "say \"hi\""}, "prog \"say \\\"hi\\\"\""},
        {{"prog", "x\\\\\"y"}, "prog \"x\\\\\\\\\\\"y\""},
        {{"prog", "a b\\"}, "prog \"a b\\\\\""},
        {{"prog", "in\\side"}, "prog in\\side"},
        // An empty argument keeps its place.
        {{"prog", "a", "", "b"}, "prog a \"\" b"},
        {{"prog", ""}, "prog \"\""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ascii(command_line(c.args)), c.line) << c.line;
    // EX_MAZOVIA letters become their UTF-16 units.
    EXPECT_EQ(command_line({"\x86", "\xFD\x9A\xB1"}), u"\u0105 \u4E2D");
}

TEST(CommandLine, SplittingGivesBackTheArguments) {
    const std::vector<const char*> args = {
        "C:\\Program Files\\prog", "", "a", "a b", "\\", "\\\\", "a\\", "a b\\", "\"", "\\\"",
        "a\\\\\"b", " ", "\t", "x\"\"y", "\"\"", "end\\\\",
    };
    const std::u16string line = command_line(args);
    const std::vector<std::string> back = zplat::split_command_line(ascii(line));
    ASSERT_EQ(back.size(), args.size()) << ascii(line);
    for (std::size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(back[i], args[i]) << i;
}

TEST(CommandLine, PlatformQuotingReadsBackUnchanged) {
    const std::vector<std::string> args = {
        "",   "a",    "a b",      "\\", "\\\\", "a\\",    "a b\\",
        "\"", "\\\"", "a\\\\\"b", " ",  "\t",   "x\"\"y", "end\\\\",
    };
    std::string line = "prog";
    for (const std::string& a : args)
        line += " " + zplat::quote_command_argument(a);
    const std::vector<std::string> back = zplat::split_command_line(line);
    ASSERT_EQ(back.size(), args.size() + 1) << line;
    for (std::size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(back[i + 1], args[i]) << i;
}

TEST(CommandLine, SplittingByTheSystemRules) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"  prog  a\t b  ", {"prog", "a", "b"}},
        {"\"C:\\my dir\\p\" x", {"C:\\my dir\\p", "x"}},
        {"p\\\" a", {"p\\\"", "a"}}, // no escapes in the program name
        {"p a\\\\\\\\\"b c\"", {"p", "a\\\\b c"}},
        {"p \"in \"\"quotes\"\"\"", {"p", "in \"quotes\""}},
        {"p \"open to the end", {"p", "open to the end"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zplat::split_command_line(c.line), c.args) << c.line;
}

TEST(CommandLine, InvalidTextDoesNotCutTheLine) {
    EXPECT_EQ(command_line({"p", "x\xFC\x41\x42y", "z"}), u"p x\uFFFDy z");
}

using Processes = zt::TempDirTest;

TEST_F(Processes, UnsupportedArgumentsStartNothing) {
    logtest::LogCapture log(tmp);
    const std::string marker = tmp.file("started");
    const std::string line = "touch " + marker;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    char env[] = "A=1\0";
    char title[] = "t";
    zplat::set_last_error(4242);
    EXPECT_EQ(CreateProcessExMaz("touch", line.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                                 &si, &pi),
              0);
    EXPECT_EQ(CreateProcessExMaz(nullptr, line.c_str(), nullptr, nullptr, 0, 0, env, nullptr, &si,
                                 &pi),
              0);
    EXPECT_EQ(CreateProcessExMaz(nullptr, line.c_str(), nullptr, nullptr, 0, 0, nullptr,
                                 tmp.path().c_str(), &si, &pi),
              0);
    si.lpTitle = title;
    EXPECT_EQ(CreateProcessExMaz(nullptr, line.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                                 &si, &pi),
              0);
    const char* argv[] = {"touch", marker.c_str()};
    EXPECT_EQ(CreateProcessArgVExMaz(2, argv, nullptr, nullptr, 0, 0, env, nullptr, &si, &pi), 0);
    EXPECT_EQ(zplat::last_error(), 4242u);
    // No child was started at all.
    siginfo_t info{};
    EXPECT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    const auto records = log.records();
    int refusals = 0;
    for (const std::string& r : records)
        if (logtest::place_number(logtest::body(r), "createpr") > 0)
            ++refusals;
    EXPECT_EQ(refusals, 5) << log.text();
}

TEST_F(Processes, ChildIsWaitedForWithItsExitCode) {
    EXPECT_EQ(run({"sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(run({"sh", "-c", "kill -9 $$"}), 128 + 9);
    // The command line form, quotes and all.
    const std::string out = tmp.file("out");
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    STARTUPINFOA si = startup_with(nullptr, handle_of(fd), nullptr);
    PROCESS_INFORMATION pi{};
    ASSERT_NE(CreateProcessExMaz(nullptr, "sh -c \"printf '[%s]' \\\"$0\\\" \\\"$@\\\"\" x \"\" \"a b\"",
                                 nullptr, nullptr, 1, 0, nullptr, nullptr, &si, &pi),
              0);
    close(fd);
    EXPECT_GT(pi.dwProcessId, 0u);
    EXPECT_EQ(pi.hThread, nullptr);
    uint32_t code = 99;
    ASSERT_TRUE(zplat::wait_process(pidfd_of(pi), -1, code));
    EXPECT_EQ(code, 0u);
    zplat::close_process(pidfd_of(pi));
    EXPECT_EQ(zt::TempDir::read(out), "[x][][a b]");
}

TEST_F(Processes, ArgumentsArriveAsGiven) {
    const std::string out = tmp.file("args");
    std::vector<const char*> args = {"sh", "-c", "printf '[%s]' \"$@\"", "sh", "a", "", "b c",
                                     "q\"uote", "back\\", "\\\"", "\x86"};
    ASSERT_EQ(run(args, out), 0);
    EXPECT_EQ(zt::TempDir::read(out), "[a][][b c][q\"uote][back\\][\\\"][\xC4\x85]");
}

TEST_F(Processes, OnlyTheStandardDescriptorsReachTheChild) {
    const int null_fd = open("/dev/null", O_RDONLY);
    const int leak = fcntl(null_fd, F_DUPFD, 50); // not close-on-exec
    close(null_fd);
    ASSERT_GE(leak, 50);
    const std::string out = tmp.file("fds");
    ASSERT_EQ(run({"sh", "-c", "for f in /proc/self/fd/*; do echo ${f##*/}; done"}, out), 0);
    const std::string listed = zt::TempDir::read(out);
    EXPECT_EQ(listed.find("\n" + std::to_string(leak) + "\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.substr(0, 6), "0\n1\n2\n") << listed;
    close(leak);
}

TEST_F(Processes, StandardHandlesOfTheStartupRecord) {
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const std::string out = tmp.file("out"), err = tmp.file("err");
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(write(in[1], "line\n", 5), 5);
    close(in[1]);
    // Output and error swapped on purpose: no placement overwrites another.
    STARTUPINFOA si = startup_with(handle_of(in[0]), handle_of(e), handle_of(o));
    PROCESS_INFORMATION pi{};
    const char* argv[] = {"sh", "-c", "read x; echo out$x; echo err$x >&2"};
    ASSERT_NE(CreateProcessArgVExMaz(3, argv, nullptr, nullptr, 1, 0, nullptr, nullptr, &si, &pi), 0);
    close(in[0]);
    close(o);
    close(e);
    uint32_t code = 1;
    ASSERT_TRUE(zplat::wait_process(pidfd_of(pi), -1, code));
    zplat::close_process(pidfd_of(pi));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(zt::TempDir::read(err), "outline\n");
    EXPECT_EQ(zt::TempDir::read(out), "errline\n");

    // INVALID_HANDLE_VALUE is /dev/null: the read finds the end at once.
    si = startup_with(INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
    const char* probe[] = {"sh", "-c", "read x; test -z \"$x\""};
    ASSERT_NE(CreateProcessArgVExMaz(3, probe, nullptr, nullptr, 1, 0, nullptr, nullptr, &si, &pi), 0);
    ASSERT_TRUE(zplat::wait_process(pidfd_of(pi), -1, code));
    zplat::close_process(pidfd_of(pi));
    EXPECT_EQ(code, 0u);
}

TEST_F(Processes, ProgramIsNeverTakenFromTheCurrentDirectory) {
    const std::string dir = tmp.file("bin");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string script = dir + "/zorvaprobe";
    tmp.write("bin/zorvaprobe", "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        PathScope path(".::bin:/usr/bin:/bin");
        zplat::set_last_error(0);
        EXPECT_EQ(run({"zorvaprobe"}), -1);
        EXPECT_EQ(zplat::last_error(), zplat::kErrorFileNotFound);
        EXPECT_EQ(run({"sh", "-c", "exit 4"}), 4); // PATH itself is searched
        // A path names the current directory explicitly.
        EXPECT_EQ(run({".\\zorvaprobe"}), 3);
    }
    {
        PathScope path("/nonexistent:" + dir);
        EXPECT_EQ(run({"zorvaprobe"}), 3);
        EXPECT_EQ(run({"ZorvaProbe.exe"}), 3); // no extension here, letter case ignored
        EXPECT_EQ(run({"zorvaprobe2"}), -1);
    }
    ASSERT_EQ(chdir(cwd), 0);
    // A file that is not executable is not a program.
    ASSERT_EQ(chmod(script.c_str(), 0600), 0);
    PathScope path(dir);
    EXPECT_EQ(run({"zorvaprobe"}), -1);
}

TEST_F(Processes, HandleClosedEarlyLeavesNoZombie) {
    int gate[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    STARTUPINFOA si = startup_with(handle_of(gate[0]), nullptr, nullptr);
    PROCESS_INFORMATION pi{};
    const char* argv[] = {"sh", "-c", "read x"};
    ASSERT_NE(CreateProcessArgVExMaz(3, argv, nullptr, nullptr, 1, 0, nullptr, nullptr, &si, &pi), 0);
    close(gate[0]);
    uint32_t code;
    EXPECT_FALSE(zplat::wait_process(pidfd_of(pi), 0, code)); // still waiting for its input
    EXPECT_EQ(zplat::last_error(), zplat::kWaitTimeout);
    const pid_t pid = static_cast<pid_t>(pi.dwProcessId);
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(watch, 0);
    zplat::close_process(pidfd_of(pi));
    close(gate[1]); // the child reads the end and exits
    uint32_t watched = 1;
    ASSERT_TRUE(zplat::wait_process(watch, -1, watched));
    EXPECT_EQ(watched, 1u) << "read at the end of input fails";
    close(watch);
    // The next start collects it.
    EXPECT_EQ(run({"true"}), 0);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
