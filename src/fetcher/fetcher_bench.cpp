// An 8 MiB client file downloaded by the fetcher program from the client-set service (the
// simserver program on loopback, unauthenticated as the user allowed it), its digest checked
// and the staged copy written, beside the same work done by `sha1sum` and `cp` on the file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 8u << 20;

int run(const std::vector<std::string>& args, const std::string& cwd = "",
        const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e)
        env_s.emplace_back(*e);
    env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The set, the client directory and the running service, made once.
struct Fixture {
    std::string root, set, client, config;
    pid_t server = 0;
    int port = 0;

    Fixture() {
        char tmpl[] = "/tmp/zorva-fetch-bench-XXXXXX";
        root = mkdtemp(tmpl);
        set = root + "/set";
        client = root + "/client";
        config = root + "/config";
        fs::create_directories(set);
        fs::create_directories(client);
        fs::create_directories(config + "/zorva");
        chmod((config + "/zorva").c_str(), 0700);
        std::ofstream(config + "/zorva/fetcher-allow-unauthenticated");
        chmod((config + "/zorva/fetcher-allow-unauthenticated").c_str(), 0600);
        std::string data(kFileSize, '\0');
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(&data[i], &v, 8);
        }
        std::ofstream(set + "/big.bin", std::ios::binary) << data;
        std::ofstream(root + "/manifest") << "0001 big.bin\n";
        std::vector<std::string> args = {SIMSERVER_PROGRAM, "--clientset", set, "--manifest",
                                         root + "/manifest", "--port-file", root + "/port",
                                         "--record", root + "/record"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), environ);
        for (int i = 0; i < 6000 && port == 0; ++i) {
            std::ifstream in(root + "/port");
            if (!(in >> port))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Fixture() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        fs::remove_all(root);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FetcherDownload(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.port == 0) {
        state.SkipWithError("the client-set service did not start");
        return;
    }
    const std::string host = "127.0.0.1:" + std::to_string(f.port);
    for (auto _ : state) {
        fs::remove(f.client + "/clidown.big.bin");
        fs::remove(f.client + "/client.sta");
        const int code = run({FETCHER_PROGRAM, host}, f.client, {"XDG_CONFIG_HOME=" + f.config});
        if (code != 1) { // 1: files staged, the synchroniser is to run
            state.SkipWithError("fetcher did not stage the file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_FetcherDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the digest of the file and a copy of it, as two programs.
void BM_Sha1sumAndCp(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        if (run({"/usr/bin/sha1sum", f.set + "/big.bin"}) != 0 ||
            run({"/bin/cp", f.set + "/big.bin", f.client + "/copy.bin"}) != 0) {
            state.SkipWithError("sha1sum or cp failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_Sha1sumAndCp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
