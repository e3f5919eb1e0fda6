// The named mutex.  Byte 0 of the file is the lock and the holder's mark: 1 while a holder has
// the mutex, 0 after its release.  Inside the process a mutex and a condition variable keep
// threads apart, since an open-file-description lock does not: every thread of the process uses
// the same description.
#include "platform/named_mutex.h"

#include "platform/last_error.h"
#include "platform/named_object.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zplat {

namespace {

// Byte 1 is the use lock: every object of the mutex holds it shared while it lives.
constexpr off_t kUseByte = 1;
constexpr int kOpenAttempts = 100;

bool lock_byte(int fd, short type, bool wait, off_t byte = 0) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool private_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::unique_ptr<NamedMutex> NamedMutex::create_or_open(std::string_view name, bool& created) {
    created = false;
    std::string path;
    if (!named_object_path(name, path))
        return nullptr;
    int fd = -1;
    // The last user removes the file (see the destructor); one that opened it just before finds
    // its name gone once it holds its use lock, and starts again.
    for (int attempt = 0; fd < 0; ++attempt) {
        bool made = false;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            made = true;
        else if (errno == EEXIST)
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            int err = errno;
            if (err == ENOENT && attempt < kOpenAttempts)
                continue;
            fail(err == ELOOP ? kErrorAccessDenied : win_error_from_errno(err),
                 err == ELOOP ? EACCES : err);
            return nullptr;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !private_file(st)) {
            ::close(fd);
            fail(kErrorAccessDenied, EACCES);
            return nullptr;
        }
        if (!lock_byte(fd, F_RDLCK, true, kUseByte)) {
            int err = errno;
            ::close(fd);
            fail(win_error_from_errno(err), err);
            return nullptr;
        }
        struct stat named {};
        if (lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
            named.st_ino != st.st_ino) {
            ::close(fd);
            fd = -1;
            if (attempt >= kOpenAttempts) {
                fail(kErrorAccessDenied, EACCES);
                return nullptr;
            }
            continue;
        }
        created = made;
    }
    std::unique_ptr<NamedMutex> m(new (std::nothrow) NamedMutex());
    if (!m) {
        ::close(fd);
        fail(kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    m->fd_ = fd;
    m->path_ = std::move(path);
    set_last_error(kErrorSuccess);
    return m;
}

NamedMutex::~NamedMutex() {
    if (owned_)
        give_file();
    if (fd_ < 0)
        return;
    // No other user holds the use lock: this is the last one, and the name goes with it.
    struct stat st {
    }, named{};
    if (lock_byte(fd_, F_WRLCK, false, kUseByte) && fstat(fd_, &st) == 0 &&
        lstat(path_.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
        unlink(path_.c_str());
    ::close(fd_);
}

WaitResult NamedMutex::take_file(std::uint32_t timeout_ms) {
    if (timeout_ms == kInfinite) {
        if (!lock_byte(fd_, F_WRLCK, true)) {
            set_last_error_from_errno(errno);
            return WaitResult::failed;
        }
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!lock_byte(fd_, F_WRLCK, false)) {
            if (errno != EAGAIN && errno != EACCES) {
                set_last_error_from_errno(errno);
                return WaitResult::failed;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                set_error(kWaitTimeout, ETIMEDOUT);
                return WaitResult::timeout;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    unsigned char mark = 0;
    bool abandoned = ::pread(fd_, &mark, 1, 0) == 1 && mark == 1;
    mark = 1;
    if (::pwrite(fd_, &mark, 1, 0) != 1) {
        set_last_error_from_errno(errno);
        lock_byte(fd_, F_UNLCK, false);
        return WaitResult::failed;
    }
    return abandoned ? WaitResult::abandoned : WaitResult::signaled;
}

void NamedMutex::give_file() {
    unsigned char mark = 0;
    (void)!::pwrite(fd_, &mark, 1, 0);
    lock_byte(fd_, F_UNLCK, false);
}

WaitResult NamedMutex::wait(std::uint32_t timeout_ms) {
    std::unique_lock<std::mutex> l(m_);
    pthread_t self = pthread_self();
    if (owned_ && pthread_equal(owner_, self)) {
        ++count_;
        return WaitResult::signaled;
    }
    auto free = [&] { return !owned_; };
    if (timeout_ms == kInfinite) {
        cv_.wait(l, free);
    } else if (!cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), free)) {
        set_error(kWaitTimeout, ETIMEDOUT);
        return WaitResult::timeout;
    }
    owned_ = true;
    owner_ = self;
    count_ = 0;
    l.unlock();
    WaitResult r = take_file(timeout_ms);
    l.lock();
    if (r == WaitResult::signaled || r == WaitResult::abandoned) {
        count_ = 1;
    } else {
        owned_ = false;
        cv_.notify_one();
    }
    return r;
}

bool NamedMutex::release() {
    std::lock_guard<std::mutex> g(m_);
    if (!owned_ || !pthread_equal(owner_, pthread_self()) || count_ == 0)
        return fail(kErrorNotOwner, EPERM);
    if (--count_ > 0)
        return true;
    give_file();
    owned_ = false;
    cv_.notify_one();
    return true;
}

} // namespace zplat
