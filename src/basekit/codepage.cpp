// Code-page conversions of EX_MAZOVIA text.
//
// One engine serves every page in both directions.  A page tells the engine the code value of
// each byte 0x80-0xFF and the byte of a code value; the built-in pages carry both answers
// precomputed at compile time from their ConvertTable, a caller's page answers from its table
// by bisection of the reverse list.  Runs of ASCII are copied eight bytes at a time.
#include "basekit/codepage.h"

#include "basekit/chartype_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia_internal.h"
#include "basekit/sort.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using namespace basekit::exmaz;
using basekit::chartype::log;
namespace ct = basekit::chartype;
namespace cd = basekit::chardata;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }

// ---- Tables ----------------------------------------------------------------------------------

constexpr ConvertTable make_table(int32_t count, const uint16_t* codes, const uint8_t* rbytes,
                                  const uint16_t (&byte_codes)[128]) {
    ConvertTable t{};
    t.reverseCount = count;
    t.reverseCodes = codes;
    t.reverseBytes = rbytes;
    for (int i = 0; i < 128; ++i)
        t.byteCodes[i] = byte_codes[i];
    return t;
}

constexpr uint16_t kIdentityCodes[128] = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// Plain Mazovia: byte b is code value b, so no code value needs the reverse list.
constexpr ConvertTable kMazoviaTable = make_table(0, nullptr, nullptr, kIdentityCodes);
constexpr ConvertTable kIso88592Table =
    make_table(cd::kIso88592ReverseCount, cd::kIso88592ReverseCodes, cd::kIso88592ReverseBytes,
               cd::kIso88592Codes);
constexpr ConvertTable kCp852Table = make_table(cd::kCp852ReverseCount, cd::kCp852ReverseCodes,
                                                cd::kCp852ReverseBytes, cd::kCp852Codes);
constexpr ConvertTable kWindows1250Table =
    make_table(cd::kWindows1250ReverseCount, cd::kWindows1250ReverseCodes,
               cd::kWindows1250ReverseBytes, cd::kWindows1250Codes);

// The byte of code value c (128 or more) in a page, or -1: the reverse list first; a code
// value of 128-255 that is not there is its own byte when that byte has it.
constexpr int table_byte(const ConvertTable& t, uint32_t c) {
    int32_t lo = 0, hi = t.reverseCount;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (t.reverseCodes[mid] < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < t.reverseCount && t.reverseCodes[lo] == c)
        return t.reverseBytes[lo];
    if (c >= 0x80 && c <= 0xFF && t.byteCodes[c - 0x80] == c)
        return int(c);
    return -1;
}

// A byte 0x80-0xFF written as EX_MAZOVIA: the bytes first, so that the four can be stored at
// once where the destination has room behind the character.
struct Encoded {
    uint8_t b[3];
    uint8_t len;
};

static_assert(sizeof(Encoded) == 4);

constexpr Encoded encoded_of(uint32_t code) {
    Encoded e{};
    if (!supported(code))
        code = kReplacement;
    if (code < kThreeByteMin) {
        e.len = 1;
        e.b[0] = uint8_t(code);
    } else {
        uint32_t w = code - kThreeByteMin;
        e.len = 3;
        e.b[0] = uint8_t(kLeadMin + (w >> 14));
        e.b[1] = uint8_t(0x80 | ((w >> 7) & 0x7F));
        e.b[2] = uint8_t(0x80 | (w & 0x7F));
    }
    return e;
}

// An EX_MAZOVIA form as one word as it is stored (bytes low first, the length in bits 24-25),
// with bit 31 set where the page byte has no exact equivalent.
constexpr uint32_t form_word(Encoded e, bool exact) {
    return uint32_t(e.b[0]) | uint32_t(e.b[1]) << 8 | uint32_t(e.b[2]) << 16 |
           uint32_t(e.len) << 24 | uint32_t(!exact) << 31;
}

constexpr uint32_t form_len(uint32_t f) { return (f >> 24) & 3; }
constexpr bool form_stops(uint32_t f) { return f >> 31; }

// ---- Pages as the engine sees them ------------------------------------------------------------

