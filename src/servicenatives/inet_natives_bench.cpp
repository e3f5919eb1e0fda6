// A 100 MB download through j_http_get into a Java sink beside the curl program writing the
// same address to /dev/null, both from one local python http.server.  The native's extra cost
// is a Java call and a new byte array for every chunk libcurl hands over.
#include "servicenatives/bench_jvm.h"

#include "testing/isolate.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr long long kSize = 100LL * 1000 * 1000;

pid_t spawn(std::vector<std::string> args, int out_fd) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// python3 -m http.server over a directory holding the 100 MB file; its port is read from the
// line it prints when it listens.
class FileServer {
  public:
    FileServer() {
        const std::string dir = zt::binary_temp_dir() + "/www";
        std::filesystem::create_directories(dir);
        {
            std::ofstream f(dir + "/big.bin", std::ios::binary);
            std::string block(1 << 20, 'z');
            for (long long left = kSize; left > 0; left -= static_cast<long long>(block.size()))
                f.write(block.data(), std::min<long long>(left, block.size()));
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        pid_ = spawn({python, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir,
                      "0"},
                     fds[1]);
        close(fds[1]);
        std::string line;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        const auto at = line.find(" port ");
        if (at != std::string::npos)
            url_ = "http://127.0.0.1:" + std::to_string(std::atoi(line.c_str() + at + 6)) +
                   "/big.bin";
    }
    ~FileServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& url() const { return url_; }

  private:
    pid_t pid_ = -1;
    std::string url_;
};

FileServer& server() {
    static FileServer s;
    return s;
}

void BM_JavaHttpGet(benchmark::State& state) {
    if (server().url().empty())
        return state.SkipWithError("no http.server");
    JNIEnv* env = bench_jvm();
    jclass c = env->FindClass("pl/kestrovane/kolvo/inet/InetMsgController");
    jobject controller = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    jmethodID init = env->GetMethodID(c, "j_init_curl", "()I");
    jmethodID get = env->GetMethodID(c, "get", "(Ljava/lang/String;)I");
    jfieldID received = env->GetFieldID(c, "received", "J");
    env->CallIntMethod(controller, init);
    jstring url = env->NewStringUTF(server().url().c_str());
    for (auto _ : state) {
        const jint status = env->CallIntMethod(controller, get, url);
        if (status != 200 || env->GetLongField(controller, received) != kSize)
            return state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    env->DeleteLocalRef(url);
    env->DeleteLocalRef(controller);
}
BENCHMARK(BM_JavaHttpGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlProgram(benchmark::State& state) {
    if (server().url().empty())
        return state.SkipWithError("no http.server");
    for (auto _ : state) {
        const pid_t pid = spawn({"curl", "-s", "-f", "-o", "/dev/null", server().url()}, -1);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
