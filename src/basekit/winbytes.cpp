// Mazovia and Windows-1250 byte tables and the functions built on them.
//
// The tables are built at compile time from the letter swap and the frame rules below, so each
// rule can be read once instead of in 256-entry grids.
#include "basekit/winbytes.h"

#include "basekit/chartype_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia_internal.h"

#include <array>
#include <cstring>

namespace {

using namespace basekit::exmaz;
using basekit::chartype::log;
namespace ct = basekit::chartype;

using Table = std::array<uint8_t, 256>;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }

// The Polish letters: Mazovia byte, Windows-1250 byte.
struct Letter {
    uint8_t mazovia;
    uint8_t windows;
};
constexpr Letter kLetters[18] = {
    {0x86, 0xB9}, // ą
    {0x8F, 0xA5}, // Ą
    {0x8D, 0xE6}, // ć
    {0x95, 0xC6}, // Ć
    {0x91, 0xEA}, // ę
    {0x90, 0xCA}, // Ę
    {0x92, 0xB3}, // ł
    {0x9C, 0xA3}, // Ł
    {0xA4, 0xF1}, // ń
    {0xA5, 0xD1}, // Ń
    {0xA2, 0xF3}, // ó
    {0xA3, 0xD3}, // Ó
    {0x9E, 0x9C}, // ś
    {0x98, 0x8C}, // Ś
    {0xA6, 0x9F}, // ź
    {0xA0, 0x8F}, // Ź
    {0xA7, 0xBF}, // ż
    {0xA1, 0xAF}, // Ż
};

// The seven frame characters whose bytes are Polish letters in Windows-1250, and the private
// frame codes they take (│ ╣ ┐ ╞ ╩ ╤ ╘).
struct FrameMove {
    uint8_t mazovia;
    uint8_t code;
};
constexpr FrameMove kFrameMoves[7] = {
    {0xB3, 0xF9}, {0xB9, 0xFA}, {0xBF, 0xFB}, {0xC6, 0xFC},
    {0xCA, 0xFD}, {0xD1, 0xFE}, {0xD3, 0xFF},
};

constexpr Table identity() {
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = uint8_t(i);
    return t;
}

constexpr Table swap_to_windows() {
    Table t = identity();
    for (const Letter& l : kLetters)
        t[l.mazovia] = l.windows;
    return t;
}

constexpr Table swap_to_mazovia() {
    Table t = identity();
    for (const Letter& l : kLetters)
        t[l.windows] = l.mazovia;
    return t;
}

// Box drawing (0xB3-0xDA) as ASCII: vertical lines "|", horizontal "-", double horizontal "=",
// every corner, tee and cross "+".
constexpr Table mazovia_to_windows() {
    Table t = swap_to_windows();
    for (int b = 0xB4; b <= 0xDA; ++b)
        t[b] = '+';
    t[0xB3] = '|';
    t[0xBA] = '|';
    t[0xC4] = '-';
    t[0xCD] = '=';
    return t;
}

// For controls and message boxes: a CR shows as a space, 0x18 (the descending mark) as a caret,
// and the guillemets swap places.
constexpr Table mazovia_to_windows_for_controls() {
    Table t = mazovia_to_windows();
    t[0x0D] = ' ';
    t[0x18] = '^';
    t[0xAE] = 0xBB;
    t[0xAF] = 0xAB;
    return t;
}

constexpr Table mazovia_to_windows_with_frames() {
    Table t = swap_to_windows();
    // ∙ · √ ⁿ ² ■ and the no-break space give up their bytes to the frame codes.
    for (int b = 0xF9; b <= 0xFF; ++b)
        t[b] = '?';
    for (const FrameMove& f : kFrameMoves)
        t[f.mazovia] = f.code;
    return t;
}

constexpr Table windows_to_mazovia_with_frames() {
    Table t = swap_to_mazovia();
    for (const FrameMove& f : kFrameMoves)
        t[f.code] = f.mazovia;
    return t;
}

constexpr Table kSwapToWindows = swap_to_windows();
constexpr Table kSwapToMazovia = swap_to_mazovia();
constexpr Table kMazToWin = mazovia_to_windows();
constexpr Table kMazToWinControls = mazovia_to_windows_for_controls();
constexpr Table kMazToWinFrames = mazovia_to_windows_with_frames();
constexpr Table kWinToMazFrames = windows_to_mazovia_with_frames();

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;

