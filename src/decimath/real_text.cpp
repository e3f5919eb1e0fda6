// Decimal reals in text: the reader behind string_to_real and the formatter behind the
// real_to_string family, which share one library buffer.
#include "decimath/real_convert.h"
#include "decimath/real_core.h"

#include <climits>
#include <cstddef>
#include <cstdlib>

namespace decimath {
namespace {

// One buffer for every text result; each call overwrites it.
char g_text[512];

// Statuses of the reader.
constexpr int kParsed = 0;
constexpr int kStoppedAt = 1;  // a character that fits no number
constexpr int kIncomplete = 2; // the text ended after a sign or an exponent letter
constexpr int kUnderflow = 3;
constexpr int kOverflow = 4;

constexpr int kMaxExponentUp = 16383;
constexpr int kMaxExponentDown = 16382;

void set_largest(real* r, bool negative) {
    set_value(r, 0x9999999999999999ull, negative, kExpSpecial - 1);
}

enum class ReadState {
    start,
    sign,
    after_sign,
    leading_zeros,
    integer_digits,
    point_no_digits,
    fraction_digits,
    exponent_sign,
    exponent_start,
    exponent_digits,
    trailing_blanks,
};

// Reads up to `length` characters of text (stopping at a NUL) into r.  Returns the number of
// characters read and the status.
size_t parse_real(real* r, const char* text, size_t length, char point, int* status_out) {
    memset(r, 0, sizeof(real));
    bool negative = false, exp_negative = false;
    uint64_t digits = 0;
    int stored = 0, count = -1, exponent = 0, status = kParsed;
    ReadState st = ReadState::start;
    size_t i = 0;
    auto store = [&](char ch) {
        if (stored < 16)
            digits |= (uint64_t)(ch - '0') << (60 - 4 * stored++);
    };
    while (i < length && text[i] != '\0' && status == kParsed) {
        const char ch = text[i];
        const bool blank = ch == ' ' || ch == '\t';
        const bool digit = ch >= '0' && ch <= '9';
        const bool exp_letter = ch == 'E' || ch == 'e' || ch == '@';
        switch (st) {
        case ReadState::start:
        case ReadState::after_sign:
            if (blank)
                ++i;
            else if (st == ReadState::start && (ch == '+' || ch == '-'))
                st = ReadState::sign;
            else if (ch == '0')
                st = ReadState::leading_zeros;
            else if (digit)
                st = ReadState::integer_digits;
            else if (ch == point) {
                ++i;
                st = ReadState::point_no_digits;
            } else
                status = kStoppedAt;
            break;
        case ReadState::sign:
            negative = ch == '-';
            ++i;
            st = ReadState::after_sign;
            break;
        case ReadState::leading_zeros:
            if (ch == '0')
                ++i;
            else if (blank)
                st = ReadState::trailing_blanks;
            else if (digit)
                st = ReadState::integer_digits;
            else if (ch == point) {
                ++i;
                st = ReadState::point_no_digits;
            } else
                status = kStoppedAt;
            break;
        case ReadState::integer_digits:
            if (digit) {
                store(ch);
                ++count;
                ++i;
            } else if (exp_letter) {
                ++i;
                st = ReadState::exponent_sign;
            } else if (ch == point) {
                ++i;
                st = ReadState::fraction_digits;
            } else if (blank)
                st = ReadState::trailing_blanks;
            else
                status = kStoppedAt;
            break;
        case ReadState::point_no_digits:
            if (ch == '0') {
                --count;
                ++i;
            } else if (digit)
                st = ReadState::fraction_digits;
            else if (exp_letter) {
                ++i;
                st = ReadState::exponent_sign;
            } else if (blank)
                st = ReadState::trailing_blanks;
            else
                status = kStoppedAt;
            break;
        case ReadState::fraction_digits:
            if (digit) {
                store(ch);
                ++i;
            } else if (exp_letter) {
                ++i;
                st = ReadState::exponent_sign;
            } else if (blank)
                st = ReadState::trailing_blanks;
            else
                status = kStoppedAt;
            break;
        case ReadState::exponent_sign:
            if (ch == '+' || ch == '-') {
                exp_negative = ch == '-';
                ++i;
                st = ReadState::exponent_start;
            } else if (digit)
                st = ReadState::exponent_start;
            else
                status = kStoppedAt;
            break;
        case ReadState::exponent_start:
            if (digit)
                st = ReadState::exponent_digits;
            else
                status = kStoppedAt;
            break;
        case ReadState::exponent_digits:
            if (digit) {
                exponent = exponent * 10 + (ch - '0');
                ++i;
                if (exponent > (exp_negative ? kMaxExponentDown : kMaxExponentUp))
                    status = exp_negative ? kUnderflow : kOverflow;
            } else if (blank)
                st = ReadState::trailing_blanks;
            else
                status = kStoppedAt;
            break;
        case ReadState::trailing_blanks:
            if (blank)
                ++i;
            else
                status = kStoppedAt;
            break;
        }
    }
    if (status == kParsed && (st == ReadState::sign || st == ReadState::after_sign ||
                              st == ReadState::exponent_sign || st == ReadState::exponent_start))
        status = kIncomplete;
    if (status == kParsed || status == kStoppedAt) {
        const int e = kBias + count + (exp_negative ? -exponent : exponent);
        if (e <= 0)
            status = kUnderflow;
        else if (e > kExpSpecial - 1)
            status = kOverflow;
        else if (digits != 0)
            set_value(r, digits, negative, e);
    }
    if (status == kOverflow)
        set_largest(r, negative);
    *status_out = status;
    return i;
}

// Where the digits of the fixed form come from: zeros before the first digit, the 16
// digits, then zeros.
struct DigitSource {
    uint64_t packed;
    int leading_zeros;
    int used = 0;
    char next() {
        if (leading_zeros > 0) {
            --leading_zeros;
            return '0';
        }
        if (used >= 16)
            return '0';
        return (char)('0' + ((packed >> (60 - 4 * used++)) & 0xF));
    }
};

struct FixedLayout {
    int f;          // unbiased exponent, 0 for zero
    int zeros;      // zeros between the point and the first digit
    int integers;   // integer characters
    int separators; // group separators among them
    bool negative;
    int length; // the whole fixed form
};

FixedLayout fixed_layout(const real& v, int places, bool grouped) {
    FixedLayout l;
    const int e = exponent_of(&v);
    l.f = e == 0 ? 0 : e - kBias;
    l.zeros = l.f < 0 ? -l.f : 0;
    l.integers = l.f > 0 ? l.f + 1 : 1;
    l.separators = grouped ? (l.integers - 1) / 3 : 0;
    l.negative = e != 0 && sign_bit(&v);
    l.length = (l.negative ? 1 : 0) + (places > 0 ? places + 1 : 0) + l.integers + l.separators;
    return l;
}

// Writes the value into out (at most 256 characters and a NUL for widths up to 255).
void format_real(const real* value, char* out, int mode, unsigned width, unsigned places,
                 char separator, char point) {
    real v = *value;
    FixedLayout l = fixed_layout(v, (int)places, separator != 0);
    char* o = out;
    if (l.length > (int)width) {
        // Exponent form with places + 1 significant digits.
        round_in_mode(&v, (int)places - l.f, mode);
        const int e = exponent_of(&v);
        const int f = e == 0 ? 0 : e - kBias;
        if (e != 0 && sign_bit(&v))
            *o++ = '-';
        const uint64_t p = packed_of(&v);
        *o++ = (char)('0' + (p >> 60));
        int last = 15; // last of the other 15 digits that is not 0
        while (last > 0 && ((p >> (60 - 4 * last)) & 0xF) == 0)
            --last;
        if (last > 0) {
            *o++ = point;
            for (int i = 1; i <= last; ++i)
                *o++ = (char)('0' + ((p >> (60 - 4 * i)) & 0xF));
        }
        *o++ = 'e';
        if (f < 0)
            *o++ = '-';
        char tmp[8];
        int n = 0;
        for (unsigned a = (unsigned)std::abs(f); n == 0 || a != 0; a /= 10)
            tmp[n++] = (char)('0' + a % 10);
        while (n > 0)
            *o++ = tmp[--n];
        *o = '\0';
        return;
    }
    round_in_mode(&v, (int)places, mode);
    l = fixed_layout(v, (int)places, separator != 0);
    for (int b = (int)width - l.length; b > 0; --b)
        *o++ = ' ';
    if (l.negative)
        *o++ = '-';
    DigitSource src{packed_of(&v), l.zeros};
    for (int left = l.integers; left > 0; --left) {
        *o++ = src.next();
        if (separator && left - 1 > 0 && (left - 1) % 3 == 0)
            *o++ = separator;
    }
    if (places > 0) {
        *o++ = point;
        for (unsigned i = 0; i < places; ++i)
            *o++ = src.next();
    }
    *o = '\0';
}

unsigned formatter_width(int width) {
    if (width == 0)
        return 30;
    const long long w = std::llabs((long long)width);
    return w > 255 ? 255 : (unsigned)w;
}

// Right-aligns the text in `width` columns when it is shorter.
void align_right(char* buf, unsigned width) {
    const size_t len = strlen(buf);
    if (len < width) {
        memmove(buf + (width - len), buf, len + 1);
        memset(buf, ' ', width - len);
    }
}

char* skip_blanks(char* p) {
    while (*p == ' ')
        ++p;
    return p;
}

// Turns the leading blanks into zeros, moves a minus sign to the front, and continues the
// digit grouping into the fill.
void zero_fill(char* buf, char separator, char point) {
    size_t fill = 0;
    while (buf[fill] == ' ')
        buf[fill++] = '0';
    size_t first = 0; // first fill position that may take a separator
    if (buf[fill] == '-') {
        buf[fill++] = '0';
        buf[0] = '-';
        // No separator right after the sign: "-,001" would read as a broken number.
        first = 2;
    }
    if (!separator)
        return;
    char* anchor = strchr(buf + fill, point);
    if (!anchor || point == '\0')
        anchor = strpbrk(buf + fill, "Ee");
    if (!anchor)
        anchor = buf + strlen(buf);
    for (std::ptrdiff_t pos = (anchor - buf) - 4; pos >= 0; pos -= 4)
        if ((size_t)pos >= first && (size_t)pos < fill)
            buf[pos] = separator;
}

} // namespace
} // namespace decimath

