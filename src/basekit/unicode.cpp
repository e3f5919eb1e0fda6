// EX_MAZOVIA to and from UTF-8 and UTF-16, and the UTF-8 readers.
//
// Each direction is one walk, instantiated for the plain member (measuring or writing), the
// bounded AD_ member and the stopping ErCh_ member.  Runs of ASCII go sixteen bytes at a time;
// the one-byte characters of the Mazovia page take their UTF-8 or UTF-16 form from a table
// built at compile time.
#include "basekit/unicode.h"

#include "basekit/chartype_log.h"
#include "basekit/mazovia_internal.h"
#include "basekit/unicode_internal.h"

#include <array>
#include <climits>

namespace {

using namespace basekit::exmaz;
using namespace basekit::utf8;
using basekit::chartype::log;
namespace ct = basekit::chartype;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }

enum class Mode {
    count,    // plain member with a NULL destination
    plain,    // plain member: the destination holds what count measured
    bounded,  // AD_: stops before what does not fit
    stopping, // ErCh_: also stops, silently, at what cannot be converted exactly
};

constexpr bool bounded(Mode m) { return m == Mode::bounded || m == Mode::stopping; }
constexpr bool logs(Mode m) { return m != Mode::stopping; }

// The code point a character is written as: a value above the basic plane is no character.
constexpr uint32_t plane_cp(uint32_t code) {
    uint32_t cp = to_unicode(code);
    return cp > 0xFFFF ? kReplacement : cp;
}

// UTF-8 of the one-byte characters, the bytes packed low byte first.
struct Utf8Form {
    uint32_t packed;
    uint8_t len;
};

constexpr std::array<Utf8Form, 256> build_utf8_forms() {
    std::array<Utf8Form, 256> t{};
    for (uint32_t b = 0; b < kThreeByteMin; ++b) {
        uint32_t cp = to_unicode(b);
        if (cp < 0x80)
            t[b] = {cp, 1};
        else if (cp < 0x800)
            t[b] = {(0xC0 | (cp >> 6)) | (0x80 | (cp & 0x3F)) << 8, 2};
        else
            t[b] = {(0xE0 | (cp >> 12)) | (0x80 | ((cp >> 6) & 0x3F)) << 8 |
                        (0x80 | (cp & 0x3F)) << 16,
                    3};
    }
    return t;
}

constexpr std::array<Utf8Form, 256> kUtf8Forms = build_utf8_forms();

constexpr std::array<uint16_t, 256> build_units() {
    std::array<uint16_t, 256> t{};
    for (uint32_t b = 0; b < kThreeByteMin; ++b)
        t[b] = uint16_t(to_unicode(b));
    return t;
}

constexpr std::array<uint16_t, 256> kUnits = build_units();

static_assert(kUtf8Forms[0x86].packed == (0xC4 | 0x85 << 8)); // ą
static_assert(kUnits[0x8F] == 0x104);                         // Ą

inline void put_packed(uint8_t* d, Utf8Form f) {
    d[0] = uint8_t(f.packed);
    if (f.len > 1) {
        d[1] = uint8_t(f.packed >> 8);
        if (f.len > 2)
            d[2] = uint8_t(f.packed >> 16);
    }
}

// ---- EX_MAZOVIA to UTF-8 -----------------------------------------------------------------------

// Copies the ASCII bytes at s[i] unchanged, a block of 16 at a time, where both encodings
// agree byte for byte.  True when a whole block went (the caller loops again); otherwise i
// and o have moved past the ASCII bytes before the first other byte, which is the caller's.
template <Mode M>
inline bool copy_ascii_run(uint8_t* d, int32_t cap, const uint8_t* s, int32_t len, int32_t& i,
                           int32_t& o) {
    if (s[i] >= 0x80 || len - i < 16 || (bounded(M) && cap - o < 16))
        return false;
    // The step of a whole block is constant, so the next load need not wait for this
    // block's test.
    uint32_t m = high_mask16(s + i);
    if (m == 0) {
        if constexpr (M != Mode::count)
            std::memcpy(d + o, s + i, 16);
        i += 16;
        o += 16;
        return true;
    }
    int k = __builtin_ctz(m);
    if constexpr (M != Mode::count)
        std::memcpy(d + o, s + i, size_t(k));
    i += k;
    o += k;
    return false;
}

