// The staging buffer of do_extract_7z.
#include "unseven/staging.h"

#include "platform/user_dirs.h"
#include "platform/fd_io.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace unseven {
namespace {

std::atomic<std::size_t> g_limit{std::size_t{64} << 20};

int open_unnamed_temp() {
    std::string dir;
    if (!zplat::temp_dir(dir, zplat::PathForm::native))
        return -1;
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT))
        return fd;
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string path = dir + "/unseven-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

} // namespace

void set_staging_memory_limit(std::size_t bytes) { g_limit = bytes; }

Staging::~Staging() { clear(); }

void Staging::clear() {
    std::free(mem_);
    mem_ = nullptr;
    cap_ = 0;
    size_ = 0;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool Staging::spill() {
    fd_ = open_unnamed_temp();
    if (fd_ < 0)
        return false;
    if (!zplat::write_all(fd_, mem_, static_cast<std::size_t>(size_)))
        return false;
    std::free(mem_);
    mem_ = nullptr;
    cap_ = 0;
    return true;
}

bool Staging::append(const void* data, std::size_t n) {
    if (n == 0)
        return true;
    if (fd_ < 0 && size_ + n > g_limit.load() && !spill())
        return false;
    if (fd_ >= 0) {
        if (!zplat::write_all(fd_, static_cast<const char*>(data), n))
            return false;
        size_ += n;
        return true;
    }
    if (size_ + n > cap_) {
        std::size_t want = cap_ ? cap_ : 65536;
        while (want < size_ + n)
            want *= 2;
        void* p = std::realloc(mem_, want);
        if (!p) {
            errno = ENOMEM;
            return false;
        }
        mem_ = static_cast<char*>(p);
        cap_ = want;
    }
    std::memcpy(mem_ + size_, data, n);
    size_ += n;
    return true;
}

bool Staging::read(uint64_t at, void* out, std::size_t n) const {
    if (fd_ < 0) {
        std::memcpy(out, mem_ + at, n);
        return true;
    }
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        ssize_t r = pread(fd_, p, n, static_cast<off_t>(at));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += r;
        at += static_cast<uint64_t>(r);
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace unseven