using namespace decimath;

extern "C" {

int string_to_real(real* r, const char* text) noexcept {
    // The whole text is read, however long it is.
    const size_t length = strnlen(text, INT_MAX);
    int status;
    const size_t taken = parse_real(r, text, length, '.', &status);
    if (status != kParsed && taken == length)
        return (int)length - 1;
    return (int)taken;
}

char* real_to_string(const real* r, int width, int places, int separator, int point) noexcept {
    const unsigned w = formatter_width(width);
    const char sep = (char)(separator & 0xFF), pt = (char)(point & 0xFF);
    format_real(r, g_text, real_get_rm(), w, (unsigned)places & 0xFF, sep, pt);
    align_right(g_text, w);
    if (width > 0)
        return g_text;
    if (width == 0)
        return skip_blanks(g_text);
    zero_fill(g_text, sep, pt);
    return g_text;
}

char* real_to_string3(const real* r, int width, int places, int separator, int point) noexcept {
    return skip_blanks(real_to_string(r, width, places, separator, point));
}

char* real_to_string1(const real* r) noexcept {
    format_real(r, g_text, real_get_rm(), 30, 16, 0, '.');
    align_right(g_text, 30);
    char* text = skip_blanks(g_text);
    if (strchr(text, '.') && !strpbrk(text, "eE")) {
        char* end = text + strlen(text);
        while (end > text && end[-1] == '0')
            *--end = '\0';
        if (end > text && end[-1] == '.')
            *--end = '\0';
    }
    return text;
}

char* real_to_string2(const real* r) noexcept {
    format_real(r, g_text, 3, 25, 25, 0, '.');
    return g_text;
}

} // extern "C"