// Code values a three-byte character can carry, up to 0xFFFF above the first three-byte one.
constexpr uint32_t kCodeLimit = kThreeByteMin + 0x10000;

// The UTF-8 form of every code value a character can carry, the bytes low first and the length
// in the top byte; the codes above the basic plane are written as U+FFFD.  Built at compile
// time (256 KiB of read-only data, of which a text touches the lines its characters use), so
// that the fast steps find any character's form in one load.
constexpr std::array<uint32_t, kCodeLimit> build_code_forms() {
    std::array<uint32_t, kCodeLimit> t{};
    for (uint32_t code = 0; code < kCodeLimit; ++code) {
        const uint32_t cp = plane_cp(code);
        if (cp < 0x80)
            t[code] = cp | 1u << 24;
        else if (cp < 0x800)
            t[code] = (0xC0 | (cp >> 6)) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
        else
            t[code] = (0xE0 | (cp >> 12)) | (0x80 | ((cp >> 6) & 0x3F)) << 8 |
                      (0x80 | (cp & 0x3F)) << 16 | 3u << 24;
    }
    return t;
}

constexpr std::array<uint32_t, kCodeLimit> kCodeForms = build_code_forms();
static_assert(kCodeForms[0x86] == (0xC4 | 0x85 << 8 | 2u << 24)); // ą
static_assert(kCodeForms[0x10000] == (0xEF | 0xBF << 8 | 0xBD << 16 | 3u << 24) &&
              kCodeForms[kCodeLimit - 1] == kCodeForms[0x10000]);

// The UTF-8 form of the character at b: read with the two bytes after it when `lead` is all
// ones, as b alone when it is 0; picked by the mask so that the kind costs no branch.
[[gnu::always_inline]] inline uint32_t form_of(uint8_t b, uint8_t c1, uint8_t c2, uint32_t lead) {
    const uint32_t code3 =
        kThreeByteMin + ((uint32_t(b & 3) << 14) | (uint32_t(c1 & 0x7F) << 7) | (c2 & 0x7Fu));
    return kCodeForms[(code3 & lead) | (b & ~lead)];
}

// One bit per byte of the 16 at p that is a lead byte (0xFC to 0xFF).
inline uint32_t lead_mask16(const uint8_t* p) {
#if defined(__x86_64__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(kLeadMin))), v)));
#else
    uint32_t m = 0;
    for (int k = 0; k < 16; ++k)
        m |= uint32_t(is_lead(p[k])) << k;
    return m;
#endif
}

// Both masks of the 16 bytes at p from one load: the bytes above 0x7F and the lead bytes.
inline void high_and_lead_mask16(const uint8_t* p, uint32_t& high, uint32_t& leads) {
#if defined(__x86_64__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    high = uint32_t(_mm_movemask_epi8(v));
    leads = uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(kLeadMin))), v)));
#else
    high = high_mask16(p);
    leads = lead_mask16(p);
#endif
}

// Source bytes converted at once by the staged step, the room its forms take, and the bytes
// above 0x7F among the next 16 from which it is taken (sparser ones go faster one at a time
// between the ASCII blocks).
constexpr int32_t kStageSource = 64;
constexpr int32_t kStageRoom = kStageSource * 3 + 4;
constexpr int kStageDensity = 8;

// The characters of the dense step from p, stored into stage from k; returns the source bytes
// taken.  The place r steps by 1 + 2 * its lead bit: a shift, a mask and an add, the only chain
// from character to character.  Checked: stops before an invalid sequence.
template <Mode M, bool Checked>
inline uint32_t maz_to_utf8_dense(const uint8_t* p, uint64_t leads, uint8_t* stage, int32_t& k) {
    uint32_t r = 0;
    while (r < uint32_t(kStageSource)) {
        const uint32_t lead_bit = uint32_t(leads >> r) & 1;
        const uint32_t lead = 0u - lead_bit;
        const uint8_t b = p[r], c1 = p[r + 1], c2 = p[r + 2];
        if constexpr (Checked) {
            if (__builtin_expect((lead & ~uint32_t(c1 & c2) & 0x80) != 0, 0))
                break; // invalid: the exact loop reports it
        }
        const uint32_t f = form_of(b, c1, c2, lead);
        if constexpr (M != Mode::count)
            std::memcpy(stage + k, &f, 4);
        k += int32_t(f >> 24);
        r += 1 + 2 * lead_bit;
    }
    return r;
}

