// Inline EX_MAZOVIA primitives shared by the converters of basekit: the byte layout, the
// mapping between code values and Unicode code points and the supported set.  The exported
// functions of mazovia.h are thin wrappers of these.
#pragma once

#include "basekit/chartables_gen.h"

#include <array>
#include <stdint.h>

namespace basekit::exmaz {

inline constexpr uint8_t kLeadMin = 0xFC;      // first byte of a three-byte character
inline constexpr uint32_t kThreeByteMin = 252; // smallest value written in three bytes
inline constexpr uint32_t kReplacement = 0xFFFD;

constexpr bool is_lead(uint8_t b) { return b >= kLeadMin; }

// Value of the three-byte character at p; p[1] and p[2] must have bit 7 set.
constexpr uint32_t decode3(const uint8_t* p) {
    return kThreeByteMin + ((uint32_t(p[0]) & 3) << 14) + ((uint32_t(p[1]) & 0x7F) << 7) +
           (uint32_t(p[2]) & 0x7F);
}

// Writes a value of at most 0xFFFF (not checked) in 1 or 3 bytes.
constexpr int put(uint8_t* d, uint32_t v) {
    if (v < kThreeByteMin) {
        d[0] = uint8_t(v);
        return 1;
    }
    uint32_t w = v - kThreeByteMin;
    d[0] = uint8_t(kLeadMin + (w >> 14));
    d[1] = uint8_t(0x80 | ((w >> 7) & 0x7F));
    d[2] = uint8_t(0x80 | (w & 0x7F));
    return 3;
}

constexpr int encoded_len(uint32_t v) { return v < kThreeByteMin ? 1 : 3; }

constexpr bool supported(uint32_t v) {
    return v <= 0xFFFF && !((chardata::kUnsupportedBits[v >> 6] >> (v & 63)) & 1);
}

// Writes a code value as ExMazEncode does: an unsupported one as U+FFFD.
constexpr int encode(uint8_t* d, uint32_t v) { return put(d, supported(v) ? v : kReplacement); }

namespace detail {

// Two-level lookup between code values and code points: the exchanged values lie in a few
// blocks of 256, every other block is the identity.
struct CodeMap {
    std::array<uint8_t, 256> block{}; // 0: identity, else index + 1 into pages
    std::array<std::array<uint16_t, 256>, 7> pages{};
};

constexpr int block_slot(CodeMap& m, int& used, uint32_t hi) {
    if (!m.block[hi]) {
        m.block[hi] = uint8_t(++used);
        for (int i = 0; i < 256; ++i)
            m.pages[used - 1][i] = uint16_t((hi << 8) | i);
    }
    return m.block[hi] - 1;
}

constexpr CodeMap build_to_unicode() {
    CodeMap m{};
    int used = 0;
    int p0 = block_slot(m, used, 0);
    for (int i = 0; i < 128; ++i)
        m.pages[p0][0x80 + i] = chardata::kMazoviaUpper[i];
    for (const auto& s : chardata::kSwapPairs)
        m.pages[block_slot(m, used, s.code >> 8)][s.code & 0xFF] = s.latin1;
    return m;
}

constexpr CodeMap build_to_code() {
    CodeMap m{};
    int used = 0;
    int p0 = block_slot(m, used, 0);
    for (int i = 0; i < 128; ++i) {
        uint16_t cp = chardata::kMazoviaUpper[i];
        m.pages[block_slot(m, used, cp >> 8)][cp & 0xFF] = uint16_t(0x80 + i);
    }
    for (const auto& s : chardata::kSwapPairs)
        m.pages[p0][s.latin1] = s.code;
    return m;
}

inline constexpr CodeMap kToUnicode = build_to_unicode();
inline constexpr CodeMap kToCode = build_to_code();

constexpr uint32_t lookup(const CodeMap& m, uint32_t v) {
    uint8_t b = m.block[v >> 8];
    return b ? m.pages[b - 1][v & 0xFF] : v;
}

} // namespace detail

constexpr uint32_t to_unicode(uint32_t code) {
    return code > 0xFFFF ? code : detail::lookup(detail::kToUnicode, code);
}

constexpr uint32_t to_code(uint32_t cp) {
    return supported(cp) ? detail::lookup(detail::kToCode, cp) : kReplacement;
}

// Reading a counted span (src[0, len)): the result of one step.
enum class Step : uint8_t {
    character, // a character of `size` bytes with value `code`
    invalid,   // a lead byte not followed by two bytes with bit 7 set
    overrun,   // a lead byte whose three bytes would reach past the span
};

struct Read {
    Step step;
    uint8_t size;
    uint32_t code;
};

// Reads the character at src[i], i < len.  A NUL is a character like any other here.
inline Read read_at(const uint8_t* src, int32_t i, int32_t len) {
    uint8_t b = src[i];
    if (!is_lead(b))
        return {Step::character, 1, b};
    if (len - i < 3)
        return {Step::overrun, 0, 0};
    // The byte after a continuation byte without bit 7 is not looked at.
    if (src[i + 1] < 0x80 || src[i + 2] < 0x80)
        return {Step::invalid, 0, 0};
    return {Step::character, 3, decode3(src + i)};
}

// Reads the character at s of a NUL-terminated text: its size, 0 at the NUL or at an invalid
// sequence (never reading past the NUL).
inline int char_size(const uint8_t* s) {
    if (!is_lead(s[0]))
        return s[0] ? 1 : 0;
    if (s[1] < 0x80 || s[2] < 0x80)
        return 0;
    return 3;
}

// Scans a NUL-terminated text for at most max_bytes bytes (a three-byte character that would
// cross the limit is left out) and max_chars characters, stopping at the NUL and at the first
// invalid sequence; returns the bytes and stores the characters.
int32_t scan_text(const uint8_t* text, int32_t max_bytes, int32_t max_chars, int32_t* chars);

// Put one form of the length scan, or of the block translation of the code-page conversions
// (which has a byte form and a vector form only), in place of the one chosen for the processor,
// so that tests can check every form; false when the processor lacks it.
enum class ScanVariant { best, bytes, sse2, avx2 };
bool select_scan(ScanVariant v);
bool select_translate(ScanVariant v);

} // namespace basekit::exmaz
