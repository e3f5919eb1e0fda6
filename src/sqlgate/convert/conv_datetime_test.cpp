// The date, time, interval and identifier converters on the edge cases of their rules, and
// the texts of the two structure checks against the Polish originals.
#include "sqlgate/convert/conv_datetime.h"

#include "basekit/time_ident.h"
#include "sqlgate/convert/conv_testing.h"

#include <cstdlib>

namespace {

using conv_test::bytes_of;
using conv_test::diag;
using conv_test::packed;
using conv_test::widened;
using diag_test::exmaz;

const std::string kMonth = exmaz("Błędny format daty. Miesiąc spoza zakresu 1-12");
const std::string kDay = exmaz("Błędny format daty. Dzień spoza zakresu 1-31");
const std::string kYear = exmaz("Błędna data");
const std::string kHour = exmaz("Błędny format czasu. Liczba godzin większa od 23");
const std::string kMinute = exmaz("Błędny format czasu. Liczba minut większa od 59");
const std::string kSecond = exmaz("Błędny format czasu. Liczba sekund większa od 59");
const std::string kNegative = exmaz("Nieprawidłowy czas. Godzina mniejsza od zera");

std::string date(int y, unsigned m, unsigned d) {
    SQL_DATE_STRUCT s{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                      static_cast<SQLUSMALLINT>(d)};
    return bytes_of(s);
}
std::string time(unsigned h, unsigned m, unsigned s) {
    SQL_TIME_STRUCT t{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m),
                      static_cast<SQLUSMALLINT>(s)};
    return bytes_of(t);
}
std::string stamp(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s,
                  uint32_t f) {
    SQL_TIMESTAMP_STRUCT t{static_cast<SQLSMALLINT>(y),  static_cast<SQLUSMALLINT>(mo),
                           static_cast<SQLUSMALLINT>(d),  static_cast<SQLUSMALLINT>(h),
                           static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s), f};
    return bytes_of(t);
}
std::string interval(bool negative, uint32_t h, uint32_t m, uint32_t s) {
    SQL_INTERVAL_STRUCT iv;
    memset(&iv, 0, sizeof iv);
    iv.interval_type = SQL_IS_HOUR_TO_SECOND;
    iv.interval_sign = negative ? 1 : 0;
    iv.intval.day_second.hour = h;
    iv.intval.day_second.minute = m;
    iv.intval.day_second.second = s;
    return bytes_of(iv);
}

struct Case {
    const char* name;
    ConverterFn fn;
    ConverterFn wide;
    std::string source;
    int32_t length;
    std::string bytes;
    int32_t written;
    int32_t result;
    int32_t diag;
    std::string text = "";
};

class DateTimeConverters : public conv_test::Converters {
  protected:
    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        const auto o = run(c.fn, c.source, c.length, 0, 0, 0, 28);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.written, c.written);
        if (c.result >= 0 || c.result == kConvNull) {
            EXPECT_EQ(o.bytes, c.bytes);
        }
        EXPECT_EQ(o.diags, diag(c.diag, c.text));
        if (c.wide == nullptr)
            return;
        SCOPED_TRACE("wide");
        const auto w = run(c.wide, c.source, 2 * c.length);
        EXPECT_EQ(w.result, c.result < 0 ? c.result : 2 * c.result);
        EXPECT_EQ(w.written, c.written < 0 ? c.written : 2 * c.written);
        if (c.result >= 0) {
            EXPECT_EQ(w.bytes, widened(c.bytes));
        }
        EXPECT_EQ(w.diags, diag(c.diag, c.text));
    }
};

