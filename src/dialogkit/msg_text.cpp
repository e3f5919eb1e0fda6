// Splitting message texts and reading button labels.
#include "dialogkit/msg_text.h"

#include "basekit/chartab.h"
#include "basekit/winbytes.h"

#include <cstring>

namespace dk {

namespace {

unsigned char shown(unsigned char c, bool convert) {
    return convert ? _FromMazowiaToWindows[c] : c;
}

// Appends one raw byte of line `at`, moving to the next slot when the slot is full.
struct SlotWriter {
    TextSlots& out;
    bool convert;
    int at = 0;
    bool put(unsigned char c) {
        if (at >= kMaxLines)
            return false;
        if (out.bytes[at] == kLineBytes && ++at >= kMaxLines)
            return false;
        if (c == kArrowMarker) {
            out.arrow_column = out.bytes[at];
            out.arrow_line = at;
            c = ' ';
        }
        out.line[at][out.bytes[at]++] = static_cast<char>(shown(c, convert));
        return true;
    }
};

// A letter or digit of ASCII (the national letters never make hot keys).
bool hot_candidate(unsigned char c) {
    return c < 0x80 && (CharTypeTab[c] & (0x02 | 0x04 | 0x08)) && !(CharOgonekTab[c] & 0x03);
}

bool is_upper(unsigned char c) { return CharTypeTab[c] & 0x04; }
bool is_digit(unsigned char c) { return CharTypeTab[c] & 0x02; }

} // namespace

void split_text(const char* text, const char* const* lines, bool array, bool convert,
                TextSlots& out) {
    std::memset(&out, 0, sizeof out);
    SlotWriter w{out, convert};
    if (array) {
        std::size_t k = 0;
        while (lines && lines[k] && !lines[k][0])
            ++k;
        for (; lines && lines[k] && w.at < kMaxLines; ++k, ++w.at)
            for (const char* p = lines[k]; *p && out.bytes[w.at] < kLineBytes; ++p) {
                const unsigned char c = static_cast<unsigned char>(*p);
                if (c == kArrowMarker) {
                    out.arrow_column = out.bytes[w.at];
                    out.arrow_line = w.at;
                }
                out.line[w.at][out.bytes[w.at]++] =
                    static_cast<char>(shown(c == kArrowMarker ? ' ' : c, convert));
            }
    } else if (text) {
        const char* p = text;
        if (p[0] == '\n' && p[1])
            ++p;
        for (; *p && w.at < kMaxLines; ++p) {
            if (*p == '\n') {
                // An empty line is kept as one byte 10, so that it counts.
                if (out.bytes[w.at] == 0)
                    out.line[w.at][out.bytes[w.at]++] = '\n';
                ++w.at;
                continue;
            }
            if (!w.put(static_cast<unsigned char>(*p)))
                break;
        }
    }
    out.count = 0;
    for (int i = 0; i < kMaxLines; ++i)
        if (out.bytes[i])
            out.count = i + 1;
    for (int i = 0; i < kMaxLines; ++i)
        if (out.bytes[i] == 1 && out.line[i][0] == '\n')
            out.bytes[i] = 0;
}

void make_button_label(const char* label, bool convert, ButtonLabel& out) {
    std::memset(&out, 0, sizeof out);
    int cap = 0, plain = 0, candidate_at = -1;
    unsigned char candidate = 0;
    // One byte of the caption stays for the "&" a candidate may need.
    auto room = [&](int caption_bytes) {
        return plain < kLabelChars && cap + caption_bytes <= kCaptionBytes - 1;
    };
    for (const char* p = label ? label : ""; *p;) {
        const unsigned char c = shown(static_cast<unsigned char>(*p), convert);
        if (c == '&') {
            const unsigned char next = p[1] ? shown(static_cast<unsigned char>(p[1]), convert) : 0;
            if (next == '&') {
                if (!room(2))
                    break;
                out.caption[cap++] = '&';
                out.caption[cap++] = '&';
                out.plain[plain++] = '&';
                p += 2;
                continue;
            }
            if (next && hot_candidate(next) && !out.hot_key) {
                if (!room(2))
                    break;
                out.hot_key = ToUpperTab[next];
                out.caption[cap++] = '&';
                out.caption[cap++] = static_cast<char>(next);
                out.plain[plain++] = static_cast<char>(next);
                p += 2;
                continue;
            }
            ++p; // a mark before anything else (or at the end) is dropped
            continue;
        }
        if (!room(1))
            break;
        // The first upper-case letter or digit; a digit gives way to a later letter.
        if (hot_candidate(c) && (is_upper(c) || is_digit(c)) &&
            (candidate_at < 0 || (is_digit(candidate) && is_upper(c)))) {
            candidate_at = cap;
            candidate = c;
        }
        out.caption[cap++] = static_cast<char>(c);
        out.plain[plain++] = static_cast<char>(c);
        ++p;
    }
    if (!out.hot_key && candidate_at >= 0) {
        std::memmove(out.caption + candidate_at + 1, out.caption + candidate_at,
                     static_cast<std::size_t>(cap - candidate_at));
        out.caption[candidate_at] = '&';
        ++cap;
        out.hot_key = ToUpperTab[candidate];
    }
    out.caption[cap] = 0;
    out.plain[plain] = 0;
}

void strip_marks(const char* label, char* out, std::size_t size) {
    std::size_t n = 0;
    if (!size)
        return;
    for (const char* p = label ? label : ""; *p && n + 1 < size; ++p) {
        if (*p == '&') {
            if (!p[1])
                break;
            ++p;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

} // namespace dk
