// Test support: a temporary directory and log per test binary and per test, the AccessLock
// held around calls, and the start of the socket library.
#pragma once

#include "basekit/diag_log_testing.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

namespace shub_test {

// Holds the AccessLock for its scope.
struct Access {
    Access() { ImpWaitForAccess(); }
    ~Access() { ImpSignalAccess(); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
};

// Lets the library's threads run (the caller holds the lock once) until `done()` holds,
// checking under the lock every 10 ms for at most `ms`.
template <typename F> bool settle(F done, int ms = 60000) {
    for (int waited = 0;; waited += 10) {
        if (done())
            return true;
        if (waited >= ms)
            return false;
        ImpSignalAccess();
        usleep(10000);
        ImpWaitForAccess();
    }
}

// The port of a listener opened on port 0 (the caller holds the lock).
inline std::uint16_t listener_port(std::uint32_t h) {
    char name[32] = {};
    EXPECT_GT(GetServiceNameSockCntx(h, name, sizeof name), 4);
    return static_cast<std::uint16_t>(std::stoi(std::string(name).substr(4)));
}

// Closes a context and waits (bounded) for its end.
inline void close_and_wait(std::uint32_t h) {
    Access a;
    EXPECT_EQ(CloseSockCntx(h), 0);
    EXPECT_EQ(WaitEndSockCntx(h, 5), 1);
}

// Starts the socket library once in this process.
inline void net_start() { ASSERT_EQ(WinNetInit(nullptr, -1), 0); }

// Each test gets its own directory and log file.
class NetTest : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
    bool logged(const std::string& text) const {
        return log.text().find(text) != std::string::npos;
    }
    std::size_t count_logged(const std::string& text) const {
        std::string all = log.text();
        std::size_t n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

// For tests whose contexts end on the library's threads: at the end every context the test
// opened must be gone, within a bounded wait.
class SettlingNetTest : public NetTest {
  protected:
    void SetUp() override {
        net_start();
        Access a;
        used_ = shub::registry_used_count();
    }
    void TearDown() override {
        Access a;
        EXPECT_TRUE(settle([&] { return shub::registry_used_count() == used_; }))
            << shub::registry_used_count() << " in use, " << used_ << " before";
    }
    std::uint32_t used_ = 0;
};

} // namespace shub_test
