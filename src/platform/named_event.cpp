// The descriptor is a FIFO beside the block, holding one byte while the event is set.  Its name
// is unique to each creation and recorded in the block, so an opener never takes a FIFO left by
// an earlier event of the same name.
#include "platform/named_event.h"

#include "platform/last_error.h"
#include "platform/named_object.h"

#include <cassert>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

namespace {
constexpr std::uint32_t kEventMagic = 0x5A4E4556; // "ZNEV"
// Waits re-check the state at least this often, so a wake-up lost with a waiter that died
// inside the condition variable delays nobody for long.
constexpr std::uint32_t kSliceMs = 100;
std::atomic<unsigned> g_creations{0};
} // namespace

struct NamedEventState {
    std::uint32_t magic;
    std::uint32_t manual;
    std::uint32_t set;
    std::uint32_t reserved;
    char fifo_suffix[64];
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

namespace {

struct InitArgs {
    bool manual;
    bool set;
    const char* suffix;
    bool ok;
};

void init_state(void* data, void* arg) {
    auto* a = static_cast<InitArgs*>(arg);
    auto* s = static_cast<NamedEventState*>(data);
    s->manual = a->manual;
    s->set = a->set;
    std::snprintf(s->fifo_suffix, sizeof s->fifo_suffix, "%s", a->suffix);
    pthread_mutexattr_t ma;
    pthread_condattr_t ca;
    a->ok = pthread_mutexattr_init(&ma) == 0 &&
            pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(&s->mutex, &ma) == 0 && pthread_condattr_init(&ca) == 0 &&
            pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_condattr_setclock(&ca, CLOCK_MONOTONIC) == 0 &&
            pthread_cond_init(&s->cond, &ca) == 0;
    s->magic = a->ok ? kEventMagic : 0;
}

// Removes the FIFO of a leftover event of this name, whose block is about to be replaced.
void remove_leftover_fifo(const std::string& block_path) {
    int fd = ::open(block_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = off_t{1} << 40; // the block's "alive" byte
    probe.l_len = 1;
    NamedEventState s;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK &&
        pread(fd, &s, sizeof s, 0) == static_cast<ssize_t>(sizeof s) && s.magic == kEventMagic) {
        s.fifo_suffix[sizeof s.fifo_suffix - 1] = '\0';
        if (s.fifo_suffix[0] && !std::strchr(s.fifo_suffix, '/'))
            unlink((block_path + s.fifo_suffix).c_str());
    }
    ::close(fd);
}

int open_fifo(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

timespec deadline_after(std::uint32_t ms) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

std::unique_ptr<NamedEvent> NamedEvent::attach(std::unique_ptr<NamedBlock> block, bool creator) {
    auto* s = static_cast<NamedEventState*>(block->data());
    if (s->magic != kEventMagic) {
        set_error(kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    std::unique_ptr<NamedEvent> e(new NamedEvent());
    char suffix[sizeof s->fifo_suffix];
    std::memcpy(suffix, s->fifo_suffix, sizeof suffix);
    suffix[sizeof suffix - 1] = '\0';
    if (std::strchr(suffix, '/')) {
        set_error(kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    e->fifo_path_ = block->path() + suffix;
    e->fifo_fd_ = open_fifo(e->fifo_path_);
    if (e->fifo_fd_ < 0) {
        set_error(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied, errno);
        return nullptr;
    }
    e->state_ = s;
    e->block_ = std::move(block);
    e->creator_ = creator;
    return e;
}

std::unique_ptr<NamedEvent> NamedEvent::create(std::string_view name, bool manual_reset,
                                               bool initially_set) {
    std::string path;
    if (!named_object_path(name, path))
        return nullptr;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".sig.%d.%u", static_cast<int>(getpid()),
                  g_creations.fetch_add(1));
    const std::string fifo = path + suffix;
    unlink(fifo.c_str()); // only an ended process with our id could have left this name
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    auto drop_fifo = [&] {
        int err = errno;
        unlink(fifo.c_str());
        errno = err;
    };
    remove_leftover_fifo(path);
    InitArgs args{manual_reset, initially_set, suffix, false};
    auto block = NamedBlock::create(name, sizeof(NamedEventState), init_state, &args);
    if (!block) {
        drop_fifo();
        return nullptr;
    }
    if (!args.ok) {
        drop_fifo();
        set_error(kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    auto e = attach(std::move(block), true);
    if (!e) {
        drop_fifo();
        return nullptr;
    }
    if (initially_set) {
        const char one = 1;
        if (write(e->fifo_fd_, &one, 1) != 1) {
            set_last_error_from_errno(errno);
            return nullptr;
        }
    }
    return e;
}

std::unique_ptr<NamedEvent> NamedEvent::open(std::string_view name) {
    auto block = NamedBlock::open(name, sizeof(NamedEventState));
    if (!block)
        return nullptr;
    return attach(std::move(block), false);
}

std::unique_ptr<NamedEvent> NamedEvent::create_or_open(std::string_view name, bool manual_reset,
                                                       bool initially_set, bool& created) {
    for (int round = 0; round < 8; ++round) {
        if (auto e = open(name)) {
            created = false;
            return e;
        }
        if (last_error() != kErrorFileNotFound)
            return nullptr;
        if (auto e = create(name, manual_reset, initially_set)) {
            created = true;
            return e;
        }
        if (last_error() != kErrorAlreadyExists)
            return nullptr;
    }
    return nullptr;
}

void NamedEvent::remove_name() {
    if (!creator_ || !block_ || !block_->created())
        return;
    unlink(fifo_path_.c_str());
    block_->remove_name();
}

NamedEvent::~NamedEvent() {
    if (fifo_fd_ >= 0)
        ::close(fifo_fd_);
    if (creator_ && block_ && block_->created())
        unlink(fifo_path_.c_str());
}

// Makes the FIFO hold one byte exactly while the event is set (under the mutex).
void NamedEvent::sync_descriptor() {
    char buf[64];
    // A short read has emptied the FIFO: no second read to learn that it is empty.
    while (read(fifo_fd_, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
    }
    if (state_->set) {
        const char one = 1;
        (void)!write(fifo_fd_, &one, 1);
    }
}

bool NamedEvent::lock() {
    int rc = pthread_mutex_lock(&state_->mutex);
    if (rc == EOWNERDEAD) {
        // A holder died inside; every change it made is one store, so the flag is whole, but
        // the descriptor may lag behind it.
        pthread_mutex_consistent(&state_->mutex);
        sync_descriptor();
        rc = 0;
    }
    if (rc != 0) {
        set_last_error_from_errno(rc);
        return false;
    }
    // The block was checked when it was attached; only a stray write could change it since.
    assert(state_->magic == kEventMagic);
    return true;
}

void NamedEvent::unlock() { pthread_mutex_unlock(&state_->mutex); }

bool NamedEvent::set() {
    if (!lock())
        return false;
    const bool was_set = state_->set != 0;
    state_->set = 1;
    pthread_cond_broadcast(&state_->cond);
    unlock();
    // The byte goes in after the unlock: the write wakes the other process's poll at once, and
    // its wait(0) must not find the mutex still held (the writer is often preempted right at
    // the write).  A wait that consumes the event in between leaves the byte behind, which
    // the next wait that finds the event clear takes out again.
    if (!was_set) {
        const char one = 1;
        (void)!write(fifo_fd_, &one, 1);
    }
    return true;
}

bool NamedEvent::reset() {
    if (!lock())
        return false;
    if (state_->set) {
        state_->set = 0;
        sync_descriptor();
    }
    unlock();
    return true;
}

WaitResult NamedEvent::wait(std::uint32_t timeout_ms) {
    const timespec end = deadline_after(timeout_ms == kInfinite ? 0 : timeout_ms);
    if (!lock())
        return WaitResult::failed;
    while (!state_->set) {
        timespec slice = deadline_after(kSliceMs);
        if (timeout_ms != kInfinite) {
            timespec now = deadline_after(0);
            if (!before(now, end)) {
                sync_descriptor(); // a byte a setter left after a consuming wait
                unlock();
                return WaitResult::timeout;
            }
            if (before(end, slice))
                slice = end;
        }
        int rc = pthread_cond_timedwait(&state_->cond, &state_->mutex, &slice);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&state_->mutex);
            sync_descriptor();
        } else if (rc != 0 && rc != ETIMEDOUT) {
            unlock();
            set_last_error_from_errno(rc);
            return WaitResult::failed;
        }
    }
    if (!state_->manual) {
        state_->set = 0;
        sync_descriptor();
    }
    unlock();
    return WaitResult::signaled;
}

} // namespace zplat
