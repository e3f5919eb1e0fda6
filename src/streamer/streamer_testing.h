// Test support for streamer: a fixture with a fresh directory and the log pointed into it,
// helpers for whole files, and a remote-file link of the test's own that keeps its files in
// memory (names beginning with "remote:"; any other name is no remote file).
#pragma once

#include "streamer/streamer.h"

#include "basekit/diag_log_testing.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace sttest {

#define ST_IN_FRESH_PROCESS()                                                                      \
    do {                                                                                           \
        if (!zt::in_child()) {                                                                     \
            auto child_result = zt::rerun_in_child();                                              \
            EXPECT_TRUE(child_result.passed) << child_result.output;                               \
            return;                                                                                \
        }                                                                                          \
    } while (0)

class StreamerTest : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};

    std::string slurp(const std::string& path) { return zt::TempDir::read(path); }
    off_t disk_size(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    bool logged(const std::string& text) { return log.text().find(text) != std::string::npos; }
};

// The in-memory remote side.
struct RemoteFile {
    std::string data;
    long pos = 0;
    bool open = false;
};

struct RemoteSide {
    std::mutex lock;
    std::map<int, RemoteFile> files;
    std::map<std::string, int> names;
    int commits = 0;
    bool lf_only = true;
    // A read blocks while `hold_reads` is set, after saying so through `in_read`.
    bool hold_reads = false;
    bool in_read = false;
    std::condition_variable changed;
};

inline RemoteSide& remote() {
    static RemoteSide side;
    return side;
}

inline int r_open(const char* name, const char* mode, int8* position, char* lf) {
    if (std::strncmp(name, "remote:", 7) != 0) {
        errno = ENOSYS;
        return -1;
    }
    RemoteSide& r = remote();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.names.find(name);
    int h;
    if (it == r.names.end()) {
        if (mode[0] == 'r' || (mode[0] == 'b' && mode[1] == 'r')) {
            errno = ENOENT;
            return -1;
        }
        h = static_cast<int>(r.files.size()) + 100;
        r.names[name] = h;
    } else {
        h = it->second;
    }
    RemoteFile& f = r.files[h];
    if (std::strchr(mode, 'w'))
        f.data.clear();
    f.pos = std::strchr(mode, 'a') ? static_cast<long>(f.data.size()) : 0;
    f.open = true;
    *position = f.pos;
    *lf = r.lf_only ? 1 : 0;
    return h;
}

inline int r_close(int h) {
    std::lock_guard<std::mutex> g(remote().lock);
    remote().files[h].open = false;
    return 0;
}

inline int r_read(int h, void* buffer, unsigned count) {
    RemoteSide& r = remote();
    std::unique_lock<std::mutex> g(r.lock);
    r.in_read = true;
    r.changed.notify_all();
    r.changed.wait(g, [&] { return !r.hold_reads; });
    r.in_read = false;
    RemoteFile& f = r.files[h];
    long n = std::min<long>(count, static_cast<long>(f.data.size()) - f.pos);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, f.data.data() + f.pos, static_cast<std::size_t>(n));
    f.pos += n;
    return static_cast<int>(n);
}

inline int r_write_at(int h, const void* data, unsigned count, int8* position) {
    std::lock_guard<std::mutex> g(remote().lock);
    RemoteFile& f = remote().files[h];
    if (*position >= 0)
        f.pos = static_cast<long>(*position);
    if (f.data.size() < static_cast<std::size_t>(f.pos) + count)
        f.data.resize(static_cast<std::size_t>(f.pos) + count);
    std::memcpy(&f.data[static_cast<std::size_t>(f.pos)], data, count);
    f.pos += count;
    return static_cast<int>(count);
}

inline int r_seek(int h, int8* offset, int whence) {
    std::lock_guard<std::mutex> g(remote().lock);
    RemoteFile& f = remote().files[h];
    long base = whence == 0 ? 0 : whence == 1 ? f.pos : static_cast<long>(f.data.size());
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    f.pos = base + static_cast<long>(*offset);
    *offset = f.pos;
    return 0;
}

inline int r_status(int h, nStatRecord* rec) {
    std::lock_guard<std::mutex> g(remote().lock);
    rec->size = static_cast<int8>(remote().files[h].data.size());
    rec->creation_time = 1;
    rec->access_time = 2;
    rec->write_time = 3;
    return 0;
}

inline int r_change_size(int h, int8 size) {
    std::lock_guard<std::mutex> g(remote().lock);
    remote().files[h].data.resize(static_cast<std::size_t>(size));
    return 0;
}

inline int r_copy(int s, int t, int8* sp, int8* tp) {
    std::lock_guard<std::mutex> g(remote().lock);
    RemoteFile& from = remote().files[s];
    RemoteFile& to = remote().files[t];
    std::string part = from.data.substr(static_cast<std::size_t>(*sp));
    if (to.data.size() < static_cast<std::size_t>(*tp) + part.size())
        to.data.resize(static_cast<std::size_t>(*tp) + part.size());
    to.data.replace(static_cast<std::size_t>(*tp), part.size(), part);
    *sp = static_cast<int8>(from.data.size());
    *tp += static_cast<int8>(part.size());
    return 0;
}

inline int r_lock(int) { return 0; }
inline const char* r_separator(int, int, int, int) { return "/"; }
inline int r_commit(int) {
    ++remote().commits;
    return 0;
}

inline void install_remote_link() {
    LinkWirelinkFuncsBufferFileIo(r_open, r_close, r_read, r_write_at, nullptr, r_seek, nullptr,
                                  nullptr, nullptr, r_status, r_change_size, r_copy, r_lock, r_lock,
                                  r_separator, r_commit);
}

inline std::string remote_data(const std::string& name) {
    std::lock_guard<std::mutex> g(remote().lock);
    return remote().files[remote().names.at(name)].data;
}

} // namespace sttest
