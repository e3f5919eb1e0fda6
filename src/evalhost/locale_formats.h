// The logic's locale questions: a number or an amount of money (5000), a time (5001) and a date
// (5002) formatted as the workstation's user has them, from glibc's locale data of the
// categories the environment names ("C" when it names none that exists).  The answer is 5003.
#pragma once

#include <clocale>
#include <cstdint>
#include <optional>
#include <string>

// True when the message was 5000, 5001 or 5002.
bool ServeLocaleRequest(uint8_t* message);

namespace evalhost {
// The formatters behind the answers, in UTF-8; nullopt for input they cannot format.
// A number text: an optional "-", digits, an optional "." and digits.
std::optional<std::string> locale_number(const std::string& digits, bool currency, locale_t loc);
std::optional<std::string> locale_time(int hour, int minute, int second, locale_t loc);
std::optional<std::string> locale_date(int year, int month, int day, bool long_form, locale_t loc);
// The locale's short date format in the picture form (dd, MM, yyyy, MMMM, ...).
std::string date_picture(const std::string& strftime_format);
} // namespace evalhost
