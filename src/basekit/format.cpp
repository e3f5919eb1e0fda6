// The formatting engine.  One template walks the format and sends its pieces to a sink: the
// buffer sink copies them straight into the caller's buffer (or only counts them), the callback
// sink passes each one on.  Digits are produced here; they are exactly those of the C
// library's own one-conversion formats for a 32-bit value ("%d", "%u", "%o", "%x", "%X").
#include "basekit/format.h"

#include "basekit/heap.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

// Pieces shorter than this are copied byte by byte; a call to the block copy costs more.
constexpr size_t kShortPiece = 6;

// The longest text one callback call can carry.
constexpr size_t kMaxPiece = INT_MAX;

// The search for the end of a "%.Ns" text never looks further than this.
constexpr uint32_t kMaxStringPrecision = 0x7FFFFFFF;

class BufferSink {
  public:
    // The last byte of the buffer is kept for the NUL.
    BufferSink(char* buf, uint64_t size) : buf_(buf), size_(size), room_(size ? size - 1 : 0) {}

    void text(const char* p, size_t n) {
        if (pos_ < room_) {
            uint64_t left = room_ - pos_;
            size_t k = n < left ? n : static_cast<size_t>(left);
            char* d = buf_ + pos_;
            if (k < kShortPiece) {
                for (size_t i = 0; i < k; ++i)
                    d[i] = p[i];
            } else {
                std::memcpy(d, p, k);
            }
        }
        pos_ += n;
    }

    void fill(char c, uint64_t n) {
        if (pos_ < room_) {
            uint64_t left = room_ - pos_;
            std::memset(buf_ + pos_, c, static_cast<size_t>(n < left ? n : left));
        }
        pos_ += n;
    }

    // Stores the NUL; returns the length of the whole output.
    uint64_t finish() {
        if (size_)
            buf_[pos_ < room_ ? pos_ : room_] = '\0';
        return pos_;
    }

  private:
    char* buf_;
    uint64_t size_;
    uint64_t room_;
    uint64_t pos_ = 0;
};

class CallbackSink {
  public:
    CallbackSink(FormatOutputFunc out, void* user) : out_(out), user_(user) {}

    void text(const char* p, size_t n) {
        while (n > 0) {
            size_t k = n < kMaxPiece ? n : kMaxPiece;
            out_(user_, p, static_cast<int>(k));
            p += k;
            n -= k;
        }
    }

    // Every padding character is a call of its own.
    void fill(char c, uint64_t n) {
        static const char blank = ' ';
        static const char zero = '0';
        const char* one = c == '0' ? &zero : &blank;
        for (; n > 0; --n)
            out_(user_, one, 1);
    }

  private:
    FormatOutputFunc out_;
    void* user_;
};

constexpr char kDigitPairs[] = "00010203040506070809"
                               "10111213141516171819"
                               "20212223242526272829"
                               "30313233343536373839"
                               "40414243444546474849"
                               "50515253545556575859"
                               "60616263646566676869"
                               "70717273747576777879"
                               "80818283848586878889"
                               "90919293949596979899";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Writes the digits of v before `end` and returns where they start.