// Table functions: NUL-terminated source, at most n bytes, then a NUL; returns the bytes
// converted.
size_t map_bytes(const uint8_t* table, char* dst, const char* src, size_t n) {
    uint8_t* d = bytes(dst);
    size_t done = 0;
    if (src) {
        const uint8_t* s = bytes(src);
        for (; done < n && s[done]; ++done)
            d[done] = table[s[done]];
    }
    d[done] = 0;
    return done;
}

char* map_text(const uint8_t* table, char* dst, const char* src, size_t n) {
    map_bytes(table, dst, src, n);
    return dst;
}

char* map_n(const uint8_t* table, char* dst, const char* src, int32_t n) {
    return map_text(table, dst, src, n > 0 ? size_t(n) : 0);
}

char* copy_to_heap(const uint8_t* table, const char* text) {
    size_t len = text ? std::strlen(text) : 0;
    auto* out = static_cast<char*>(Amalloc(len + 1));
    if (!out)
        return nullptr;
    return map_text(table, out, text, len);
}

// EX_MAZOVIA readers of the Clean members: each character of a counted span goes to `put`
// with its first byte and code value; an invalid sequence or an overrun is logged and ends
// the walk.  Returns the bytes written or needed.
template <class Put> int32_t clean_walk(uint8_t* dst, const uint8_t* src, int32_t len, Put put) {
    int32_t o = 0;
    for (int32_t i = 0; i < len;) {
        Read r = read_at(src, i, len);
        if (r.step == Step::invalid) {
            log(ct::kSiteCleanInvalid, "%d %d %.2x", i, len, unsigned(src[i]));
            break;
        }
        if (r.step == Step::overrun) {
            log(ct::kSiteCleanOverrun, "%d %d", i + 3 - len, len);
            break;
        }
        o += put(dst ? dst + o : nullptr, r);
        i += r.size;
    }
    return o;
}

int32_t clean_swap(char* dst, const char* src, int32_t srcLen, const Table& swap) {
    return clean_walk(bytes(dst), bytes(src), srcLen, [&](uint8_t* d, const Read& r) {
        if (r.size == 1) {
            if (d)
                d[0] = swap[r.code];
            return 1;
        }
        uint8_t tmp[3];
        return encode(d ? d : tmp, r.code);
    });
}

} // namespace

#define ZB_R4(f, n) f(n), f(n + 1), f(n + 2), f(n + 3)
#define ZB_R16(f, n) ZB_R4(f, n), ZB_R4(f, n + 4), ZB_R4(f, n + 8), ZB_R4(f, n + 12)
#define ZB_R64(f, n) ZB_R16(f, n), ZB_R16(f, n + 16), ZB_R16(f, n + 32), ZB_R16(f, n + 48)
#define ZB_R256(f) ZB_R64(f, 0), ZB_R64(f, 64), ZB_R64(f, 128), ZB_R64(f, 192)
#define ZB_MAZ_TO_WIN(i) kMazToWin[i]
#define ZB_MAZ_TO_WIN_CONTROLS(i) kMazToWinControls[i]
#define ZB_WIN_TO_MAZ(i) kSwapToMazovia[i]
#define ZB_MAZ_TO_WIN_FRAMES(i) kMazToWinFrames[i]
#define ZB_WIN_TO_MAZ_FRAMES(i) kWinToMazFrames[i]

const uint8_t FromMazowiaToWindows[256] = {ZB_R256(ZB_MAZ_TO_WIN)};
const uint8_t _FromMazowiaToWindows[256] = {ZB_R256(ZB_MAZ_TO_WIN_CONTROLS)};
const uint8_t FromWindowsToMazowia[256] = {ZB_R256(ZB_WIN_TO_MAZ)};
const uint8_t FromMazowiaToWindowsWithFrames[256] = {ZB_R256(ZB_MAZ_TO_WIN_FRAMES)};
const uint8_t FromWindowsToMazowiaWithFrames[256] = {ZB_R256(ZB_WIN_TO_MAZ_FRAMES)};

