#include "platform/named_object.h"

#include "platform/last_error.h"
#include "platform/user_dirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

namespace {

constexpr std::size_t kMaxNameLength = 200;
// Rounds of create, find a leftover, remove it, create again.
constexpr int kCreateRounds = 4;

// The start time of a process in clock ticks since boot, from /proc/<pid>/stat; 0 when the
// process does not exist.
unsigned long long start_time_of(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    // The command name in parentheses may hold anything; the fields after it are plain.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return 0;
    ++p;
    // Field 22 is the start time; the one after the name is field 3.
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
        if (!*p)
            return 0;
    }
    return std::strtoull(p, nullptr, 10);
}

// What a marker file records about its creator.
struct Creator {
    long long pid = 0;
    unsigned long long start = 0;
};

std::string record_of(pid_t pid) {
    return std::to_string(pid) + " " + std::to_string(start_time_of(pid)) + "\n";
}

bool read_record(int fd, Creator& out) {
    char buf[64];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    return std::sscanf(buf, "%lld %llu", &out.pid, &out.start) == 2;
}

// A file we may trust as a named object: a plain file of this user that nobody else can open.
bool private_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

struct flock whole_marker(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1;
    return l;
}

// Whether another open holds the marker's lock: 1, 0, or -1 on failure.
int lock_held(int fd) {
    struct flock l = whole_marker(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &l) != 0)
        return -1;
    return l.l_type != F_UNLCK ? 1 : 0;
}

// Removes a marker left by a process that ended: only when no one holds its lock, and only the
// very file that was looked at.  False with kErrorAlreadyExists when it is still held.
bool remove_leftover(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || fail(kErrorAccessDenied, errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !private_file(st)) {
        close(fd);
        return fail(kErrorAccessDenied, EACCES);
    }
    struct flock l = whole_marker(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &l) != 0) {
        close(fd);
        return fail(kErrorAlreadyExists, EEXIST);
    }
    struct stat now;
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        unlink(path.c_str());
    close(fd);
    return true;
}

} // namespace

bool named_object_path(std::string_view name, std::string& native) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameLength ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return fail(kErrorInvalidName, EINVAL);
    std::string dir;
    if (!runtime_dir(dir, PathForm::native))
        return false;
    native = dir + "/" + std::string(name);
    return true;
}

std::unique_ptr<LifeMarker> LifeMarker::create(std::string_view name) {
    std::string path;
    if (!named_object_path(name, path))
        return nullptr;
    const pid_t self = getpid();
    const std::string record = record_of(self);
    // Written and locked under a name of its own first, then linked into place, so the marker
    // is never seen without its lock.
    const std::string staging = path + "." + std::to_string(self) + ".new";
    unlink(staging.c_str());
    const int fd = open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    auto discard = [&](WinError code, int err) -> std::unique_ptr<LifeMarker> {
        unlink(staging.c_str());
        close(fd);
        set_error(code, err);
        return nullptr;
    };
    struct flock l = whole_marker(F_WRLCK);
    if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        return discard(win_error_from_errno(errno), errno);
    if (fcntl(fd, F_OFD_SETLK, &l) != 0)
        return discard(win_error_from_errno(errno), errno);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return discard(win_error_from_errno(errno), errno);
    bool placed = false;
    for (int round = 0; round < kCreateRounds && !placed; ++round) {
        if (link(staging.c_str(), path.c_str()) == 0) {
            placed = true;
            break;
        }
        if (errno != EEXIST)
            return discard(win_error_from_errno(errno), errno);
        if (!remove_leftover(path)) {
            const int err = errno;
            return discard(last_error(), err);
        }
    }
    if (!placed)
        return discard(kErrorAlreadyExists, EEXIST);
    unlink(staging.c_str());
    std::unique_ptr<LifeMarker> m(new LifeMarker());
    m->fd_ = fd;
    m->creator_ = self;
    m->dev_ = st.st_dev;
    m->ino_ = st.st_ino;
    m->path_ = std::move(path);
    return m;
}

bool LifeMarker::is_alive(std::string_view name, pid_t pid) {
    std::string path;
    if (pid <= 0 || !named_object_path(name, path))
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    Creator c;
    bool alive = fstat(fd, &st) == 0 && private_file(st) && read_record(fd, c) && c.pid == pid &&
                 c.start != 0 && c.start == start_time_of(pid) && lock_held(fd) == 1;
    close(fd);
    return alive;
}

LifeMarker::~LifeMarker() {
    if (getpid() == creator_) {
        struct stat now;
        if (lstat(path_.c_str(), &now) == 0 && now.st_dev == dev_ && now.st_ino == ino_)
            unlink(path_.c_str());
    }
    if (fd_ >= 0)
        close(fd_);
}

} // namespace zplat