char* decimal_digits(char* end, uint32_t v) {
    while (v >= 100) {
        uint32_t r = v % 100;
        v /= 100;
        end -= 2;
        end[0] = kDigitPairs[2 * r];
        end[1] = kDigitPairs[2 * r + 1];
    }
    if (v >= 10) {
        end -= 2;
        end[0] = kDigitPairs[2 * v];
        end[1] = kDigitPairs[2 * v + 1];
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

char* hex_digits(char* end, uint64_t v, const char* digits) {
    do {
        *--end = digits[v & 15];
        v >>= 4;
    } while (v);
    return end;
}

char* octal_digits(char* end, uint32_t v) {
    do {
        *--end = static_cast<char>('0' + (v & 7));
        v >>= 3;
    } while (v);
    return end;
}

// Writes the digits of one numeric conversion before `end` and returns where they start.
// `wide` is the pointer value for 'p', `v` the 32-bit value of the others, already narrowed
// for "h" except for 'd', which `narrow_signed` narrows to a signed 16-bit value.
inline char* digits_before(char* end, char conv, bool narrow_signed, uint32_t v, uint64_t wide) {
    switch (conv) {
    case 'd': {
        int32_t s = narrow_signed ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
        uint32_t mag = s < 0 ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
        char* start = decimal_digits(end, mag);
        if (s < 0)
            *--start = '-';
        return start;
    }
    case 'u': return decimal_digits(end, v);
    case 'o': return octal_digits(end, v);
    case 'x': return hex_digits(end, v, kLowerHex);
    case 'X': return hex_digits(end, v, kUpperHex);
    default: { // 'p': always all 16 digits
        char* start = end - 16;
        for (char* d = end; d != start; wide >>= 4)
            *--d = kUpperHex[wide & 15];
        return start;
    }
    }
}

enum class Length : char { none, h, l };

uint32_t saturating_digit(uint32_t acc, char c) {
    uint64_t v = static_cast<uint64_t>(acc) * 10 + static_cast<uint32_t>(c - '0');
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <class Sink> void format_into(Sink& out, const char* f, va_list args) {
    if (!f)
        return;
    for (;;) {
        if (*f != '%') {
            const char* run_end = strchrnul(f, '%');
            out.text(f, static_cast<size_t>(run_end - f));
            if (!*run_end)
                return;
            f = run_end;
        }
        ++f;

        bool left = false, zero = false, force_sign = false, blank_sign = true, alternate = false;
        for (;; ++f) {
            switch (*f) {
            case '0': zero = true; continue;
            case '-': left = true; continue;
            case '+': force_sign = true; blank_sign = false; continue;
            case ' ': force_sign = true; continue;
            case '#': alternate = true; continue;
            case '\'': continue;
            default: break;
            }
            break;
        }

        uint32_t width = 0;
        if (*f == '*') {
            int w = va_arg(args, int);
            if (w < 0) {
                left = true;
                width = 0u - static_cast<uint32_t>(w);
            } else {
                width = static_cast<uint32_t>(w);
            }
            ++f;
        } else {
            for (; is_digit(*f); ++f)
                width = saturating_digit(width, *f);
        }

        bool has_precision = false;
        uint32_t precision = 0;
        if (*f == '.') {
            ++f;
            has_precision = true;
            if (*f == '*') {
                int p = va_arg(args, int);
                if (p < 0)
                    has_precision = false;
                else
                    precision = static_cast<uint32_t>(p);
                ++f;
            } else {
                for (; is_digit(*f); ++f)
                    precision = saturating_digit(precision, *f);
            }
        }

        Length length = Length::none;
        if (*f == 'h') {
            length = Length::h;
            ++f;
        } else if (*f == 'l') {
            length = Length::l;
            ++f;
            if (*f == 'l')
                ++f;
        }

        char conv = *f;
        if (!conv)
            return; // the format ends inside a conversion: it prints nothing
        const char* conv_at = f++;
        switch (conv) {
        case 'i': conv = 'd'; break;
        case 'D': conv = 'd'; length = Length::l; break;
        case 'O': conv = 'o'; length = Length::l; break;
        case 'U': conv = 'u'; length = Length::l; break;
        default: break;
        }

        char scratch[32];
        const char* text;
        size_t text_len;
        size_t insert_at = 0; // where zero padding goes: after the sign or "0x"
        uint64_t zeros = 0;

        switch (conv) {
        case 'c':
            scratch[0] = static_cast<char>(va_arg(args, int));
            text = scratch;
            text_len = 1;
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            text = s;
            if (!s)
                text_len = 0;
            else if (!has_precision)
                text_len = std::strlen(s);
            else
                text_len = strnlen(s, precision < kMaxStringPrecision ? precision
                                                                     : kMaxStringPrecision);
            break;
        }
        case 'd':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'p': {
            uint32_t value = 0;
            uint64_t wide = 0;
            if (conv == 'p') {
                wide = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            } else if (length == Length::l) {
                value = static_cast<uint32_t>(va_arg(args, long)); // the low 32 bits
            } else {
                value = static_cast<uint32_t>(va_arg(args, int));
            }
            bool is_zero = conv == 'p' ? wide == 0 : value == 0;
            if (has_precision)
                zero = false;

            // The digits go at the end of the scratch, the sign or "0x" just before them.
            char* end = scratch + sizeof scratch;
            char* start = end;
            if (!has_precision)
                precision = 1;
            if (!(is_zero && precision == 0)) {
                uint32_t digits_of = value;
                if (length == Length::h && conv != 'd')
                    digits_of = static_cast<uint16_t>(value);
                start = digits_before(end, conv, length == Length::h, digits_of, wide);
            }
            if (conv == 'd') {
                if (force_sign && static_cast<int32_t>(value) >= 0) {
                    *--start = blank_sign ? ' ' : '+';
                    insert_at = 1;
                }
            } else if (alternate && !is_zero && (conv == 'x' || conv == 'X')) {
                *--start = conv;
                *--start = '0';
                insert_at = 2;
            }
            size_t n = static_cast<size_t>(end - start);
            if (insert_at < n && start[insert_at] == '-')
                ++insert_at;

            uint64_t digit_count = n - insert_at;
            uint64_t wanted = precision;
            if (conv == 'o' && alternate && (digit_count == 0 || start[insert_at] != '0') &&
                wanted < digit_count + 1)
                wanted = digit_count + 1;
            zeros = wanted > digit_count ? wanted - digit_count : 0;
            if (!left && zero && width > n + zeros)
                zeros += width - (n + zeros);
            text = start;
            text_len = n;
            break;
        }
        case '%':
            text = conv_at;
            text_len = 1;
            break;
        default:
            // An unknown conversion prints just its character.
            left = true;
            width = 0;
            text = conv_at;
            text_len = 1;
            break;
        }

        uint64_t used = text_len + zeros;
        uint64_t blanks = width > used ? width - used : 0;
        if (!left && blanks)
            out.fill(' ', blanks);
        if (zeros) {
            if (insert_at)
                out.text(text, insert_at);
            out.fill('0', zeros);
        } else {
            insert_at = 0;
        }
        if (text_len > insert_at)
            out.text(text + insert_at, text_len - insert_at);
        if (left && blanks)
            out.fill(' ', blanks);
    }
}

// The int result of the buffer form; an output it cannot express is reported as EOVERFLOW.
int length_result(uint64_t count) {
    if (count > INT_MAX) {
        errno = EOVERFLOW;
        return INT_MAX;
    }
    return static_cast<int>(count);
}

} // namespace

int zvsnprintf(char* buf, uint64_t size, const char* format, va_list args) noexcept {
    BufferSink sink(buf, size);
    format_into(sink, format, args);
    return length_result(sink.finish());
}

int zsnprintf(char* buf, uint64_t size, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int n = zvsnprintf(buf, size, format, args);
    va_end(args);
    return n;
}

char* dsnprintf(int* len, const char* format, ...) noexcept {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    BufferSink counter(nullptr, 0);
    format_into(counter, format, args);
    va_end(args);
    uint64_t count = counter.finish();

    char* block = nullptr;
    int n = length_result(count);
    if (len)
        *len = n;
    if (count <= INT_MAX) {
        block = static_cast<char*>(Amalloc(count + 1));
        if (block) {
            BufferSink sink(block, count + 1);
            format_into(sink, format, again);
            sink.finish();
        }
    }
    va_end(again);
    return block;
}

void func_vsprintf(FormatOutputFunc out, void* user, const char* format, va_list args) noexcept {
    CallbackSink sink(out, user);
    format_into(sink, format, args);
}

void func_sprintf(FormatOutputFunc out, void* user, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    func_vsprintf(out, user, format, args);
    va_end(args);
}
