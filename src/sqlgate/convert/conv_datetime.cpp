// The date, time, interval and identifier converters (see conv_datetime.h).
#include "sqlgate/convert/conv_datetime.h"

#include "basekit/int_text.h"
#include "basekit/time_ident.h"
#include "sqlgate/convert/conv_internal.h"
#include "sqlgate/convert/conv_numbers.h"
#include "sqlgate/convert/utc_calendar.h"

#include <stdio.h>
#include <string.h>

using namespace conv;

namespace {

constexpr const char* kSource = "sqlgate/convert/conv_datetime";

// The checks' texts in EX_MAZOVIA (ą 0x86, ę 0x91, ł 0x92, ń 0xA4).
constexpr const char* kBadMonth = "B\x92\x91" "dny format daty. Miesi\x86" "c spoza zakresu 1-12";
constexpr const char* kBadDay = "B\x92\x91" "dny format daty. Dzie\xA4 spoza zakresu 1-31";
constexpr const char* kBadYear = "B\x92\x91" "dna data";
constexpr const char* kBadHour = "B\x92\x91" "dny format czasu. Liczba godzin wi\x91ksza od 23";
constexpr const char* kBadMinute = "B\x92\x91" "dny format czasu. Liczba minut wi\x91ksza od 59";
constexpr const char* kBadSecond = "B\x92\x91" "dny format czasu. Liczba sekund wi\x91ksza od 59";
constexpr const char* kNegativeHour = "Nieprawid\x92owy czas. Godzina mniejsza od zera";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void bad_conversion(const ConvRequest* r, int line) {
    post(r->handle, kDiagBadConversion, line, kSource);
}

// Reads exactly `count` digits at *p.
bool fixed_digits(const char** p, int count, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (!is_digit((*p)[i]))
            return false;
        v = v * 10 + ((*p)[i] - '0');
    }
    *p += count;
    *value = v;
    return true;
}

// "YYYY/MM/DD" with "/" or "-" as each separator, then the end of the text.
bool parse_date(const char* p, int* year, int* month, int* day) {
    if (!fixed_digits(&p, 4, year) || (*p != '/' && *p != '-'))
        return false;
    ++p;
    if (!fixed_digits(&p, 2, month) || (*p != '/' && *p != '-'))
        return false;
    ++p;
    return fixed_digits(&p, 2, day) && *p == '\0';
}

// Digits collected as an unsigned number of the field's width (wrapping, as the structures
// hold them).
template <typename T> const char* digits(const char* p, T* value) {
    T v = 0;
    while (is_digit(*p))
        v = static_cast<T>(v * 10u + static_cast<unsigned>(*p++ - '0'));
    *value = v;
    return p;
}

// Three packed integers of a fetched DATE or TIME.
void packed_three(const ConvRequest* r, int32_t out[3]) {
    const char* p = static_cast<const char*>(r->source);
    // A value cut short reads its missing numbers as 0, never past the terminator.
    for (int i = 0; i < 3; ++i)
        out[i] = *p != '\0' ? static_cast<int32_t>(DecodeInt32AsMTxt(&p)) : 0;
}

SQL_DATE_STRUCT date_of(const int32_t v[3]) {
    SQL_DATE_STRUCT d;
    d.year = static_cast<SQLSMALLINT>(v[0]);
    d.month = static_cast<SQLUSMALLINT>(v[1]);
    d.day = static_cast<SQLUSMALLINT>(v[2]);
    return d;
}

SQL_TIME_STRUCT time_of(const int32_t v[3]) {
    SQL_TIME_STRUCT t;
    t.hour = static_cast<SQLUSMALLINT>(v[0]);
    t.minute = static_cast<SQLUSMALLINT>(v[1]);
    t.second = static_cast<SQLUSMALLINT>(v[2]);
    return t;
}

SQL_TIMESTAMP_STRUCT timestamp_at_day_one() {
    SQL_TIMESTAMP_STRUCT ts;
    memset(&ts, 0, sizeof ts);
    ts.month = 1;
    ts.day = 1;
    return ts;
}

bool time_negative(const int32_t v[3]) {
    return v[0] < 0 || (v[0] == 0 && v[1] < 0) || (v[0] == 0 && v[1] == 0 && v[2] < 0);
}