// Blocks of 256 code values above 0xFF that hold a character of a built-in page.
constexpr int kWidePages = 8;

// A built-in page: both directions answered from 256-entry tables computed at compile time, so
// that the common characters cost one table look-up and no branch of their own.
struct FixedPage {
    static constexpr bool kFixed = true;
    const ConvertTable* table;
    std::array<int16_t, 256> single; // page byte of a one-byte character (0-251), or -1
    std::array<Encoded, 256> enc;    // EX_MAZOVIA form of each page byte
    // The same forms as one word each, the length in bits 24-25 and bit 31 set where the byte
    // has no exact equivalent (where the ErCh_ form stops), so that one load answers all three.
    std::array<uint32_t, 256> forms;
    bool mazovia_log; // invalid text is logged with the text itself
    // For the block translation of bytes 0x80-0xFF, 0 where the result is not one byte: the
    // page byte of a one-byte EX_MAZOVIA character, and the one-byte EX_MAZOVIA form of a page
    // byte.  No character from 0x80 up has a result below 0x80 in either direction.
    std::array<uint8_t, 128> high_to;
    std::array<uint8_t, 128> high_from;
    // The page byte of a code value from 0x100 to 0xFFFF in two look-ups in place of a search
    // of the reverse list: the block of 256 values gives one of the pages below (0: no value of
    // the block has a byte), the page the byte (0: none).
    std::array<uint8_t, 256> wide_block;
    std::array<std::array<uint8_t, 256>, kWidePages> wide_pages;

    int byte_of_single(uint8_t b) const { return single[b]; }
    int byte_of_code(uint32_t c) const {
        if (c <= 0xFF)
            return single_or_table(c);
        if (c > 0xFFFF)
            return -1;
        const uint8_t page = wide_block[c >> 8];
        const uint8_t b = page ? wide_pages[page - 1][c & 0xFF] : 0;
        return b ? int(b) : -1;
    }
    constexpr bool convertible(uint8_t b) const {
        return b < 0x80 || (table->byteCodes[b - 0x80] != kReplacement &&
                            supported(table->byteCodes[b - 0x80]));
    }
    Encoded encoded(uint8_t b) const { return enc[b]; }
    uint32_t form(uint8_t b) const { return forms[b]; }

  private:
    int single_or_table(uint32_t c) const {
        return c < kThreeByteMin ? single[c] : table_byte(*table, c);
    }
};

constexpr FixedPage make_page(const ConvertTable& t, bool mazovia_log) {
    FixedPage p{&t, {}, {}, {}, mazovia_log, {}, {}, {}, {}};
    int used = 0;
    for (int32_t k = 0; k < t.reverseCount; ++k) {
        const uint32_t c = t.reverseCodes[k];
        if (c <= 0xFF || c > 0xFFFF)
            continue;
        if (table_byte(t, c) != t.reverseBytes[k])
            continue; // a later entry of the same value, which the search never finds
        if (!p.wide_block[c >> 8]) {
            if (used == kWidePages)
                throw "a page's characters lie in more blocks than kWidePages";
            p.wide_block[c >> 8] = uint8_t(++used);
        }
        if (t.reverseBytes[k] == 0)
            throw "a page byte of 0 for a code value above 0xFF";
        p.wide_pages[p.wide_block[c >> 8] - 1][c & 0xFF] = t.reverseBytes[k];
    }
    for (uint32_t b = 0; b < 256; ++b) {
        p.single[b] = int16_t(b < 0x80 ? int(b) : b < kThreeByteMin ? table_byte(t, b) : -1);
        p.enc[b] = b < 0x80 ? Encoded{{uint8_t(b), 0, 0}, 1} : encoded_of(t.byteCodes[b - 0x80]);
        p.forms[b] = form_word(p.enc[b], p.convertible(uint8_t(b)));
        if (b >= 0x80) {
            p.high_to[b - 0x80] = uint8_t(p.single[b] < 0 ? 0 : p.single[b]);
            p.high_from[b - 0x80] = p.enc[b].len == 1 ? p.enc[b].b[0] : 0;
        }
    }
    return p;
}

