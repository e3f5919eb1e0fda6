// Time identifiers, their two text forms, and the local-time conversions behind them.
//
// The 100 bits of the compact form and the 61 bits of the readable form's tail are built in
// one unsigned 128-bit value and cut into digits from the low end.
#include "basekit/time_ident.h"

#include "basekit/file_diag.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// Printed in the record of a time stamp whose seconds do not fit.
constexpr const char* kOversizeFormat = "atmstamp(%d) %d";

constexpr std::uint64_t kSecondsLimit = std::uint64_t{1} << 36;
constexpr std::uint32_t kSequenceMask = 0x0FFFFFFF;
constexpr int kCompactLength = 15;

// The compact form's digits, index order, as EX_MAZOVIA bytes.
constexpr unsigned char kCompactDigits[128] = {
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
    0x41, 0x8F, 0x42, 0x43, 0x95, 0x44, 0x45, 0x90, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x9C,
    0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x98, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xA0,
    0xA1, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x86, 0x62, 0x63, 0x8D, 0x64, 0x65, 0x91, 0x66,
    0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x92, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x9E, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85,
    0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8E, 0x93, 0x94, 0x96, 0x97, 0x99, 0x9A, 0x9B, 0x9D, 0x9F,
};

// The readable form's base-64 digits, value order.
constexpr char kReadableDigits[] =
    "#$0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
static_assert(sizeof kReadableDigits == 65);

template <std::size_t N> constexpr std::array<signed char, 256> reverse_of(const unsigned char (&d)[N]) {
    std::array<signed char, 256> r{};
    for (auto& e : r)
        e = -1;
    for (std::size_t i = 0; i < N; ++i)
        r[d[i]] = static_cast<signed char>(i);
    return r;
}

constexpr auto kCompactValue = reverse_of(kCompactDigits);

constexpr std::array<signed char, 256> readable_values() {
    std::array<signed char, 256> r{};
    for (auto& e : r)
        e = -1;
    for (int i = 0; i < 64; ++i)
        r[static_cast<unsigned char>(kReadableDigits[i])] = static_cast<signed char>(i);
    return r;
}

constexpr auto kReadableValue = readable_values();

using u128 = unsigned __int128;

void write_compact(char out[16], u128 bits) {
    for (int i = kCompactLength - 1; i >= 0; --i) {
        out[i] = static_cast<char>(kCompactDigits[static_cast<unsigned>(bits & 127)]);
        bits >>= 7;
    }
    out[kCompactLength] = '\0';
}

bool read_compact(const char* text, u128& bits) {
    if (!text)
        return false;
    u128 v = 0;
    for (int i = 0; i < kCompactLength; ++i) {
        const int d = kCompactValue[static_cast<unsigned char>(text[i])];
        if (d < 0) // also the NUL of a short text
            return false;
        v = (v << 7) | static_cast<unsigned>(d);
    }
    bits = v & ((u128{1} << 100) - 1);
    return true;
}

u128 compact_bits(std::uint64_t seconds, std::uint32_t fraction, std::uint32_t sequence) {
    return (u128{seconds & (kSecondsLimit - 1)} << 64) | (u128{fraction} << 32) | sequence;
}

std::uint64_t seconds_of(const ZcTimeIdent& id) {
    return (std::uint64_t{id.w[0]} << 4) | (id.w[1] >> 28);
}
std::uint32_t fraction_of(const ZcTimeIdent& id) { return (id.w[1] << 4) | (id.w[2] >> 28); }
std::uint32_t sequence_of(const ZcTimeIdent& id) { return id.w[2] & kSequenceMask; }

