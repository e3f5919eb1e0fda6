// The downloader as a child process against servers that do not serve: one that takes the
// connection and never answers, and one that drops the session and then closes every new
// connection.  Each run must end with "no contact" naming the server, within its bound.
#include "testing/netpeer/netpeer.h"
#include "testing/program_run.h"
#include "testing/silent_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kNoContact[] = "Brak kontaktu z serwerem aplikacji.";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
    int code = -1;      // exit code; -1 when it was still running at the deadline
    double seconds = 0; // how long it ran
    std::string err;
};

// Runs fetcher in `cwd` with extra environment entries; a run still going at `deadline`
// is killed.
Outcome run_fetcher(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env_extra, std::chrono::seconds deadline,
                    const std::string& err_path) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<std::string> a = args;
    a.insert(a.begin(), FETCHER_PROGRAM);
    std::vector<char*> argv = zt::c_strings(a), envp = zt::c_strings(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const auto start = Clock::now();
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    Outcome r;
    if (rc != 0) {
        ADD_FAILURE() << "fetcher not started: " << rc;
        return r;
    }
    r.code = zt::wait_or_kill(pid, start, deadline);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.err = slurp(err_path);
    return r;
}

using zt::SilentServer;

class FetcherWithoutServer : public zt::TempDirTest {
  protected:
    void SetUp() override {
        fs::create_directories(client());
        // The user's allowance to fetch without the server certificate (a file of his own).
        const std::string dir = tmp.file("config/zorva");
        fs::create_directories(dir);
        chmod(tmp.file("config").c_str(), 0700);
        chmod(dir.c_str(), 0700);
        std::ofstream(dir + "/fetcher-allow-unauthenticated").flush();
        chmod((dir + "/fetcher-allow-unauthenticated").c_str(), 0600);
    }
    std::string client() { return tmp.file("client"); }
    Outcome run(const std::string& host, std::vector<std::string> env,
                std::chrono::seconds deadline) {
        env.push_back("XDG_CONFIG_HOME=" + tmp.file("config"));
        return run_fetcher({host}, client(), env, deadline, tmp.file("fetch.err"));
    }
    // The run's log (the data directory is the test's own).
    std::string log() { return slurp(tmp.file("ZorvaBASE/zorva.log")); }
};

// The set-up answer is waited for a bounded time (here shortened by the operators' knob):
// the run ends with "no contact", naming the server, and the log names the set-up.
TEST_F(FetcherWithoutServer, ASilentServerEndsTheRunWithNoContact) {
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    Outcome r = run(host, {"ZORVA_ANSWER_WAIT_SECONDS=2"}, std::chrono::seconds(40));
    EXPECT_EQ(r.code, 4) << "still waiting after " << r.seconds << " s; " << r.err;
    EXPECT_LT(r.seconds, 15.0);
    EXPECT_GE(r.seconds, 1.5);
    EXPECT_NE(r.err.find(kNoContact), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(host), std::string::npos) << r.err;
    EXPECT_NE(log().find("tcp_setup"), std::string::npos) << log();
}

// A file-transfer server that sets up one session allowing reconnects, drops it at the
// first request, and from then on closes every connection as soon as it has taken it, or
// (`hold`) keeps each without a word.  One thread serves everything, so that a client that
// never stops reconnecting is only counted.
class DroppingServer {
  public:
    DroppingServer(std::uint32_t disconnect_seconds, bool hold)
        : disconnect_(disconnect_seconds), hold_(hold) {
        uint16_t port = 0;
        fd_ = netpeer::listen_loopback(port);
        port_ = port;
        if (fd_ >= 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~DroppingServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    bool dropped() const { return dropped_; }

  private:
    int take() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                ++connections_;
                return c;
            }
        }
        return -1;
    }
    void serve() {
        int first = take();
        if (first < 0)
            return;
        {
            netpeer::Conn c(first, 1, &record_, &stop_);
            c.ident = netpeer::kIdentFileTransfer;
            while (c.is_open() && !stop_) {
                netpeer::Event e = c.next(netpeer::ms(5000));
                if (e.type == netpeer::Event::CLOSED || e.type == netpeer::Event::STOPPED)
                    break;
                if (e.type != netpeer::Event::MESSAGE)
                    continue;
                if (e.message.kind != netpeer::PK_SETUP)
                    break; // the first request: the session is dropped
                std::optional<netpeer::SessionSetup> s = netpeer::decode_setup(e.message.data);
                if (!s)
                    break;
                s->icntx = 0x2001;
                s->status = 0;
                s->maxdisconnect = disconnect_;
                c.send_message(netpeer::PK_SETUP, e.message.work_id, netpeer::encode_setup(*s));
            }
            dropped_ = true;
        }
        std::vector<int> held;
        for (int c; (c = take()) >= 0;) {
            if (hold_)
                held.push_back(c);
            else
                ::close(c);
        }
        for (int c : held)
            ::close(c);
    }

    std::uint32_t disconnect_;
    bool hold_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<bool> dropped_{false};
    netpeer::Record record_;
    std::thread thread_;
};

// A session that may reconnect breaks, and the server then takes every new connection and
// closes it at once, or keeps it and never answers the request sent again on it: the
// reconnect time runs from the break until the server answers, attempts are paced, and the
// run ends within the disconnect time the server gave.
TEST_F(FetcherWithoutServer, AServerThatFailsEveryReconnectEndsTheRunInTheDisconnectTime) {
    constexpr int kDisconnectSeconds = 3;
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "reconnects kept without a word" : "reconnects closed at once");
        std::filesystem::remove(tmp.file("ZorvaBASE/zorva.log"));
        DroppingServer server(kDisconnectSeconds, hold);
        ASSERT_NE(server.port(), 0);
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        Outcome r = run(host, {}, std::chrono::seconds(30));
        EXPECT_TRUE(server.dropped());
        EXPECT_EQ(r.code, 4) << "still running after " << r.seconds << " s; " << r.err;
        EXPECT_LT(r.seconds, kDisconnectSeconds + 4.0);
        EXPECT_NE(r.err.find(kNoContact), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(host), std::string::npos) << r.err;
        // One connection for the session, then at most about one attempt a second.
        EXPECT_LE(server.connections(), kDisconnectSeconds + 3);
        EXPECT_GE(server.connections(), 2);
        EXPECT_NE(log().find("tcp_reconnect"), std::string::npos) << log();
    }
}

} // namespace
