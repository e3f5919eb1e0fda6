// LIKE patterns: the compiler, the context builder and the streaming matcher.
//
// The context splits the pattern at its "%" items into the head (matched at the text's
// start), the middle segments (each searched for, leftmost first, after the one before) and
// the tail (matched against the text's last characters).  Leftmost search is enough for the
// middle segments: a segment found earlier leaves more text for the rest.
//
// Pieces are cut into regions of whole characters; the one or two bytes of a character that a
// piece leaves open wait in the context for the next piece.  A byte below 0x80 is always a
// whole character, so such a byte is a known character start; other bytes are told apart by
// reading forward from one.  A lead byte not followed by two bytes with bit 7 set is a
// character of its own (code 0) that nothing but "_" matches.  Without regard to case the
// text is folded and re-encoded in chunks before it is compared, and literals are stored
// folded.
//
// A segment search keeps the text of its current attempt in the window: on a mismatch the
// attempt moves to the earliest later start in that text from which the segment still
// matches, or is dropped at once when the segment's restart limit shows that none can.
//
// A whole text handed to a fresh context in one call (the usual case of a column value) is
// matched in place instead, and the context is left as it is.
#include "basekit/like_match.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/like_match_internal.h"
#include "basekit/mazovia_internal.h"
#include "basekit/pattern_fold.h"
#include "basekit/pattern_scan.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

using basekit::exmaz::decode3;
using basekit::exmaz::is_lead;

constexpr uint32_t kLogFlags = 5; // call stack and register record

// Places that log, each with a number of its own.
enum LogSite : int {
    kSiteNumber = 58,    // "multigpv(?%d)": a number that does not end within 3 bytes or the form
    kSitePastEnd = 212,  // "strlike(%d) %d": an item running past the end, at its offset
    kSiteCutChar = 219,  // "strlike(%d) %d": a literal that cuts a character
    kSiteEmptyRow = 224, // "strlike(%d) %d": a row of no "_"
    kSiteTooLong = 231,  // "strlike(%d) %d": a pattern of more characters than a context holds
    kSiteNoBlock = 281,  // "strlike(%d)": the heap has no block
    kSiteSegments = 290, // "strlike(%d) %d %d": segment counts of the two passes
    kSiteItemSize = 297, // "strlike(%d) %d %d": item words of the two passes
    kSitePiece = 402,    // "strlike(%d)": a piece with a negative length or without bytes
    kSitePieceEnd = 447, // "strlike(%d)": the same at the end
};

constexpr uint32_t kMaxNumber = 0x1FFFFF; // three 7-bit groups
constexpr uint32_t kMaxRun = (kMaxNumber - 1) / 2;
constexpr uint32_t kMaxCode = 65787; // largest value of the three-byte layout
// Characters of the largest part a context takes: its buffers hold 3 bytes for each.
constexpr uint64_t kMaxPartChars = INT32_MAX / 8;

enum : uint8_t { kUndecided = 0, kMatch = 1, kNoMatch = 255 };
enum : uint8_t { kHead = 0, kMiddle = 1, kTail = 2, kDone = 3 };
enum : uint8_t { kFlagNoCase = 1, kFlagTrailingRun = 2, kFlagNoRun = 4 };

struct Segment {
    const int32_t* items;
    uint32_t restart_limit; // bytes of the first literal an attempt may hold and be dropped
};

} // namespace

// Items of a part are 32-bit words: -n takes n characters, n > 0 is a literal of the n bytes
// that follow (padded to a whole word), 0 ends the part.
struct StrLikeCntx {
    const int32_t* head;     // NULL when the pattern starts with "%"
    const Segment* segments; // NULL when there are none
    const int32_t* tail;     // NULL when nothing follows the last "%", or there is none
    uint8_t* window;         // text of the current attempt, or the tail's last characters
    uint8_t* spare;          // the window's successor when it is rebuilt
    int32_t held_bytes;
    int32_t capacity; // bytes of each buffer
    uint32_t segment_count;
    int32_t current_segment;
    int32_t item_index;    // word offset of the item reached in the current part
    int32_t item_progress; // characters (skip) or bytes (literal) of it matched
    uint32_t fixed_length; // characters all items need together
    int32_t tail_length;   // characters the tail needs
    int32_t held_chars;    // characters in the window (tail)
    uint8_t decision;
    uint8_t state;
    uint8_t flags;
    // Beyond the pattern's own state.
    uint8_t start_state;
    uint8_t tail_skips_only; // the tail is "_" only: only its length counts
    uint8_t fed;             // some text came before (always so while bytes wait in carry)
    uint8_t carry_len;       // bytes of a character that the last piece left open
    uint8_t carry[2];
};

