// Locale forms over the C library's locale data, and ICU for the long date.
#include "servicenatives/locale_format.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <monetary.h>

namespace locale_format {

namespace {

// The user's locale for the life of the object.
class UserLocale {
  public:
    UserLocale() {
        loc_ = newlocale(LC_ALL_MASK, "", nullptr);
        if (loc_ == nullptr)
            loc_ = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    ~UserLocale() {
        if (loc_ != nullptr)
            freelocale(loc_);
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;
    locale_t get() const { return loc_; }
    const char* item(nl_item i) const {
        const char* s = nl_langinfo_l(i, loc_);
        return s ? s : "";
    }

  private:
    locale_t loc_ = nullptr;
};

bool digits_only(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// strftime of `tm` with `format` in `loc`.
bool format_time(const UserLocale& loc, const char* format, const std::tm& tm, std::string& out) {
    if (*format == 0)
        return false;
    char buf[kOutputUnits * 3];
    const std::size_t n = strftime_l(buf, sizeof buf, format, &tm, loc.get());
    if (n == 0)
        return false;
    out.assign(buf, n);
    return true;
}

// The ICU locale of a C locale name: "pl_PL.UTF-8@euro" is "pl_PL".
icu::Locale icu_locale(const char* name) {
    std::string s = name ? name : "";
    const std::size_t cut = s.find_first_of(".@");
    if (cut != std::string::npos)
        s.erase(cut);
    if (s.empty() || s == "C" || s == "POSIX")
        s = "en_US_POSIX";
    return icu::Locale(s.c_str());
}

bool long_date(const UserLocale& loc, int year, int month, int day, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icu_locale(loc.item(_NL_LOCALE_NAME(LC_TIME)));
    std::unique_ptr<icu::DateFormat> form(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, where));
    if (!form)
        return false;
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    if (U_FAILURE(status))
        return false;
    calendar.clear();
    calendar.set(year, month - 1, day, 12, 0, 0);
    const UDate when = calendar.getTime(status);
    if (U_FAILURE(status))
        return false;
    form->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString text;
    form->format(when, text);
    out.clear();
    text.toUTF8String(out);
    return !out.empty();
}

} // namespace

bool group_number(const std::string& text, const char* grouping, const std::string& separator,
                  const std::string& point, std::string& out) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    const std::size_t dot = text.find('.', at);
    std::string whole = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (!digits_only(whole) || (dot != std::string::npos && !digits_only(fraction)))
        return false;
    // Two decimals, half away from zero: the sign is applied to the rounded magnitude.
    fraction.resize(std::max<std::size_t>(fraction.size(), 3), '0');
    std::string digits = whole + fraction.substr(0, 2);
    if (fraction[2] >= '5') {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0)
                digits.insert(digits.begin(), '1');
        }
    }
    whole = digits.substr(0, digits.size() - 2);
    fraction = digits.substr(digits.size() - 2);
    const std::size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    if (whole == "0" && fraction == "00")
        negative = false;

    // Group from the right: each byte of `grouping` is a group's size, the last one repeats,
    // CHAR_MAX (or none) ends the grouping.
    std::string grouped;
    if (!separator.empty() && grouping != nullptr && *grouping > 0 && *grouping != CHAR_MAX) {
        const char* g = grouping;
        int size = *g;
        std::size_t end = whole.size();
        std::string parts;
        while (end > static_cast<std::size_t>(size) && size > 0) {
            parts = separator + whole.substr(end - size, size) + parts;
            end -= size;
            if (g[1] != 0) {
                ++g;
                if (*g == CHAR_MAX)
                    break;
                size = *g;
            }
        }
        grouped = whole.substr(0, end) + parts;
    } else {
        grouped = whole;
    }
    out = (negative ? "-" : "") + grouped + point + fraction;
    return true;
}

bool number(const std::string& text, bool currency, std::string& out) {
    UserLocale loc;
    if (loc.get() == nullptr)
        return false;
    std::string plain;
    if (!group_number(text, "", "", ".", plain))
        return false;
    if (currency) {
        locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        const double value = c ? strtod_l(plain.c_str(), nullptr, c) : 0.0;
        if (c)
            freelocale(c);
        char buf[kOutputUnits * 3];
        const ssize_t n = strfmon_l(buf, sizeof buf, loc.get(), "%n", value);
        if (n <= 0)
            return false;
        out.assign(buf, static_cast<std::size_t>(n));
        return true;
    }
    const char* point = loc.item(RADIXCHAR);
    return group_number(text, loc.item(GROUPING), loc.item(THOUSEP), *point ? point : ".", out);
}

bool time_of_day(int hour, int minute, int second, std::string& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    UserLocale loc;
    if (loc.get() == nullptr)
        return false;
    std::tm tm{};
    tm.tm_year = 100;
    tm.tm_mday = 1;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return format_time(loc, loc.item(T_FMT), tm, out);
}

bool date(int year, int month, int day, bool long_form, std::string& out) {
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // A day the month lacks comes back as another date.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::tm check = tm;
    timegm(&check);
    if (check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday)
        return false;
    UserLocale loc;
    if (loc.get() == nullptr)
        return false;
    if (long_form)
        return long_date(loc, year, month, day, out);
    return format_time(loc, loc.item(D_FMT), check, out);
}

bool list_separator(std::string& out) {
    UserLocale loc;
    if (loc.get() == nullptr)
        return false;
    out = std::string(loc.item(RADIXCHAR)) == "," ? ";" : ",";
    return true;
}

} // namespace locale_format