constexpr FixedPage kMazoviaPage = make_page(kMazoviaTable, true);
constexpr FixedPage kIso88592Page = make_page(kIso88592Table, false);
constexpr FixedPage kCp852Page = make_page(kCp852Table, false);
constexpr FixedPage kWindows1250Page = make_page(kWindows1250Table, false);

// A caller's page: answered from its table as it stands.
struct UserPage {
    static constexpr bool kFixed = false;
    const ConvertTable* table;
    bool mazovia_log = false;

    int byte_of_single(uint8_t b) const { return b < 0x80 ? b : table_byte(*table, b); }
    int byte_of_code(uint32_t c) const { return table_byte(*table, c); }
    constexpr bool convertible(uint8_t b) const {
        return b < 0x80 || (table->byteCodes[b - 0x80] != kReplacement &&
                            supported(table->byteCodes[b - 0x80]));
    }
    Encoded encoded(uint8_t b) const {
        return b < 0x80 ? Encoded{{b, 0, 0}, 1} : encoded_of(table->byteCodes[b - 0x80]);
    }
    uint32_t form(uint8_t b) const { return form_word(encoded(b), convertible(b)); }
};

// ---- The engine ---------------------------------------------------------------------------------

enum class Mode {
    count,    // plain member with a NULL destination
    plain,    // plain member: the destination holds what count measured
    bounded,  // AD_: stops before what does not fit
    stopping, // ErCh_: also stops at the first character without an equivalent
};

constexpr bool bounded(Mode m) { return m == Mode::bounded || m == Mode::stopping; }

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Copies runs of ASCII sixteen bytes at a time while whole blocks fit in the destination.
template <Mode M>
inline void ascii_blocks(uint8_t* dst, int32_t cap, const uint8_t* src, int32_t len, int32_t& i,
                         int32_t& o) {
    while (len - i >= 16 && (!bounded(M) || cap - o >= 16)) {
        uint64_t w[2];
        std::memcpy(w, src + i, 16);
        if ((w[0] | w[1]) & kHighBits)
            return;
        if constexpr (M != Mode::count)
            std::memcpy(dst + o, w, 16);
        i += 16;
        o += 16;
    }
}

// ---- Block translation -----------------------------------------------------------------------

// Translates whole blocks of 32 bytes through a table of the results of bytes 0x80-0xFF (bytes
// below 0x80 stay as they are) and stops before the first block that holds a byte whose table
// entry is 0; returns the bytes done.  Reads and writes only the first n bytes.
using TranslateFn = size_t (*)(const uint8_t* src, size_t n, uint8_t* dst, const uint8_t* high);

size_t translate_none(const uint8_t*, size_t, uint8_t*, const uint8_t*) { return 0; }

#if defined(__x86_64__)
[[gnu::target("avx2")]] size_t translate_avx2(const uint8_t* src, size_t n, uint8_t* dst,
                                              const uint8_t* high) {
    if (n < 32)
        return 0;
    // Eight tables of 16 entries, one for each high nibble 8-F, looked up by the low nibble.
    __m256i t[8];
    for (int k = 0; k < 8; ++k)
        t[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + 16 * k)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    size_t done = 0;
    for (; n - done >= 32; done += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + done));
        __m256i lo = _mm256_and_si256(x, nibble);
        __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
        __m256i r = zero;
        for (int k = 0; k < 8; ++k) {
            __m256i sel = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(char(8 + k)));
            r = _mm256_or_si256(r, _mm256_and_si256(sel, _mm256_shuffle_epi8(t[k], lo)));
        }
        __m256i high_bytes = _mm256_cmpgt_epi8(zero, x);
        __m256i bad = _mm256_and_si256(high_bytes, _mm256_cmpeq_epi8(r, zero));
        if (!_mm256_testz_si256(bad, bad))
            break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + done),
                            _mm256_blendv_epi8(x, r, high_bytes));
    }
    return done;
}
#endif

// The translation is chosen on first use (constant-initialized, as the length scan).
size_t translate_select(const uint8_t* src, size_t n, uint8_t* dst, const uint8_t* high);
std::atomic<TranslateFn> translate_impl{translate_select};

TranslateFn best_translate() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return translate_avx2;
#endif
    return translate_none;
}

