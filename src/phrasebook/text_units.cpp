#include "phrasebook/text_units.h"

namespace phrasebook {

std::size_t whole_prefix(const char* s, std::size_t len, std::size_t limit) {
    if (limit > len)
        limit = len;
    std::size_t at = 0;
    while (at < limit) {
        std::size_t n = char_size(static_cast<unsigned char>(s[at]));
        if (at + n > limit)
            break;
        at += n;
    }
    return at;
}

std::size_t whole_suffix_start(const char* s, std::size_t len, std::size_t keep) {
    std::size_t from = keep < len ? len - keep : 0;
    std::size_t at = 0;
    while (at < from)
        at += char_size(static_cast<unsigned char>(s[at]));
    return at < len ? at : len;
}

std::size_t char_count(const char* s, std::size_t len) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < len; at += char_size(static_cast<unsigned char>(s[at])))
        ++count;
    return count;
}

ParamSpec scan_params(const char* text) {
    ParamSpec spec;
    if (!text)
        return spec;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        if (p[1] >= '0' && p[1] <= '9' && (p[2] == 'r' || p[2] == 'l' || p[2] == 'd')) {
            int n = p[1] - '0';
            if (spec.letter[n] && spec.letter[n] != p[2])
                spec.conflict = true;
            spec.letter[n] = p[2];
            if (n + 1 > spec.count)
                spec.count = n + 1;
            p += 2;
        }
    }
    return spec;
}

} // namespace phrasebook
