// The surroundings of every fuzz target: a fresh directory for TMPDIR, HOME, APPDATA and the
// diagnostic log before the first input, so that nothing a target does reaches the user's
// files, and its removal at exit.  Readers log what they refuse, so a long run would fill the
// disk with the log: a watcher empties it whenever it grows past a few MiB.
#include "testing/fuzz_env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The log is basekit's; a target that does not link basekit has no log to move.
extern "C" int32_t SetErrorLogName(const char* path) __attribute__((weak));

namespace zf {

namespace {

// Never destroyed: the watcher reads them until the process is gone.
std::string& g_dir = *new std::string;
std::string& g_log = *new std::string;

constexpr off_t kLogLimit = 4 << 20;

void watch_log() {
    for (;;) {
        struct stat st;
        if (::stat(g_log.c_str(), &st) == 0 && st.st_size > kLogLimit)
            ::truncate(g_log.c_str(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

} // namespace

const std::string& scratch_dir() { return g_dir; }

void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

std::string write_scratch(const char* name, const uint8_t* data, std::size_t size) {
    const std::string path = g_dir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    std::size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    return done == size ? path : std::string();
}

} // namespace zf

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zorva-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("fuzz: mkdtemp");
        std::abort();
    }
    zf::g_dir = tmpl;
    for (const char* var : {"TMPDIR", "HOME", "APPDATA", "XDG_RUNTIME_DIR"})
        setenv(var, tmpl.c_str(), 1);
    unsetenv("USERPROFILE");
    zf::g_log = tmpl + "/fuzz.log";
    if (SetErrorLogName)
        SetErrorLogName(zf::g_log.c_str());
    std::atexit(zf::remove_dir);
    std::thread(zf::watch_log).detach();
    return 0;
}