// Text dense in characters above 0x7F, one-byte and three-byte ones in no regular order: each
// byte is read both ways, as a character of its own and as a lead with the two bytes after it,
// and the code value is picked by a mask, so there is no branch on the kind (on such text it
// would be mispredicted about as often as taken).  Whether a byte is a lead is taken from a
// mask of the whole span, so that the step to the next character waits on a shift, not on a
// load.  The code's form comes from kCodeForms in one
// load, is stored as four bytes into a stage and the stage moves by its length; the exact bytes
// are then copied out, so that no store reaches past what the call writes.  Stops before an
// invalid sequence and leaves the last bytes of the span (a character there may be cut) to the
// exact loop; the bounded forms take it only where the whole stage fits.
template <Mode M>
inline void maz_to_utf8_staged(uint8_t* d, int32_t cap, const uint8_t* s, int32_t len, int32_t& i,
                               int32_t& o) {
    if (len - i < kStageSource + 2 || (bounded(M) && cap - o < kStageRoom))
        return;
    uint32_t dense = high_mask16(s + i);
    for (int k = 1; k < kStageDensity; ++k)
        dense &= dense - 1;
    if (dense == 0)
        return;
    uint8_t stage[kStageRoom];
    // The lead bytes of the 64 source bytes (and the two after them) as one mask: the step
    // from character to character waits on a shift of it, not on a load of the byte.
    const uint64_t leads = uint64_t(lead_mask16(s + i)) | uint64_t(lead_mask16(s + i + 16)) << 16 |
                           uint64_t(lead_mask16(s + i + 32)) << 32 |
                           uint64_t(lead_mask16(s + i + 48)) << 48;
    // Where no lead byte of the span lacks two bytes with bit 7 after it, no sequence can be
    // invalid, and the characters need no test of their own.
    const uint64_t high = uint64_t(high_mask16(s + i)) | uint64_t(high_mask16(s + i + 16)) << 16 |
                          uint64_t(high_mask16(s + i + 32)) << 32 |
                          uint64_t(high_mask16(s + i + 48)) << 48;
    const uint64_t high1 = high >> 1 | uint64_t(s[i + 64] >> 7) << 63;
    const uint64_t high2 = high1 >> 1 | uint64_t(s[i + 65] >> 7) << 63;
    int32_t k = 0;
    const uint32_t r = (leads & ~(high1 & high2)) == 0
                           ? maz_to_utf8_dense<M, false>(s + i, leads, stage, k)
                           : maz_to_utf8_dense<M, true>(s + i, leads, stage, k);
    if constexpr (M != Mode::count)
        std::memcpy(d + o, stage, size_t(k));
    i += int32_t(r);
    o += k;
}

// Source bytes of the sparse staged step, the bytes it may look at and the room its forms take:
// it may start a last block just before kStageSource and the character at its end 15 bytes
// on, with 3 bytes of output a byte at most.
constexpr int32_t kSparseReach = kStageSource + 16 + 2;
constexpr int32_t kSparseRoom = 3 * (kStageSource + 16);

// Text with characters above 0x7F among ASCII runs too short for whole blocks (prose): each
// block of 16 bytes is stored into a stage whole and the stage moves only past its ASCII
// bytes, so the run before a character costs one store, not a copy of its own length; then the
// byte after the run is converted whatever it is (the last byte of a block without a character
// above 0x7F takes its own form), so there is no branch on whether the block held one.  Whether
// that byte is a lead comes from the same load of the block, and its code is picked by a mask
// as in the dense step, so there is no branch on the kind either (on random text it would be
// mispredicted about as often as taken).  The exact bytes are copied out, as in the dense step.
template <Mode M, bool Leads>
inline void maz_to_utf8_sparse_stage(uint8_t* d, const uint8_t* s, int32_t& i, int32_t& o) {
    uint8_t stage[kSparseRoom + 16];
    const int32_t end = i + kStageSource;
    int32_t j = i, k = 0;
    while (j < end) {
        uint32_t high, leads;
        high_and_lead_mask16(s + j, high, leads);
        if constexpr (M != Mode::count)
            std::memcpy(stage + k, s + j, 16);
        const int a = __builtin_ctz(high | 0x8000);
        const uint32_t lead_bit = Leads ? (leads >> a) & 1 : 0;
        const uint32_t lead = 0u - lead_bit;
        j += a;
        k += a;
        const uint8_t b = s[j], c1 = s[j + 1], c2 = s[j + 2];
        if (__builtin_expect((lead & ~uint32_t(c1 & c2) & 0x80) != 0, 0))
            break; // invalid: the exact loop reports it
        const uint32_t f = form_of(b, c1, c2, lead);
        if constexpr (M != Mode::count)
            std::memcpy(stage + k, &f, 4);
        k += int32_t(f >> 24);
        j += 1 + int32_t(2 * lead_bit);
    }
    if constexpr (M != Mode::count)
        std::memcpy(d + o, stage, size_t(k));
    i = j;
    o += k;
}

