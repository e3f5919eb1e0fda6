// EX_MAZOVIA to and from UTF-16 and UTF-8, by the code tables of basekit.
#include "rptviewer/viewer_text.h"

#include "basekit/mazovia.h"

namespace rptviewer {
namespace {

// The characters of an EX_MAZOVIA text as Unicode code points; an invalid sequence ends it.
template <class F> void each_char(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0xFC) {
            f(ExMaz2Unicode(b));
            ++i;
            continue;
        }
        if (i + 2 >= s.size())
            return;
        unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
        unsigned char b2 = static_cast<unsigned char>(s[i + 2]);
        if (!(b1 & 0x80) || !(b2 & 0x80))
            return;
        uint32_t v = 252 + (((b & 3u) << 14) | ((b1 & 0x7Fu) << 7) | (b2 & 0x7Fu));
        f(ExMaz2Unicode(v));
        i += 3;
    }
}

} // namespace

std::u16string wide_of(std::string_view maz) {
    std::u16string out;
    each_char(maz, [&](uint32_t c) { out += static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD); });
    return out;
}

std::string maz_of(std::u16string_view wide) {
    std::string out;
    char buf[3];
    for (char16_t u : wide) {
        uint32_t code = Unicode2ExMaz(u);
        int32_t n = ExMazEncode(buf, code);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string utf8_of_maz(std::string_view maz) {
    std::string out;
    each_char(maz, [&](uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
    return out;
}

std::u16string wide_of_utf8(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        if (i + n > s.size())
            break;
        char32_t c = n == 1 ? b : (b & (0xFF >> (n + 1)));
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

} // namespace rptviewer
