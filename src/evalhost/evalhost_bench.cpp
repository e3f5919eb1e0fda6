// One request exchange with the real host (request 10) beside a one-byte ping-pong between two
// processes over a pipe pair (cat as the echoing peer), the least any exchange between two
// processes costs.
#include "hostlink/host_link.h"

#include "platform/process_spawn.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void BM_HostRequest10(benchmark::State& state) {
    const std::string program = EVALHOST_PROGRAM;
    HostLink link{};
    if (HostLinkStart(&link, program.substr(0, program.rfind('/')).c_str(), 1, 0) != HLS_OK) {
        state.SkipWithError("host not started");
        return;
    }
    const int32_t type = HOSTREQ_GET_CAPABILITIES;
    std::memcpy(link.view + HB_REQUEST_TYPE, &type, 4);
    for (auto _ : state) {
        if (HostLinkCall(&link) != HLS_OK) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    kill(static_cast<pid_t>(link.peer_pid), SIGKILL);
    uint32_t code = 0;
    const bool ended = zplat::wait_process(
        static_cast<int>(reinterpret_cast<intptr_t>(link.peer_process)), -1, code);
    (void)ended;
    HostLinkReleaseObjects(&link);
}
BENCHMARK(BM_HostRequest10);

void BM_PipePingPong(benchmark::State& state) {
    int there[2], back[2];
    if (pipe2(there, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    // cat echoes each byte as soon as it has read it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, there[0], 0);
    posix_spawn_file_actions_adddup2(&actions, back[1], 1);
    char arg0[] = "cat";
    char* argv[] = {arg0, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        state.SkipWithError("cat not started");
        return;
    }
    close(there[0]);
    close(back[1]);
    char byte = 'p';
    for (auto _ : state) {
        if (write(there[1], &byte, 1) != 1 || read(back[0], &byte, 1) != 1) {
            state.SkipWithError("ping-pong");
            break;
        }
    }
    close(there[1]);
    close(back[0]);
    waitpid(child, nullptr, 0);
}
BENCHMARK(BM_PipePingPong);

} // namespace