// The sparse step, in a form without lead bytes where the bytes it may look at hold none (as
// in prose, whose letters are all one-byte characters).
template <Mode M>
inline void maz_to_utf8_sparse(uint8_t* d, int32_t cap, const uint8_t* s, int32_t len, int32_t& i,
                               int32_t& o) {
    if (len - i < kSparseReach || (bounded(M) && cap - o < kSparseRoom))
        return;
    // A character starts at most 15 bytes past the last block the stage starts.
    static_assert(kStageSource - 1 + 15 < 5 * 16 && 5 * 16 <= kSparseReach);
    if ((lead_mask16(s + i) | lead_mask16(s + i + 16) | lead_mask16(s + i + 32) |
         lead_mask16(s + i + 48) | lead_mask16(s + i + 64)) == 0)
        maz_to_utf8_sparse_stage<M, false>(d, s, i, o);
    else
        maz_to_utf8_sparse_stage<M, true>(d, s, i, o);
}

template <Mode M>
int32_t maz_to_utf8(uint8_t* d, int32_t cap, const uint8_t* s, int32_t len, int32_t* consumed) {
    int32_t i = 0, o = 0;
    while (i < len) {
        if (copy_ascii_run<M>(d, cap, s, len, i, o))
            continue;
        const int32_t before = i;
        maz_to_utf8_staged<M>(d, cap, s, len, i, o);
        if (i == before)
            maz_to_utf8_sparse<M>(d, cap, s, len, i, o);
        if (i != before)
            continue;
        uint8_t b = s[i];
        if (!is_lead(b)) {
            Utf8Form f = kUtf8Forms[b];
            if constexpr (bounded(M)) {
                if (cap - o < f.len)
                    break;
            }
            if constexpr (M != Mode::count)
                put_packed(d + o, f);
            o += f.len;
            i += 1;
            continue;
        }
        Read r = read_at(s, i, len);
        if (r.step == Step::overrun) {
            if constexpr (logs(M))
                log(ct::kSiteToUtf8Overrun, "%d %d", i + 3 - len, len);
            break;
        }
        if (r.step == Step::invalid) {
            if constexpr (logs(M))
                log(ct::kSiteToUtf8Invalid, "%d %d %.2x", i, len, unsigned(b));
            break;
        }
        uint32_t cp = plane_cp(r.code);
        int n = len3(cp);
        if constexpr (bounded(M)) {
            if (cap - o < n)
                break;
        }
        if constexpr (M != Mode::count)
            put3(d + o, cp);
        o += n;
        i += 3;
    }
    if (consumed)
        *consumed = i;
    return o;
}

// ---- UTF-8 to EX_MAZOVIA -----------------------------------------------------------------------

// The EX_MAZOVIA form of every code point of the basic plane as the exact loop writes it, the
// bytes low first, the length in bits 24-30 and bit 31 set where the point is not supported
// (written as U+FFFD, where the ErCh_ form stops); entry 0x10000 stands for the points above
// the plane.  Built at compile time (256 KiB of read-only data, of which a text touches the
// lines its characters use).
constexpr std::array<uint32_t, 0x10001> build_maz_forms() {
    std::array<uint32_t, 0x10001> t{};
    for (uint32_t cp = 0; cp <= 0x10000; ++cp) {
        uint8_t b[3] = {};
        const int n = put(b, to_code(cp));
        t[cp] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(n) << 24 |
                uint32_t(!supported(cp)) << 31;
    }
    return t;
}

constexpr std::array<uint32_t, 0x10001> kMazForms = build_maz_forms();
static_assert(kMazForms[0x10000] == (kMazForms[0xFFFD] | 1u << 31));

