#include "basekit/win_errno.h"

#include "basekit/file_layer.h"
#include "platform/last_error.h"

#include <array>
#include <cerrno>
#include <initializer_list>

namespace basekit {

namespace {

struct Row {
    int err;
    std::initializer_list<int> codes;
};

// errno value, the Windows codes that give it; a range a to b is written as {a, -b}.
// Every code from 1 to 298 that no row names gives EINVAL.
constexpr Row kRows[] = {
    {EPERM, {86}},
    {ENOENT, {2, 3, 18, 53, 63, 64, 67, 110, 123}},
    {ESRCH, {127}},
    {EIO, {22, 23, 24, 25, 26, 29, 30, 31, 57, 58, 59, 69, 83, 88}},
    {ENXIO, {20, 27, 34}},
    {E2BIG, {10}},
    {ENOEXEC, {11}},
    {EBADF, {6, 114}},
    {ECHILD, {128, 129, 184}},
    {EAGAIN, {56, 70, 72, 89, 100, 101, 108, 142, 231}},
    {ENOMEM, {7, 8, 9}},
    {EACCES, {5, 12, 15, 16, 21, 32, 33, 65, 145, 158, 167}},
    {EFAULT, {14, 37, 38, 40, -49, 73, -79, 81, 115}},
    {EBUSY, {28, 51, 54, 99}},
    {EEXIST, {52, 80, 85, 183}},
    {EXDEV, {107}},
    {ENODEV, {17, 50, 55, 66}},
    {ENFILE, {35, 36, 68, 84}},
    {EMFILE, {4, 113}},
    {EFBIG, {61}},
    {ENOSPC, {39, 62, 82, 112}},
    {ESPIPE, {132}},
    {EROFS, {19}},
    {EPIPE, {109, 230, 233}},
    {ENAMETOOLONG, {206}},
};

constexpr std::uint32_t kErrorGuestLogonBlocked = 1272;

constexpr std::array<signed char, 299> build_table() {
    std::array<signed char, 299> t{};
    for (auto& e : t)
        e = EINVAL;
    for (const Row& r : kRows) {
        int last = 0;
        for (int c : r.codes) {
            if (c < 0) {
                for (int x = last + 1; x <= -c; ++x)
                    t[x] = static_cast<signed char>(r.err);
            } else {
                t[c] = static_cast<signed char>(r.err);
            }
            last = c;
        }
    }
    t[0] = 0;
    return t;
}

} // namespace

const std::array<signed char, 299> WinErrnoTable = build_table();

int errno_from_win(std::uint32_t code) {
    if (code >= 1 && code <= 298)
        return WinErrnoTable[code];
    return code == kErrorGuestLogonBlocked ? EACCES : EINVAL;
}

int mapped_failure() {
    errno = errno_from_win(zplat::last_error());
    return -1;
}

} // namespace basekit

void _SetWinErrno(int code) noexcept {
    errno = basekit::errno_from_win(static_cast<std::uint32_t>(code));
}

void UpdateErrno(void) noexcept { errno = basekit::errno_from_win(zplat::last_error()); }
