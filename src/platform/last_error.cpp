#include "platform/last_error.h"

#include <cerrno>

namespace zplat {

namespace {
thread_local WinError t_last_error = kErrorSuccess;

struct ErrnoMapping {
    int err;
    WinError code;
};

// errno value, Windows code.
constexpr ErrnoMapping kErrnoToWin[] = {
    {0, kErrorSuccess},
    {EPERM, kErrorAccessDenied},
    {ENOENT, kErrorFileNotFound},
    {ESRCH, kErrorInvalidHandle},
    {EINTR, kErrorOperationAborted},
    {EIO, kErrorGenFailure},
    {ENXIO, kErrorNotReady},
    {E2BIG, kErrorInvalidParameter},
    {ENOEXEC, kErrorInvalidFunction},
    {EBADF, kErrorInvalidHandle},
    {ECHILD, kErrorInvalidHandle},
    {EAGAIN, kErrorNoData},
    {ENOMEM, kErrorNotEnoughMemory},
    {EACCES, kErrorAccessDenied},
    {EFAULT, kErrorInvalidParameter},
    {EBUSY, kErrorBusy},
    {EEXIST, kErrorFileExists},
    {EXDEV, kErrorNotSameDevice},
    {ENODEV, kErrorInvalidDrive},
    {ENOTDIR, kErrorPathNotFound},
    {EISDIR, kErrorAccessDenied},
    {EINVAL, kErrorInvalidParameter},
    {ENFILE, kErrorTooManyOpenFiles},
    {EMFILE, kErrorTooManyOpenFiles},
    {ETXTBSY, kErrorSharingViolation},
    {EFBIG, kErrorDiskFull},
    {ENOSPC, kErrorDiskFull},
    {ESPIPE, kErrorSeek},
    {EROFS, kErrorWriteProtect},
    {EMLINK, kErrorTooManyOpenFiles},
    {EPIPE, kErrorBrokenPipe},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {ENOSYS, kErrorCallNotImplemented},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ELOOP, kErrorCantResolve},
    {EOVERFLOW, kErrorInvalidParameter},
    {ENOTSUP, kErrorNotSupported},
    {ETIMEDOUT, kErrorTimeout},
    {EDEADLK, kErrorLockViolation},
    {ENOLCK, kErrorLockViolation},
    {EILSEQ, kErrorInvalidName},
};
} // namespace

WinError last_error() { return t_last_error; }

void set_last_error(WinError code) { t_last_error = code; }

WinError win_error_from_errno(int err) {
    for (const auto& m : kErrnoToWin)
        if (m.err == err)
            return m.code;
    return kErrorGenFailure;
}

WinError set_last_error_from_errno(int err) {
    WinError code = win_error_from_errno(err);
    t_last_error = code;
    return code;
}

void set_error(WinError code, int err) {
    t_last_error = code;
    errno = err;
}

} // namespace zplat
