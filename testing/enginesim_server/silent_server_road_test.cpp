// The driver's connect against an application server that takes the connection and never
// answers: through isql and unixODBC, and with the driver loaded by dlopen alone, the real
// evaluation host logs in and gives up within its bound, and the application sees "no contact"
// naming the server's address and port.
#include "testing/netpeer/netpeer.h"
#include "testing/odbc_env.h"
#include "testing/program_run.h"
#include "testing/silent_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kNoContact[] = "Brak kontaktu z serwerem aplikacji.";

using zt::SilentServer;

struct Outcome {
    int code = -1; // exit code; -1 when it was still running at the deadline
    double seconds = 0;
    std::string out;
};

// Runs a program (on PATH) with `env`; one still running at `deadline` is killed.
Outcome run_until(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& out_path, std::chrono::seconds deadline) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> args = zt::c_strings(argv), envp = zt::c_strings(env);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    Outcome r;
    if (rc != 0) {
        ADD_FAILURE() << argv[0] << " not started: " << rc;
        return r;
    }
    r.code = zt::wait_or_kill(pid, start, deadline);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ifstream in(out_path);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SilentServerRoad : public zt::TempDirTest {
  protected:
    // The logs of the host processes (the data directory is the test's own).
    std::string log() { return slurp(tmp.file("ZorvaBASE/zorva.log")); }
};

// isql through unixODBC, with the bound as shipped.
TEST_F(SilentServerRoad, IsqlGetsNoContactWithinTheBound) {
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    zt::OdbcEnv odbc(tmp.path());
    std::string out;
    ASSERT_TRUE(odbc.add_driver("Zorva driver", SQLGATE_DRIVER, {}, &out)) << out;
    const std::string port = std::to_string(server.port());
    odbc.add_dsn("sales", "Zorva driver",
                 {{"AS", "1"}, {"ASNAME", "sales"}, {"ASADDRESS", "127.0.0.1"}, {"ASPORT", port}});
    Outcome r = run_until({"isql", "-v", "sales", "anna", "tajne"}, odbc.child_env(),
                          tmp.file("isql.out"), std::chrono::seconds(120));
    server.stop();
    EXPECT_NE(r.code, -1) << "isql still connecting after " << r.seconds << " s:\n" << r.out;
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_LT(r.seconds, 75.0);
    EXPECT_NE(r.out.find(kNoContact), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("127.0.0.1:" + port), std::string::npos) << r.out;
    EXPECT_NE(log().find("tcp_setup"), std::string::npos) << log();
}

// The outcome of a connect through the driver loaded by dlopen and called directly.
struct DirectConnect {
    bool ended = false; // within the deadline
    SQLRETURN rc = SQL_SUCCESS;
    double seconds = 0;
    SQLINTEGER native = 0;
    std::string message; // the first diagnostic's
};

// Connects to 127.0.0.1:`port` with the bounds shortened by the operators' knob; a connect
// still waiting at the deadline is given up when `give_up` (which ends the server) is called.
DirectConnect connect_direct(int port, const std::function<void()>& give_up) {
    DirectConnect out;
    setenv("ZORVA_ANSWER_WAIT_SECONDS", "2", 1);
    void* drv = dlopen(SQLGATE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    if (drv == nullptr) {
        ADD_FAILURE() << dlerror();
        return out;
    }
    using AllocFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    using FreeFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
    using ConnectFn = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                    SQLSMALLINT*, SQLUSMALLINT);
    using DiagFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                 SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
    auto alloc = reinterpret_cast<AllocFn>(dlsym(drv, "SQLAllocHandle"));
    auto release = reinterpret_cast<FreeFn>(dlsym(drv, "SQLFreeHandle"));
    auto connect = reinterpret_cast<ConnectFn>(dlsym(drv, "SQLDriverConnect"));
    auto diag = reinterpret_cast<DiagFn>(dlsym(drv, "SQLGetDiagRec"));
    SQLHANDLE env = nullptr, dbc = nullptr;
    if (alloc && release && connect && diag &&
        alloc(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS &&
        alloc(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS) {
        std::string cs = "AS=1;ASNAME=sales;ASADDRESS=127.0.0.1;ASPORT=" + std::to_string(port) +
                         ";UID=anna;PWD=x";
        const auto start = Clock::now();
        auto done = std::async(std::launch::async, [&] {
            return connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                           nullptr, SQL_DRIVER_NOPROMPT);
        });
        out.ended = done.wait_for(std::chrono::seconds(40)) == std::future_status::ready;
        if (!out.ended)
            give_up(); // a connect still waiting sees the server go away and returns
        out.rc = done.get();
        out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        SQLCHAR state[6] = {}, text[512] = {};
        SQLSMALLINT len = 0;
        if (diag(SQL_HANDLE_DBC, dbc, 1, state, &out.native, text, sizeof text, &len) ==
            SQL_SUCCESS)
            out.message = reinterpret_cast<char*>(text);
        EXPECT_EQ(release(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(release(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    } else {
        ADD_FAILURE() << "the driver's entries or handles";
    }
    // The driver stays loaded, as in an application that loaded it: unloading it is the
    // driver-load tests' concern.
    unsetenv("ZORVA_ANSWER_WAIT_SECONDS");
    return out;
}

void expect_no_contact(const DirectConnect& r, int port) {
    EXPECT_TRUE(r.ended) << "still connecting after 40 s";
    EXPECT_EQ(r.rc, SQL_ERROR);
    EXPECT_LT(r.seconds, 20.0);
    EXPECT_EQ(r.native, 731) << r.message;
    EXPECT_NE(r.message.find(kNoContact), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << r.message;
}

// The driver loaded by dlopen alone, against a server that never answers the set-up.
TEST_F(SilentServerRoad, DirectConnectGetsNoContactWithinTheBound) {
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    DirectConnect r = connect_direct(server.port(), [&] { server.stop(); });
    expect_no_contact(r, server.port());
    EXPECT_NE(log().find("tcp_setup"), std::string::npos) << log();
}

// A launcher that answers the set-up and then never answers the login.
TEST_F(SilentServerRoad, DirectConnectToALauncherThatNeverAnswersTheLogin) {
    std::atomic<bool> stopping{false};
    netpeer::ServerOptions so;
    so.handler = [&](const netpeer::Request&) {
        netpeer::Reply rep;
        rep.action = stopping ? netpeer::Reply::CLOSE : netpeer::Reply::NO_REPLY;
        return rep;
    };
    auto server = std::make_unique<netpeer::ScriptedServer>(so);
    ASSERT_NE(server->port(), 0);
    const int port = server->port();
    DirectConnect r = connect_direct(port, [&] {
        stopping = true;
        server.reset();
    });
    expect_no_contact(r, port);
    if (server) {
        EXPECT_EQ(server->setups().size(), 1u);
        EXPECT_EQ(server->requests().size(), 1u); // the login, unanswered
    }
    EXPECT_NE(log().find("login at 127.0.0.1:" + std::to_string(port) + ": no answer within 2 s"),
              std::string::npos)
        << log();
}

} // namespace
