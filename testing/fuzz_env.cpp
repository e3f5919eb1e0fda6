// The surroundings of every fuzz target: a fresh directory for TMPDIR, HOME, APPDATA and the
// diagnostic log, made before any constructor of the libraries runs (the heap reads its
// settings file from the temporary directory at its first operation), so that nothing a target
// does reaches the user's files, and its removal at exit.  Readers log what they refuse, so a
// long run would fill the disk with the log: a watcher empties it whenever it grows past a few
// MiB.
#include "testing/fuzz_env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Plain arrays: set before the C++ objects of this program are made, read by the watcher
// until the process is gone.
char g_dir[4096];
char g_log[4096 + 16];

constexpr off_t kLogLimit = 4 << 20;

void watch_log() {
    for (;;) {
        struct stat st;
        if (::stat(g_log, &st) == 0 && st.st_size > kLogLimit)
            ::truncate(g_log, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// Before every other constructor of the program (those of the libraries linked in), so only
// the C library is called here.
__attribute__((constructor(101))) void set_up() {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(g_dir, sizeof g_dir, "%s/zorva-fuzz-XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(g_dir)) {
        std::perror("fuzz: mkdtemp");
        std::abort();
    }
    for (const char* var : {"TMPDIR", "HOME", "APPDATA", "XDG_RUNTIME_DIR"})
        setenv(var, g_dir, 1);
    unsetenv("USERPROFILE");
    std::snprintf(g_log, sizeof g_log, "%s/fuzz.log", g_dir);
    std::atexit(remove_dir);
    std::thread(watch_log).detach();
}

} // namespace

std::string scratch_dir() { return g_dir; }

void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

std::string write_scratch(const char* name, const uint8_t* data, std::size_t size) {
    const std::string path = std::string(g_dir) + "/" + name;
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

// Called by libFuzzer, and by the replay main, before the first input, once the libraries are
// up: the log by name as well (APPDATA alone already puts its default file in the directory).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (SetErrorLogName)
        SetErrorLogName(zf::g_log);
    return 0;
}