size_t translate_select(const uint8_t* src, size_t n, uint8_t* dst, const uint8_t* high) {
    TranslateFn f = best_translate();
    translate_impl.store(f, std::memory_order_relaxed);
    return f(src, n, dst, high);
}

} // namespace

bool basekit::exmaz::select_translate(ScanVariant v) {
    TranslateFn f = translate_none;
    switch (v) {
    case ScanVariant::best:
        f = translate_select;
        break;
    case ScanVariant::bytes:
    case ScanVariant::sse2:
        break;
    case ScanVariant::avx2:
        f = best_translate();
        if (f == translate_none)
            return false;
        break;
    }
    translate_impl.store(f, std::memory_order_relaxed);
    return true;
}

namespace {

// Block translation at src[i] into dst[o] for at most n source bytes; false when not even
// the first block went, so that the caller goes on character by character for a while instead
// of trying again every 32 bytes.
inline bool translate_blocks(const uint8_t* src, int32_t& i, int32_t n, uint8_t* dst, int32_t& o,
                             const uint8_t* high) {
    if (n < 32)
        return true;
    size_t k = translate_impl.load(std::memory_order_relaxed)(src + i, size_t(n), dst + o, high);
    i += int32_t(k);
    o += int32_t(k);
    return k > 0;
}

// Source bytes done character by character after a block translation that did not go.
constexpr int32_t kCharStretch = 512;

template <Mode M, class Page>
int32_t to_page(const Page& page, uint8_t* dst, int32_t cap, const uint8_t* src, int32_t len,
                int32_t* consumed) {
    int32_t i = 0, o = 0;
    while (i < len) {
        int32_t stretch = 32;
        if constexpr (Page::kFixed && M != Mode::count) {
            // A block gives as many bytes as it takes.
            int32_t n = len - i;
            if (bounded(M) && cap - o < n)
                n = cap - o;
            if (!translate_blocks(src, i, n, dst, o, page.high_to.data()))
                stretch = kCharStretch;
        } else if constexpr (!Page::kFixed) {
            ascii_blocks<M>(dst, cap, src, len, i, o);
        }
        // Then one character at a time up to the next block.
        int32_t end = len - i > stretch ? i + stretch : len;
        while (i < end) {
            uint8_t b = src[i];
            int out;
            int size = 1;
            if (!is_lead(b)) {
                out = page.byte_of_single(b);
            } else {
                Read r = read_at(src, i, len);
                if (r.step == Step::overrun) {
                    if constexpr (M != Mode::stopping)
                        log(page.mazovia_log ? ct::kSiteToMazoviaOverrun : ct::kSiteToPageOverrun,
                            "%d %d", i + 3 - len, len);
                    goto stop;
                }
                if (r.step == Step::invalid) {
                    if constexpr (M != Mode::stopping) {
                        if (page.mazovia_log)
                            log(ct::kSiteToMazoviaInvalid, "%.*s %d", int(len - i),
                                reinterpret_cast<const char*>(src + i), i);
                        else
                            log(ct::kSiteToPageInvalid, "%d %d %.2x", i, len, unsigned(b));
                    }
                    goto stop;
                }
                out = page.byte_of_code(r.code);
                size = 3;
            }
            if (out < 0) {
                if constexpr (M == Mode::stopping)
                    goto stop;
                out = '?';
            }
            if constexpr (bounded(M)) {
                if (o >= cap)
                    goto stop;
            }
            if constexpr (M != Mode::count)
                dst[o] = uint8_t(out);
            ++o;
            i += size;
        }
    }
stop:
    __attribute__((unused));
    if (consumed)
        *consumed = i;
    return o;
}

// Every form is stored as its four bytes at once and the output moves by its length, so that
// no branch follows the mix of one- and three-byte forms; stops at `end`, which leaves at least
// three source bytes after it.  A store reaches three bytes past its form: the forms of the
// next three source bytes (a byte at least each) cover them, so the step only stores where
// those are sure to follow.  The plain member's destination holds them all; the bounded ones
// keep seven bytes of room, after which they stop only after covering them; the stopping one
// also looks three bytes ahead and leaves the step before a byte it stops at comes near.
template <Mode M, class Page>
inline void store_forms(const Page& page, uint8_t* dst, int32_t cap, const uint8_t* src,
                        int32_t end, int32_t& i, int32_t& o) {
    if (i >= end)
        return;
    if constexpr (M == Mode::stopping) {
        uint32_t f0 = page.form(src[i]), f1 = page.form(src[i + 1]), f2 = page.form(src[i + 2]);
        if (form_stops(f0 | f1 | f2))
            return;
        for (; i < end && cap - o >= 7; ++i) {
            const uint32_t f3 = page.form(src[i + 3]);
            if (form_stops(f3))
                break;
            std::memcpy(dst + o, &f0, 4);
            o += int32_t(form_len(f0));
            f0 = f1;
            f1 = f2;
            f2 = f3;
        }
        return;
    } else {
        // Eight bytes from one load; eight forms take at most 24 bytes.
        for (; end - i >= 8 && (!bounded(M) || cap - o >= 7 + 21); i += 8) {
            uint64_t w;
            std::memcpy(&w, src + i, 8);
            uint8_t* out = dst + o;
            for (int k = 0; k < 8; ++k) {
                const uint32_t f = page.form(uint8_t(w >> (8 * k)));
                std::memcpy(out, &f, 4);
                out += form_len(f);
            }
            o = int32_t(out - dst);
        }
        for (; i < end && (!bounded(M) || cap - o >= 7); ++i) {
            const uint32_t f = page.form(src[i]);
            std::memcpy(dst + o, &f, 4);
            o += int32_t(form_len(f));
        }
    }
}

template <Mode M, class Page>
int32_t from_page(const Page& page, uint8_t* dst, int32_t cap, const uint8_t* src, int32_t len,
                  int32_t* consumed) {
    int32_t i = 0, o = 0;
    if constexpr (Page::kFixed && M == Mode::count) {
        // Measuring: only the lengths count.
        for (; i < len; ++i)
            o += page.enc[src[i]].len;
    }
    while (i < len) {
        int32_t stretch = 32;
        if constexpr (Page::kFixed && M != Mode::count) {
            // A block gives as many bytes as it takes; the plain member's destination holds
            // at least one byte for each source byte.
            int32_t n = len - i;
            if (bounded(M) && cap - o < n)
                n = cap - o;
            if (!translate_blocks(src, i, n, dst, o, page.high_from.data()))
                stretch = kCharStretch;
        } else if constexpr (!Page::kFixed) {
            ascii_blocks<M>(dst, cap, src, len, i, o);
        }
        int32_t end = len - i > stretch ? i + stretch : len;
        if constexpr (M != Mode::count)
            store_forms<M>(page, dst, cap, src, end < len - 3 ? end : len - 3, i, o);
        for (; i < end; ++i) {
            uint8_t b = src[i];
            if constexpr (M == Mode::stopping) {
                if (!page.convertible(b))
                    goto stop;
            }
            Encoded e = page.encoded(b);
            if constexpr (bounded(M)) {
                if (cap - o < e.len)
                    goto stop;
            }
            if constexpr (M != Mode::count) {
                dst[o] = e.b[0];
                if (e.len == 3) {
                    dst[o + 1] = e.b[1];
                    dst[o + 2] = e.b[2];
                }
            }
            o += e.len;
        }
    }
stop:
    __attribute__((unused));
    if (consumed)
        *consumed = i;
    return o;
}

// The entry points of one page and direction.
template <class Page>
int32_t plain_to(const Page& page, char* dst, const char* src, int32_t srcLen) {
    if (!dst)
        return to_page<Mode::count>(page, nullptr, INT32_MAX, bytes(src), srcLen, nullptr);
    return to_page<Mode::plain>(page, bytes(dst), INT32_MAX, bytes(src), srcLen, nullptr);
}

template <Mode M, class Page>
int32_t bounded_to(const Page& page, char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                   int32_t* consumed) {
    return to_page<M>(page, bytes(dst), dstSize, bytes(src), srcLen, consumed);
}

template <class Page>
int32_t plain_from(const Page& page, char* dst, const char* src, int32_t srcLen) {
    if (!dst)
        return from_page<Mode::count>(page, nullptr, INT32_MAX, bytes(src), srcLen, nullptr);
    return from_page<Mode::plain>(page, bytes(dst), INT32_MAX, bytes(src), srcLen, nullptr);
}

template <Mode M, class Page>
int32_t bounded_from(const Page& page, char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                     int32_t* consumed) {
    return from_page<M>(page, bytes(dst), dstSize, bytes(src), srcLen, consumed);
}

// ---- User tables ----------------------------------------------------------------------------

struct WorkEntry {
    uint16_t code;
    uint8_t byte;
};

// The one place this module sorts: ascending by code value, equal values in no fixed order.
int compare_codes(SortCntx*, const void* a, const void* b) {
    return int(static_cast<const WorkEntry*>(a)->code) -
           int(static_cast<const WorkEntry*>(b)->code);
}

void sort_by_code(WorkEntry* entries, uint32_t count) {
    SortCntx cntx{compare_codes, sizeof(WorkEntry)};
    QSort(&cntx, entries, count);
}

} // namespace

