#include "filecore/line_io.h"

#include "filecore/filecore_testing.h"

#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class FileCopy : public fctest::FileTest {};

struct Calls {
    std::vector<std::pair<int8, int8>> progress;
    int steps = 0;
    int stop_after = -1; // progress calls answered 1 before it answers 0
};

Calls* g_calls = nullptr;

int progress(int8 total, int8 copied, uint64_t user) {
    EXPECT_EQ(user, 0x1234567890ULL);
    g_calls->progress.emplace_back(total, copied);
    return g_calls->stop_after >= 0 &&
                   static_cast<int>(g_calls->progress.size()) > g_calls->stop_after
               ? 0
               : 1;
}

void step(uint32_t value) {
    EXPECT_EQ(value, 77u);
    ++g_calls->steps;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST_F(FileCopy, CopiesInBlocksReportingProgress) {
    const std::string src = pattern_file("src", 200000);
    const std::string dst = tmp.file("dst");
    Calls calls;
    g_calls = &calls;
    EXPECT_EQ(BFileCopy(src.c_str(), dst.c_str(), 0, progress, 0x1234567890ULL, step, 77), 1);
    EXPECT_EQ(zt::TempDir::read(dst), fctest::expected_pattern(0, 200000));
    EXPECT_EQ(calls.steps, 4);
    // The first block is always reported; later ones only once the second changes.
    ASSERT_GE(calls.progress.size(), 1u);
    EXPECT_EQ(calls.progress[0], std::make_pair(int8{200000}, int8{65536}));
    EXPECT_EQ(filecore::core().open_count, 0);
}

TEST_F(FileCopy, AnExistingTargetIsKeptUnlessErasedFirst) {
    const std::string src = pattern_file("src", 100);
    const std::string dst = tmp.write("dst", "old");
    EXPECT_EQ(BFileCopy(src.c_str(), dst.c_str(), 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(zt::TempDir::read(dst), "old");
    EXPECT_EQ(BFileCopy(src.c_str(), dst.c_str(), 1, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(zt::TempDir::read(dst), fctest::expected_pattern(0, 100));
}

TEST_F(FileCopy, StoppedOrFailedCopiesLeaveNoTarget) {
    const std::string src = pattern_file("src", 200000);
    const std::string dst = tmp.file("dst");
    Calls calls;
    calls.stop_after = 0;
    g_calls = &calls;
    EXPECT_EQ(BFileCopy(src.c_str(), dst.c_str(), 0, progress, 0x1234567890ULL, nullptr, 0), 0);
    EXPECT_EQ(calls.progress.size(), 1u);
    EXPECT_FALSE(exists(dst));
    EXPECT_EQ(BFileCopy(tmp.file("missing").c_str(), dst.c_str(), 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_FALSE(exists(dst));
}

TEST_F(FileCopy, AnyNameOfTheSourceItselfIsNeverErased) {
    const std::string src = pattern_file("src", 1000);
    ASSERT_EQ(link(src.c_str(), tmp.file("hard").c_str()), 0);
    ASSERT_EQ(symlink(src.c_str(), tmp.file("soft").c_str()), 0);
    const std::vector<std::string> aliases = {src, tmp.file("SRC"), tmp.path() + "/./src",
                                              tmp.file("hard"), tmp.file("soft")};
    for (const auto& alias : aliases) {
        EXPECT_EQ(BFileCopy(src.c_str(), alias.c_str(), 1, nullptr, 0, nullptr, 0), 1) << alias;
        EXPECT_EQ(zt::TempDir::read(src), fctest::expected_pattern(0, 1000)) << alias;
    }
}

} // namespace
