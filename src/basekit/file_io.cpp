// Transfers, positions, sizes and the whole-file lock of open descriptors.
#include "basekit/file_common.h"
#include "basekit/file_layer.h"
#include "basekit/file_table.h"
#include "basekit/win_errno.h"
#include "platform/entry_guard.h"
#include "platform/last_error.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace basekit {

namespace {

// An appending write that finds the bytes beyond the end locked by another writer tries
// again this often, this far apart; each time the end moves the count starts again.
constexpr int kAppendAttempts = 300;
constexpr long kAppendPauseNs = 100'000'000;

zplat::Whence whence_of(int whence) {
    return whence == 0   ? zplat::Whence::begin
           : whence == 2 ? zplat::Whence::end
                         : zplat::Whence::current;
}

void pause_append() {
    struct timespec pause {
        0, kAppendPauseNs
    };
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Keeps the error of a failed step across the unlock that follows it.
void unlock_keeping_error(zplat::File& f, std::uint64_t offset, std::uint64_t length) {
    const int err = errno;
    const zplat::WinError code = zplat::last_error();
    f.unlock(offset, length);
    zplat::set_error(code, err);
}

// Writes at the end of the file so that writers in other processes never interleave: the
// bytes from the end on are locked before they are written, and the end is read again under
// the lock, since another writer may have moved it in between.
int append_write(zplat::File& f, const void* data, int size) {
    const std::uint64_t length = static_cast<std::uint64_t>(size);
    int attempts = kAppendAttempts;
    for (;;) {
        std::int64_t end = f.seek(0, zplat::Whence::end);
        if (end < 0)
            return mapped_failure();
        bool locked = f.lock(static_cast<std::uint64_t>(end), length, true);
        while (locked) {
            const std::int64_t now = f.seek(0, zplat::Whence::end);
            if (now < 0) {
                unlock_keeping_error(f, static_cast<std::uint64_t>(end), length);
                return mapped_failure();
            }
            if (now == end) {
                const std::int64_t n = f.write(data, length);
                if (n < 0) {
                    unlock_keeping_error(f, static_cast<std::uint64_t>(end), length);
                    return mapped_failure();
                }
                f.unlock(static_cast<std::uint64_t>(end), length);
                return static_cast<int>(n);
            }
            f.unlock(static_cast<std::uint64_t>(end), length);
            end = now;
            attempts = kAppendAttempts;
            locked = f.lock(static_cast<std::uint64_t>(end), length, true);
        }
        // Only another writer's lock passes with time; any other failure is final.
        if (zplat::last_error() != zplat::kErrorLockViolation || --attempts == 0)
            return mapped_failure();
        pause_append();
    }
}

// A positional transfer leaves the position after the bytes it moved, as the platform's own
// positional calls on a synchronous handle do; callers that go on sequentially rely on it.
// The transfer has happened, so a failing seek does not undo its result.
int end_after_transfer(zplat::File& f, std::int64_t position, std::int64_t moved) {
    const int err = errno;
    const zplat::WinError code = zplat::last_error();
    (void)f.seek(position + moved, zplat::Whence::begin);
    zplat::set_error(code, err);
    return static_cast<int>(moved);
}

} // namespace

} // namespace basekit

using namespace basekit;

int _Read(int fd, void* buffer, int size) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (size < 0)
        return invalid_argument_failure();
    if (d.text)
        return d.text->read(buffer, size);
    const std::int64_t n = d.handle->read(buffer, static_cast<std::size_t>(size));
    return n < 0 ? mapped_failure() : static_cast<int>(n);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Write(int fd, const void* data, int size) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (size < 0)
        return invalid_argument_failure();
    if (d.text)
        return d.text->write(data, size);
    if (d.flags & _O_APPEND)
        return append_write(*d.handle, data, size);
    const std::int64_t n = d.handle->write(data, static_cast<std::size_t>(size));
    return n < 0 ? mapped_failure() : static_cast<int>(n);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _PRead(int fd, void* buffer, int size, int64_t position) noexcept {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text || (d.flags & _O_APPEND) || size < 0)
        return invalid_argument_failure();
    const std::int64_t n = d.handle->read_at(buffer, static_cast<std::size_t>(size),
                                             static_cast<std::uint64_t>(position));
    if (n < 0) {
        if (zplat::last_error() != zplat::kErrorHandleEof)
            return mapped_failure();
        return end_after_transfer(*d.handle, position, 0);
    }
    return end_after_transfer(*d.handle, position, n);
}

int _PWrite(int fd, const void* data, int size, int64_t position) noexcept {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text || (d.flags & _O_APPEND) || size < 0)
        return invalid_argument_failure();
    const std::int64_t n = d.handle->write_at(data, static_cast<std::size_t>(size),
                                              static_cast<std::uint64_t>(position));
    return n < 0 ? mapped_failure() : end_after_transfer(*d.handle, position, n);
}

int _LSeek(int fd, int offset, int whence) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    const std::int64_t r = d.text ? d.text->seek(offset, whence_of(whence))
                                  : d.handle->seek(offset, whence_of(whence));
    if (r < 0)
        return d.text ? -1 : mapped_failure();
    return static_cast<int>(static_cast<std::uint32_t>(r)); // the low 32 bits, as documented
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _LSeek8(int fd, int8* position, int whence) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (!position)
        return invalid_argument_failure();
    if (d.text) {
        if (*position < INT32_MIN || *position > INT32_MAX)
            return invalid_argument_failure();
        const std::int64_t r = d.text->seek(*position, whence_of(whence));
        if (r < 0)
            return invalid_argument_failure();
        *position = r;
        return 0;
    }
    const std::int64_t r = d.handle->seek(*position, whence_of(whence));
    if (r < 0)
        return mapped_failure();
    *position = r;
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _LSeekToBegin(int fd) noexcept try {
    int8 position = 0;
    return _LSeek8(fd, &position, 0);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

namespace {

int change_size(const Descriptor& d, std::int64_t size) {
    if (d.handle->seek(size, zplat::Whence::begin) < 0 ||
        !d.handle->set_size(static_cast<std::uint64_t>(size)))
        return mapped_failure();
    return 0;
}

} // namespace

int _ChSize(int fd, unsigned size) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text)
        return d.text->set_size(size) ? 0 : -1;
    return change_size(d, size);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _ChSize8(int fd, int64_t size) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text)
        return invalid_argument_failure();
    return change_size(d, size);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Flush(int fd) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text)
        return 0;
    return d.handle->flush() ? 0 : mapped_failure();
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _LockfF(int fd) noexcept {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text)
        return bad_descriptor_failure();
    if (!d.handle->lock(0, kWholeFileLength, true)) {
        if (zplat::last_error() == zplat::kErrorLockViolation) {
            errno = EAGAIN;
            return -1;
        }
        return mapped_failure();
    }
    set_lock_flags(fd, kWholeFileLocked, 0);
    return 0;
}

int _UnlockfF(int fd) noexcept {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text)
        return bad_descriptor_failure();
    if (!d.handle->unlock(0, kWholeFileLength))
        return mapped_failure();
    set_lock_flags(fd, 0, kWholeFileLocked);
    return 0;
}