// Length of the UTF-8 sequences of one to four bytes by their first byte; 0 for any other
// byte (a continuation byte, the first byte of a longer sequence), which the exact loop takes.
constexpr std::array<uint8_t, 256> build_short_seq_len() {
    std::array<uint8_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        const int n = seq_len(uint8_t(b));
        t[b] = uint8_t(n <= 4 ? n : 0);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kShortSeqLen = build_short_seq_len();

// One bit per byte of the 16 at p that starts a sequence (any byte but 0x80-0xBF).
inline uint32_t start_mask16(const uint8_t* p) {
#if defined(__x86_64__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return uint32_t(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(char(0xC0))))) ^ 0xFFFF;
#else
    uint32_t m = 0;
    for (int k = 0; k < 16; ++k)
        m |= uint32_t(!is_cont(p[k])) << k;
    return m;
#endif
}

// Source bytes the dense step looks at, and the first kUtf8StageStarts of them where it starts
// characters (a character begun there ends inside the span it looks at).
constexpr int32_t kUtf8StageSpan = 64;
constexpr int32_t kUtf8StageStarts = kUtf8StageSpan - 4;
// The bytes above 0x7F among the next 16 from which the dense step is taken; on sparser text
// the ASCII blocks and the exact loop's two-byte step are faster.
constexpr int kUtf8StageDensity = 10;

// Text dense in characters above 0x7F, of one to four bytes in no regular order: the
// step to the next character is taken from a mask of where the span's sequences start, so it
// waits on a shift and not on a load of the byte, and there is no branch on the length.  The
// length the first byte announces must equal that step, which also proves the bytes between
// are continuation bytes.  The code point is picked among its readings of one to four bytes,
// its form comes from kMazForms in one load, is stored as four bytes into a stage and
// the stage moves by its length; the exact bytes are then copied out, so that no store reaches
// past what the call writes.  Stops before anything the exact loop must judge (an invalid or
// longer sequence, and for ErCh_ a point that is not supported); the bounded forms take it
// only where the whole stage fits.
template <Mode M>
__attribute__((noinline)) void utf8_to_maz_staged(uint8_t* d, const uint8_t* s, int32_t& i,
                                                  int32_t& o) {
    uint8_t stage[kStageRoom];
    // The last byte of the span counts as a start: a character begun among the first
    // kUtf8StageStarts bytes ends before it or at it, so this bit only ends a valid one.
    const uint64_t starts = uint64_t(start_mask16(s + i)) |
                            uint64_t(start_mask16(s + i + 16)) << 16 |
                            uint64_t(start_mask16(s + i + 32)) << 32 |
                            uint64_t(start_mask16(s + i + 48)) << 48 | uint64_t(1) << 63;
    const uint8_t* p = s + i;
    uint32_t r = 0;
    int32_t k = 0;
    while (r < uint32_t(kUtf8StageStarts)) {
        const uint32_t step = 1 + uint32_t(__builtin_ctzll(starts >> (r + 1)));
        const uint8_t b = p[r], c1 = p[r + 1], c2 = p[r + 2], c3 = p[r + 3];
        const uint32_t n = kShortSeqLen[b];
        const uint32_t cp2 = (uint32_t(b & 0x1F) << 6) | (c1 & 0x3Fu);
        const uint32_t cp3 = (uint32_t(b & 0x0F) << 12) | (uint32_t(c1 & 0x3F) << 6) | (c2 & 0x3Fu);
        const uint32_t cp4 = (uint32_t(b & 0x07) << 18) | (uint32_t(c1 & 0x3F) << 12) |
                             (uint32_t(c2 & 0x3F) << 6) | (c3 & 0x3Fu);
        const uint32_t cp = n == 1 ? b : n == 2 ? cp2 : n == 3 ? cp3 : cp4;
        // A sequence of two or more bytes that reads as 0 is invalid.
        if (__builtin_expect((step != n) | ((cp == 0) & (n > 1)), 0))
            break;
        const uint32_t f = kMazForms[cp < 0x10000 ? cp : 0x10000];
        if constexpr (M == Mode::stopping) {
            if (__builtin_expect(f >> 31, 0))
                break;
        }
        if constexpr (M != Mode::count)
            std::memcpy(stage + k, &f, 4);
        k += int32_t((f >> 24) & 3);
        r += step;
    }
    if constexpr (M != Mode::count)
        std::memcpy(d + o, stage, size_t(k));
    i += int32_t(r);
    o += k;
}

template <Mode M>
int32_t utf8_to_maz(uint8_t* d, int32_t cap, const uint8_t* s, int32_t len, int32_t* consumed) {
    int32_t i = 0, o = 0;
    while (i < len) {
        if (copy_ascii_run<M>(d, cap, s, len, i, o))
            continue;
        // The dense step is out of line, so that this loop keeps its shape on sparse text; a
        // letter followed by an ASCII byte (as in prose) does not look further.
        if (len - i >= kUtf8StageSpan && s[i + 2] >= 0x80 &&
            (!bounded(M) || cap - o >= kStageRoom) &&
            __builtin_popcount(high_mask16(s + i)) >= kUtf8StageDensity) {
            const int32_t before = i;
            utf8_to_maz_staged<M>(d, s, i, o);
            if (i != before)
                continue;
        }
        // Two-byte sequences (most letters of the alphabets beside Latin) in line.
        uint8_t b = s[i];
        Seq q;
        if ((b & 0xE0) == 0xC0 && len - i >= 2 && is_cont(s[i + 1]) && b > 0xC0)
            q = {St::ok, 2, (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu)};
        else
            q = read_seq(s, i, len);
        if (q.st == St::overrun) {
            if constexpr (logs(M))
                log(ct::kSiteFromUtf8Overrun, "%d %d", i + q.size - len, len);
            break;
        }
        if (q.st == St::invalid) {
            if constexpr (logs(M))
                log(ct::kSiteFromUtf8Invalid, "%d %d %.2x", i, len, unsigned(s[i]));
            break;
        }
        if constexpr (M == Mode::stopping) {
            if (!supported(q.cp))
                break;
        }
        uint32_t code = to_code(q.cp);
        int n = encoded_len(code);
        if constexpr (bounded(M)) {
            if (cap - o < n)
                break;
        }
        if constexpr (M != Mode::count)
            put(d + o, code);
        o += n;
        i += q.size;
    }
    if (consumed)
        *consumed = i;
    return o;
}

// ---- EX_MAZOVIA to UTF-16 ----------------------------------------------------------------------

// Characters of a span counted by their first bytes.
int32_t count_chars(const uint8_t* s, int32_t len) {
    int32_t i = 0, n = 0;
    while (i < len) {
        if (len - i >= 16) {
            // Only a lead byte among bytes with bit 7 set changes the step.
            uint32_t m = high_mask16(s + i);
            if (m == 0) {
                i += 16;
                n += 16;
                continue;
            }
            int k = __builtin_ctz(m);
            i += k;
            n += k;
        }
        i += is_lead(s[i]) ? 3 : 1;
        ++n;
    }
    return n;
}

// The unit of every code value (entry 0x10000 stands for the codes above the basic plane,
// written as U+FFFD) and, as entry 0x10001, the unit 0 of an invalid sequence.
constexpr std::array<uint16_t, 0x10002> build_code_units() {
    std::array<uint16_t, 0x10002> t{};
    for (uint32_t code = 0; code <= 0x10000; ++code)
        t[code] = uint16_t(plane_cp(code));
    return t;
}

constexpr std::array<uint16_t, 0x10002> kCodeUnits = build_code_units();
static_assert(kCodeUnits[0x8F] == 0x104 && kCodeUnits[0x10000] == 0xFFFD &&
              kCodeUnits[0x10001] == 0);

// Text dense in characters above 0x7F, as the dense step to UTF-8 reads it: each byte is read
// as a character of its own and as a lead, the code value is picked by a mask of the span's
// lead bytes, and its unit comes from kCodeUnits in one load, so there is no branch on the
// kind.  One unit a character, so the units go straight to the destination; the bounded form
// takes it only where a unit for every source byte fits.
constexpr int32_t kUnitStageSource = 64;
// The bytes above 0x7F among the next 16 from which the dense step is taken; sparser text
// goes faster through the ASCII blocks and the exact loop.
constexpr int kUnitStageDensity = 10;

__attribute__((noinline)) void maz_to_utf16_staged(uint16_t* d, const uint8_t* s, int32_t& i,
                                                   int32_t& o) {
    const uint64_t leads = uint64_t(lead_mask16(s + i)) | uint64_t(lead_mask16(s + i + 16)) << 16 |
                           uint64_t(lead_mask16(s + i + 32)) << 32 |
                           uint64_t(lead_mask16(s + i + 48)) << 48;
    const int32_t end = i + kUnitStageSource;
    int32_t j = i, k = o;
    while (j < end) {
        const uint8_t b = s[j], c1 = s[j + 1], c2 = s[j + 2];
        const uint32_t lead = 0u - uint32_t((leads >> (j - i)) & 1);
        const uint32_t code3 =
            kThreeByteMin + ((uint32_t(b & 3) << 14) | (uint32_t(c1 & 0x7F) << 7) | (c2 & 0x7Fu));
        uint32_t code = (code3 & lead) | (b & ~lead);
        code = code < 0x10000 ? code : 0x10000;
        code = (lead & ~uint32_t(c1 & c2) & 0x80) != 0 ? 0x10001 : code;
        d[k++] = kCodeUnits[code];
        j += 1 + int32_t(lead & 2);
    }
    i = j;
    o = k;
}

// An invalid sequence is the unit 0 and is stepped over by its first byte, as the count does.
template <bool Bounded>
int32_t maz_to_utf16(uint16_t* d, int32_t cap, const uint8_t* s, int32_t len, int32_t* consumed) {
    int32_t i = 0, o = 0;
    while (i < len) {
        if (len - i >= 16 && (!Bounded || cap - o >= 16)) {
            uint32_t m = high_mask16(s + i);
            if (m == 0) {
                widen16(d + o, s + i);
                i += 16;
                o += 16;
                continue;
            }
            int k = __builtin_ctz(m);
            for (int j = 0; j < k; ++j)
                d[o + j] = s[i + j];
            i += k;
            o += k;
        }
        // A character followed by an ASCII byte (as in prose) does not look further.
        if (len - i >= kUnitStageSource + 2 && s[i + 1] >= 0x80 &&
            (!Bounded || cap - o >= kUnitStageSource) &&
            __builtin_popcount(high_mask16(s + i)) >= kUnitStageDensity) {
            maz_to_utf16_staged(d, s, i, o);
            continue;
        }
        if (Bounded && o >= cap)
            break;
        uint8_t b = s[i];
        if (!is_lead(b)) {
            d[o++] = kUnits[b];
            i += 1;
            continue;
        }
        Read r = read_at(s, i, len);
        if (r.step == Step::overrun) {
            log(ct::kSiteToUtf16Overrun, "%d %d", i + 3 - len, len);
            break;
        }
        d[o++] = r.step == Step::invalid ? 0 : uint16_t(plane_cp(r.code));
        i += 3;
    }
    if (consumed)
        *consumed = i;
    return o;
}

// ---- UTF-16 to EX_MAZOVIA ----------------------------------------------------------------------

template <Mode M>
int32_t utf16_to_maz(uint8_t* d, int32_t cap, const uint16_t* s, int32_t n, int32_t* consumed) {
    int32_t i = 0, o = 0;
    while (i < n) {
        if (n - i >= 8 && (!bounded(M) || cap - o >= 8)) {
            int k = ascii_units8(s + i);
            if (k == 8) {
                if constexpr (M != Mode::count)
                    narrow8(d + o, s + i);
                i += 8;
                o += 8;
                continue;
            }
            if constexpr (M != Mode::count) {
                for (int j = 0; j < k; ++j)
                    d[o + j] = uint8_t(s[i + j]);
            }
            i += k;
            o += k;
        }
        uint32_t code = to_code(s[i]);
        int len = encoded_len(code);
        if constexpr (bounded(M)) {
            if (cap - o < len)
                break;
        }
        if constexpr (M != Mode::count)
            put(d + o, code);
        o += len;
        ++i;
    }
    if (consumed)
        *consumed = i;
    return o;
}

// ---- UTF-8 readers -----------------------------------------------------------------------------

// Steps through NUL-terminated UTF-8 while the limits allow and Utf8Decode gives a character.
// A sequence counts against the byte limit by the length its first byte announces, before it
// is read.
int32_t utf8_scan(const char* text, int32_t max_bytes, int32_t max_chars, int32_t* chars) {
    const char* p = text;
    int32_t n = 0;
    while (n < max_chars) {
        const char* at = p;
        // At the byte limit nothing more is read: the text need not go on past it.
        if (at - text >= max_bytes)
            break;
        uint8_t b = uint8_t(*p);
        int len = seq_len(b);
        int need = len ? len : 1;
        if (at - text > max_bytes - need)
            break;
        if (Utf8Decode(&p) == 0) {
            p = at;
            break;
        }
        ++n;
    }
    if (chars)
        *chars = n;
    return int32_t(p - text);
}

} // namespace

