// The program's directory, the counter and the statistics hooks.
#include "basekit/exe_path.h"

#include "basekit/diag_log_testing.h"
#include "basekit/exe_path_internal.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

TEST(ExePath, DirectoryInTheSystemsFormLowered) {
    struct Case {
        std::string native;
        int32_t result;
        std::string dir;
    } cases[] = {
        {"/Tmp/UpperDir/Prog", 0, "c:\\tmp\\upperdir\\"},
        {"/opt/ZORVA BIN/x", 0, "c:\\opt\\zorva bin\\"},
        {"/tmp/\xC4\x84x/p", 0, "c:\\tmp\\\x8Fx\\"}, // Ą is no ASCII letter and stays
        // C: + 190 letters between two separators: the longest directory, 194 bytes.
        {"/" + std::string(190, 'a') + "/p", 0, "c:\\" + std::string(190, 'a') + "\\"},
        {"/" + std::string(191, 'a') + "/p", -28, ""},
        {"/" + std::string(382, 'a') + "/p", -28, ""}, // a path of 387 characters
        {"/" + std::string(383, 'a') + "/p", -20, ""}, // and of 388
        {"/tmp/a\\b/p", int32_t(zplat::kErrorInvalidName), ""},
    };
    for (const Case& c : cases) {
        char dst[400] = "junk";
        int32_t r = basekit::exepath::directory_of(c.native, dst);
        EXPECT_EQ(r, c.result) << c.native;
        EXPECT_EQ(std::string(dst), c.dir) << c.native;
    }
}

TEST(ExePath, OfThisProgram) {
    char native[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", native, sizeof native);
    ASSERT_GT(n, 0);
    std::string dir(native, size_t(n));
    dir.resize(dir.rfind('/') + 1);
    std::string want;
    ASSERT_TRUE(zplat::windows_path(dir, want));
    for (char& c : want)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    if (want.back() != '\\')
        want += '\\';
    char dst[400];
    ASSERT_EQ(GetExePath(dst), 0);
    EXPECT_EQ(std::string(dst), want);
}

uint64_t value(const CounterReading& r) { return uint64_t(r.high) << 32 | r.low; }

TEST(Counter, ReadsTheMonotonicClockInNanoseconds) {
    timespec a, b;
    CounterReading r{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    ReadPTSCounter(&r);
    clock_gettime(CLOCK_MONOTONIC, &b);
    uint64_t lo = uint64_t(a.tv_sec) * 1000000000u + uint64_t(a.tv_nsec);
    uint64_t hi = uint64_t(b.tv_sec) * 1000000000u + uint64_t(b.tv_nsec);
    EXPECT_LE(lo, value(r));
    EXPECT_GE(hi, value(r));
}

TEST(Counter, DifferenceIsAbsoluteAcrossTheHalves) {
    struct Case {
        uint64_t a, b, want;
    } cases[] = {{5, 7, 2},
                 {7, 5, 2},
                 {0x100000000ull, 1, 0xFFFFFFFFull},
                 {1, 0x100000000ull, 0xFFFFFFFFull},
                 {0x500000003ull, 0x200000004ull, 0x2FFFFFFFFull},
                 {9, 9, 0}};
    for (const Case& c : cases) {
        CounterReading a{uint32_t(c.a), uint32_t(c.a >> 32)};
        const CounterReading b{uint32_t(c.b), uint32_t(c.b >> 32)};
        DiffPTSCounter(&a, &b);
        EXPECT_EQ(value(a), c.want) << c.a << " " << c.b;
    }
}

class Statistics : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
};

TEST_F(Statistics, ProfilingIsOffAndSaysSoEachTime) {
    EXPECT_EQ(InitStatistics(nullptr, nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(InitStatistics(nullptr, nullptr, nullptr, nullptr), -2);
    auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    for (const std::string& r : records)
        EXPECT_EQ(logtest::body(r).substr(0, 23), "ZORVASERVER_PROFILING 0");
    EXPECT_EQ(ExUpdateMiscStatistics(7), 7u);
    EXPECT_EQ(ExUpdateMiscStatistics(0xFFFFFFFFu), 0xFFFFFFFFu);
}

} // namespace
