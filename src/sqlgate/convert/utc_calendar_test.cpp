// The integer UTC calendar against the C library's gmtime_r, and the microsecond converter
// that uses it at the ends of the range it accepts.
#include "sqlgate/convert/utc_calendar.h"

#include "sqlgate/convert/conv_datetime.h"
#include "sqlgate/convert/conv_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <time.h>

namespace {

// Both breakdowns of one second count as "Y-M-D h:m:s", so a failure shows the two dates.
std::string text_of(const conv::UtcParts& p) {
    return std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day) +
           " " + std::to_string(p.hour) + ":" + std::to_string(p.minute) + ":" +
           std::to_string(p.second);
}
std::string ours(int64_t seconds) { return text_of(conv::utc_breakdown(seconds)); }
std::string ours32(uint32_t seconds) { return text_of(conv::utc_breakdown(seconds)); }
std::string libc(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (gmtime_r(&t, &tm) == nullptr)
        return "none";
    return std::to_string(static_cast<int64_t>(tm.tm_year) + 1900) + "-" +
           std::to_string(tm.tm_mon + 1) + "-" + std::to_string(tm.tm_mday) + " " +
           std::to_string(tm.tm_hour) + ":" + std::to_string(tm.tm_min) + ":" +
           std::to_string(tm.tm_sec);
}

TEST(UtcCalendar, EveryDayBoundaryFrom1600To2500) {
    // Each day's first and last second, leap days and century years among them, before and
    // after 1970.
    const int64_t first = -11676096000; // 1600-01-01
    const int64_t last = 16725225600;   // 2500-01-01
    for (int64_t s = first; s < last; s += 86400) {
        ASSERT_EQ(ours(s), libc(s)) << s;
        ASSERT_EQ(ours(s - 1), libc(s - 1)) << s - 1;
    }
}

TEST(UtcCalendar, WideRangeBothSidesOf1970) {
    // Steps that are no multiple of a day or a year, across ±2^42 seconds (±139000 years),
    // then random values over the same range.
    const int64_t span = int64_t{1} << 42;
    for (int64_t s = -span; s <= span; s += 7919LL * 3607) {
        ASSERT_EQ(ours(s), libc(s)) << s;
    }
    std::mt19937_64 rng(1970);
    std::uniform_int_distribution<int64_t> any(-span, span);
    for (int i = 0; i < 200000; ++i) {
        const int64_t s = any(rng);
        ASSERT_EQ(ours(s), libc(s)) << s;
    }
    for (int64_t s : {int64_t{0}, int64_t{-1}, int64_t{951782400} /* 2000-02-29 */,
                      int64_t{4107542400} /* 2100-03-01 */, int64_t{-2203891200} /* 1900-03-01 */}) {
        EXPECT_EQ(ours(s), libc(s)) << s;
    }
}

TEST(UtcCalendar, UnsignedFormOverItsWholeRange) {
    // Every day's first and last second below 2^32, the last second of all, and random ones.
    for (uint64_t s = 0; s < (uint64_t{1} << 32); s += 86400) {
        ASSERT_EQ(ours32(static_cast<uint32_t>(s)), libc(static_cast<int64_t>(s))) << s;
        if (s > 0) {
            ASSERT_EQ(ours32(static_cast<uint32_t>(s - 1)), libc(static_cast<int64_t>(s - 1))) << s;
        }
    }
    EXPECT_EQ(ours32(UINT32_MAX), libc(UINT32_MAX));
    EXPECT_EQ(ours32(UINT32_MAX), "2106-2-7 6:28:15");
    std::mt19937 rng(2106);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t s = static_cast<uint32_t>(rng());
        ASSERT_EQ(ours32(s), libc(s)) << s;
    }
}

class MicrosConverter : public conv_test::Converters {};

TEST_F(MicrosConverter, RangeEndsAndSweepMatchTheCLibrary) {
    std::mt19937_64 rng(2106);
    std::vector<uint64_t> micros = {0, 999999, 1000000, 4294967295999999ull, 4294967295000000ull,
                                    4294967294999999ull, 951868799999999ull, 951868800000000ull};
    for (int i = 0; i < 20000; ++i)
        micros.push_back(rng() % 4294967296000000ull);
    for (const uint64_t m : micros) {
        const std::string text = std::to_string(m);
        const auto o = run(MicrosToTimestamp, text, 16, 0, 0, 0, 16);
        ASSERT_EQ(o.result, 16) << text;
        ASSERT_TRUE(o.diags.empty()) << text;
        SQL_TIMESTAMP_STRUCT t;
        ASSERT_EQ(o.bytes.size(), sizeof t);
        memcpy(&t, o.bytes.data(), sizeof t);
        const time_t seconds = static_cast<time_t>(m / 1000000);
        struct tm tm;
        ASSERT_NE(gmtime_r(&seconds, &tm), nullptr);
        EXPECT_EQ(t.year, tm.tm_year + 1900) << text;
        EXPECT_EQ(t.month, tm.tm_mon + 1) << text;
        EXPECT_EQ(t.day, tm.tm_mday) << text;
        EXPECT_EQ(t.hour, tm.tm_hour) << text;
        EXPECT_EQ(t.minute, tm.tm_min) << text;
        EXPECT_EQ(t.second, tm.tm_sec) << text;
        EXPECT_EQ(t.fraction, (m % 1000000) * 1000) << text;
    }
}

} // namespace