// ---- Exports -----------------------------------------------------------------------------------

int32_t EX_MAZOVIA_To_UTF16(uint16_t* dst, const char* src, int32_t srcLen) noexcept {
    if (!dst)
        return count_chars(bytes(src), srcLen);
    return maz_to_utf16<false>(dst, INT32_MAX, bytes(src), srcLen, nullptr);
}

int32_t AD_EX_MAZOVIA_To_UTF16(uint16_t* dst, int32_t dstSize, const char* src, int32_t srcLen,
                               int32_t* consumed) noexcept {
    return maz_to_utf16<true>(dst, dstSize, bytes(src), srcLen, consumed);
}

int32_t UTF16_To_EX_MAZOVIA(char* dst, const uint16_t* src, int32_t srcUnits) noexcept {
    if (!dst)
        return utf16_to_maz<Mode::count>(nullptr, INT32_MAX, src, srcUnits, nullptr);
    return utf16_to_maz<Mode::plain>(bytes(dst), INT32_MAX, src, srcUnits, nullptr);
}

int32_t AD_UTF16_To_EX_MAZOVIA(char* dst, int32_t dstSize, const uint16_t* src, int32_t srcUnits,
                               int32_t* consumed) noexcept {
    return utf16_to_maz<Mode::bounded>(bytes(dst), dstSize, src, srcUnits, consumed);
}