// ---- Exports ------------------------------------------------------------------------------------

#define ZORVA_PAGE_TO(Name, page)                                                                  \
    int32_t EX_MAZOVIA_To_##Name(char* dst, const char* src, int32_t srcLen) noexcept {            \
        return plain_to(page, dst, src, srcLen);                                                   \
    }                                                                                              \
    int32_t AD_EX_MAZOVIA_To_##Name(char* dst, int32_t dstSize, const char* src, int32_t srcLen,   \
                                    int32_t* consumed) noexcept {                                  \
        return bounded_to<Mode::bounded>(page, dst, dstSize, src, srcLen, consumed);               \
    }                                                                                              \
    int32_t ErCh_EX_MAZOVIA_To_##Name(char* dst, int32_t dstSize, const char* src, int32_t srcLen, \
                                      int32_t* consumed) noexcept {                                \
        return bounded_to<Mode::stopping>(page, dst, dstSize, src, srcLen, consumed);              \
    }

#define ZORVA_PAGE_FROM(Name, page)                                                                \
    int32_t Name##_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen) noexcept {            \
        return plain_from(page, dst, src, srcLen);                                                 \
    }                                                                                              \
    int32_t AD_##Name##_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen, \
                                      int32_t* consumed) noexcept {                                \
        return bounded_from<Mode::bounded>(page, dst, dstSize, src, srcLen, consumed);             \
    }                                                                                              \
    int32_t ErCh_##Name##_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,               \
                                        int32_t srcLen, int32_t* consumed) noexcept {              \
        return bounded_from<Mode::stopping>(page, dst, dstSize, src, srcLen, consumed);            \
    }

