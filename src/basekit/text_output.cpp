// Formatted output converted from EX_MAZOVIA: UTF-8 with CR LF line ends, or the console's
// character set.  Short texts are formatted and converted in buffers on the stack; longer ones
// in suite-heap blocks of the size they need.
#include "basekit/text_output.h"
#include "platform/entry_guard.h"

#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <strings.h>

namespace {

constexpr size_t kWorkSize = 100; // bytes or units kept on the stack

// A work buffer of kWorkSize elements on the stack, or a heap block beyond that.
template <class T> class Work {
  public:
    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() {
        if (p_ != local_)
            Afree(p_);
    }
    // Room for n elements; false when the heap has none.
    bool reserve(size_t n) {
        if (n <= kWorkSize)
            return true;
        p_ = static_cast<T*>(Amalloc(uint64_t(n) * sizeof(T)));
        if (p_)
            return true;
        p_ = local_;
        errno = ENOMEM;
        return false;
    }
    T* get() { return p_; }

  private:
    T local_[kWorkSize];
    T* p_ = local_;
};

// Formats into `text`; the length, or -1.
int32_t format_into(Work<char>& text, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = zvsnprintf(text.get(), kWorkSize, format, args);
    if (n >= int(kWorkSize)) {
        if (n == INT32_MAX || !text.reserve(size_t(n) + 1))
            n = -1;
        else
            zvsnprintf(text.get(), uint64_t(n) + 1, format, again);
    }
    va_end(again);
    return n;
}

int write_to_file(void* stream, const char* bytes, int32_t count) {
    return int(fwrite(bytes, 1, size_t(count), static_cast<FILE*>(stream)));
}

// The character set of the user's locale, as a terminal shows it.
const std::string& console_codeset() {
    static const std::string codeset = [] {
        std::string cs = "ANSI_X3.4-1968";
        if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
            cs = nl_langinfo_l(CODESET, loc);
            freelocale(loc);
        }
        return cs;
    }();
    return codeset;
}

// UTF-8, or the plain ASCII of the C locale, which current terminals show as UTF-8: written
// as such, Polish letters keep their form instead of becoming "?".
bool is_utf8(const std::string& cs) {
    return strcasecmp(cs.c_str(), "UTF-8") == 0 || strcasecmp(cs.c_str(), "UTF8") == 0 ||
           cs == "ANSI_X3.4-1968" || strcasecmp(cs.c_str(), "ASCII") == 0 ||
           strcasecmp(cs.c_str(), "US-ASCII") == 0;
}

// UTF-16 units to a character set by iconv; a unit it cannot convert becomes "?".  Returns
// the bytes, or -1.
int32_t units_to_codeset(const std::string& cs, const uint16_t* units, int32_t n, Work<char>& out) {
    // No character set takes more than 4 bytes (UTF-8 at most 3) for a unit of the plane.
    size_t room = size_t(n) * 4;
    if (!out.reserve(room))
        return -1;
    iconv_t cd = iconv_open(cs.c_str(), "UTF-16LE");
    if (cd == iconv_t(-1))
        return -1;
    char* in = reinterpret_cast<char*>(const_cast<uint16_t*>(units));
    size_t in_left = size_t(n) * 2;
    char* o = out.get();
    size_t out_left = room;
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &o, &out_left) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        *o++ = '?';
        --out_left;
        in += 2;
        in_left -= 2;
    }
    iconv(cd, nullptr, nullptr, &o, &out_left);
    iconv_close(cd);
    return int32_t(o - out.get());
}

} // namespace

int32_t Utf8ExVprintf(ExPrintfWriteFunc write, void* stream, const char* format,
                      va_list args) noexcept {
    Work<char> text;
    int32_t n = format_into(text, format, args);
    if (n < 0)
        return -1;
    size_t lfs = 0;
    for (int32_t i = 0; i < n; ++i)
        lfs += text.get()[i] == '\n';
    // A Mazovia byte takes at most 3 UTF-8 bytes, and each LF may get a CR.
    Work<char> out;
    if (!out.reserve(size_t(n) * 3 + lfs))
        return -1;
    char* o = out.get();
    int32_t len = EX_MAZOVIA_To_UTF8(o, text.get(), n);
    // CRs inserted from the end backwards, in place.  An LF is a byte of its own in UTF-8.
    auto lone_lf = [o](int32_t i) { return o[i] == '\n' && (i == 0 || o[i - 1] != '\r'); };
    size_t crs = 0;
    for (int32_t i = 0; i < len; ++i)
        crs += lone_lf(i);
    const size_t total = size_t(len) + crs;
    size_t to = total;
    for (int32_t i = len - 1; crs > 0; --i) {
        bool lone = lone_lf(i);
        o[--to] = o[i];
        if (lone) {
            o[--to] = '\r';
            --crs;
        }
    }
    write(stream, o, int32_t(total));
    return n;
}

int32_t utf8fprintf(FILE* stream, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int32_t n = Utf8ExVprintf(write_to_file, stream, format, args);
    va_end(args);
    return n;
}

int32_t WinExVprintf(ExPrintfWriteFunc write, void* stream, const char* format,
                     va_list args) noexcept try {
    Work<char> text;
    int32_t n = format_into(text, format, args);
    if (n < 0)
        return -1;
    Work<uint16_t> units;
    int32_t count = EX_MAZOVIA_To_UTF16(nullptr, text.get(), n);
    if (!units.reserve(size_t(count)))
        return -1;
    count = EX_MAZOVIA_To_UTF16(units.get(), text.get(), n);
    const std::string& cs = console_codeset();
    Work<char> out;
    int32_t len;
    if (is_utf8(cs)) {
        if (!out.reserve(size_t(count) * 3))
            return -1;
        len = UTF16_To_UTF8(out.get(), units.get(), count);
    } else {
        len = units_to_codeset(cs, units.get(), count, out);
        if (len < 0)
            return -1;
    }
    write(stream, out.get(), len);
    return n;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int32_t winfprintf(FILE* stream, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int32_t n = WinExVprintf(write_to_file, stream, format, args);
    va_end(args);
    return n;
}
