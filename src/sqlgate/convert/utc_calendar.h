// The UTC calendar breakdown of a count of seconds since 1970, in integer arithmetic: the
// converters' hot path without the C library's time-zone machinery.  Days are counted in
// 400-year eras starting on 1 March, so the leap day falls at the end of each year and the
// month follows from the day of the year by one division.
#pragma once

#include <stdint.h>

namespace conv {

struct UtcParts {
    int64_t year;
    int month;  // 1-12
    int day;    // 1-31
    int hour;
    int minute;
    int second;
};

inline UtcParts utc_breakdown(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t in_day = seconds % 86400;
    if (in_day < 0) {
        in_day += 86400;
        --days;
    }
    const int64_t z = days + 719468; // days since 0000-03-01
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t of_era = z - era * 146097;                                          // 0-146096
    const int64_t year_of_era =
        (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;            // 0-399
    const int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t march_month = (5 * of_year + 2) / 153;                              // 0-11
    UtcParts p;
    p.day = static_cast<int>(of_year - (153 * march_month + 2) / 5 + 1);
    p.month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
    p.year = year_of_era + era * 400 + (p.month <= 2);
    const int s = static_cast<int>(in_day);
    p.hour = s / 3600;
    p.minute = s / 60 % 60;
    p.second = s % 60;
    return p;
}

// The same for a count below 2^32 (up to 2106-02-07), in unsigned 32-bit arithmetic, which
// the converters' range allows and which divides by constants more cheaply.
inline UtcParts utc_breakdown(uint32_t seconds) {
    const uint32_t days = seconds / 86400;
    const uint32_t in_day = seconds % 86400;
    const uint32_t z = days + 719468; // below 2^31
    const uint32_t era = z / 146097;
    const uint32_t of_era = z - era * 146097;
    const uint32_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    const uint32_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint32_t march_month = (5 * of_year + 2) / 153;
    UtcParts p;
    p.day = static_cast<int>(of_year - (153 * march_month + 2) / 5 + 1);
    p.month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
    p.year = static_cast<int64_t>(year_of_era + era * 400 + (p.month <= 2));
    p.hour = static_cast<int>(in_day / 3600);
    p.minute = static_cast<int>(in_day / 60 % 60);
    p.second = static_cast<int>(in_day % 60);
    return p;
}

} // namespace conv
