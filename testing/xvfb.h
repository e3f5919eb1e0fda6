// A private X display for tests of what a person sees: Xvfb on a display number it picks for
// itself (-displayfd), 1280 x 1024 at 24 bits, started by the test and ended with it.  The
// constructor waits (at most 60 s) for the server to take connections and points DISPLAY at it;
// without Xvfb on the PATH, or when it does not come up, running() is false and why() says why,
// for a GTEST_SKIP.
//
// Also runs the X tools of such tests (xdotool, import) with a time limit, in the background or
// to the end.
#pragma once

#include "testing/end_check.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zt {

// The full path of a program on the PATH, or "".
inline std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= all.size()) {
        std::size_t to = all.find(':', from);
        if (to == std::string::npos)
            to = all.size();
        const std::string candidate = all.substr(from, to - from) + "/" + name;
        if (to > from && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return {};
}

class Xvfb {
  public:
    Xvfb() {
        // The toolkit that a test starts on this display keeps its connection and its font
        // configuration for the rest of the process (testing/end_check.h).
        zt::keep_descriptors_to("socket:");
        zt::keep_descriptors_to("anon_inode:[eventfd]");
        zt::keep_descriptors_to("/etc/fonts");
        zt::keep_descriptors_to("/fontconfig/");
        const std::string server = find_program("Xvfb");
        if (server.empty()) {
            why_ = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            why_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {server,         "-displayfd", fd,    "-screen", "0",
                                         "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Forked rather than spawned, so that the server ends with the test's thread even when
        // the test is killed (a server left behind would hold the test's output open).
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(server.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            why_ = std::string("Xvfb did not start: ") + std::strerror(errno);
            return;
        }
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos) {
            p.revents = 0;
            const int n = ::poll(&p, 1, 60000);
            if (n < 0 && errno == EINTR)
                continue;
            char buf[32];
            const ssize_t got = n > 0 ? ::read(fds[0], buf, sizeof buf) : 0;
            if (got <= 0)
                break;
            number.append(buf, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why_ = "Xvfb did not come up within 60 s";
            stop();
            return;
        }
        number.resize(number.find('\n'));
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& display() const { return display_; }

  private:
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(20000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

// Runs a command line of the shell, ended after `seconds`; its exit status (124 for the time
// limit, -1 when it could not run).
inline int run_tool(const std::string& command, int seconds = 10) {
    const std::string line = "timeout -k 2 " + std::to_string(seconds) + " " + command;
    const int rc = std::system(line.c_str());
    return rc < 0 ? -1 : WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// What a command line of the shell writes on its standard output (ended after `seconds`).
inline std::string tool_output(const std::string& command, int seconds = 10) {
    const std::string line = "timeout -k 2 " + std::to_string(seconds) + " " + command;
    std::string out;
    if (FILE* f = ::popen(line.c_str(), "r")) {
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// Command lines run one after the other on a thread of their own, while the test's thread
// runs its window loop; joined by wait() or the destructor.
class Tools {
  public:
    ~Tools() { wait(); }
    void start(std::vector<std::string> commands, int seconds = 10) {
        wait();
        status_.clear();
        finished_ = false;
        worker_ = std::thread([this, commands = std::move(commands), seconds] {
            for (const std::string& c : commands)
                status_.push_back(run_tool(c, seconds));
            finished_ = true;
        });
    }
    // Every command of the last start has run (without waiting).
    bool finished() const { return finished_; }
    // The exit status of each command that ran.
    const std::vector<int>& wait() {
        if (worker_.joinable())
            worker_.join();
        return status_;
    }

  private:
    std::thread worker_;
    std::vector<int> status_;
    std::atomic<bool> finished_{false};
};

} // namespace zt