ZORVA_PAGE_TO(MAZOVIA, kMazoviaPage)
ZORVA_PAGE_TO(ISO_8859_2, kIso88592Page)
ZORVA_PAGE_FROM(ISO_8859_2, kIso88592Page)
ZORVA_PAGE_TO(CP852, kCp852Page)
ZORVA_PAGE_FROM(CP852, kCp852Page)
ZORVA_PAGE_TO(Windows_1250, kWindows1250Page)
ZORVA_PAGE_FROM(Windows_1250, kWindows1250Page)

int32_t MAZOVIA_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen) noexcept {
    return plain_from(kMazoviaPage, dst, src, srcLen);
}

int32_t AD_MAZOVIA_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                 int32_t* consumed) noexcept {
    return bounded_from<Mode::bounded>(kMazoviaPage, dst, dstSize, src, srcLen, consumed);
}

int32_t ExMaz2Maz(char* text) noexcept {
    uint8_t* s = bytes(text);
    uint8_t* out = s;
    int32_t replaced = 0;
    for (;;) {
        uint8_t b = *s;
        if (b == 0)
            break;
        if (!is_lead(b)) {
            *out++ = b;
            ++s;
            continue;
        }
        if (s[1] < 0x80 || s[2] < 0x80) {
            // Logged before the terminator goes in, which may land on the sequence itself.
            log(ct::kSiteMaz2MazInvalid, "%s %d", reinterpret_cast<const char*>(s),
                int(s - bytes(text)));
            break;
        }
        uint32_t c = decode3(s);
        if (c <= 0xFF) {
            *out++ = uint8_t(c);
        } else {
            *out++ = '?';
            replaced = 1;
        }
        s += 3;
    }
    *out = 0;
    return replaced;
}

