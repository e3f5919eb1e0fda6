// One request exchange with the real host (request 10) beside a one-byte ping-pong between two
// processes over a pipe pair, the least any exchange between two processes costs.
#include "hostlink/host_link.h"

#include "platform/process_spawn.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
    zplat::wait_process(static_cast<int>(reinterpret_cast<intptr_t>(link.peer_process)), -1, code);
    HostLinkReleaseObjects(&link);
}
BENCHMARK(BM_HostRequest10);

void BM_PipePingPong(benchmark::State& state) {
    int there[2], back[2];
    if (pipe(there) != 0 || pipe(back) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        char byte;
        while (read(there[0], &byte, 1) == 1 && write(back[1], &byte, 1) == 1) {
        }
        _exit(0);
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