TEST_F(DateTimeConverters, TextsReadAsDates) {
    const Case cases[] = {
        {"no month lengths", TextToDate, nullptr, "2024-02-30", 6, date(2024, 2, 30), 6, 6, 0},
        {"separators mixed", TextToDate, nullptr, "2024/02-03", 6, date(2024, 2, 3), 6, 6, 0},
        {"short fields", TextToDate, nullptr, "2024/2/3", 6, "", 6, -1, 18},
        {"all zero is NULL", TextToDate, nullptr, "0000/00/00", 6, date(0, 0, 0), 6, kConvNull, 0},
        {"month 13", TextToDate, nullptr, "2024/13/01", 6, "", 6, -1, 16, kMonth},
        {"day 32", TextToDate, nullptr, "2024/12/32", 6, "", 6, -1, 16, kDay},
        {"year 0", TextToDate, nullptr, "0000/12/31", 6, "", 6, -1, 16, kYear},
        {"trailing text", TextToDate, nullptr, "2024/01/01 ", 6, "", 6, -1, 18},
        {"timestamp", TextToTimestamp, nullptr, "2024-01-31", 16,
         stamp(2024, 1, 31, 0, 0, 0, 0), 16, 16, 0},
        {"timestamp of zeros", TextToTimestamp, nullptr, "0000/00/00", 16, "", 16, -1, 16,
         kMonth},
        {"timestamp with a time", TextToTimestamp, nullptr, "2024/01/31 10:00:00", 16, "", 16,
         -1, 18},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(DateTimeConverters, TextsReadAsTimesAndIntervals) {
    const Case cases[] = {
        {"7:5:3", TextToTime, nullptr, "7:5:3", 6, time(7, 5, 3), 6, 6, 0},
        {"::5", TextToTime, nullptr, "::5", 6, time(0, 0, 5), 6, 6, 0},
        {"24:00:00", TextToTime, nullptr, "24:00:00", 6, "", 6, -1, 16, kHour},
        {"minutes", TextToTime, nullptr, "1:60:00", 6, "", 6, -1, 16, kMinute},
        {"seconds", TextToTime, nullptr, "1:00:60", 6, "", 6, -1, 16, kSecond},
        {"-1:00:00", TextToTime, nullptr, "-1:00:00", 6, "", 6, -1, 16, kNegative},
        {"1:2", TextToTime, nullptr, "1:2", 6, "", 6, -1, 18},
        {"no seconds", TextToTime, nullptr, "1:2:", 6, "", 6, -1, 18},
        {"interval", TextToInterval, nullptr, "-1:30:05", 28, interval(true, 1, 30, 5), 28, 28, 0},
        {"interval unchecked", TextToInterval, nullptr, "100:75:99", 28,
         interval(false, 100, 75, 99), 28, 28, 0},
        {"interval shape", TextToInterval, nullptr, "1:30", 28, "", 28, -1, 18},
        {"time text", TimeTextToTimestamp, nullptr, "10:20:30", 16,
         stamp(0, 1, 1, 10, 20, 30, 0), 16, 16, 0},
        {"time text shape", TimeTextToTimestamp, nullptr, "1:20:30", 16, "", 16, -1, 18},
        {"time text hours", TimeTextToTimestamp, nullptr, "25:00:00", 16, "", 16, -1, 16, kHour},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(DateTimeConverters, MicrosecondsAsTimestamps) {
    const Case cases[] = {
        {"2023", MicrosToTimestamp, nullptr, "1700000000123456", 16,
         stamp(2023, 11, 14, 22, 13, 20, 123456000), 16, 16, 0},
        {"negative", MicrosToTimestamp, nullptr, "-1", 16, "", 16, -1, 15},
        {"rounded", MicrosToTimestamp, nullptr, "1.5", 16, stamp(1970, 1, 1, 0, 0, 0, 2000), 16,
         16 | kConvCut, 8},
        {"2^32 seconds", MicrosToTimestamp, nullptr, "4294967296000000", 16, "", 16, -1, 15},
        {"not a number", MicrosToTimestamp, nullptr, "x", 16, "", 16, -1, 18},
        {"power 20", MicrosToTimestamp, nullptr, "1e20", 16, "", 16, -1, 15},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(DateTimeConverters, FetchedDatesAndTimes) {
    const Case cases[] = {
        {"date", DateToDateStruct, nullptr, packed({2024, 2, 29}), 6, date(2024, 2, 29), 6, 6, 0},
        {"date month 0", DateToDateStruct, nullptr, packed({2024, 0, 29}), 6, "", 6, -1, 16,
         kMonth},
        {"date stamp", DateToTimestamp, nullptr, packed({2024, 2, 29}), 16,
         stamp(2024, 2, 29, 0, 0, 0, 0), 16, 16, 0},
        {"date in 11", DateToChar, DateToWChar, packed({2024, 2, 29}), 11,
         std::string("2024/02/29", 11), 11, 10, 0},
        {"date in 10", DateToChar, DateToWChar, packed({2024, 2, 29}), 10, "", -1, -1, 15},
        {"date cut short", DateToDateStruct, nullptr, packed({2024}), 6, "", 6, -1, 16, kMonth},
        {"date checked", DateToChar, DateToWChar, packed({2024, 2, 32}), 40, "", -1, -1, 16, kDay},
        {"time -1 -30 -5", TimeToChar, TimeToWChar, packed({-1, -30, -5}), 10,
         std::string("-01:30:05", 10), 10, 9, 0},
        {"time long", TimeToChar, TimeToWChar, packed({100, 0, 0}), 10,
         std::string("100:00:00", 10), 10, 9, 0},
        {"time 0 0 -5", TimeToChar, TimeToWChar, packed({0, 0, -5}), 10,
         std::string("-00:00:05", 10), 10, 9, 0},
        {"time too long", TimeToChar, TimeToWChar, packed({1, 2, 3}), 8, "", -1, -1, 15},
        {"interval -1 -30 -5", TimeToInterval, nullptr, packed({-1, -30, -5}), 28,
         interval(true, 1, 30, 5), 28, 28, 0},
        {"interval 0 0 -5", TimeToInterval, nullptr, packed({0, 0, -5}), 28,
         interval(true, 0, 0, 5), 28, 28, 0},
        {"interval 0 0 0", TimeToInterval, nullptr, packed({0, 0, 0}), 28,
         interval(false, 0, 0, 0), 28, 28, 0},
        {"time struct negative", TimeToTimeStruct, nullptr, packed({-1, -30, -5}), 6, "", 6, -1,
         16, kHour},
        {"time struct", TimeToTimeStruct, nullptr, packed({23, 59, 59}), 6, time(23, 59, 59), 6,
         6, 0},
        {"time stamp", TimeToTimestamp, nullptr, packed({1, 2, 3}), 16,
         stamp(0, 1, 1, 1, 2, 3, 0), 16, 16, 0},
    };
    for (const Case& c : cases)
        check(c);
}

class IdentConverters : public conv_test::Converters {
  protected:
    void SetUp() override {
        conv_test::Converters::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        ZcTimeIdent id;
        ZcTimeIdentPack(&id, 1700000000, 0x12345678, 42);
        char text[16];
        ZcTimeIdentToStr(text, &id);
        compact = text;
        char readable[32];
        ASSERT_EQ(ZcTimeIdentToInfoStr(readable, &id), 31);
        info = readable;
    }
    std::string compact, info;
};

TEST_F(IdentConverters, ReadInPiecesThroughTheOffset) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        const int k = wide ? 2 : 1;
        auto widen = [&](const std::string& s) { return wide ? widened(s) : s; };
        const ConverterFn fn = wide ? IdentToWChar : IdentToChar;
        auto o = run(fn, compact, 16 * k, 0);
        EXPECT_EQ(o.result, (31 * k) | kConvMore);
        EXPECT_EQ(o.written, 16 * k);
        EXPECT_EQ(o.offset, 15);
        EXPECT_EQ(o.bytes, widen(info.substr(0, 15) + std::string(1, '\0')));
        EXPECT_EQ(o.diags, diag(4));
        o = run(fn, compact, 16 * k, 15);
        EXPECT_EQ(o.result, (16 * k) | kConvMore);
        EXPECT_EQ(o.offset, 30);
        EXPECT_EQ(o.bytes, widen(info.substr(15, 15) + std::string(1, '\0')));
        EXPECT_EQ(o.diags, diag(4));
        o = run(fn, compact, 16 * k, 30);
        EXPECT_EQ(o.result, 1 * k);
        EXPECT_EQ(o.written, 2 * k);
        EXPECT_EQ(o.offset, 31);
        EXPECT_EQ(o.bytes, widen(info.substr(30) + std::string(1, '\0')));
        EXPECT_TRUE(o.diags.empty());
    }
}

TEST_F(IdentConverters, EmptyBuffersAndUnreadableIdentifiers) {
    // A destination of no room keeps the offset where it was.
    auto o = run(IdentToChar, compact, 0, 7);
    EXPECT_EQ(o.result, 24 | kConvMore);
    EXPECT_EQ(o.written, 0);
    EXPECT_EQ(o.offset, 7);
    EXPECT_EQ(o.diags, diag(4));
    o = run(IdentToWChar, compact, 1, 7);
    EXPECT_EQ(o.result, 48 | kConvMore);
    EXPECT_EQ(o.offset, 7);
    take_diags();
    // The null identifier is the empty text.
    ZcTimeIdent zero{{0, 0, 0}};
    char text[16];
    ZcTimeIdentToStr(text, &zero);
    o = run(IdentToChar, text, 4);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.bytes, std::string(1, '\0'));
    // A text that is no identifier is delivered as it stands.
    o = run(IdentToChar, "not~an~ident\x01", 40);
    EXPECT_EQ(o.result, 13);
    EXPECT_EQ(o.bytes, std::string("not~an~ident\x01", 14));
}

TEST_F(DateTimeConverters, StructureChecksPostInOrder) {
    const SQL_DATE_STRUCT all_bad{0, 0, 0};
    EXPECT_EQ(DateStructCheck(&all_bad, stmt), -1);
    EXPECT_EQ(take_diags(), diag(16, kMonth));
    const SQL_DATE_STRUCT leap{2023, 2, 31};
    EXPECT_EQ(DateStructCheck(&leap, stmt), 0);
    const SQL_TIME_STRUCT all_high{24, 60, 60};
    EXPECT_EQ(TimeStructCheck(&all_high, stmt), -1);
    EXPECT_EQ(take_diags(), diag(16, kHour));
    const SQL_TIME_STRUCT ok{23, 59, 59};
    EXPECT_EQ(TimeStructCheck(&ok, stmt), 0);
    EXPECT_TRUE(take_diags().empty());
}

} // namespace