SQL_INTERVAL_STRUCT hour_to_second(bool negative, uint32_t h, uint32_t m, uint32_t s) {
    SQL_INTERVAL_STRUCT iv;
    memset(&iv, 0, sizeof iv);
    iv.interval_type = SQL_IS_HOUR_TO_SECOND;
    iv.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    iv.intval.day_second.hour = h;
    iv.intval.day_second.minute = m;
    iv.intval.day_second.second = s;
    return iv;
}

int32_t date_to_text(ConvRequest* r, bool wide) {
    int32_t v[3];
    packed_three(r, v);
    const SQL_DATE_STRUCT d = date_of(v);
    if (DateStructCheck(&d, r->handle) != 0)
        return kConvFailed;
    char text[48];
    const int n = snprintf(text, sizeof text, "%.4d/%.2d/%.2d", v[0], v[1], v[2]);
    return deliver_whole(r, text, n, wide, kSource);
}

int32_t time_to_text(ConvRequest* r, bool wide) {
    int32_t v[3];
    packed_three(r, v);
    char text[32];
    int n;
    if (!time_negative(v))
        n = snprintf(text, sizeof text, "%.2d:%.2d:%.2d", v[0], v[1], v[2]);
    else
        n = snprintf(text, sizeof text, "-%.2lld:%.2lld:%.2lld", -static_cast<long long>(v[0]),
                     -static_cast<long long>(v[1]), -static_cast<long long>(v[2]));
    if (n > static_cast<int>(sizeof text) - 1)
        n = sizeof text - 1;
    return deliver_whole(r, text, n, wide, kSource);
}

// The readable text of an identifier: 31 characters, "" for the null identifier, or the
// compact text itself when it is no identifier or has no local time.
int32_t ident_text(const char* compact, char out[32]) {
    ZcTimeIdent id;
    if (ZcTimeIdentFromStr(&id, compact) == 0) {
        const int n = ZcTimeIdentToInfoStr(out, &id);
        if (n >= 0)
            return n;
    }
    int32_t n = 0;
    while (n < 15 && compact[n] != '\0') {
        out[n] = compact[n];
        ++n;
    }
    out[n] = '\0';
    return n;
}

int32_t ident_to_text(ConvRequest* r, bool wide) {
    char text[32];
    const int32_t whole = ident_text(static_cast<const char*>(r->source), text);
    const int32_t start = r->offset < 0 ? 0 : (r->offset > whole ? whole : r->offset);
    const int32_t rest = whole - start;
    const int32_t unit = wide ? 2 : 1;
    const int32_t capacity = r->destination_length > 0 ? r->destination_length / unit : 0;
    if (rest < capacity) {
        if (wide) {
            widen(r->destination, text + start, rest);
            put_unit(r->destination, rest, 0);
        } else {
            memcpy(r->destination, text + start, static_cast<size_t>(rest));
            static_cast<char*>(r->destination)[rest] = '\0';
        }
        r->written = (rest + 1) * unit;
        r->offset = whole;
        return rest * unit;
    }
    post(r->handle, kDiagTextCut, __LINE__, kSource);
    if (capacity > 0) {
        const int32_t part = capacity - 1;
        if (wide) {
            widen(r->destination, text + start, part);
            put_unit(r->destination, part, 0);
        } else {
            memcpy(r->destination, text + start, static_cast<size_t>(part));
            static_cast<char*>(r->destination)[part] = '\0';
        }
        r->offset = start + part;
        r->written = capacity * unit;
    } else {
        r->offset = start;
        r->written = 0;
    }
    return (rest * unit) | kConvMore;
}

} // namespace

int32_t DateStructCheck(const SQL_DATE_STRUCT* date, HandleValue handle) noexcept {
    const char* text = nullptr;
    if (date->month == 0 || date->month > 12)
        text = kBadMonth;
    else if (date->day == 0 || date->day > 31)
        text = kBadDay;
    else if (date->year == 0)
        text = kBadYear;
    if (text == nullptr)
        return 0;
    post(handle, kDiagBadDateTime, __LINE__, kSource, text);
    return -1;
}

