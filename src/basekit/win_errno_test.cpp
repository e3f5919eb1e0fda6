#include "basekit/win_errno.h"

#include "basekit/file_layer.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

namespace {

TEST(WinErrno, TableFromWindowsCodes) {
    int einval = 0;
    std::map<int, int> per_errno;
    for (int code = 1; code <= 298; ++code) {
        const int e = basekit::errno_from_win(static_cast<uint32_t>(code));
        ++per_errno[e];
        einval += e == EINVAL;
    }
    EXPECT_EQ(einval, 188);
    EXPECT_EQ(per_errno[ENOENT], 9);
    EXPECT_EQ(per_errno[EIO], 14);
    EXPECT_EQ(per_errno[EACCES], 11);
    EXPECT_EQ(per_errno[EFAULT], 22);
    EXPECT_EQ(per_errno[EAGAIN], 9);

    // The codes the platform records for its failures, and the edges of the ranges.
    const std::pair<uint32_t, int> cases[] = {
        {2, ENOENT},          {3, ENOENT},   {5, EACCES},   {6, EBADF},          {8, ENOMEM},
        {32, EACCES},         {33, EACCES},  {38, EFAULT},  {39, ENOSPC},        {40, EFAULT},
        {49, EFAULT},         {50, ENODEV},  {72, EAGAIN},  {73, EFAULT},        {79, EFAULT},
        {80, EEXIST},         {86, EPERM},   {87, EINVAL},  {112, ENOSPC},       {123, ENOENT},
        {131, EINVAL},        {145, EACCES}, {183, EEXIST}, {206, ENAMETOOLONG}, {233, EPIPE},
        {298, EINVAL},        {0, EINVAL},   {299, EINVAL}, {1272, EACCES},      {1314, EINVAL},
        {0xFFFFFFFF, EINVAL},
    };
    for (const auto& [code, err] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(basekit::errno_from_win(code), err);
        errno = 0;
        _SetWinErrno(static_cast<int>(code));
        EXPECT_EQ(errno, err);
    }
}

TEST(WinErrno, UpdateErrnoTakesTheThreadsLastError) {
    zplat::set_last_error(zplat::kErrorDiskFull);
    errno = 0;
    UpdateErrno();
    EXPECT_EQ(errno, ENOSPC);
    zplat::set_last_error(zplat::kErrorSharingViolation);
    UpdateErrno();
    EXPECT_EQ(errno, EACCES);
}

} // namespace