int32_t EX_MAZOVIA_To_ANY(char* dst, const char* src, int32_t srcLen,
                          const ConvertTable* table) noexcept {
    return plain_to(UserPage{table}, dst, src, srcLen);
}

int32_t AD_EX_MAZOVIA_To_ANY(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                             int32_t* consumed, const ConvertTable* table) noexcept {
    return bounded_to<Mode::bounded>(UserPage{table}, dst, dstSize, src, srcLen, consumed);
}

int32_t ErCh_EX_MAZOVIA_To_ANY(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                               int32_t* consumed, const ConvertTable* table) noexcept {
    return bounded_to<Mode::stopping>(UserPage{table}, dst, dstSize, src, srcLen, consumed);
}

int32_t ANY_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen,
                          const ConvertTable* table) noexcept {
    return plain_from(UserPage{table}, dst, src, srcLen);
}

int32_t AD_ANY_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                             int32_t* consumed, const ConvertTable* table) noexcept {
    return bounded_from<Mode::bounded>(UserPage{table}, dst, dstSize, src, srcLen, consumed);
}

int32_t ErCh_ANY_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                               int32_t* consumed, const ConvertTable* table) noexcept {
    return bounded_from<Mode::stopping>(UserPage{table}, dst, dstSize, src, srcLen, consumed);
}

int32_t ErCh_EX_MAZOVIA_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                      int32_t* consumed) noexcept {
    const uint8_t* s = bytes(src);
    uint8_t* d = bytes(dst);
    int32_t i = 0;
    while (i < srcLen) {
        Read r = read_at(s, i, srcLen);
        if (r.step != Step::character || !supported(r.code) || dstSize - i < r.size)
            break;
        std::memcpy(d + i, s + i, r.size);
        i += r.size;
    }
    if (consumed)
        *consumed = i;
    return i;
}

int32_t BuildUserCovertTable(ConvertTable** table, const uint16_t codePoints[128]) noexcept {
    int32_t result = 0;
    WorkEntry work[128];
    for (int i = 0; i < 128; ++i) {
        if (!supported(codePoints[i]))
            result = -i;
        work[i] = {uint16_t(to_code(codePoints[i])), uint8_t(0x80 + i)};
    }
    sort_by_code(work, 128);
    int32_t count = 0;
    for (int i = 0; i < 128; ++i) {
        if (i > 0 && work[i].code == work[i - 1].code && work[i].code != kReplacement)
            result = work[i - 1].byte - 0x7F;
        if (work[i].code != kReplacement && work[i].code != work[i].byte)
            ++count;
    }
    if (!table)
        return result;

    // One block: the fixed part, then the reverse codes, then the reverse bytes.
    size_t size = sizeof(ConvertTable) + size_t(count) * (sizeof(uint16_t) + 1);
    auto* t = static_cast<ConvertTable*>(Amalloc(size));
    *table = t;
    if (!t)
        return -128;
    auto* codes = reinterpret_cast<uint16_t*>(t + 1);
    auto* rbytes = reinterpret_cast<uint8_t*>(codes + count);
    t->reverseCount = count;
    t->reverseCodes = codes;
    t->reverseBytes = rbytes;
    for (int i = 0; i < 128; ++i)
        t->byteCodes[i] = uint16_t(to_code(codePoints[i]));
    int32_t n = 0;
    for (const WorkEntry& e : work) {
        if (e.code != kReplacement && e.code != e.byte) {
            codes[n] = e.code;
            rbytes[n] = e.byte;
            ++n;
        }
    }
    return result;
}

const ConvertTable* GetConvertTable_ISO_8859_2(void) noexcept { return &kIso88592Table; }
const ConvertTable* GetConvertTable_CP852(void) noexcept { return &kCp852Table; }
const ConvertTable* GetConvertTable_Windows_1250(void) noexcept { return &kWindows1250Table; }
