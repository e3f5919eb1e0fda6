// Opening and closing descriptors, the sharing-retry counter, and handing a file to another
// process.
#include "basekit/file_common.h"
#include "basekit/file_diag.h"
#include "basekit/file_layer.h"
#include "basekit/file_names.h"
#include "basekit/file_table.h"
#include "basekit/win_errno.h"
#include "platform/entry_guard.h"
#include "platform/fd_handoff.h"
#include "platform/last_error.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace basekit {

namespace {

// An open that meets another open's share mode waits this long and tries again, this often.
constexpr int kSharingRetries = 10;
constexpr long kSharingPauseNs = 10'000'000;

// The permission _Open records.
constexpr unsigned kDefaultPermission = 0x180;
// _Creat's flags: binary, truncate, create, write-only, shared for reading and writing.
constexpr std::uint32_t kCreatFlags = 0x8301;

constinit std::mutex g_counter_lock;
constinit unsigned g_sharing_retries = 0;

unsigned share_of(std::uint32_t flags) {
    unsigned share;
    switch (flags & OPEN_SHARE_MASK) {
    case OPEN_DENY_RW:
        share = 0;
        break;
    case OPEN_DENY_WRITE:
        share = zplat::kShareRead;
        break;
    case OPEN_DENY_READ:
        share = zplat::kShareWrite;
        break;
    default:
        share = zplat::kShareRead | zplat::kShareWrite;
    }
    if (flags & OPEN_SHARE_DELETE)
        share |= zplat::kShareDelete;
    return share;
}

// The binary open, tried again while another open's share mode is in the way.  Access
// refused for any other reason (a read-only file, the permissions) does not pass with time,
// so only sharing conflicts are waited out.
std::unique_ptr<zplat::File> open_binary(const std::string& native, std::uint32_t flags,
                                         unsigned mode) {
    zplat::OpenRequest rq;
    rq.access = access_of_flags(flags);
    rq.share = share_of(flags);
    rq.disposition = disposition_of_flags(flags);
    rq.delete_on_close = (flags & OPEN_DELETE_ON_CLOSE) != 0;
    rq.read_only = (mode & _S_IWRITE) == 0;
    for (int retry = 0;; ++retry) {
        std::unique_ptr<zplat::File> f = zplat::File::open(native, rq);
        if (f)
            return f;
        if (zplat::last_error() != zplat::kErrorSharingViolation || retry == kSharingRetries) {
            mapped_failure();
            return nullptr;
        }
        {
            std::lock_guard guard(g_counter_lock);
            ++g_sharing_retries;
        }
        struct timespec pause {
            0, kSharingPauseNs
        };
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
}

int open_descriptor(const char* path, std::uint32_t flags, unsigned mode, bool normalise,
                    int line) {
    std::string native;
    if (!path_argument(path, native, line))
        return -1;
    if (normalise) {
        if ((flags & OPEN_SHARE_MASK) == 0)
            flags |= (flags & (_O_WRONLY | _O_RDWR)) ? OPEN_DENY_WRITE : OPEN_DENY_NONE;
        if (!(flags & (_O_TEXT | _O_BINARY)))
            flags |= _O_BINARY;
    }
    const int fd = take_slot(flags, mode);
    if (fd < 0)
        return -1;
    if (flags & _O_BINARY) {
        if (std::unique_ptr<zplat::File> f = open_binary(native, flags, mode)) {
            fill_slot(fd, f.release(), nullptr);
            return fd;
        }
    } else if (std::unique_ptr<TextFile> t =
                   TextFile::open(native, static_cast<int>(flags), mode)) {
        fill_slot(fd, nullptr, t.release());
        return fd;
    }
    const int err = errno;
    const zplat::WinError code = zplat::last_error();
    Descriptor unused;
    release_slot(fd, unused);
    zplat::set_error(code, err);
    return -1;
}

} // namespace

unsigned access_of_flags(std::uint32_t flags) {
    if (flags & _O_RDWR)
        return zplat::kAccessRead | zplat::kAccessWrite;
    return (flags & _O_WRONLY) ? zplat::kAccessWrite : zplat::kAccessRead;
}

zplat::Disposition disposition_of_flags(std::uint32_t flags) {
    const bool creat = flags & _O_CREAT, trunc = flags & _O_TRUNC, excl = flags & _O_EXCL;
    if (creat && excl)
        return zplat::Disposition::create_new;
    if (creat)
        return trunc ? zplat::Disposition::create_always : zplat::Disposition::open_always;
    return trunc ? zplat::Disposition::truncate_existing : zplat::Disposition::open_existing;
}

bool path_argument(const char* path, std::string& native, int line, bool show_rest) {
    std::size_t bad_at = 0;
    switch (name_to_native(path, native, &bad_at)) {
    case NameResult::ok:
        return true;
    case NameResult::invalid:
        if (show_rest)
            file_diag(1, nullptr, 0, "file32(%d) %s", line, path ? path + bad_at : "");
        else
            file_diag(1, nullptr, 0, "file32(%d)", line);
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return false;
    case NameResult::unconvertible:
        break;
    }
    return false;
}

int bad_descriptor_failure() {
    zplat::set_error(zplat::kErrorInvalidHandle, EBADF);
    return -1;
}

int invalid_argument_failure() {
    zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
    return -1;
}

// Nothing to make on Linux: both locks of the layer are constant-initialised (so that a call
// from a constructor that runs before ours finds them ready), the table is empty until the
// first open, and link() needs no lookup.
void _FileInit() {}

} // namespace basekit

using namespace basekit;

int _Open(const char* path, int flags) noexcept try {
    return open_descriptor(path, static_cast<std::uint32_t>(flags), kDefaultPermission, true,
                           __LINE__);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Open3(const char* path, int flags, unsigned mode) noexcept try {
    return open_descriptor(path, static_cast<std::uint32_t>(flags), mode, true, __LINE__);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Creat(const char* path, unsigned mode) noexcept try {
    return open_descriptor(path, kCreatFlags, mode, false, __LINE__);
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Close(int fd) noexcept try {
    Descriptor d;
    if (!release_slot(fd, d))
        return -1;
    int rc = 0;
    if (d.handle) {
        if (d.lock_flags & kWholeFileLocked)
            d.handle->unlock(0, kWholeFileLength);
        if (!d.handle->close())
            rc = mapped_failure();
        delete d.handle;
    } else if (d.text) {
        if (!d.text->close())
            rc = -1;
        delete d.text;
    }
    return rc;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

unsigned FIGetSharingRetryCount(void) noexcept {
    std::lock_guard guard(g_counter_lock);
    return g_sharing_retries;
}

int _FileDupWinHandle(int fd, HANDLE process, HANDLE* out) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text || !out)
        return invalid_argument_failure();
    // A descriptor of exactly the descriptor's access goes over, whatever fd() can do.
    const int own = d.handle->dup_exact();
    if (own < 0)
        return mapped_failure();
    std::intptr_t dup = -1;
    const bool handed =
        zplat::hand_fd_to_process(own, reinterpret_cast<std::intptr_t>(process), dup);
    const int err = errno;
    const zplat::WinError code = zplat::last_error();
    ::close(own);
    if (!handed) {
        zplat::set_error(code, err);
        return mapped_failure();
    }
    *out = reinterpret_cast<HANDLE>(dup);
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}