char* MazowiaToWindowsEx(char* dst, const char* src) noexcept {
    return map_text(_FromMazowiaToWindows, dst, src, SIZE_MAX);
}
char* NMazowiaToWindowsEx(char* dst, const char* src, int32_t n) noexcept {
    return map_n(_FromMazowiaToWindows, dst, src, n);
}
char* MazowiaToWindows1Ex(char* text) noexcept {
    return map_text(_FromMazowiaToWindows, text, text, SIZE_MAX);
}
uint8_t GetMazowiaToWindowsChar(int32_t c) noexcept { return FromMazowiaToWindows[uint8_t(c)]; }

char* WindowsToMazowiaEx(char* dst, const char* src) noexcept {
    return map_text(FromWindowsToMazowia, dst, src, SIZE_MAX);
}
char* NWindowsToMazowiaEx(char* dst, const char* src, int32_t n) noexcept {
    return map_n(FromWindowsToMazowia, dst, src, n);
}
char* WindowsToMazowia1Ex(char* text) noexcept {
    return map_text(FromWindowsToMazowia, text, text, SIZE_MAX);
}

char* NWindowsToMazowiaExNl(char* dst, const char* src, int32_t n) noexcept {
    uint8_t* d = bytes(dst);
    if (src) {
        const uint8_t* s = bytes(src);
        for (int32_t left = n; left > 0 && *s; --left) {
            if (s[0] == kCR && s[1] == kLF) {
                *d++ = kLF;
                s += 2;
            } else {
                *d++ = FromWindowsToMazowia[*s++];
            }
        }
    }
    *d = 0;
    return dst;
}

char* MazowiaToWindowsWithFramesEx(char* dst, const char* src) noexcept {
    return map_text(FromMazowiaToWindowsWithFrames, dst, src, SIZE_MAX);
}
char* NMazowiaToWindowsWithFramesEx(char* dst, const char* src, int32_t n) noexcept {
    return map_n(FromMazowiaToWindowsWithFrames, dst, src, n);
}
char* MazowiaToWindowsWithFrames1Ex(char* text) noexcept {
    return map_text(FromMazowiaToWindowsWithFrames, text, text, SIZE_MAX);
}
uint8_t GetMazowiaToWindowsWithFramesChar(int32_t c) noexcept {
    return FromMazowiaToWindowsWithFrames[uint8_t(c)];
}

char* WindowsToMazowiaWithFramesEx(char* dst, const char* src) noexcept {
    return map_text(FromWindowsToMazowiaWithFrames, dst, src, SIZE_MAX);
}
char* NWindowsToMazowiaWithFramesEx(char* dst, const char* src, int32_t n) noexcept {
    return map_n(FromWindowsToMazowiaWithFrames, dst, src, n);
}
char* WindowsToMazowiaWithFrames1Ex(char* text) noexcept {
    return map_text(FromWindowsToMazowiaWithFrames, text, text, SIZE_MAX);
}

// The two line-breaking conversions make the text longer.  They measure first and then write
// from the end backwards, so that they too may convert in place: the output of every prefix
// of the text is at least as long as the prefix itself.
char* ConvertMazowiaToWindows(char* dst, const char* src) noexcept {
    if (!src) {
        *dst = 0;
        return dst;
    }
    const uint8_t* s = bytes(src);
    size_t len = std::strlen(src);
    size_t out = len;
    for (size_t i = 0; i < len; ++i)
        if (s[i] == kLF && (i == 0 || s[i - 1] != kCR))
            ++out;
    uint8_t* d = bytes(dst);
    d[out] = 0;
    for (size_t i = len; i-- > 0;) {
        uint8_t b = s[i];
        bool add_cr = b == kLF && (i == 0 || s[i - 1] != kCR);
        d[--out] = FromMazowiaToWindows[b];
        if (add_cr)
            d[--out] = kCR;
    }
    return dst;
}

void MazoviaToWindowsMultiLine(const char* src, char* dst) noexcept {
    if (!src) {
        *dst = 0;
        return;
    }
    // A run of k LFs gives CR LF CR LF for each pair and a space for an odd one left over.
    const uint8_t* s = bytes(src);
    size_t len = std::strlen(src);
    size_t out = 0;
    for (size_t i = 0; i < len;) {
        if (s[i] == kLF) {
            size_t k = 0;
            while (i < len && s[i] == kLF)
                ++k, ++i;
            out += 4 * (k / 2) + (k & 1);
        } else {
            out += s[i] == kCR ? 2 : 1;
            ++i;
        }
    }
    uint8_t* d = bytes(dst);
    d[out] = 0;
    for (size_t i = len; i > 0;) {
        uint8_t b = s[i - 1];
        if (b == kLF) {
            size_t k = 0;
            while (i > 0 && s[i - 1] == kLF)
                ++k, --i;
            if (k & 1)
                d[--out] = ' ';
            for (size_t p = 0; p < k / 2; ++p) {
                d[--out] = kLF;
                d[--out] = kCR;
                d[--out] = kLF;
                d[--out] = kCR;
            }
        } else {
            --i;
            if (b == kCR) {
                d[--out] = kLF;
                d[--out] = kCR;
            } else {
                d[--out] = FromMazowiaToWindows[b];
            }
        }
    }
}

