// The user's locale's forms of numbers, currency amounts, times, dates and the list separator,
// as UTF-8 texts.  The locale is newlocale(LC_ALL_MASK, "", 0) of the environment at each call
// (the "C" locale when the environment names one that is not installed).  Each function gives
// false for a value the locale cannot show.
#pragma once

#include <string>

namespace locale_format {

// Room of a result in UTF-16 units, the terminator included.
inline constexpr int kOutputUnits = 512;

// A plain decimal number text ("-1234.56": an optional "-", digits, optionally "." and
// digits) with two decimals rounded half away from zero, grouped; with `currency` the
// locale's currency form (strfmon "%n").
bool number(const std::string& text, bool currency, std::string& out);
// Hour 0-23, minute and second 0-59 in the locale's T_FMT.
bool time_of_day(int hour, int minute, int second, std::string& out);
// A date of the Gregorian calendar (year 1601-30827) in the locale's D_FMT, or in ICU's long
// date form for the locale of LC_TIME.  A day the month does not have is refused.
bool date(int year, int month, int day, bool long_form, std::string& out);
// ";" where the decimal point is ",", else ",".
bool list_separator(std::string& out);

// The number text rounded to two decimals and grouped with the given marks ("" `separator`:
// no grouping); false when it is no plain decimal number.  Exposed for tests.
bool group_number(const std::string& text, const char* grouping, const std::string& separator,
                  const std::string& point, std::string& out);

} // namespace locale_format