namespace {

void log_site(LogSite site) { SaveToLog(kLogFlags, "strlike(%d)", int(site)); }
void log_site(LogSite site, long long a) {
    SaveToLog(kLogFlags, "strlike(%d) %d", int(site), int(a));
}
void log_site(LogSite site, long long a, long long b) {
    SaveToLog(kLogFlags, "strlike(%d) %d %d", int(site), int(a), int(b));
}

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// ---- characters ---------------------------------------------------------------------------

// Size of the character at p in a region [p, e) of whole characters.
[[gnu::always_inline]] inline int char_len(const uint8_t* p, const uint8_t* e) {
    if (!is_lead(p[0]) || e - p < 3 || p[1] < 0x80 || p[2] < 0x80)
        return 1;
    return 3;
}

// Size of the character at p when the text known so far ends at e and may go on: 0 when the
// bytes still to come decide it.
inline int settled_len(const uint8_t* p, const uint8_t* e) {
    if (!is_lead(p[0]))
        return 1;
    if (e - p < 2)
        return 0;
    if (p[1] < 0x80)
        return 1;
    if (e - p < 3)
        return 0;
    return p[2] < 0x80 ? 1 : 3;
}

// Code value of the character of `n` bytes at p; 0 for a lead byte standing alone.
inline uint32_t code_of(const uint8_t* p, int n) {
    return n == 3 ? decode3(p) : is_lead(p[0]) ? 0 : p[0];
}

using basekit::pattern::next_lead;

// Steps over at most n characters of the region [p, e); the characters stepped go to *done.
[[gnu::always_inline]] inline const uint8_t* skip_chars(const uint8_t* p, const uint8_t* e,
                                                        uint64_t n, uint64_t* done) {
    uint64_t k = 0;
    while (k < n && p < e) {
        const uint8_t* limit = p + std::min<uint64_t>(n - k, uint64_t(e - p));
        const uint8_t* l = next_lead(p, limit);
        k += uint64_t(l - p);
        p = l;
        if (p < limit) {
            p += char_len(p, e);
            ++k;
        }
    }
    *done = k;
    return p;
}

inline uint64_t count_chars(const uint8_t* p, const uint8_t* e) {
    uint64_t n;
    skip_chars(p, e, UINT64_MAX, &n);
    return n;
}

// Tells character starts in a region by reading forward from its start; asked about rising
// positions only.
class Boundaries {
  public:
    Boundaries(const uint8_t* p, const uint8_t* e) : at_(p), end_(e) {}
    bool starts_at(const uint8_t* q) {
        while (at_ < q) {
            const uint8_t* l = next_lead(at_, q);
            if (l == q) {
                at_ = q;
                break;
            }
            at_ = l + char_len(l, end_);
        }
        return at_ == q;
    }

