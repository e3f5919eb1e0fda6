// Test support: the test process as the host's caller, writing requests with the link
// primitives and reading the block as the caller sees it.
#pragma once

#include "hostlink/host_link.h"

#include "basekit/diag_log.h"
#include "platform/named_event.h"
#include "platform/process_spawn.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>

namespace hosttest {

// The folder of the built evalhost.
inline std::string host_folder() {
    const std::string program = EVALHOST_PROGRAM;
    return program.substr(0, program.rfind('/'));
}

inline int pidfd_of(const HostLink& link) {
    return static_cast<int>(reinterpret_cast<intptr_t>(link.peer_process));
}

// Waits for the process of a pidfd to end (the event itself, never a time).
inline void wait_until_ended(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
}

// The names of the runtime directory that start with `prefix`.
inline int names_with(const std::string& prefix) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(dir) + "/zorva", ec))
        n += e.path().filename().string().rfind(prefix, 0) == 0;
    return n;
}

class Caller {
  public:
    ~Caller() { stop(); }
    HostLink link{};

    int32_t start(int32_t level = 0) {
        link.message_level = level;
        const int32_t rc = HostLinkStart(&link, host_folder().c_str(), 1, 0);
        if (rc != HLS_OK) {
            // What the link logged says why.
            char log[400];
            GetErrorLogName(log);
            std::string native = log;
            for (char& ch : native)
                if (ch == '\\')
                    ch = '/';
            ADD_FAILURE() << "start: " << rc << "\n" << zt::TempDir::read(native.substr(2));
        }
        return rc;
    }
    int32_t word(std::size_t at) const {
        int32_t v;
        std::memcpy(&v, link.view + at, sizeof v);
        return v;
    }
    void put(std::size_t at, int32_t v) { std::memcpy(link.view + at, &v, sizeof v); }
    // One exchange: type, level, call.
    int32_t call(int32_t type) {
        put(HB_REQUEST_TYPE, type);
        put(HB_MSG_LEVEL, link.message_level);
        return HostLinkCall(&link);
    }
    // The host's exit status once it has ended.
    int exit_status() {
        uint32_t code = 0;
        EXPECT_TRUE(zplat::wait_process(pidfd_of(link), -1, code));
        return static_cast<int>(code);
    }
    // Ends a host still running, so no test leaves one behind.
    void stop() {
        if (link.peer_process) {
            uint32_t code = 0;
            if (!zplat::wait_process(pidfd_of(link), 0, code)) {
                kill(static_cast<pid_t>(link.peer_pid), SIGKILL);
                EXPECT_TRUE(zplat::wait_process(pidfd_of(link), -1, code));
            }
        }
        HostLinkReleaseObjects(&link);
    }
};

} // namespace hosttest
