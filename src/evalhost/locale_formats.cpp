// Locale formats.  Numbers are formatted from their digit text itself, never through a binary
// double, so what the logic sends is what is rounded.  Dates go through the picture form the
// system's date formats use (dd, MM, yyyy, MMMM, ...), built from the locale's short date
// format; glibc keeps no long date format, so the long form is "dd MMMM yyyy".
#include "evalhost/locale_formats.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "basekit/winbytes.h"
#include "catalogue/msgcat.h"
#include "termproto/msg_header.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <vector>

namespace {

constexpr const char* kSource = "ck/evalhost/proc_msg";
constexpr int32_t kReply = 512;
constexpr int32_t kMessageMax = 15146;
constexpr int32_t kEmptyReplySize = 12; // 11 fixed bytes and the empty RetStr
constexpr const char* kLongDate = "dd MMMM yyyy";
constexpr const char* kShortFallback = "yy/MM/dd";

// The user's locale for numbers, money and times, as the environment names it.
struct UserLocale {
    locale_t loc;
    UserLocale() {
        loc = newlocale(LC_NUMERIC_MASK | LC_MONETARY_MASK | LC_TIME_MASK, "", nullptr);
        if (!loc)
            loc = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    ~UserLocale() {
        if (loc)
            freelocale(loc);
    }
};

// Groups the integer digits by the locale's grouping bytes (the last repeats; CHAR_MAX stops).
std::string group(const std::string& digits, const char* grouping, const char* separator) {
    if (!grouping || !*grouping || !separator || !*separator)
        return digits;
    std::vector<std::string> parts;
    std::size_t end = digits.size();
    const char* g = grouping;
    int size = *g;
    while (end > 0) {
        if (size <= 0 || size == CHAR_MAX || std::size_t(size) >= end) {
            parts.push_back(digits.substr(0, end));
            break;
        }
        parts.push_back(digits.substr(end - std::size_t(size), std::size_t(size)));
        end -= std::size_t(size);
        if (g[1])
            size = *++g;
    }
    std::string out;
    for (std::size_t i = parts.size(); i-- > 0;) {
        out += parts[i];
        if (i)
            out += separator;
    }
    return out;
}

// The number text rounded half away from zero to `frac` digits: sign, integer and fraction.
bool round_digits(const std::string& text, int frac, bool& negative, std::string& whole,
                  std::string& fraction) {
    std::size_t at = 0;
    negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    std::string i, f;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        i += text[at++];
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            f += text[at++];
    }
    if (at != text.size() || (i.empty() && f.empty()))
        return false;
    if (i.empty())
        i = "0";
    const bool up = f.size() > std::size_t(frac) && f[std::size_t(frac)] >= '5';
    f.resize(std::size_t(frac), '0');
    std::string all = i + f;
    if (up) {
        std::size_t k = all.size();
        while (k > 0) {
            --k;
            if (all[k] == '9') {
                all[k] = '0';
            } else {
                ++all[k];
                break;
            }
            if (k == 0)
                all.insert(all.begin(), '1');
        }
    }
    whole = all.substr(0, all.size() - std::size_t(frac));
    fraction = all.substr(all.size() - std::size_t(frac));
    const std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? "0" : whole.substr(nz);
    if (whole == "0" && fraction.find_first_not_of('0') == std::string::npos)
        negative = false;
    return true;
}

int info_int(nl_item item, locale_t loc) {
    const char* p = nl_langinfo_l(item, loc);
    return p ? static_cast<unsigned char>(*p) : CHAR_MAX;
}

std::string money(bool negative, const std::string& value, locale_t loc) {
    const std::string symbol = nl_langinfo_l(CRNCYSTR, loc);
    std::string sym = symbol;
    // CRNCYSTR carries its position as a first character: "-" before, "+" after, "." radix.
    if (!sym.empty() && (sym[0] == '-' || sym[0] == '+' || sym[0] == '.'))
        sym = sym.substr(1);
    const int precedes = info_int(negative ? N_CS_PRECEDES : P_CS_PRECEDES, loc);
    const int separated = info_int(negative ? N_SEP_BY_SPACE : P_SEP_BY_SPACE, loc);
    const int sign_pos = info_int(negative ? N_SIGN_POSN : P_SIGN_POSN, loc);
    const std::string sign = nl_langinfo_l(negative ? NEGATIVE_SIGN : POSITIVE_SIGN, loc);
    // "<" and ">" mark where a sign between the symbol and the value would go.
    std::string s = "<" + value + ">";
    if (!sym.empty()) {
        if (precedes == 1)
            s = sym + (separated == 1 ? " " : "") + s;
        else
            s = s + (separated == 1 ? " " : "") + sym;
    }
    auto replace = [&](char mark, const std::string& with) {
        const std::size_t p = s.find(mark);
        if (p != std::string::npos)
            s.replace(p, 1, with);
    };
    switch (sign_pos) {
    case 0:
        s = "(" + s + ")";
        break;
    case 2:
        s = s + sign;
        break;
    case 3:
        replace('<', sign);
        break;
    case 4:
        replace('>', sign);
        break;
    default:
        s = sign + s;
        break;
    }
    replace('<', "");
    replace('>', "");
    return s;
}

// Reads a run of one picture letter: its length.
std::size_t run(const std::string& p, std::size_t at) {
    std::size_t n = 1;
    while (at + n < p.size() && p[at + n] == p[at])
        ++n;
    return n;
}

std::string two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string format_picture(const std::string& picture, const std::tm& t, locale_t loc) {
    static const nl_item abday[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    static const nl_item day[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static const nl_item abmon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                    ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static const nl_item mon[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                  MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static const nl_item altmon[] = {ALTMON_1, ALTMON_2, ALTMON_3,  ALTMON_4,  ALTMON_5,  ALTMON_6,
                                     ALTMON_7, ALTMON_8, ALTMON_9, ALTMON_10, ALTMON_11, ALTMON_12};
    // A month name after a day part takes the genitive form (glibc's %B), else the nominative.
    bool day_part = false;
    for (std::size_t i = 0; i < picture.size();) {
        if (picture[i] == '\'') {
            const std::size_t close = picture.find('\'', i + 1);
            i = close == std::string::npos ? picture.size() : close + 1;
            continue;
        }
        const std::size_t n = run(picture, i);
        if (picture[i] == 'd' && n <= 2)
            day_part = true;
        i += n;
    }
    std::string out;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            const std::size_t close = picture.find('\'', i + 1);
            if (close == i + 1) {
                out += '\'';
                i += 2;
                continue;
            }
            out += picture.substr(i + 1, (close == std::string::npos ? picture.size() : close) - i - 1);
            i = close == std::string::npos ? picture.size() : close + 1;
            continue;
        }
        const std::size_t n = run(picture, i);
        if (c == 'd') {
            out += n == 1   ? std::to_string(t.tm_mday)
                   : n == 2 ? two(t.tm_mday)
                   : n == 3 ? nl_langinfo_l(abday[t.tm_wday], loc)
                            : nl_langinfo_l(day[t.tm_wday], loc);
        } else if (c == 'M') {
            out += n == 1   ? std::to_string(t.tm_mon + 1)
                   : n == 2 ? two(t.tm_mon + 1)
                   : n == 3 ? nl_langinfo_l(abmon[t.tm_mon], loc)
                            : nl_langinfo_l(day_part ? mon[t.tm_mon] : altmon[t.tm_mon], loc);
        } else if (c == 'y') {
            const int year = t.tm_year + 1900;
            out += n <= 2 ? (n == 1 ? std::to_string(year % 100) : two(year % 100))
                          : std::to_string(year);
        } else {
            out.append(n, c);
        }
        i += n;
    }
    return out;
}

void send_reply(const std::string& text, bool ok) {
    void* m = MsgBuild_FORMSYS_DATA_RET_TYPE(kReply, ok ? text.c_str() : "", ok ? 1 : 0);
    if (!m) {
        SaveToLogFFrm(0, kSource, __LINE__, "no reply");
        return;
    }
    HostSendReply(m);
    Afree(m);
}

std::string utf8_to_zorva(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    const int32_t n = UTF8_To_EX_MAZOVIA(out.data(), utf8.c_str(), int32_t(utf8.size()));
    out.resize(n > 0 ? std::size_t(n) : 0);
    return out;
}

std::string utf8_to_1250(const std::string& utf8) {
    std::string out(utf8.size() * 2 + 2, '\0');
    UTF8_To_CP1250(out.data(), utf8.c_str(), nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string zorva_to_utf8(std::string_view zorva) {
    std::string out(zorva.size() * 3 + 1, '\0');
    const int32_t n = EX_MAZOVIA_To_UTF8(out.data(), std::string(zorva).c_str(), int32_t(zorva.size()));
    out.resize(n > 0 ? std::size_t(n) : 0);
    return out;
}

void serve(uint8_t* m, uint16_t number) {
    const std::size_t fixed = number == 5000 ? 17 : number == 5001 ? 16 : 18;
    const evalhost::MsgReader r(m, fixed);
    const int32_t size = r.i32(8).value_or(0);
    if (size < 1 || size > kMessageMax - kEmptyReplySize) {
        send_reply("", false);
        return;
    }
    UserLocale user;
    std::optional<std::string> formatted;
    if (number == 5000) {
        if (const auto digits = r.text(12))
            formatted = evalhost::locale_number(zorva_to_utf8(*digits),
                                                r.u8(16).value_or(0) != 0, user.loc);
    } else if (number == 5001) {
        formatted = evalhost::locale_time(int(r.u16(12).value_or(99)), r.u8(14).value_or(99),
                                          r.u8(15).value_or(99), user.loc);
    } else {
        formatted = evalhost::locale_date(int(r.u16(12).value_or(0)), r.u8(14).value_or(0),
                                          r.u8(15).value_or(0), r.u8(17).value_or(0) != 0,
                                          user.loc);
    }
    if (!formatted) {
        send_reply("", false);
        return;
    }
    const std::string text = number == 5001 ? utf8_to_1250(*formatted) : utf8_to_zorva(*formatted);
    if (text.size() + 1 > std::size_t(size)) {
        SaveToLogFFrm(0, kSource, __LINE__, "proc_msg(%d) Buffer too small.", __LINE__);
        send_reply("", false);
        return;
    }
    send_reply(text, true);
}

} // namespace

bool ServeLocaleRequest(uint8_t* message) {
    MsgHeader h;
    std::memcpy(&h, message, sizeof h);
    if (h.number < 5000 || h.number > 5002)
        return false;
    try {
        serve(message, h.number);
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "proc_msg(%d) No memory.", __LINE__);
        send_reply("", false);
    }
    return true;
}

namespace evalhost {

std::optional<std::string> locale_number(const std::string& digits, bool currency, locale_t loc) {
    if (!loc)
        return std::nullopt;
    int frac = 2;
    if (currency) {
        const int f = info_int(FRAC_DIGITS, loc);
        frac = f == CHAR_MAX ? 2 : f;
    }
    bool negative = false;
    std::string whole, fraction;
    if (!round_digits(digits, frac, negative, whole, fraction))
        return std::nullopt;
    const char* point = nl_langinfo_l(currency ? MON_DECIMAL_POINT : RADIXCHAR, loc);
    const char* sep = nl_langinfo_l(currency ? MON_THOUSANDS_SEP : THOUSEP, loc);
    const char* grouping = nl_langinfo_l(currency ? MON_GROUPING : GROUPING, loc);
    std::string value = group(whole, grouping, sep);
    if (frac > 0)
        value += std::string(point && *point ? point : ".") + fraction;
    if (!currency)
        return (negative ? "-" : "") + value;
    return money(negative, value, loc);
}

std::optional<std::string> locale_time(int hour, int minute, int second, locale_t loc) {
    if (!loc || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    std::tm t{};
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_mday = 1;
    t.tm_year = 70;
    char buf[256];
    const std::size_t n = strftime_l(buf, sizeof buf, nl_langinfo_l(T_FMT, loc), &t, loc);
    if (n == 0)
        return std::nullopt;
    return std::string(buf, n);
}

std::string date_picture(const std::string& f) {
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%' || i + 1 == f.size()) {
            if (std::strchr("dMyg'", f[i]) || (f[i] >= 'a' && f[i] <= 'z') ||
                (f[i] >= 'A' && f[i] <= 'Z'))
                out += std::string("'") + f[i] + "'";
            else
                out += f[i];
            continue;
        }
        char c = f[++i];
        while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^') &&
               i + 1 < f.size())
            c = f[++i];
        switch (c) {
        case 'd': out += "dd"; break;
        case 'e': out += "d"; break;
        case 'm': out += "MM"; break;
        case 'Y': out += "yyyy"; break;
        case 'y': out += "yy"; break;
        case 'b':
        case 'h': out += "MMM"; break;
        case 'B': out += "MMMM"; break;
        case 'a': out += "ddd"; break;
        case 'A': out += "dddd"; break;
        case 'D': out += "MM/dd/yy"; break;
        case 'F': out += "yyyy-MM-dd"; break;
        case '%': out += '%'; break;
        default: break;
        }
    }
    return out;
}

std::optional<std::string> locale_date(int year, int month, int day, bool long_form, locale_t loc) {
    if (!loc || month < 1 || month > 12 || day < 1 || day > 31 || year < 1601 || year > 30827)
        return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    const time_t when = timegm(&t);
    (void)when;
    if (t.tm_mday != day || t.tm_mon != month - 1) // a day past the month's end
        return std::nullopt;
    std::string picture = long_form ? kLongDate : date_picture(nl_langinfo_l(D_FMT, loc));
    if (picture.empty())
        picture = kShortFallback;
    return format_picture(picture, t, loc);
}

} // namespace evalhost
