// UTF-8 and UTF-16 conversions of the runtime's texts.
#include "reportrt/text_utf16.h"

#include <cstdlib>

namespace reportrt {
namespace {

void put_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string utf8_of(const RrText& text) {
    std::string out;
    if (!text.units)
        return out;
    out.reserve(text.length);
    for (uint32_t i = 0; i < text.length; ++i) {
        char32_t c = text.units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.length && text.units[i + 1] >= 0xDC00 &&
            text.units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text.units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        put_utf8(c, out);
    }
    return out;
}

std::string utf8_of(const RrText* text) { return text ? utf8_of(*text) : std::string(); }

bool make_text(std::string_view s, RrText& out) {
    out = RrText{0, nullptr};
    std::u16string units;
    units.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
        }
        if (n > 1) {
            bool ok = i + n <= s.size();
            char32_t v = b & (0xFF >> (n + 1));
            for (std::size_t k = 1; ok && k < n; ++k) {
                unsigned char cb = static_cast<unsigned char>(s[i + k]);
                ok = (cb & 0xC0) == 0x80;
                v = (v << 6) | (cb & 0x3F);
            }
            static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= kMin[n] && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000))
                c = v;
            else
                n = 1;
        }
        i += n;
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    auto* p = static_cast<uint16_t*>(std::malloc((units.size() + 1) * sizeof(uint16_t)));
    if (!p)
        return false;
    for (std::size_t i = 0; i < units.size(); ++i)
        p[i] = units[i];
    p[units.size()] = 0;
    out.units = p;
    out.length = static_cast<uint32_t>(units.size());
    return true;
}

} // namespace reportrt
