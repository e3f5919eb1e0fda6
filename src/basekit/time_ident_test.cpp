#include "basekit/time_ident.h"

#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

// Central European time: UTC+1, daylight saving UTC+2 from the last Sunday of March 02:00 to
// the last Sunday of October 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The process's time zone set for the life of the object.
class ZoneScope {
  public:
    explicit ZoneScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

const ZcTimeIdent* ptr_of(const ZcTimeIdent& id) { return &id; }

ZcTimeIdent pack(uint64_t seconds, uint32_t fraction, int sequence) {
    ZcTimeIdent id;
    ZcTimeIdentPack(&id, seconds, fraction, sequence);
    return id;
}

int64_t utc(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

std::string compact(const ZcTimeIdent& id) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    ZcTimeIdentToStr(out, &id);
    return std::string(out, 16);
}

std::string readable(const ZcTimeIdent& id) {
    char out[32];
    const int n = ZcTimeIdentToInfoStr(out, &id);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

TEST(TimeIdent, PacksThreeFieldsIntoOrderedWords) {
    const ZcTimeIdent id = pack(0x9'8765'4321ULL, 0xABCD'EF01u, 0x1234567);
    EXPECT_EQ(id.w[0], 0x98765432u);
    EXPECT_EQ(id.w[1], 0x1ABCDEF0u);
    EXPECT_EQ(id.w[2], 0x11234567u);
    uint64_t s = 0;
    uint32_t f = 0;
    int q = 0;
    ZcTimeIdentUnpack(&id, &s, &f, &q);
    EXPECT_EQ(s, 0x9'8765'4321ULL);
    EXPECT_EQ(f, 0xABCDEF01u);
    EXPECT_EQ(q, 0x1234567);
    ZcTimeIdentUnpack(&id, nullptr, nullptr, nullptr); // no pointer, nothing stored

    // The sequence keeps 28 bits.
    ZcTimeIdentUnpack(ptr_of(pack(5, 0, 0x7FFFFFFF)), nullptr, nullptr, &q);
    EXPECT_EQ(q, 0x0FFFFFFF);

    // Second 0 is the null identifier whatever else is given.
    const ZcTimeIdent null = pack(0, 0xFFFFFFFF, 77);
    EXPECT_EQ(null.w[0] | null.w[1] | null.w[2], 0u);
    s = 1, f = 1, q = 1;
    ZcTimeIdentUnpack(&null, &s, &f, &q);
    EXPECT_EQ(s + f + q, 0u);
}

TEST(TimeIdent, ComparesWordsUnsigned) {
    struct Case {
        ZcTimeIdent a, b;
        int expected;
    };
    const Case cases[] = {
        {pack(100, 5, 1), pack(100, 5, 2), -1},
        {pack(100, 5, 2), pack(100, 5, 2), 0},
        {pack(101, 0, 0), pack(100, 0xFFFFFFFF, 0xFFFFFFF), 1},
        {pack(100, 0x80000000, 0), pack(100, 0x7FFFFFFF, 0), 1},
        {pack(0x800000000ULL, 0, 0), pack(0x7FFFFFFFFULL, 0, 0), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZcTimeIdentCmp(&c.a, &c.b), c.expected);
        EXPECT_EQ(ZcTimeIdentCmp(&c.b, &c.a), -c.expected);
    }
}

TEST(TimeIdent, CompactFormCarriesHundredBitsInBase128) {
    // Second 1 is bit 64: digit 9 from the end holds 2, the alphabet's third character.
    EXPECT_EQ(compact(pack(1, 0, 0)), std::string("!!!!!#!!!!!!!!!\0", 16));
    EXPECT_EQ(compact(pack(0, 0, 0)), std::string("!!!!!!!!!!!!!!!\0", 16));
    // All ones: the first digit carries 2 bits (index 3), the others index 127 (0x9F).
    EXPECT_EQ(compact(pack(0xFFFFFFFFFULL, 0xFFFFFFFF, 0xFFFFFFF)),
              "$" + std::string(9, '\x9F') + "\x87" + std::string(4, '\x9F') + std::string(1, '\0'))
        << "the four sequence bits after the fraction are 0 in an identifier";
    char ts[16];
    TimeStampToStr(0xFFFFFFFFFULL, -1, -1, ts);
    EXPECT_EQ(std::string(ts), "$" + std::string(14, '\x9F'));

    // Every digit reads back as itself: 128 distinct bytes.
    std::set<unsigned char> seen;
    for (int v = 0; v < 128; ++v) {
        const ZcTimeIdent id = pack(1, 0, v);
        const std::string s = compact(id);
        seen.insert(static_cast<unsigned char>(s[14]));
        ZcTimeIdent back;
        ASSERT_EQ(ZcTimeIdentFromStr(&back, s.c_str()), 0);
        EXPECT_EQ(ZcTimeIdentCmp(&back, &id), 0) << v;
    }
    EXPECT_EQ(seen.size(), 128u);
}

TEST(TimeIdent, CompactFormOfStampAndIdentifierAgree) {
    const uint64_t s = 0x6'5F3A'1234ULL;
    const ZcTimeIdent id = pack(s, 0xDEADBEEF, 0xABCDEF1);
    char ts[16];
    TimeStampToStr(s, static_cast<int>(0xDEADBEEF), 0xABCDEF1, ts);
    EXPECT_EQ(compact(id).substr(0, 15), std::string(ts));

    // Sequence bits 28 to 31 of a stamp are written but not read back.
    TimeStampToStr(s, 7, static_cast<int>(0xF0000005), ts);
    uint64_t rs = 0;
    int rf = 0, rq = 0;
    ASSERT_EQ(TimeStampFromStr(ts, &rs, &rf, &rq), 0);
    EXPECT_EQ(rs, s);
    EXPECT_EQ(rf, 7);
    EXPECT_EQ(rq, 5);
    EXPECT_EQ(TimeStampFromStr(ts, nullptr, nullptr, nullptr), 0);
}

TEST(TimeIdent, CompactTextOutsideTheAlphabetIsRefused) {
    const std::string good = compact(pack(123456789, 42, 9)).substr(0, 15);
    ZcTimeIdent id = pack(1, 1, 1);
    EXPECT_EQ(ZcTimeIdentFromStr(&id, good.substr(0, 14).c_str()), -1); // 14 characters
    std::string bad = good;
    bad[7] = ' ';
    EXPECT_EQ(ZcTimeIdentFromStr(nullptr, bad.c_str()), -1);
    bad[7] = '\xFC'; // a lead byte is no digit
    EXPECT_EQ(TimeStampFromStr(bad.c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ZcTimeIdentFromStr(nullptr, good.c_str()), 0); // only checks
    EXPECT_EQ(ZcTimeIdentCmp(&id, ptr_of(pack(1, 1, 1))), 0) << "untouched on failure";
}

using TimeStampLog = zt::TempDirTest;

TEST_F(TimeStampLog, SecondsBeyond41BitsAreLogged) {
    logtest::LogCapture log(tmp);
    char ts[16];
    TimeStampToStr((1ULL << 41) - 1, 0, 0, ts);
    EXPECT_TRUE(log.records().empty());
    TimeStampToStr((1ULL << 41) | 5, 0, 0, ts);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u) << log.text(); // register record, then the record itself
    const std::string text = logtest::body(records[1]);
    EXPECT_GE(logtest::place_number(text, "atmstamp"), 0) << text;
    EXPECT_NE(text.find(") 512"), std::string::npos) << text;
    // Only the low 36 bits are written.
    char low[16];
    TimeStampToStr(5, 0, 0, low);
    EXPECT_STREQ(ts, low);
}

TEST(TimeIdent, ReadableFormInLocalTime) {
    ZoneScope zone(kCentralEurope);
    // Summer: daylight flag 0 in bit 5 of character 20; winter: 1.
    const ZcTimeIdent summer = pack(utc(2024, 7, 1, 12), 0, 1);
    EXPECT_EQ(readable(summer), "2024/07/01 14:00:00 ##########$");
    const ZcTimeIdent winter = pack(utc(2024, 1, 15, 23, 59, 58), 0xFFFFFFFF, 0xFFFFFFF);
    EXPECT_EQ(readable(winter), "2024/01/16 00:59:58 zzzzzzzzzz$");
    const ZcTimeIdent mixed = pack(utc(1999, 12, 31, 22, 30, 5), 0x80000001, 0x2000001);
    EXPECT_EQ(readable(mixed), "1999/12/31 23:30:05 k####7####$");

    for (const ZcTimeIdent& id : {summer, winter, mixed}) {
        ZcTimeIdent back;
        ASSERT_EQ(ZcTimeIdentFromInfoStr(&back, readable(id).c_str()), 0) << readable(id);
        EXPECT_EQ(ZcTimeIdentCmp(&back, &id), 0) << readable(id);
    }
    EXPECT_EQ(ZcTimeIdentToInfoStr(nullptr, &summer), 31);
}

TEST(TimeIdent, ReadableFormOfTheRepeatedHourKeepsBothInstances) {
    ZoneScope zone(kCentralEurope);
    // 02:30 local on 2024-10-27 happens at 00:30 UTC (summer time) and at 01:30 UTC.
    const ZcTimeIdent first = pack(utc(2024, 10, 27, 0, 30), 0, 0);
    const ZcTimeIdent second = pack(utc(2024, 10, 27, 1, 30), 0, 0);
    const std::string a = readable(first), b = readable(second);
    EXPECT_EQ(a.substr(0, 20), "2024/10/27 02:30:00 ");
    EXPECT_EQ(b.substr(0, 20), "2024/10/27 02:30:00 ");
    EXPECT_NE(a, b);
    ZcTimeIdent back;
    ASSERT_EQ(ZcTimeIdentFromInfoStr(&back, b.c_str()), 0);
    EXPECT_EQ(ZcTimeIdentCmp(&back, &second), 0);
    ASSERT_EQ(ZcTimeIdentFromInfoStr(&back, a.c_str()), 0);
    EXPECT_EQ(ZcTimeIdentCmp(&back, &first), 0);
}

TEST(TimeIdent, ReadableFormDeviationsAreRefused) {
    ZoneScope zone(kCentralEurope);
    const std::string good = "2024/07/01 14:00:00 ##########$";
    ZcTimeIdent id;
    ASSERT_EQ(ZcTimeIdentFromInfoStr(&id, good.c_str()), 0);
    const char* bad[] = {
        "2024/07/01 14:00:00 ##########x", // last digit neither $ nor #
        "2024/07/01 14:00:00 ##########$ ", // no NUL at 31
        "2024/07/01 14:00:00 ##########",   // short
        "2024-07-01 14:00:00 ##########$",  "2024/07/01T14:00:00 ##########$",
        "2024/07/01 14.00:00 ##########$",  "2024/07/01 14:00:00_##########$",
        "2024/07/01 14:00:00 ###!######$",  // not a base-64 digit
        "1969/12/31 23:00:00 ##########$",  "2024/13/01 14:00:00 ##########$",
        "2024/00/01 14:00:00 ##########$",  "2024/07/00 14:00:00 ##########$",
        "2024/07/32 14:00:00 ##########$",  "2024/07/01 24:00:00 ##########$",
        "2024/07/01 14:60:00 ##########$",  "2024/07/01 14:00:60 ##########$",
        "2024/07/0a 14:00:00 ##########$",
    };
    for (const char* text : bad) {
        ZcTimeIdent out = pack(9, 9, 9);
        EXPECT_EQ(ZcTimeIdentFromInfoStr(&out, text), -1) << text;
        EXPECT_EQ(ZcTimeIdentFromInfoStr(nullptr, text), -1) << text;
    }
    // 31 February is normalised to 2 March (2024 is a leap year).
    ASSERT_EQ(ZcTimeIdentFromInfoStr(&id, "2024/02/31 12:00:00 U#########$"), 0);
    EXPECT_EQ(readable(id).substr(0, 19), "2024/03/02 12:00:00");

    // The null identifier and the empty text.
    const ZcTimeIdent null = pack(0, 0, 0);
    char out[32] = "x";
    EXPECT_EQ(ZcTimeIdentToInfoStr(out, &null), 0);
    EXPECT_STREQ(out, "");
    id = pack(5, 5, 5);
    EXPECT_EQ(ZcTimeIdentFromInfoStr(&id, ""), 0);
    EXPECT_EQ(ZcTimeIdentCmp(&id, &null), 0);
}

TEST(TimeIdent, BrokenDownFormRoundTrips) {
    ZoneScope zone(kCentralEurope);
    ZcTimeIdentInfo info;
    const ZcTimeIdent summer = pack(utc(2023, 8, 9, 10, 11, 12), 77, 88);
    ASSERT_EQ(ZcTimeIdentToInfo(&info, &summer), 0);
    EXPECT_EQ(info.year, 2023);
    EXPECT_EQ(info.month, 8);
    EXPECT_EQ(info.day, 9);
    EXPECT_EQ(info.hour, 12);
    EXPECT_EQ(info.minute, 11);
    EXPECT_EQ(info.second, 12);
    EXPECT_EQ(info.daylight, 1);
    EXPECT_EQ(info.fraction, 77u);
    EXPECT_EQ(info.sequence, 88u);
    ZcTimeIdent back;
    ASSERT_EQ(ZcTimeIdentFromInfo(&back, &info), 0);
    EXPECT_EQ(ZcTimeIdentCmp(&back, &summer), 0);
    EXPECT_EQ(ZcTimeIdentToInfo(nullptr, &summer), 0);

    // The null identifier is second 0 in local time.
    ASSERT_EQ(ZcTimeIdentToInfo(&info, ptr_of(pack(0, 0, 0))), 0);
    EXPECT_EQ(info.year, 1970);
    EXPECT_EQ(info.hour, 1);
    EXPECT_EQ(info.daylight, 0);

    info.year = 1969;
    info.month = 6;
    EXPECT_EQ(ZcTimeIdentFromInfo(&back, &info), -1);
}

TEST(TimeIdent, CreateValidatesInOrder) {
    ZoneScope zone("UTC0");
    struct Case {
        unsigned y, mo, d, h, mi, s;
        int offset;
        int expected;
    };
    const Case cases[] = {
        {1969, 12, 31, 0, 0, 0, 0, -1}, {2020, 0, 1, 0, 0, 0, 0, -2},
        {2020, 13, 1, 0, 0, 0, 0, -2},  {2020, 1, 32, 0, 0, 0, 0, -3},
        {2020, 1, 1, 24, 0, 0, 0, -4},  {2020, 1, 1, 0, 60, 0, 0, -5},
        {2020, 1, 1, 0, 0, 60, 0, -6},  {1969, 13, 32, 24, 60, 60, 0, -1},
        {2020, 13, 32, 24, 60, 60, 0, -2}, {1970, 1, 1, 0, 0, 10, -11, -7},
        {2020, 1, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ZcTimeIdent id;
        EXPECT_EQ(ZcTimeIdentCreate(&id, c.y, c.mo, c.d, c.h, c.mi, c.s, 0, c.offset), c.expected)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    }
    ZcTimeIdent id;
    uint64_t s;
    uint32_t f;
    int q;
    // Day 0 is the last day of the month before; the offset is added.
    ASSERT_EQ(ZcTimeIdentCreate(&id, 2024, 3, 0, 6, 0, 0, 0, 90), 0);
    ZcTimeIdentUnpack(&id, &s, &f, &q);
    EXPECT_EQ(s, static_cast<uint64_t>(utc(2024, 2, 29, 6, 1, 30)));
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(q, 0);
    ASSERT_EQ(ZcTimeIdentCreate(&id, 1970, 1, 1, 0, 0, 10, 0, -10), 0);
    ZcTimeIdentUnpack(&id, &s, nullptr, nullptr);
    EXPECT_EQ(s, 0u);
}

TEST(TimeIdent, CreateTakesTheRepeatedHourByTheDaylightFlag) {
    ZoneScope zone(kCentralEurope);
    const uint64_t daylight_instance = utc(2024, 10, 27, 0, 30);
    const uint64_t standard_instance = utc(2024, 10, 27, 1, 30);
    // The C library's conversion leans on the offset it used last: each flag after a summer
    // and after a winter conversion.
    for (int primed_month : {7, 1}) {
        for (int flag : {1, 0}) {
            struct tm prime {};
            prime.tm_year = 2024 - 1900;
            prime.tm_mon = primed_month - 1;
            prime.tm_mday = 1;
            prime.tm_isdst = -1;
            mmktime(&prime);
            ZcTimeIdent id;
            ASSERT_EQ(ZcTimeIdentCreate(&id, 2024, 10, 27, 2, 30, 0, flag, 0), 0);
            uint64_t s;
            ZcTimeIdentUnpack(&id, &s, nullptr, nullptr);
            EXPECT_EQ(s, flag ? daylight_instance : standard_instance)
                << "flag " << flag << " after month " << primed_month;
        }
    }
    EXPECT_EQ(standard_instance - daylight_instance, 3600u);
    // Only the low byte of the flag counts; outside the repeated hour it changes nothing.
    ZcTimeIdent id;
    ASSERT_EQ(ZcTimeIdentCreate(&id, 2024, 10, 27, 2, 30, 0, 0x100, 0), 0);
    uint64_t s;
    ZcTimeIdentUnpack(&id, &s, nullptr, nullptr);
    EXPECT_EQ(s, standard_instance);
    ASSERT_EQ(ZcTimeIdentCreate(&id, 2024, 1, 10, 2, 30, 0, 1, 0), 0);
    ZcTimeIdentUnpack(&id, &s, nullptr, nullptr);
    EXPECT_EQ(s, static_cast<uint64_t>(utc(2024, 1, 10, 1, 30)));
}

TEST(TimeIdent, MktimeNormalises) {
    ZoneScope zone(kCentralEurope);
    struct tm tm {};
    tm.tm_year = 2023 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 31;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    EXPECT_EQ(mmktime(&tm), utc(2023, 3, 3, 11));
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 3);
    EXPECT_EQ(tm.tm_wday, 5);
    EXPECT_EQ(tm.tm_yday, 61);
    EXPECT_EQ(tm.tm_isdst, 0);
}

TEST(TimeIdent, ZoneOffsetIncludesDaylightSaving) {
    struct Case {
        const char* tz;
        int64_t winter, summer;
    };
    const Case cases[] = {
        {kCentralEurope, 3600, 7200},
        {"EST5EDT,M3.2.0,M11.1.0", -18000, -14400},
        {"UTC0", 0, 0},
        {"<+0530>-5:30", 19800, 19800},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.tz);
        char failed = 9;
        EXPECT_EQ(LTimeZoneOff(utc(2024, 1, 20, 12), &failed), c.winter) << c.tz;
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(LTimeZoneOff(utc(2024, 7, 20, 12), nullptr), c.summer) << c.tz;
    }
    ZoneScope zone(kCentralEurope);
    char failed = 0;
    EXPECT_EQ(LTimeZoneOff(INT64_MAX, &failed), 0);
    EXPECT_EQ(failed, 1);
}

TEST(TimeIdent, PreciseClockIsTheCurrentTime) {
    // Bounds from the same precise clock: time() reads the coarse clock, which can still show
    // the last second for a few milliseconds after the precise one has moved on.
    auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    const time_t before = now();
    FILETIME ft;
    M_GetSystemTimePreciseAsFileTime(&ft);
    const time_t after = now();
    const uint64_t units = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    const int64_t seconds = static_cast<int64_t>(units / 10'000'000ULL) - 11644473600LL;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

} // namespace