int32_t EX_MAZOVIA_To_UTF8(char* dst, const char* src, int32_t srcLen) noexcept {
    if (!dst)
        return maz_to_utf8<Mode::count>(nullptr, INT32_MAX, bytes(src), srcLen, nullptr);
    return maz_to_utf8<Mode::plain>(bytes(dst), INT32_MAX, bytes(src), srcLen, nullptr);
}

int32_t AD_EX_MAZOVIA_To_UTF8(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                              int32_t* consumed) noexcept {
    return maz_to_utf8<Mode::bounded>(bytes(dst), dstSize, bytes(src), srcLen, consumed);
}

int32_t ErCh_EX_MAZOVIA_To_UTF8(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                int32_t* consumed) noexcept {
    return maz_to_utf8<Mode::stopping>(bytes(dst), dstSize, bytes(src), srcLen, consumed);
}

int32_t UTF8_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen) noexcept {
    if (!dst)
        return utf8_to_maz<Mode::count>(nullptr, INT32_MAX, bytes(src), srcLen, nullptr);
    return utf8_to_maz<Mode::plain>(bytes(dst), INT32_MAX, bytes(src), srcLen, nullptr);
}

int32_t AD_UTF8_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                              int32_t* consumed) noexcept {
    return utf8_to_maz<Mode::bounded>(bytes(dst), dstSize, bytes(src), srcLen, consumed);
}