bool local_time(std::uint64_t seconds, struct tm& out) {
    const time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

// Seconds of a local time, or -1 when it has none that an identifier can hold.
std::int64_t identifier_seconds(struct tm& tm) {
    const std::int64_t t = mmktime(&tm);
    if (t < 0 || static_cast<std::uint64_t>(t) >= kSecondsLimit)
        return -1;
    return t;
}

bool digits(const char* s, int n, int& value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// The instant `t` moved by `step` seconds when that is the same wall-clock hour in the other
// daylight-saving state: the second instance of an hour that occurs twice.
bool twin_hour(std::int64_t t, std::int64_t step, const struct tm& at, bool want_daylight,
               std::int64_t& out) {
    struct tm other;
    if (!local_time(static_cast<std::uint64_t>(t + step), other))
        return false;
    if ((other.tm_isdst > 0) != want_daylight || other.tm_hour != at.tm_hour ||
        other.tm_min != at.tm_min)
        return false;
    out = t + step;
    return true;
}

} // namespace

void ZcTimeIdentPack(ZcTimeIdent* id, uint64_t seconds, uint32_t fraction, int sequence) noexcept {
    if (seconds == 0) {
        id->w[0] = id->w[1] = id->w[2] = 0;
        return;
    }
    seconds &= kSecondsLimit - 1;
    const std::uint32_t seq = static_cast<std::uint32_t>(sequence) & kSequenceMask;
    id->w[0] = static_cast<std::uint32_t>(seconds >> 4);
    id->w[1] = static_cast<std::uint32_t>((seconds & 0xF) << 28) | (fraction >> 4);
    id->w[2] = ((fraction & 0xF) << 28) | seq;
}

void ZcTimeIdentUnpack(const ZcTimeIdent* id, uint64_t* seconds, uint32_t* fraction,
                       int* sequence) noexcept {
    if (seconds)
        *seconds = seconds_of(*id);
    if (fraction)
        *fraction = fraction_of(*id);
    if (sequence)
        *sequence = static_cast<int>(sequence_of(*id));
}

int ZcTimeIdentCmp(const ZcTimeIdent* a, const ZcTimeIdent* b) noexcept {
    for (int i = 0; i < 3; ++i)
        if (a->w[i] != b->w[i])
            return a->w[i] < b->w[i] ? -1 : 1;
    return 0;
}

void ZcTimeIdentToStr(char out[16], const ZcTimeIdent* id) noexcept {
    write_compact(out, compact_bits(seconds_of(*id), fraction_of(*id), sequence_of(*id)));
}

int ZcTimeIdentFromStr(ZcTimeIdent* id, const char* text) noexcept {
    u128 bits;
    if (!read_compact(text, bits))
        return -1;
    if (id)
        ZcTimeIdentPack(id, static_cast<std::uint64_t>(bits >> 64),
                        static_cast<std::uint32_t>(bits >> 32),
                        static_cast<int>(static_cast<std::uint32_t>(bits) & kSequenceMask));
    return 0;
}

void TimeStampToStr(uint64_t seconds, int fraction, int sequence, char out[16]) noexcept {
    if (seconds >> 41)
        basekit::file_diag(1, nullptr, 0, kOversizeFormat, __LINE__,
                           static_cast<int>(seconds >> 32));
    write_compact(out, compact_bits(seconds, static_cast<std::uint32_t>(fraction),
                                    static_cast<std::uint32_t>(sequence)));
}

int TimeStampFromStr(const char* text, uint64_t* seconds, int* fraction, int* sequence) noexcept {
    u128 bits;
    if (!read_compact(text, bits))
        return -1;
    std::uint64_t s = static_cast<std::uint64_t>(bits >> 64);
    std::uint32_t f = static_cast<std::uint32_t>(bits >> 32);
    std::uint32_t q = static_cast<std::uint32_t>(bits) & kSequenceMask;
    if (s == 0)
        f = q = 0;
    if (seconds)
        *seconds = s;
    if (fraction)
        *fraction = static_cast<int>(f);
    if (sequence)
        *sequence = static_cast<int>(q);
    return 0;
}

int ZcTimeIdentToInfo(ZcTimeIdentInfo* info, const ZcTimeIdent* id) noexcept {
    struct tm tm;
    if (!local_time(seconds_of(*id), tm))
        return -1;
    if (info) {
        info->year = static_cast<std::uint16_t>(tm.tm_year + 1900);
        info->month = static_cast<std::uint8_t>(tm.tm_mon + 1);
        info->day = static_cast<std::uint8_t>(tm.tm_mday);
        info->hour = static_cast<std::uint8_t>(tm.tm_hour);
        info->minute = static_cast<std::uint8_t>(tm.tm_min);
        info->second = static_cast<std::uint8_t>(tm.tm_sec);
        info->daylight = tm.tm_isdst > 0 ? 1 : 0;
        info->fraction = fraction_of(*id);
        info->sequence = sequence_of(*id);
    }
    return 0;
}

int ZcTimeIdentFromInfo(ZcTimeIdent* id, const ZcTimeIdentInfo* info) noexcept {
    struct tm tm {};
    tm.tm_year = info->year - 1900;
    tm.tm_mon = info->month - 1;
    tm.tm_mday = info->day;
    tm.tm_hour = info->hour;
    tm.tm_min = info->minute;
    tm.tm_sec = info->second;
    tm.tm_isdst = info->daylight ? 1 : 0;
    const std::int64_t t = identifier_seconds(tm);
    if (t < 0)
        return -1;
    ZcTimeIdentPack(id, static_cast<std::uint64_t>(t), info->fraction,
                    static_cast<int>(info->sequence));
    return 0;
}

int ZcTimeIdentToInfoStr(char* out, const ZcTimeIdent* id) noexcept {
    const std::uint64_t seconds = seconds_of(*id);
    if (seconds == 0) {
        if (out)
            out[0] = '\0';
        return 0;
    }
    struct tm tm;
    if (!local_time(seconds, tm))
        return -1;
    if (!out)
        return 31;
    // The year of a 36-bit second has four digits.
    const int year = tm.tm_year + 1900;
    const int fields[6] = {year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    char* p = out;
    for (int i = 0; i < 6; ++i) {
        const int width = i == 0 ? 4 : 2;
        int v = fields[i];
        for (int k = width - 1; k >= 0; --k) {
            p[k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        p += width;
        *p++ = "// ::  "[i];
    }
    const bool standard = tm.tm_isdst <= 0;
    u128 tail = (u128{standard} << 60) | (u128{fraction_of(*id)} << 28) | sequence_of(*id);
    out[30] = kReadableDigits[static_cast<unsigned>(tail & 1)];
    tail >>= 1;
    for (int i = 29; i >= 20; --i) {
        out[i] = kReadableDigits[static_cast<unsigned>(tail & 63)];
        tail >>= 6;
    }
    out[31] = '\0';
    return 31;
}

int ZcTimeIdentFromInfoStr(ZcTimeIdent* id, const char* text) noexcept {
    if (!text)
        return -1;
    if (text[0] == '\0') {
        if (id)
            id->w[0] = id->w[1] = id->w[2] = 0;
        return 0;
    }
    int year, month, day, hour, minute, second;
    if (!digits(text, 4, year) || text[4] != '/' || !digits(text + 5, 2, month) ||
        text[7] != '/' || !digits(text + 8, 2, day) || text[10] != ' ' ||
        !digits(text + 11, 2, hour) || text[13] != ':' || !digits(text + 14, 2, minute) ||
        text[16] != ':' || !digits(text + 17, 2, second) || text[19] != ' ')
        return -1;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59)
        return -1;
    u128 tail = 0;
    for (int i = 20; i < 30; ++i) {
        const int d = kReadableValue[static_cast<unsigned char>(text[i])];
        if (d < 0)
            return -1;
        tail = (tail << 6) | static_cast<unsigned>(d);
    }
    if (text[30] != '$' && text[30] != '#')
        return -1;
    if (text[31] != '\0')
        return -1;
    tail = (tail << 1) | (text[30] == '$' ? 1u : 0u);
    const bool standard = (tail >> 60) & 1;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = standard ? 0 : 1;
    const std::int64_t t = identifier_seconds(tm);
    if (t < 0)
        return -1;
    if (id)
        ZcTimeIdentPack(id, static_cast<std::uint64_t>(t), static_cast<std::uint32_t>(tail >> 28),
                        static_cast<int>(static_cast<std::uint32_t>(tail) & kSequenceMask));
    return 0;
}

int ZcTimeIdentCreate(ZcTimeIdent* id, unsigned year, unsigned month, unsigned day, unsigned hour,
                      unsigned minute, unsigned second, int daylight, int offset) noexcept {
    if (year < 1970)
        return -1;
    if (month == 0 || month > 12)
        return -2;
    if (day >= 32)
        return -3;
    if (hour > 23)
        return -4;
    if (minute >= 60)
        return -5;
    if (second >= 60)
        return -6;
    if (year > 9999)
        return -1;
    struct tm tm {};
    tm.tm_year = static_cast<int>(year) - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    tm.tm_isdst = -1;
    std::int64_t t = identifier_seconds(tm);
    if (t < 0)
        return -1;
    // The hour that occurs twice when the clocks go back: which instance mktime() picks
    // depends on what it converted before, so the flag decides, both ways.
    const bool want_daylight = (daylight & 0xFF) != 0;
    if (want_daylight && tm.tm_isdst == 0)
        twin_hour(t, -3600, tm, true, t);
    else if (!want_daylight && tm.tm_isdst > 0)
        twin_hour(t, 3600, tm, false, t);
    std::int64_t shifted;
    if (__builtin_add_overflow(t, static_cast<std::int64_t>(offset), &shifted) || shifted < 0 ||
        static_cast<std::uint64_t>(shifted) >= kSecondsLimit)
        return -7;
    ZcTimeIdentPack(id, static_cast<std::uint64_t>(shifted), 0, 0);
    return 0;
}

int64_t mmktime(struct tm* local) noexcept {
    const int saved_errno = errno;
    const std::int64_t t = mktime(local);
    errno = saved_errno;
    return t;
}

int64_t LTimeZoneOff(int64_t time, char* failed) noexcept {
    const int saved_errno = errno;
    const time_t t = static_cast<time_t>(time);
    struct tm utc, local;
    bool ok = gmtime_r(&t, &utc) && localtime_r(&t, &local);
    std::int64_t result = 0;
    if (ok) {
        utc.tm_isdst = 0;
        local.tm_isdst = 0;
        errno = 0;
        const std::int64_t u = mktime(&utc);
        const std::int64_t l = mktime(&local);
        ok = errno != EOVERFLOW;
        result = l - u;
    }
    errno = saved_errno;
    if (failed)
        *failed = ok ? 0 : 1;
    return ok ? result : 0;
}

void M_GetSystemTimePreciseAsFileTime(FILETIME* out) noexcept {
    // The ordinary real-time clock already has the finest precision the system offers.
    constexpr std::uint64_t kUnixEpochUnits = 116444736000000000ULL;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::uint64_t units = static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000ULL +
                                static_cast<std::uint64_t>(ts.tv_nsec) / 100 + kUnixEpochUnits;
    out->dwLowDateTime = static_cast<std::uint32_t>(units);
    out->dwHighDateTime = static_cast<std::uint32_t>(units >> 32);
}
