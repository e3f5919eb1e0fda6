// Reading the mode strings of lDevFopen.
#include "filecore/device_mode.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace filecore {

std::size_t up_to_comma(const char* s) { return std::strcspn(s, ","); }

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool word_end(char c) { return c == '\0' || c == ',' || blank(c); }

bool refuse(const char* text, std::size_t length, RefusedPart& refused) {
    refused.text = text;
    refused.length = length;
    return false;
}

// "-", digits: false for no digits or a value out of range.
bool parse_integer(const char*& p, long& out) {
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 100000000)
            return false;
    }
    out = negative ? -v : v;
    return true;
}

// Seconds with at most three decimals, in milliseconds, at least the least time-out.
bool parse_timeout(const char* p, std::int32_t& out) {
    const bool negative = *p == '-';
    long seconds;
    if (!parse_integer(p, seconds))
        return false;
    long thousandths = 0;
    if (*p == '.') {
        ++p;
        long scale = 100;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3)
                return false;
            thousandths += (*p++ - '0') * scale;
            scale /= 10;
        }
    }
    const long ms = seconds * 1000 + (negative ? -thousandths : thousandths);
    // Beyond what the line's time-outs hold (24 days): refused, not wrapped round.
    if (ms > INT32_MAX)
        return false;
    out = static_cast<std::int32_t>(ms < kLeastTimeout ? kLeastTimeout : ms);
    return true;
}

// "0x11": at least three characters, a hexadecimal byte from the third on.
bool parse_character(const char* p, std::int16_t& out) {
    if (word_end(p[0]) || word_end(p[1]))
        return false;
    p += 2;
    char* end;
    if (!std::isxdigit(static_cast<unsigned char>(*p)))
        return false;
    const unsigned long v = std::strtoul(p, &end, 16);
    if (v > 0xFF)
        return false;
    out = static_cast<std::int16_t>(v);
    return true;
}

bool starts(const char* p, const char* word) {
    return std::strncmp(p, word, std::strlen(word)) == 0;
}

bool parse_flow(const char* p, DeviceSettings& s) {
    bool any = false;
    for (;;) {
        while (blank(*p) || *p == '+')
            ++p;
        if (*p == '\0' || *p == ',')
            return any;
        if (starts(p, "no")) {
            s.ixon = s.ixoff = s.rtscts = false;
        } else if (starts(p, "ixon")) {
            s.ixon = true;
        } else if (starts(p, "ixany")) {
        } else if (starts(p, "ixoff")) {
            s.ixoff = true;
        } else if (starts(p, "rts/cts")) {
            s.rtscts = true;
        } else {
            return false;
        }
        any = true;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '/')
            ++p;
    }
}

enum Keyword {
    kMode,
    kAccess,
    kSpeed,
    kParity,
    kData,
    kStop,
    kFlow,
    kXon,
    kXoff,
    kInEol,
    kOutEol,
    kSendEol,
    kInTmo,
    kOutTmo,
    kTcFlush,
    kKeywordCount
};
constexpr const char* kKeywords[kKeywordCount] = {
    "mode", "access", "speed",  "parity",  "data",  "stop",   "flow",   "xon",
    "xoff", "ineol",  "outeol", "sendeol", "intmo", "outtmo", "tcflush"};

bool accepted_in(Keyword k, DeviceMode m) {
    if (m == kModeDP)
        return k == kAccess || k == kOutTmo || k == kTcFlush;
    if (m == kModeDPM)
        return k == kAccess || k == kTcFlush;
    return true;
}

bool parse_value(Keyword k, const char* v, DeviceSettings& s) {
    switch (k) {
    case kMode:
        if (word_end(*v))
            return false;
        s.in_eol = s.out_eol = starts(v, "text") ? '\r' : -1;
        return true;
    case kAccess:
        return starts(v, "noexclusive") || starts(v, "exclusive");
    case kSpeed: {
        long speed;
        if (!parse_integer(v, speed) || speed <= 0)
            return false;
        s.speed = speed;
        return true;
    }
    case kParity:
        if (!std::strchr("emnos", *v) || *v == '\0')
            return false;
        s.parity = *v;
        return true;
    case kData:
        if (*v < '5' || *v > '8')
            return false;
        s.data = *v - '0';
        return true;
    case kStop:
        if (*v != '1' && *v != '2')
            return false;
        s.stop = *v - '0';
        return true;
    case kFlow:
        return parse_flow(v, s);
    case kXon:
    case kXoff: {
        std::int16_t c;
        if (!parse_character(v, c))
            return false;
        (k == kXon ? s.xon : s.xoff) = c;
        return true;
    }
    case kInEol:
        return parse_character(v, s.in_eol);
    case kOutEol:
        return parse_character(v, s.out_eol);
    case kSendEol:
        if (word_end(*v))
            return false;
        s.send_eol = *v == 'y';
        return true;
    case kInTmo:
        return parse_timeout(v, s.in_timeout);
    case kOutTmo:
        return parse_timeout(v, s.out_timeout);
    case kTcFlush:
        if (starts(v, "out"))
            s.flags |= kFlushOut;
        else if (starts(v, "no"))
            s.flags &= static_cast<std::uint8_t>(~kFlushOut);
        else
            return false;
        return true;
    case kKeywordCount:
        break;
    }
    return false;
}

} // namespace

bool parse_device_mode(const char* mode, DeviceSettings& s, RefusedPart& refused) {
    const char* p = mode + 1;
    if (*p == 'b') {
        s.mode = kModeDB;
        ++p;
    } else if (*p == 'p') {
        ++p;
        s.mode = kModeDP;
        if (*p == 'm') {
            s.mode = kModeDPM;
            ++p;
        }
    }
    if (s.mode == kModeD) {
        s.in_eol = s.out_eol = '\r';
    } else {
        s.flags |= kByteMode;
    }
    while (blank(*p))
        ++p;
    if (*p != '\0' && *p != ',')
        return refuse(p, up_to_comma(p), refused);
    for (;;) {
        while (*p == ',' || blank(*p))
            ++p;
        if (*p == '\0')
            return true;
        const char* option = p;
        int k = 0;
        while (k < kKeywordCount && !starts(option, kKeywords[k]))
            ++k;
        if (k == kKeywordCount)
            return refuse(option, up_to_comma(option), refused);
        const Keyword key = static_cast<Keyword>(k);
        const std::size_t key_length = std::strlen(kKeywords[k]);
        const char* v = option + key_length;
        while (blank(*v))
            ++v;
        bool ok = accepted_in(key, s.mode) && *v == '=';
        if (ok) {
            ++v;
            while (blank(*v))
                ++v;
            ok = parse_value(key, v, s);
        }
        if (!ok)
            return refuse(option, key_length, refused);
        p = option + up_to_comma(option);
    }
}

} // namespace filecore
