#include "basekit/last_error.h"

#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LastError, IsThePlatformLayersOwnInBothDirections) {
    zplat::set_last_error(zplat::kErrorSharingViolation);
    EXPECT_EQ(GetLastError(), zplat::kErrorSharingViolation);
    SetLastError(zplat::kErrorDiskFull);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorDiskFull);
    SetLastError(0);
    EXPECT_EQ(GetLastError(), 0u);
}

TEST(LastError, BelongsToTheThread) {
    SetLastError(zplat::kErrorAccessDenied);
    uint32_t seen = 1;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(zplat::kErrorFileNotFound);
    });
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), zplat::kErrorAccessDenied);
}

} // namespace