int32_t ErCh_UTF8_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                int32_t* consumed) noexcept {
    return utf8_to_maz<Mode::stopping>(bytes(dst), dstSize, bytes(src), srcLen, consumed);
}

uint32_t Utf8Decode(const char** cursor) noexcept {
    const uint8_t* p = bytes(*cursor);
    uint8_t b = p[0];
    if (b < 0x80) {
        *cursor += 1;
        return b;
    }
    int n = seq_len(b);
    if (n == 0) {
        *cursor += 1;
        return 0;
    }
    uint32_t cp = b & (0x7Fu >> n);
    // A NUL is no continuation byte, so the walk never passes the end of the text.
    for (int k = 1; k < n; ++k) {
        if (!is_cont(p[k])) {
            *cursor += 1;
            return 0;
        }
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    *cursor += n;
    return cp;
}

int32_t Utf8StrLen(const char* text, int32_t* chars) noexcept {
    return utf8_scan(text, INT32_MAX, INT32_MAX, chars);
}

int32_t Utf8StrLenMaxChars(const char* text, int32_t n, int32_t* chars) noexcept {
    return utf8_scan(text, INT32_MAX, n > 0 ? n : 0, chars);
}

int32_t Utf8StrLenMaxBytes(const char* text, int32_t n, int32_t* chars) noexcept {
    return utf8_scan(text, n > 0 ? n : 0, INT32_MAX, chars);
}