  private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Writes the upper-case form of the character of `n` bytes at p; returns the bytes written.
inline int fold_char(uint8_t* out, const uint8_t* p, int n) {
    uint32_t v = basekit::pattern::fold_upper(code_of(p, n));
    if (v > kMaxCode)
        v = basekit::exmaz::kReplacement;
    return basekit::exmaz::put(out, v);
}

// ---- items --------------------------------------------------------------------------------

inline int32_t words_of(int32_t w) { return w > 0 ? 1 + (w + 3) / 4 : 1; }
inline const uint8_t* literal_of(const int32_t* item) {
    return reinterpret_cast<const uint8_t*>(item + 1);
}

// Takes the character of `n` bytes at c at item word i, progress prog, of a part: false when
// the item does not take it.
inline bool take(const int32_t* items, int32_t& i, int32_t& prog, const uint8_t* c, int n) {
    int32_t w = items[i];
    if (w < 0) {
        if (++prog == -w) {
            ++i;
            prog = 0;
        }
        return true;
    }
    if (w == 0 || prog + n > w || std::memcmp(literal_of(items + i) + prog, c, size_t(n)) != 0)
        return false;
    prog += n;
    if (prog == w) {
        i += words_of(w);
        prog = 0;
    }
    return true;
}

// Whether the characters [p, e) are taken one by one from the start of a part.
inline bool takes_all(const int32_t* items, const uint8_t* p, const uint8_t* e, int32_t& i,
                      int32_t& prog) {
    i = prog = 0;
    for (; p < e;) {
        int n = char_len(p, e);
        if (!take(items, i, prog, p, n))
            return false;
        p += n;
    }
    return true;
}

// ---- matching -----------------------------------------------------------------------------

void reset(StrLikeCntx* c) {
    c->decision = kUndecided;
    c->state = c->start_state;
    c->current_segment = 0;
    c->item_index = c->item_progress = 0;
    c->held_bytes = c->held_chars = 0;
    c->fed = 0;
    c->carry_len = 0;
}

void enter_after_head(StrLikeCntx* c) {
    c->item_index = c->item_progress = 0;
    c->state = c->segment_count ? kMiddle : c->tail ? kTail : kDone;
}

void segment_found(StrLikeCntx* c) {
    c->held_bytes = 0;
    c->item_index = c->item_progress = 0;
    if (uint32_t(++c->current_segment) == c->segment_count)
        c->state = c->tail ? kTail : kDone;
}

const uint8_t* feed_head(StrLikeCntx* c, const uint8_t* p, const uint8_t* e) {
    const int32_t* items = c->head;
    int32_t i = c->item_index, prog = c->item_progress;
    while (p < e && items[i] != 0) {
        int32_t w = items[i];
        if (w < 0) {
            uint64_t done;
            p = skip_chars(p, e, uint64_t(-w - prog), &done);
            prog += int32_t(done);
            if (prog == -w) {
                ++i;
                prog = 0;
            }
            continue;
        }
        int32_t k = int32_t(std::min<std::ptrdiff_t>(w - prog, e - p));
        if (std::memcmp(literal_of(items + i) + prog, p, size_t(k)) != 0) {
            c->decision = kNoMatch;
            return e;
        }
        p += k;
        prog += k;
        if (prog == w) {
            i += words_of(w);
            prog = 0;
        }
    }
    c->item_index = i;
    c->item_progress = prog;
    if (items[i] == 0)
        enter_after_head(c);
    return p;
}

[[gnu::always_inline]] inline bool same_bytes(const uint8_t* a, const uint8_t* b, int32_t n) {
    if (n > 16)
        return std::memcmp(a, b, size_t(n)) == 0;
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Texts shorter than this are searched byte by byte for a literal's first byte.
constexpr std::ptrdiff_t kShortText = 256;

struct Found {
    const uint8_t* at; // NULL: none
    bool whole;        // else the region ends inside the literal
};

// The leftmost whole occurrence of a literal in [p, e) at a character start, or NULL; `starts`
// reads the region's character starts.
const uint8_t* find_whole_bytes(const uint8_t* p, const uint8_t* e, const uint8_t* lit, int32_t n,
                                Boundaries& starts) {
    // A literal that starts with a byte below 0x80 can only start at a character start.
    const bool check = lit[0] >= 0x80;
    for (const uint8_t* s = p; e - s >= n;) {
        const uint8_t* q;
        if (e - s < kShortText) {
            // The C library's memmem costs more to set up than a short text takes.
            q = basekit::pattern::find_either(s, e - n + 1, lit[0], lit[0]);
            if (q == e - n + 1)
                return nullptr;
            if (!same_bytes(q + 1, lit + 1, n - 1)) {
                s = q + 1;
                continue;
            }
        } else {
            q = static_cast<const uint8_t*>(memmem(s, size_t(e - s), lit, size_t(n)));
            if (q == nullptr)
                return nullptr;
        }
        if (!check || starts.starts_at(q))
            return q;
        s = q + 1;
    }
    return nullptr;
}

// The leftmost start of a literal in the region [p, e): a whole occurrence, else a start from
// which the rest of the region begins the literal.
Found find_literal(const uint8_t* p, const uint8_t* e, const uint8_t* lit, int32_t n) {
    Boundaries starts(p, e);
    if (const uint8_t* q = find_whole_bytes(p, e, lit, n, starts))
        return {q, true};
    const bool check = lit[0] >= 0x80;
    for (const uint8_t* s = e - p > n - 1 ? e - (n - 1) : p; s < e; ++s)
        if (*s == lit[0] && std::memcmp(s, lit, size_t(e - s)) == 0 &&
            (!check || starts.starts_at(s)))
            return {s, false};
    return {nullptr, false};
}

// The character of `n` bytes at ch did not continue the attempt in the window: the attempt
// moves to the earliest later start that the character continues, if there is one.
void restart(StrLikeCntx* c, const Segment& seg, const uint8_t* ch, int n) {
    const int32_t* items = seg.items;
    const uint8_t* w = c->window;
    const uint8_t* we = w + c->held_bytes;
    const uint8_t* s = w < we ? w + char_len(w, we) : we;
    if (c->item_index == 0 && items[0] > 0 && uint32_t(c->held_bytes) <= seg.restart_limit)
        s = we; // no later character of the attempt starts the segment
    for (;; s += char_len(s, we)) {
        int32_t i, prog;
        if (takes_all(items, s, we, i, prog) && take(items, i, prog, ch, n)) {
            size_t keep = size_t(we - s);
            std::memcpy(c->spare, s, keep);
            std::memcpy(c->spare + keep, ch, size_t(n));
            std::swap(c->window, c->spare);
            c->held_bytes = int32_t(keep) + n;
            c->item_index = i;
            c->item_progress = prog;
            if (items[i] == 0)
                segment_found(c);
            return;
        }
        if (s >= we)
            break;
    }
    c->held_bytes = 0;
    c->item_index = c->item_progress = 0;
}

const uint8_t* feed_segment(StrLikeCntx* c, const uint8_t* p, const uint8_t* e) {
    const int32_t current = c->current_segment;
    const Segment& seg = c->segments[current];
    const int32_t* items = seg.items;
    while (p < e) {
        if (c->held_bytes == 0 && items[0] > 0) {
            int32_t n = items[0];
            const uint8_t* lit = literal_of(items);
            Found f = find_literal(p, e, lit, n);
            if (f.at == nullptr)
                return e;
            if (!f.whole) {
                c->held_bytes = int32_t(e - f.at);
                std::memcpy(c->window, f.at, size_t(c->held_bytes));
                c->item_index = 0;
                c->item_progress = c->held_bytes;
                return e;
            }
            p = f.at + n;
            int32_t next = words_of(n);
            if (items[next] == 0) {
                segment_found(c);
                return p;
            }
            std::memcpy(c->window, lit, size_t(n));
            c->held_bytes = n;
            c->item_index = next;
            c->item_progress = 0;
            continue;
        }
        int n = char_len(p, e);
        int32_t i = c->item_index, prog = c->item_progress;
        if (take(items, i, prog, p, n)) {
            std::memcpy(c->window + c->held_bytes, p, size_t(n));
            c->held_bytes += n;
            p += n;
            if (items[i] == 0) {
                segment_found(c);
                return p;
            }
            c->item_index = i;
            c->item_progress = prog;
            continue;
        }
        restart(c, seg, p, n);
        p += n;
        if (c->current_segment != current)
            return p;
    }
    return p;
}

// Keeps the last tail-length characters of the text after the last segment.
void feed_tail(StrLikeCntx* c, const uint8_t* p, const uint8_t* e) {
    uint64_t want = uint64_t(c->tail_length);
    if (c->tail_skips_only) {
        uint64_t n;
        skip_chars(p, e, want - uint64_t(c->held_chars), &n);
        c->held_chars += int32_t(n);
        if (c->held_chars == c->tail_length)
            c->decision = kMatch;
        return;
    }
    // The last tail-length bytes below 0x80 are the last tail-length characters.
    const uint8_t* s = nullptr;
    if (uint64_t(e - p) >= want) {
        s = e - want;
        for (const uint8_t* q = s; q < e; ++q)
            if (*q >= 0x80) {
                s = nullptr;
                break;
            }
    }
    if (s == nullptr) {
        uint64_t n = count_chars(p, e);
        if (n >= want) {
            uint64_t done;
            s = skip_chars(p, e, n - want, &done);
        } else if (uint64_t(c->held_chars) + n <= want) {
            std::memcpy(c->window + c->held_bytes, p, size_t(e - p));
            c->held_bytes += int32_t(e - p);
            c->held_chars += int32_t(n);
            return;
        } else {
            uint64_t done;
            const uint8_t* w = c->window;
            const uint8_t* from =
                skip_chars(w, w + c->held_bytes, uint64_t(c->held_chars) + n - want, &done);
            size_t keep = size_t(w + c->held_bytes - from);
            std::memcpy(c->spare, from, keep);
            std::memcpy(c->spare + keep, p, size_t(e - p));
            std::swap(c->window, c->spare);
            c->held_bytes = int32_t(keep + size_t(e - p));
            c->held_chars = c->tail_length;
            return;
        }
    }
    c->held_bytes = int32_t(e - s);
    std::memcpy(c->window, s, size_t(c->held_bytes));
    c->held_chars = c->tail_length;
}

// Feeds a region of whole characters (folded when the context ignores case).
void feed(StrLikeCntx* c, const uint8_t* p, const uint8_t* e) {
    for (;;) {
        if (c->decision != kUndecided)
            return;
        switch (c->state) {
        case kDone:
            if (c->flags & kFlagTrailingRun)
                c->decision = kMatch;
            else if (p < e)
                c->decision = kNoMatch;
            return;
        case kHead:
            if (p == e)
                return;
            p = feed_head(c, p, e);
            break;
        case kMiddle:
            if (p == e)
                return;
            p = feed_segment(c, p, e);
            break;
        case kTail:
            if (p < e)
                feed_tail(c, p, e);
            return;
        }
    }
}

// Feeds a region of whole characters of the text.
void feed_text(StrLikeCntx* c, const uint8_t* p, const uint8_t* e) {
    if (!(c->flags & kFlagNoCase) || p == e) {
        feed(c, p, e);
        return;
    }
    constexpr int kChunk = 64;
    uint8_t folded[3 * kChunk];
    while (p < e && c->decision == kUndecided) {
        uint8_t* out = folded;
        for (const uint8_t* stop = std::min(e, p + kChunk); p < stop;) {
            int n = char_len(p, e);
            out += fold_char(out, p, n);
            p += n;
        }
        feed(c, folded, out);
    }
}

// Feeds a piece: first the character the last piece left open, then the whole characters of
// this one; the bytes of a character that it leaves open wait for the next.
void feed_piece(StrLikeCntx* c, const uint8_t* p, int32_t len) {
    if (len == 0) {
        if (c->carry_len == 0)
            feed(c, p, p);
        return;
    }
    const uint8_t* e = p + len;
    if (c->carry_len != 0) {
        uint8_t tmp[5];
        int k = c->carry_len;
        int m = int(std::min<int32_t>(len, 3));
        std::memcpy(tmp, c->carry, size_t(k));
        std::memcpy(tmp + k, p, size_t(m));
        const uint8_t* te = tmp + k + m;
        const uint8_t* x = tmp;
        while (x < tmp + k) {
            int n = settled_len(x, te);
            if (n == 0)
                break;
            x += n;
        }
        feed_text(c, tmp, x);
        if (x < tmp + k) { // still open: the whole piece is in it
            c->carry_len = uint8_t(te - x);
            std::memcpy(c->carry, x, c->carry_len);
            return;
        }
        c->carry_len = 0;
        p += (x - tmp) - k;
    }
    // Only a lead byte among the last two can be left open.
    const uint8_t* r = e;
    if (e - p >= 1 && e[-1] >= 0x80) {
        const uint8_t* t = std::max(p, e - 2);
        while (t > p && t[-1] >= 0x80)
            --t;
        while (t < e) {
            const uint8_t* l = next_lead(t, e);
            int n = l < e ? settled_len(l, e) : 0;
            t = l;
            if (n == 0)
                break;
            t += n;
        }
        r = t;
    }
    feed_text(c, p, r);
    c->carry_len = uint8_t(e - r);
    std::memcpy(c->carry, r, c->carry_len);
}

uint8_t take_result(StrLikeCntx* c) {
    if (c->decision == kUndecided && c->carry_len != 0) {
        // The text ended inside a character: its bytes stand alone.
        uint8_t tmp[2];
        std::memcpy(tmp, c->carry, c->carry_len);
        int k = c->carry_len;
        c->carry_len = 0;
        feed_text(c, tmp, tmp + k);
    }
    if (c->decision == kUndecided) {
        switch (c->state) {
        case kDone:
            c->decision = kMatch;
            break;
        case kTail: {
            int32_t i, prog;
            bool ok = c->held_chars == c->tail_length &&
                      takes_all(c->tail, c->window, c->window + c->held_bytes, i, prog) &&
                      c->tail[i] == 0;
            c->decision = ok ? kMatch : kNoMatch;
            break;
        }
        default:
            c->decision = kNoMatch;
        }
    }
    uint8_t result = c->decision == kMatch;
    reset(c);
    return result;
}

// ---- a whole text at once ----------------------------------------------------------------
//
// A text that comes in one piece to a fresh context is matched in place: the head at its
// start, the tail at its end, the segments leftmost between them.  Without regard to case the
// text is folded character by character where it is compared, never copied.

// The literal (folded when ignoring case) at p: the end of the text it takes, or NULL.
template <bool Fold>
[[gnu::always_inline]] inline const uint8_t* take_literal(const uint8_t* lit, int32_t n,
                                                          const uint8_t* p, const uint8_t* e) {
    if constexpr (!Fold) {
        return e - p >= n && same_bytes(lit, p, n) ? p + n : nullptr;
    } else {
        for (const uint8_t* le = lit + n; lit < le;) {
            if (p == e)
                return nullptr;
            if (*p < 0x80) {
                if (ToUpperTab[*p++] != *lit++)
                    return nullptr;
                continue;
            }
            int k = char_len(p, e);
            uint8_t f[3];
            int fk = fold_char(f, p, k);
            if (le - lit < fk || !same_bytes(f, lit, fk))
                return nullptr;
            p += k;
            lit += fk;
        }
        return p;
    }
}

// The items of a part at p, anchored: the end of what they take, or NULL.
template <bool Fold>
const uint8_t* take_items(const int32_t* items, const uint8_t* p, const uint8_t* e) {
    for (int32_t i = 0; items[i] != 0;) {
        int32_t w = items[i];
        if (w < 0) {
            uint64_t done;
            p = skip_chars(p, e, uint64_t(-w), &done);
            if (done != uint64_t(-w))
                return nullptr;
            ++i;
            continue;
        }
        if ((p = take_literal<Fold>(literal_of(items + i), w, p, e)) == nullptr)
            return nullptr;
        i += words_of(w);
    }
    return p;
}

struct Occurrence {
    const uint8_t* at; // NULL: none
    const uint8_t* end;
};

// The leftmost whole occurrence of a literal in [p, e).
template <bool Fold>
Occurrence find_whole(const uint8_t* p, const uint8_t* e, const uint8_t* lit, int32_t n) {
    if constexpr (!Fold) {
        Boundaries starts(p, e);
        const uint8_t* q = find_whole_bytes(p, e, lit, n, starts);
        return {q, q ? q + n : nullptr};
    } else {
        if (lit[0] < 0x80) {
            // Only ASCII characters fold to ASCII, and a byte below 0x80 is a whole character.
            const uint8_t a = lit[0], b = ToLowerTab[a];
            for (; (p = basekit::pattern::find_either(p, e, a, b)) < e; ++p)
                if (const uint8_t* end = take_literal<true>(lit, n, p, e))
                    return {p, end};
            return {nullptr, nullptr};
        }
        for (; p < e; p += char_len(p, e))
            if (const uint8_t* end = take_literal<true>(lit, n, p, e))
                return {p, end};
        return {nullptr, nullptr};
    }
}

// The end of the leftmost occurrence of a segment in [p, e), or NULL.
template <bool Fold>
const uint8_t* find_segment(const int32_t* items, const uint8_t* p, const uint8_t* e) {
    int32_t n = items[0];
    if (n < 0) {
        for (; p < e; p += char_len(p, e))
            if (const uint8_t* q = take_items<Fold>(items, p, e))
                return q;
        return nullptr;
    }
    const int32_t* rest = items + words_of(n);
    for (;;) {
        Occurrence o = find_whole<Fold>(p, e, literal_of(items), n);
        if (o.at == nullptr)
            return nullptr;
        if (const uint8_t* q = take_items<Fold>(rest, o.end, e))
            return q;
        p = o.at + char_len(o.at, e);
    }
}

// The text [p, e), which ends with the text, against the pattern.
template <bool Fold> bool match_whole(const StrLikeCntx* c, const uint8_t* p, const uint8_t* e) {
    if (c->head != nullptr && (p = take_items<Fold>(c->head, p, e)) == nullptr)
        return false;
    if (c->flags & kFlagNoRun)
        return p == e;
    // The tail takes the last characters; the segments must be found before them.
    const uint8_t* t = e;
    if (c->tail != nullptr) {
        uint64_t want = uint64_t(c->tail_length);
        t = nullptr;
        if (uint64_t(e - p) >= want) {
            t = e - want;
            for (const uint8_t* q = t; q < e; ++q)
                if (*q >= 0x80) {
                    t = nullptr;
                    break;
                }
        }
        if (t == nullptr) {
            uint64_t n = count_chars(p, e), done;
            if (n < want)
                return false;
            t = skip_chars(p, e, n - want, &done);
        }
        if (take_items<Fold>(c->tail, t, e) != e)
            return false;
    }
    for (uint32_t s = 0; s < c->segment_count; ++s)
        if ((p = find_segment<Fold>(c->segments[s].items, p, t)) == nullptr)
            return false;
    return true;
}

[[gnu::noinline]] uint8_t match_whole_text(const StrLikeCntx* c, const uint8_t* p,
                                           const uint8_t* e) {
    return c->flags & kFlagNoCase ? match_whole<true>(c, p, e) : match_whole<false>(c, p, e);
}

// ---- building a context -------------------------------------------------------------------

// Reads a number of the compiled form at f[pos]; false when it does not end within three
// bytes or within the form.
bool read_number(const uint8_t* f, int32_t len, int32_t& pos, uint32_t& v) {
    v = 0;
    for (int k = 0; k < 3; ++k) {
        if (pos >= len)
            return false;
        uint8_t b = f[pos++];
        v |= uint32_t(b & 0x7F) << (7 * k);
        if (b & 0x80)
            return true;
    }
    return false;
}

// What a pass over the compiled form finds; the second pass also writes the items.
struct Layout {
    uint32_t segments = 0;
    uint64_t words = 0;     // item words of all parts, ends included
    uint64_t max_chars = 0; // largest part after the first "%"
    uint64_t fixed = 0;
    uint64_t tail_chars = 0;
    bool any_run = false;
    bool ends_with_run = false;
    bool has_head = false;
    bool has_tail = false;
    bool tail_skips_only = false;
};

struct Fill {
    int32_t* items;    // where the next item word goes
    Segment* segments; // the segment table
    const int32_t* head = nullptr;
    const int32_t* tail = nullptr;
};

// Walks the compiled form; with `fill`, writes the parts.  False (logged) for a malformed form.
bool walk(const uint8_t* f, int32_t len, bool fold, Layout& out, Fill* fill) {
    Layout l;
    uint64_t part_words = 0, part_chars = 0;
    bool part_skips_only = true;
    int32_t* part_start = fill ? fill->items : nullptr;
    uint64_t written = 0;

    auto close_part = [&](bool at_end) {
        if (part_words != 0) {
            if (fill) {
                *fill->items++ = 0;
            }
            l.words += part_words + 1;
            written += part_words + 1;
            if (!l.any_run) {
                l.has_head = true;
                if (fill)
                    fill->head = part_start;
            } else {
                l.max_chars = std::max(l.max_chars, part_chars);
                if (at_end) {
                    l.has_tail = true;
                    l.tail_chars = part_chars;
                    l.tail_skips_only = part_skips_only;
                    if (fill)
                        fill->tail = part_start;
                } else {
                    if (fill)
                        fill->segments[l.segments] = {part_start, 0};
                    ++l.segments;
                }
            }
        }
        part_words = part_chars = 0;
        part_skips_only = true;
        part_start = fill ? fill->items : nullptr;
    };

    for (int32_t pos = 0; pos < len;) {
        int32_t at = pos;
        uint32_t v;
        if (!read_number(f, len, pos, v)) {
            SaveToLog(kLogFlags, "multigpv(?%d)", int(kSiteNumber));
            return false;
        }
        if (v == 0) {
            close_part(false);
            l.any_run = true;
            l.ends_with_run = true;
            continue;
        }
        l.ends_with_run = false;
        if (v & 1) {
            uint32_t n = v >> 1;
            if (n == 0) {
                log_site(kSiteEmptyRow, at);
                return false;
            }
            if (fill)
                *fill->items++ = -int32_t(n);
            part_words += 1;
            part_chars += n;
            l.fixed += n;
        } else {
            int32_t n = int32_t(v >> 1);
            if (n > len - pos) {
                log_site(kSitePastEnd, at);
                return false;
            }
            const uint8_t* lit = f + pos;
            int32_t folded = 0;
            uint64_t chars = 0;
            for (int32_t x = 0; x < n; ++chars) {
                int k = 1;
                if (lit[x] == 0) {
                    log_site(kSiteCutChar, pos + x);
                    return false;
                }
                if (is_lead(lit[x])) {
                    if (n - x < 3 || lit[x + 1] < 0x80 || lit[x + 2] < 0x80) {
                        log_site(kSiteCutChar, pos + x);
                        return false;
                    }
                    k = 3;
                }
                uint8_t scratch[3];
                folded += fold ? fold_char(scratch, lit + x, k) : k;
                x += k;
            }
            if (fill) {
                int32_t* item = fill->items;
                *item = folded;
                uint8_t* dst = reinterpret_cast<uint8_t*>(item + 1);
                std::memset(dst, 0, size_t(words_of(folded) - 1) * 4);
                if (fold) {
                    for (int32_t x = 0; x < n;) {
                        int k = char_len(lit + x, lit + n);
                        dst += fold_char(dst, lit + x, k);
                        x += k;
                    }
                } else {
                    std::memcpy(dst, lit, size_t(n));
                }
                fill->items += words_of(folded);
            }
            part_words += uint64_t(words_of(folded));
            part_chars += chars;
            part_skips_only = false;
            l.fixed += chars;
            pos += n;
        }
        if (part_chars > kMaxPartChars || l.fixed > kMaxPartChars) {
            log_site(kSiteTooLong, at);
            return false;
        }
    }
    close_part(true);
    if (fill && (l.segments != out.segments || written != out.words)) {
        if (l.segments != out.segments)
            log_site(kSiteSegments, out.segments, l.segments);
        else
            log_site(kSiteItemSize, static_cast<long long>(out.words),
                     static_cast<long long>(written));
        return false;
    }
    out = l;
    return true;
}

// The restart limit of a segment that starts with a literal: the offset of the last of its
// characters, from the second on, before one that equals the first.
uint32_t restart_limit(const int32_t* items) {
    int32_t n = items[0];
    if (n <= 0)
        return 0;
    const uint8_t* lit = literal_of(items);
    const uint8_t* e = lit + n;
    int first = char_len(lit, e);
    uint32_t limit = 0;
    for (const uint8_t* x = lit + first; x < e; x += char_len(x, e)) {
        if (char_len(x, e) == first && std::memcmp(x, lit, size_t(first)) == 0)
            break;
        limit = uint32_t(x - lit);
    }
    return limit;
}

// Suite-heap blocks are aligned to 16 bytes; parts of the context block keep 8.
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

} // namespace

int StrLikeCompile(uint8_t* out, const char* pattern, int len, int flags,
                   const LikeSyntax* syntax) noexcept {
    static constexpr LikeSyntax kDefault = {0, 37, 95};
    const LikeSyntax& syn = syntax ? *syntax : kDefault;
    const uint8_t* p = bytes(pattern);
    if (len < 0)
        len = 0;
    const uint8_t* e = p + len;

    size_t size = 0;
    bool last_run = false;
    auto number = [&](uint32_t v) {
        uint8_t b[3];
        int n;
        if (v <= 0x7F) {
            b[0] = uint8_t(v | 0x80);
            n = 1;
        } else if (v <= 0x3FFF) {
            b[0] = uint8_t(v & 0x7F);
            b[1] = uint8_t((v >> 7) | 0x80);
            n = 2;
        } else {
            b[0] = uint8_t(v & 0x7F);
            b[1] = uint8_t((v >> 7) & 0x7F);
            b[2] = uint8_t((v >> 14) | 0x80);
            n = 3;
        }
        if (out)
            std::memcpy(out + size, b, size_t(n));
        size += size_t(n);
    };
    auto any_run = [&] {
        if (!last_run)
            number(0);
        last_run = true;
    };

    // One token: an any-run, an any-one, or literal bytes (one character, or an escape and
    // the character after it).
    enum Kind { kRun, kOne, kLit };
    struct Token {
        Kind kind;
        const uint8_t* lit;
        int n;
        const uint8_t* next;
    };
    auto char_at = [&](const uint8_t* x, uint32_t& code) {
        int n = (is_lead(*x) && e - x >= 3 && x[1] >= 0x80 && x[2] >= 0x80) ? 3 : 1;
        code = n == 3 ? decode3(x) : is_lead(*x) ? 0 : *x;
        return n;
    };
    auto is = [](uint32_t code, uint32_t syntax_char) {
        return syntax_char != 0 && code == syntax_char;
    };
    auto token = [&](const uint8_t* x) -> Token {
        uint32_t c;
        int n = char_at(x, c);
        if (is(c, syn.escape)) {
            if (x + n == e)
                return {kLit, x, n, e};
            uint32_t d;
            int m = char_at(x + n, d);
            if (is(d, syn.anyRun) || is(d, syn.anyOne))
                return {kLit, x + n, m, x + n + m};
            return {kLit, x, n + m, x + n + m};
        }
        if (is(c, syn.anyRun))
            return {kRun, x, n, x + n};
        if (is(c, syn.anyOne))
            return {kOne, x, n, x + n};
        return {kLit, x, n, x + n};
    };

    const uint8_t* x = p;
    if (flags & STRLIKE_LEADING_RUN) {
        for (Token t; x < e && (t = token(x)).kind == kRun;)
            x = t.next;
        any_run();
    }
    while (x < e) {
        Token t = token(x);
        if (t.kind == kRun) {
            any_run();
            x = t.next;
            continue;
        }
        last_run = false;
        if (t.kind == kOne) {
            uint32_t row = 0;
            for (; x < e && (t = token(x)).kind == kOne; x = t.next) {
                if (row == kMaxRun) {
                    number(2 * row + 1);
                    row = 0;
                }
                ++row;
            }
            number(2 * row + 1);
            continue;
        }
        // A run of literal bytes, as one item or, beyond the largest number, several.
        uint32_t run = 0;
        const uint8_t* end = x;
        for (; end < e && (t = token(end)).kind == kLit && run + uint32_t(t.n) <= kMaxRun;
             end = t.next)
            run += uint32_t(t.n);
        number(2 * run);
        for (; x < end; x = t.next) {
            t = token(x);
            if (out)
                std::memcpy(out + size, t.lit, size_t(t.n));
            size += size_t(t.n);
        }
    }
    if ((flags & STRLIKE_TRAILING_RUN) && !last_run)
        any_run();
    return int(size);
}

StrLikeCntx* StrLikeAllocCntx(const uint8_t* compiled, int len, int noCase) noexcept {
    if (len < 0 || (compiled == nullptr && len > 0)) {
        log_site(kSitePastEnd, len);
        return nullptr;
    }
    bool fold = noCase != 0;
    Layout l;
    if (!walk(compiled, len, fold, l, nullptr))
        return nullptr;

    uint64_t capacity = 3 * l.max_chars;
    size_t header = align8(sizeof(StrLikeCntx));
    size_t table = align8(sizeof(Segment) * l.segments);
    size_t items = align8(size_t(l.words) * 4);
    size_t total = header + table + items + 2 * size_t(capacity);
    auto* block = static_cast<uint8_t*>(Amalloc(total));
    if (block == nullptr) {
        log_site(kSiteNoBlock);
        return nullptr;
    }
    auto* c = reinterpret_cast<StrLikeCntx*>(block);
    std::memset(c, 0, sizeof *c);
    Fill fill;
    fill.segments = l.segments ? reinterpret_cast<Segment*>(block + header) : nullptr;
    fill.items = reinterpret_cast<int32_t*>(block + header + table);
    Layout expect = l;
    if (!walk(compiled, len, fold, expect, &fill)) {
        Afree(block);
        return nullptr;
    }
    for (uint32_t s = 0; s < l.segments; ++s)
        fill.segments[s].restart_limit = restart_limit(fill.segments[s].items);

    c->head = fill.head;
    c->segments = fill.segments;
    c->tail = fill.tail;
    c->window = block + header + table + items;
    c->spare = c->window + capacity;
    c->capacity = int32_t(capacity);
    c->segment_count = l.segments;
    c->fixed_length = uint32_t(l.fixed);
    c->tail_length = int32_t(l.tail_chars);
    c->flags = uint8_t((fold ? kFlagNoCase : 0) | (l.ends_with_run ? kFlagTrailingRun : 0) |
                       (l.any_run ? 0 : kFlagNoRun));
    c->tail_skips_only = l.tail_skips_only;
    c->start_state = c->head ? kHead : c->segment_count ? kMiddle : c->tail ? kTail : kDone;
    reset(c);
    return c;
}

uint8_t StrLikeMatch(StrLikeCntx* cntx, const char* piece, int len) noexcept {
    if (cntx->decision != kUndecided)
        return 0;
    if (len < 0 || (piece == nullptr && len > 0)) {
        log_site(kSitePiece);
        cntx->decision = kNoMatch;
        return 0;
    }
    if (len > 0)
        cntx->fed = 1;
    feed_piece(cntx, bytes(piece), len);
    return cntx->decision == kUndecided;
}

uint8_t StrLikeMatchEnd(StrLikeCntx* cntx, const char* piece, int len, int chars) noexcept {
    if (cntx->decision == kUndecided && !cntx->fed && len >= 0 && (piece != nullptr || len == 0)) {
        // The whole text in this one piece, to a context still as built: matched in place,
        // and the context stays as it is.
        if ((cntx->flags & kFlagNoRun) && uint32_t(chars) != cntx->fixed_length)
            return 0;
        const uint8_t* p = bytes(piece);
        if (cntx->head != nullptr && cntx->head[0] > 0) {
            // Most texts differ from a leading literal at once.  Only ASCII characters fold to
            // ASCII, so an ASCII byte settles the first character either way.
            uint8_t first = literal_of(cntx->head)[0];
            if (len == 0)
                return 0;
            uint8_t b = cntx->flags & kFlagNoCase && p[0] < 0x80 ? ToUpperTab[p[0]] : p[0];
            if (b != first && (p[0] < 0x80 || !(cntx->flags & kFlagNoCase)))
                return 0;
        }
        return match_whole_text(cntx, p, p + len);
    }
    if (cntx->decision == kUndecided) {
        if (len < 0 || (piece == nullptr && len > 0)) {
            log_site(kSitePieceEnd);
            cntx->decision = kNoMatch;
        } else if (len > 0) {
            feed_piece(cntx, bytes(piece), len);
        }
    }
    return take_result(cntx);
}

uint8_t StrLikeResult(StrLikeCntx* cntx) noexcept { return take_result(cntx); }

void StrLikeFreeCntx(StrLikeCntx** cntx) noexcept {
    if (cntx == nullptr || *cntx == nullptr)
        return;
    Afree(*cntx);
    *cntx = nullptr;
}

basekit::like::WindowUse basekit::like::window_use(const StrLikeCntx* cntx) {
    return {cntx->held_bytes, cntx->capacity};
}