int32_t TimeStructCheck(const SQL_TIME_STRUCT* time, HandleValue handle) noexcept {
    const char* text = nullptr;
    if (time->hour > 23)
        text = kBadHour;
    else if (time->minute > 59)
        text = kBadMinute;
    else if (time->second > 59)
        text = kBadSecond;
    if (text == nullptr)
        return 0;
    post(handle, kDiagBadDateTime, __LINE__, kSource, text);
    return -1;
}

int32_t TextToDate(ConvRequest* r) noexcept {
    SQL_DATE_STRUCT d;
    memset(&d, 0, sizeof d);
    store(r->destination, d);
    r->written = 6;
    int year, month, day;
    if (!parse_date(static_cast<const char*>(r->source), &year, &month, &day)) {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    if (year == 0 && month == 0 && day == 0)
        return kConvNull;
    d.year = static_cast<SQLSMALLINT>(year);
    d.month = static_cast<SQLUSMALLINT>(month);
    d.day = static_cast<SQLUSMALLINT>(day);
    if (DateStructCheck(&d, r->handle) != 0)
        return kConvFailed;
    store(r->destination, d);
    return 6;
}

int32_t TextToTimestamp(ConvRequest* r) noexcept {
    SQL_TIMESTAMP_STRUCT ts;
    memset(&ts, 0, sizeof ts);
    store(r->destination, ts);
    r->written = 16;
    int year, month, day;
    if (!parse_date(static_cast<const char*>(r->source), &year, &month, &day)) {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    SQL_DATE_STRUCT d;
    d.year = static_cast<SQLSMALLINT>(year);
    d.month = static_cast<SQLUSMALLINT>(month);
    d.day = static_cast<SQLUSMALLINT>(day);
    const SQL_TIME_STRUCT midnight = {0, 0, 0};
    if (DateStructCheck(&d, r->handle) != 0 || TimeStructCheck(&midnight, r->handle) != 0)
        return kConvFailed;
    ts.year = d.year;
    ts.month = d.month;
    ts.day = d.day;
    store(r->destination, ts);
    return 16;
}

int32_t TextToTime(ConvRequest* r) noexcept {
    r->written = 6;
    const char* p = static_cast<const char*>(r->source);
    SQL_TIME_STRUCT t;
    p = digits(p, &t.hour);
    if (*p == '-') {
        post(r->handle, kDiagBadDateTime, __LINE__, kSource, kNegativeHour);
        return kConvFailed;
    }
    if (*p != ':') {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    p = digits(p + 1, &t.minute);
    if (*p != ':') {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    ++p;
    if (!is_digit(*p)) {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    p = digits(p, &t.second);
    if (*p != '\0') {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    if (TimeStructCheck(&t, r->handle) != 0)
        return kConvFailed;
    store(r->destination, t);
    return 6;
}

int32_t TextToInterval(ConvRequest* r) noexcept {
    r->written = 28;
    const char* p = static_cast<const char*>(r->source);
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint32_t h, m, s;
    p = digits(p, &h);
    if (*p != ':') {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    p = digits(p + 1, &m);
    if (*p != ':') {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    ++p;
    if (!is_digit(*p)) {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    p = digits(p, &s);
    if (*p != '\0') {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    store(r->destination, hour_to_second(negative, h, m, s));
    return 28;
}

int32_t TimeTextToTimestamp(ConvRequest* r) noexcept {
    SQL_TIMESTAMP_STRUCT ts = timestamp_at_day_one();
    store(r->destination, ts);
    r->written = 16;
    const char* p = static_cast<const char*>(r->source);
    int h, m, s;
    if (!fixed_digits(&p, 2, &h) || *p++ != ':' || !fixed_digits(&p, 2, &m) || *p++ != ':' ||
        !fixed_digits(&p, 2, &s) || *p != '\0') {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    const SQL_TIME_STRUCT t = {static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m),
                               static_cast<SQLUSMALLINT>(s)};
    if (TimeStructCheck(&t, r->handle) != 0)
        return kConvFailed;
    ts.hour = t.hour;
    ts.minute = t.minute;
    ts.second = t.second;
    store(r->destination, ts);
    return 16;
}

int32_t MicrosToTimestamp(ConvRequest* r) noexcept {
    r->written = 16;
    int64_t micros = 0;
    const int res = ConvTextToInt64(static_cast<const char*>(r->source), &micros);
    if (res == -3) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    if (res == -2) {
        bad_conversion(r, __LINE__);
        return kConvFailed;
    }
    if (res != 0 && res != -1) {
        post(r->handle, kDiagInternal, __LINE__, kSource);
        return kConvFailed;
    }
    if (micros < 0) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    const uint64_t whole_seconds = static_cast<uint64_t>(micros) / 1000000;
    const uint32_t rest = static_cast<uint32_t>(static_cast<uint64_t>(micros) % 1000000);
    if (whole_seconds >> 32 != 0) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    // Below 2^32 seconds every date is a valid SQL_TIMESTAMP_STRUCT year (at most 2106).
    const UtcParts utc = utc_breakdown(static_cast<uint32_t>(whole_seconds));
    SQL_TIMESTAMP_STRUCT ts;
    ts.year = static_cast<SQLSMALLINT>(utc.year);
    ts.month = static_cast<SQLUSMALLINT>(utc.month);
    ts.day = static_cast<SQLUSMALLINT>(utc.day);
    ts.hour = static_cast<SQLUSMALLINT>(utc.hour);
    ts.minute = static_cast<SQLUSMALLINT>(utc.minute);
    ts.second = static_cast<SQLUSMALLINT>(utc.second);
    ts.fraction = rest * 1000;
    store(r->destination, ts);
    if (res == -1) {
        post(r->handle, kDiagFractionCut, __LINE__, kSource);
        return 16 | kConvCut;
    }
    return 16;
}

int32_t DateToDateStruct(ConvRequest* r) noexcept {
    r->written = 6;
    int32_t v[3];
    packed_three(r, v);
    const SQL_DATE_STRUCT d = date_of(v);
    if (DateStructCheck(&d, r->handle) != 0)
        return kConvFailed;
    store(r->destination, d);
    return 6;
}

int32_t DateToTimestamp(ConvRequest* r) noexcept {
    SQL_TIMESTAMP_STRUCT ts;
    memset(&ts, 0, sizeof ts);
    store(r->destination, ts);
    r->written = 16;
    int32_t v[3];
    packed_three(r, v);
    const SQL_DATE_STRUCT d = date_of(v);
    if (DateStructCheck(&d, r->handle) != 0)
        return kConvFailed;
    ts.year = d.year;
    ts.month = d.month;
    ts.day = d.day;
    store(r->destination, ts);
    return 16;
}

int32_t DateToChar(ConvRequest* r) noexcept { return date_to_text(r, false); }
int32_t DateToWChar(ConvRequest* r) noexcept { return date_to_text(r, true); }

int32_t TimeToTimeStruct(ConvRequest* r) noexcept {
    r->written = 6;
    int32_t v[3];
    packed_three(r, v);
    const SQL_TIME_STRUCT t = time_of(v);
    if (TimeStructCheck(&t, r->handle) != 0)
        return kConvFailed;
    store(r->destination, t);
    return 6;
}

int32_t TimeToTimestamp(ConvRequest* r) noexcept {
    SQL_TIMESTAMP_STRUCT ts = timestamp_at_day_one();
    store(r->destination, ts);
    r->written = 16;
    int32_t v[3];
    packed_three(r, v);
    const SQL_TIME_STRUCT t = time_of(v);
    if (TimeStructCheck(&t, r->handle) != 0)
        return kConvFailed;
    ts.hour = t.hour;
    ts.minute = t.minute;
    ts.second = t.second;
    store(r->destination, ts);
    return 16;
}

int32_t TimeToInterval(ConvRequest* r) noexcept {
    r->written = 28;
    int32_t v[3];
    packed_three(r, v);
    const bool negative = time_negative(v);
    uint32_t part[3];
    for (int i = 0; i < 3; ++i)
        part[i] = negative ? 0u - static_cast<uint32_t>(v[i]) : static_cast<uint32_t>(v[i]);
    store(r->destination, hour_to_second(negative, part[0], part[1], part[2]));
    return 28;
}

int32_t TimeToChar(ConvRequest* r) noexcept { return time_to_text(r, false); }
int32_t TimeToWChar(ConvRequest* r) noexcept { return time_to_text(r, true); }

int32_t IdentToChar(ConvRequest* r) noexcept { return ident_to_text(r, false); }
int32_t IdentToWChar(ConvRequest* r) noexcept { return ident_to_text(r, true); }
