// The thread's last error in the Windows style.  Every failing call of the platform layer
// records a Windows error code here, so that the libraries' own tables from Windows codes to
// errno values work as they are written.
#pragma once

#include <cerrno>
#include <cstdint>

namespace zplat {

using WinError = std::uint32_t;

// Windows error codes the layer records.
inline constexpr WinError kErrorSuccess = 0;
inline constexpr WinError kErrorInvalidFunction = 1;
inline constexpr WinError kErrorFileNotFound = 2;
inline constexpr WinError kErrorPathNotFound = 3;
inline constexpr WinError kErrorTooManyOpenFiles = 4;
inline constexpr WinError kErrorAccessDenied = 5;
inline constexpr WinError kErrorInvalidHandle = 6;
inline constexpr WinError kErrorNotEnoughMemory = 8;
inline constexpr WinError kErrorInvalidData = 13;
inline constexpr WinError kErrorOutOfMemory = 14;
inline constexpr WinError kErrorInvalidDrive = 15;
inline constexpr WinError kErrorCurrentDirectory = 16;
inline constexpr WinError kErrorNotSameDevice = 17;
inline constexpr WinError kErrorNoMoreFiles = 18;
inline constexpr WinError kErrorWriteProtect = 19;
inline constexpr WinError kErrorNotReady = 21;
inline constexpr WinError kErrorSeek = 25;
inline constexpr WinError kErrorWriteFault = 29;
inline constexpr WinError kErrorReadFault = 30;
inline constexpr WinError kErrorGenFailure = 31;
inline constexpr WinError kErrorSharingViolation = 32;
inline constexpr WinError kErrorLockViolation = 33;
inline constexpr WinError kErrorHandleEof = 38;
inline constexpr WinError kErrorNotSupported = 50;
inline constexpr WinError kErrorBadNetpath = 53;
inline constexpr WinError kErrorFileExists = 80;
inline constexpr WinError kErrorInvalidParameter = 87;
inline constexpr WinError kErrorBrokenPipe = 109;
inline constexpr WinError kErrorDiskFull = 112;
inline constexpr WinError kErrorCallNotImplemented = 120;
inline constexpr WinError kErrorInsufficientBuffer = 122;
inline constexpr WinError kErrorInvalidName = 123;
inline constexpr WinError kErrorNegativeSeek = 131;
inline constexpr WinError kErrorDirNotEmpty = 145;
inline constexpr WinError kErrorNotLocked = 158;
inline constexpr WinError kErrorBadPathname = 161;
inline constexpr WinError kErrorBusy = 170;
inline constexpr WinError kErrorAlreadyExists = 183;
inline constexpr WinError kErrorFilenameExcedRange = 206;
inline constexpr WinError kErrorNoData = 232;
inline constexpr WinError kWaitTimeout = 258;
inline constexpr WinError kErrorDirectory = 267;
inline constexpr WinError kErrorNotOwner = 288;
inline constexpr WinError kErrorTooManyPosts = 298;
inline constexpr WinError kErrorOperationAborted = 995;
inline constexpr WinError kErrorNotAllAssigned = 1300;
inline constexpr WinError kErrorPrivilegeNotHeld = 1314;
inline constexpr WinError kErrorCantResolve = 1921;
inline constexpr WinError kErrorTimeout = 1460;

WinError last_error();
void set_last_error(WinError code);

// The Windows code for a Linux errno value (kErrorGenFailure for one without a match).
WinError win_error_from_errno(int err);
// Records the Windows code for `err` and returns it.
WinError set_last_error_from_errno(int err);
// Records `code` as the last error and sets errno to `err`, for failures whose Windows code is
// not the plain image of an errno value (a sharing violation, a lock violation).
void set_error(WinError code, int err);

// The failure exits of the layer's boolean calls: record the error and give false, so that a
// failing step reads `return fail(kErrorAccessDenied, EACCES);`.
inline bool fail(WinError code, int err) {
    set_error(code, err);
    return false;
}
// The same for a failure that is the plain image of an errno value.
inline bool fail_errno(int err) {
    set_last_error_from_errno(err);
    errno = err;
    return false;
}

} // namespace zplat