char* ZorvaStringToWindows(const char* text) noexcept {
    return copy_to_heap(_FromMazowiaToWindows, text);
}
char* ZorvaStringToSystem(const char* text) noexcept {
    return copy_to_heap(_FromMazowiaToWindows, text);
}
char* WindowsToZorvaString(const char* text) noexcept {
    return copy_to_heap(FromWindowsToMazowia, text);
}

int32_t NWindowsToZorvaString(char* dst, const char* src, uint32_t* limit,
                              uint32_t* size) noexcept {
    // A size of 0 leaves no room even for the terminator: nothing is written.
    uint32_t n = 0;
    if (*size > 0) {
        size_t max = *size - 1;
        if (limit && *limit < max)
            max = *limit;
        n = uint32_t(map_bytes(FromWindowsToMazowia, dst, src, max));
    }
    *size = n;
    if (limit)
        *limit = n;
    return 0;
}

int32_t ZorvaStringNCopy(char* dst, const char* src, uint32_t* limit, uint32_t* size) noexcept {
    uint32_t n = 0, chars = 0;
    if (*size > 0) {
        int32_t max_bytes = *size - 1 > INT32_MAX ? INT32_MAX : int32_t(*size - 1);
        int32_t max_chars = !limit || *limit > INT32_MAX ? INT32_MAX : int32_t(*limit);
        int32_t c = 0;
        int32_t len = src ? scan_text(bytes(src), max_bytes, max_chars, &c) : 0;
        const uint8_t* s = bytes(src);
        if (src && c < max_chars && is_lead(s[len]) && (s[len + 1] < 0x80 || s[len + 2] < 0x80))
            log(ct::kSiteNCopyInvalid, "0x%.2x", unsigned(s[len]));
        std::memmove(dst, src ? src : "", size_t(len));
        dst[len] = 0;
        n = uint32_t(len);
        chars = uint32_t(c);
    }
    *size = n;
    if (limit)
        *limit = chars;
    return 0;
}

int32_t CleanExMazowiaToWindows(char* dst, const char* src, int32_t srcLen) noexcept {
    return clean_swap(dst, src, srcLen, kSwapToWindows);
}

int32_t CleanExWindowsToMazowia(char* dst, const char* src, int32_t srcLen) noexcept {
    return clean_swap(dst, src, srcLen, kSwapToMazovia);
}

int32_t CleanWindowsToExMazowia(char* dst, const char* src, int32_t srcLen) noexcept {
    const uint8_t* s = bytes(src);
    uint8_t* d = bytes(dst);
    int32_t o = 0;
    uint8_t tmp[3];
    for (int32_t i = 0; i < srcLen; ++i)
        o += put(d ? d + o : tmp, kSwapToMazovia[s[i]]);
    return o;
}

int32_t CleanExMazowiaToWindowsWithSubstituteChar(char* dst, const char* src,
                                                  int32_t srcLen) noexcept {
    return clean_walk(bytes(dst), bytes(src), srcLen, [](uint8_t* d, const Read& r) {
        if (d)
            d[0] = r.size == 1 ? kSwapToWindows[r.code] : r.code <= 0xFF ? uint8_t(r.code) : '?';
        return 1;
    });
}

int32_t CleanWindowsToMazowiaWithSubstituteChar(char* dst, const char* src,
                                                int32_t srcLen) noexcept {
    const uint8_t* s = bytes(src);
    uint8_t* d = bytes(dst);
    if (d)
        for (int32_t i = 0; i < srcLen; ++i)
            d[i] = is_lead(s[i]) ? '?' : kSwapToMazovia[s[i]];
    return srcLen > 0 ? srcLen : 0;
}
