// Whole transfers across a pipe: more than the pipe holds at once, so both loops meet short
// transfers, and the end of the file and failing descriptors.
#include "platform/fd_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(WholeTransfers, MoreThanAPipeHoldsArrivesWholeAndTheEndGivesAShortCount) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 251);
    bool wrote = false;
    std::thread writer([&] {
        wrote = zplat::write_all(p[1], sent.data(), sent.size());
        close(p[1]);
    });
    std::string got(sent.size() + 100, 'x');
    const std::int64_t n = zplat::read_full(p[0], got.data(), got.size());
    writer.join();
    close(p[0]);
    EXPECT_TRUE(wrote);
    ASSERT_EQ(n, static_cast<std::int64_t>(sent.size()));
    got.resize(sent.size());
    EXPECT_TRUE(got == sent);
}

TEST(WholeTransfers, FailingDescriptorsReportTheirErrno) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    char c = 'a';
    errno = 0;
    EXPECT_FALSE(zplat::write_all(p[0], &c, 1)); // the reading end
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(zplat::read_full(p[1], &c, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(zplat::write_all(p[1], &c, 0));
    EXPECT_EQ(zplat::read_full(p[0], &c, 0), 0);
    close(p[0]);
    close(p[1]);
}

} // namespace
