// Wildcard masks: matching a name, and the approximate test of two masks against each other.
//
// The matcher works on the texts in place: one recursive worker that recurses only at star
// runs.  For a name without invalid characters from its first star run on, a star run stops
// trying as soon as a later one has tried every place up to the name's end, a rest without
// stars is tried only at the name's last characters, and a rest that starts with an ASCII
// character only where that character stands; so the usual masks take one pass over the name.
// A rest that failed at a place of the name is not tried there again, so no mask costs more
// than about the square of the name's length times the mask's star runs.
//
// Sets are read member by member by one reader, which the mask comparison shares with one
// difference: there a "\" after "-" escapes the range's upper bound.
#include "basekit/wildmask.h"

#include "basekit/chartab.h"
#include "basekit/mazovia.h"
#include "basekit/mazovia_internal.h"
#include "basekit/pattern_fold.h"
#include "basekit/pattern_scan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdint.h>

namespace {

using basekit::exmaz::decode3;
using basekit::exmaz::is_lead;
using basekit::pattern::fold_upper;

// Nesting of star runs that one match may use.
constexpr int kMaxDepth = 64;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

struct Char {
    uint32_t code;
    int size;
    bool valid;
};

// The character at p (not the terminating NUL).  An invalid three-byte character has code 0
// and counts three bytes, but never reaches past the NUL that ends the text.
inline Char read(const uint8_t* p) {
    if (!is_lead(p[0]))
        return {p[0], 1, true};
    if (p[1] >= 0x80 && p[2] >= 0x80)
        return {decode3(p), 3, true};
    return {0, p[1] == 0 ? 1 : p[2] == 0 ? 2 : 3, false};
}

template <bool Fold> inline bool same_char(uint32_t a, uint32_t b) {
    return a == b || (Fold && fold_upper(a) == fold_upper(b));
}

// A set member: every code from lo to hi (a single character has lo == hi).
struct Member {
    uint32_t lo, hi;
};

template <bool Fold> inline bool holds(Member m, uint32_t c) {
    if (m.lo <= c && c <= m.hi)
        return true;
    if constexpr (Fold) {
        uint32_t f = fold_upper(c);
        return fold_upper(m.lo) <= f && f <= fold_upper(m.hi);
    }
    return false;
}

template <bool Fold> inline bool overlap(Member a, Member b) {
    if (a.lo <= a.hi && b.lo <= b.hi && a.lo <= b.hi && b.lo <= a.hi)
        return true;
    if constexpr (Fold) {
        uint32_t al = fold_upper(a.lo), ah = fold_upper(a.hi);
        uint32_t bl = fold_upper(b.lo), bh = fold_upper(b.hi);
        return al <= ah && bl <= bh && al <= bh && bl <= ah;
    }
    return false;
}

// Reads the members of a set, from just after its "[".
class SetReader {
  public:
    enum Step { kMember, kInvalid, kClosed, kUnterminated };

    SetReader(const uint8_t* p, bool escaped_bound) : p_(p), escaped_bound_(escaped_bound) {}

    // Just after the closing "]", or at the mask's end.
    const uint8_t* pos() const { return p_; }

    Step next(Member& m) {
        if (*p_ == 0)
            return kUnterminated;
        if (*p_ == ']') {
            ++p_;
            return kClosed;
        }
        bool first = first_;
        first_ = false;
        if (*p_ == '-' && !first && p_[1] != ']' && p_[1] != 0) {
            ++p_;
            if (escaped_bound_ && *p_ == '\\' && p_[1] != 0)
                ++p_;
            Char hi = read(p_);
            p_ += hi.size;
            if (!hi.valid || !prev_valid_)
                return invalid();
            m = {prev_, hi.code};
            prev_ = hi.code;
            return kMember;
        }
        if (*p_ == '\\') {
            if (p_[1] == 0) {
                ++p_;
                return kUnterminated;
            }
            ++p_;
        }
        Char c = read(p_);
        p_ += c.size;
        if (!c.valid)
            return invalid();
        m = {c.code, c.code};
        prev_ = c.code;
        prev_valid_ = true;
        return kMember;
    }

    // Steps over the rest of the set.
    void finish() {
        Member m;
        for (Step s = next(m); s == kMember || s == kInvalid; s = next(m)) {
        }
    }

  private:
    Step invalid() {
        prev_valid_ = false;
        return kInvalid;
    }

    const uint8_t* p_;
    bool escaped_bound_;
    bool first_ = true;
    bool prev_valid_ = false;
    uint32_t prev_ = 0;
};

// Matches character c against the set that starts after the "[" at m: the position after the
// set, or nullptr when no member holds c.
template <bool Fold> const uint8_t* match_set(const uint8_t* m, uint32_t c) {
    SetReader r(m, false);
    Member mem;
    for (;;) {
        SetReader::Step s = r.next(mem);
        if (s != SetReader::kMember)
            return nullptr;
        if (holds<Fold>(mem, c))
            break;
    }
    r.finish();
    return r.pos();
}

// Whether the rest of the mask at m can match at a name character of code c: a quick test that
// gives false only where the full attempt would fail at its first step.
template <bool Fold> inline bool may_start(const uint8_t* m, uint32_t c) {
    switch (*m) {
    case 0: // an empty rest matches only at the name's end
        return false;
    case '?':
    case '[':
        return true;
    case '\\':
        return m[1] != 0 && same_char<Fold>(read(m + 1).code, c);
    default:
        return same_char<Fold>(read(m).code, c);
    }
}

enum Outcome { kNoMatch, kMatch, kAbort };

// The characters a rest of the mask takes when it holds no star, else -1.
int fixed_width(const uint8_t* m) {
    int k = 0;
    for (; *m != 0; ++k) {
        switch (*m) {
        case '*':
            return -1;
        case '?':
            ++m;
            break;
        case '[': {
            SetReader r(m + 1, false);
            r.finish();
            m = r.pos();
            break;
        }
        case '\\':
            if (m[1] == 0)
                return -1;
            m += 1 + read(m + 1).size;
            break;
        default:
            m += read(m).size;
        }
    }
    return k;
}

// The start of the last k characters of the valid text [n, end), or NULL when it has fewer.
const uint8_t* last_chars(const uint8_t* n, const uint8_t* end, int k) {
    if (end - n >= k) {
        const uint8_t* q = end - k;
        while (q < end && *q < 0x80)
            ++q;
        if (q == end) // bytes below 0x80 are whole characters
            return end - k;
    }
    long count = 0;
    for (const uint8_t* q = n; q < end; q += is_lead(*q) ? 3 : 1)
        ++count;
    if (count < k)
        return nullptr;
    for (long skip = count - k; skip > 0; --skip)
        n += is_lead(*n) ? 3 : 1;
    return n;
}

// Whether the name is valid from its first star run on: only then a star run takes every
// character.  Found out, with the name's end, when the first star run is reached.
enum Validity : int8_t { kUnknown = -1, kInvalid = 0, kValid = 1 };

// Name offsets whose failed attempts are remembered (the first 2048 bytes), and the rests
// remembered: 8 KiB on the stack.
constexpr std::size_t kMemoWords = 2048 / 64;
constexpr int kMemoRows = 32;
// The places that the star runs of one match may try: only long names (beyond a few hundred
// characters) with many star runs can need that many, and such a match fails.
constexpr long kMostSteps = 1L << 22;

struct Name {
    Validity validity = kUnknown;
    const uint8_t* end = nullptr; // when valid
    // The last rest measured by fixed_width, which each attempt of a star run meets again.
    const uint8_t* measured = nullptr;
    int width = 0;
    // The attempts that failed: a rest of the mask after a star run matches or fails from a
    // place of the name whatever came before, so each is tried once.  Without this a mask of
    // many star runs whose rest fails before the name's end (an invalid character, a set
    // nothing matches) tries every way of placing the runs: exponential in their number.  One
    // row per rest (its bits cleared when it is first used, as far as the name reaches); rests
    // beyond the rows and places beyond the words are not remembered, nor is a failure that the
    // nesting limit caused, since the same rest may be reached at another level.
    const uint8_t* start = nullptr;
    std::size_t words = 0; // of each row: up to the name's end
    int rows = 0;
    int last_row = -1;
    long steps = 0;
    bool depth_cut = false; // the nesting limit ended an attempt
    const uint8_t* rest[kMemoRows];
    uint64_t failed[kMemoRows][kMemoWords];
};

// The word and bit that remember an attempt of `rest` at n, or NULL when it is not remembered.
uint64_t* memo_bit(Name& name, const uint8_t* rest, const uint8_t* n, uint64_t& bit) {
    const std::size_t at = static_cast<std::size_t>(n - name.start);
    if (at / 64 >= kMemoWords)
        return nullptr;
    int row = name.last_row;
    if (row < 0 || name.rest[row] != rest) {
        row = 0;
        while (row < name.rows && name.rest[row] != rest)
            ++row;
        if (row == name.rows) {
            if (row == kMemoRows)
                return nullptr;
            if (name.words == 0) {
                const std::size_t length = std::strlen(reinterpret_cast<const char*>(name.start));
                name.words = std::min(kMemoWords, length / 64 + 1);
            }
            name.rest[row] = rest;
            std::memset(name.failed[row], 0, name.words * sizeof(uint64_t));
            ++name.rows;
        }
        name.last_row = row;
    }
    bit = uint64_t{1} << (at % 64);
    return &name.failed[row][at / 64];
}

// Matches the name from n against the mask from m.  kAbort: a star run took every position up
// to the name's end without a match, so no earlier star run can do better by taking more
// (its rest would start later, and the nesting level of every star run is fixed by its place
// in the mask).  That bound holds only when no invalid character ends a star run early, so it
// is used for names valid from the first star run on.
template <bool Fold> Outcome match(const uint8_t* m, const uint8_t* n, int depth, Name& name);

// One attempt of the rest m after a star run of level `depth` at n; none is made twice.
template <bool Fold>
inline Outcome attempt(const uint8_t* m, const uint8_t* n, int depth, Name& name) {
    uint64_t bit = 0;
    uint64_t* word = memo_bit(name, m, n, bit);
    if (word && (*word & bit))
        return kNoMatch;
    const bool cut_before = name.depth_cut;
    name.depth_cut = false;
    const Outcome r = match<Fold>(m, n, depth + 1, name);
    if (r == kNoMatch && word && !name.depth_cut)
        *word |= bit;
    name.depth_cut = name.depth_cut || cut_before;
    return r;
}

template <bool Fold> Outcome match(const uint8_t* m, const uint8_t* n, int depth, Name& name) {
    if (depth >= kMaxDepth) {
        name.depth_cut = true;
        return kNoMatch;
    }
    for (;;) {
        if (*m == 0)
            return *n == 0 ? kMatch : kNoMatch;
        if (*n == 0) {
            while (*m == '*')
                ++m;
            return *m == 0 ? kMatch : name.validity == kValid ? kAbort : kNoMatch;
        }
        switch (*m) {
        case '*':
            while (*m == '*')
                ++m;
            if (name.validity == kUnknown) {
                const uint8_t* end = n + ExMazStrLen(reinterpret_cast<const char*>(n), nullptr);
                name.validity = *end == 0 ? kValid : kInvalid;
                name.end = end;
            }
            if (name.validity == kValid) {
                // A valid name: no character stops the run.
                if (*m == 0)
                    return kMatch;
                if (name.measured != m) {
                    name.measured = m;
                    name.width = fixed_width(m);
                }
                if (int k = name.width; k >= 0) {
                    // A rest without stars can only take the name's last k characters.
                    const uint8_t* at = last_chars(n, name.end, k);
                    if (at != nullptr && attempt<Fold>(m, at, depth, name) == kMatch)
                        return kMatch;
                    return kAbort;
                }
                const uint8_t* lit = *m == '\\' && m[1] != 0 ? m + 1 : m;
                if (*lit < 0x80 && (lit != m || (*m != '?' && *m != '[' && *m != '\\'))) {
                    // The rest starts with an ASCII character: only its places are tried.  A
                    // byte below 0x80 is always a whole character, and no other character has
                    // an ASCII upper-case form.
                    uint8_t u = Fold ? ToUpperTab[*lit] : *lit, l = Fold ? ToLowerTab[u] : u;
                    for (; (n = basekit::pattern::find_either(n, name.end, u, l)) < name.end; ++n) {
                        if (++name.steps > kMostSteps)
                            return kAbort;
                        // The found character matches the rest's first: go on after both.
                        Outcome r = attempt<Fold>(lit + 1, n + 1, depth, name);
                        if (r != kNoMatch)
                            return r;
                    }
                    continue;
                }
            }
            for (; *n != 0;) {
                if (++name.steps > kMostSteps)
                    return kAbort;
                Char c = read(n);
                if (!c.valid)
                    break;
                if (may_start<Fold>(m, c.code)) {
                    Outcome r = attempt<Fold>(m, n, depth, name);
                    if (r != kNoMatch)
                        return r;
                }
                n += c.size;
            }
            continue; // the rest of the mask at the name's end, or at an invalid character
        case '?':
            n += read(n).size;
            ++m;
            continue;
        case '[': {
            Char c = read(n);
            const uint8_t* after = match_set<Fold>(m + 1, c.code);
            if (after == nullptr)
                return kNoMatch;
            m = after;
            n += c.size;
            continue;
        }
        case '\\':
            ++m;
            if (*m == 0) // nothing to escape: compared with the name's terminator
                return kNoMatch;
            [[fallthrough]];
        default: {
            if (*m < 0x80 && *n < 0x80) {
                if (*m != *n && (!Fold || ToUpperTab[*m] != ToUpperTab[*n]))
                    return kNoMatch;
                ++m;
                ++n;
                continue;
            }
            Char mc = read(m), nc = read(n);
            if (!same_char<Fold>(mc.code, nc.code))
                return kNoMatch;
            m += mc.size;
            n += nc.size;
        }
        }
    }
}

template <bool Fold> int match_name(const char* mask, const char* name) {
    Name state;
    state.start = bytes(name);
    return match<Fold>(bytes(mask), bytes(name), 0, state) == kMatch;
}

// One element of a mask as the mask comparison reads it.
struct Element {
    enum Kind { kEnd, kStar, kAny, kSet, kChar } kind;
    const uint8_t* next;
    uint32_t code; // kChar
};

Element element(const uint8_t* p) {
    switch (*p) {
    case 0:
        return {Element::kEnd, p, 0};
    case '*':
        return {Element::kStar, p + 1, 0};
    case '?':
        return {Element::kAny, p + 1, 0};
    case '[': {
        SetReader r(p + 1, true);
        r.finish();
        return {Element::kSet, r.pos(), 0};
    }
    default: {
        Char c = read(p);
        return {Element::kChar, p + c.size, c.code};
    }
    }
}

// Moves p just after the last star of its rest and returns the elements after it: a set
// counts one, every other byte one.
size_t after_last_star(const uint8_t*& p) {
    for (const uint8_t* q = p; *q != 0;) {
        Element e = element(q);
        if (e.kind == Element::kStar)
            p = e.next;
        q = e.next;
    }
    size_t count = 0;
    for (const uint8_t* q = p; *q != 0;) {
        Element e = element(q);
        count += e.kind == Element::kSet ? 1 : size_t(e.next - q);
        q = e.next;
    }
    return count;
}

// Skips n elements: a set as one, anything else one byte at a time.
void skip_elements(const uint8_t*& p, size_t n) {
    for (; n > 0 && *p != 0; --n)
        p = *p == '[' ? element(p).next : p + 1;
}

template <bool Fold> bool set_holds(const uint8_t* set, uint32_t c) {
    SetReader r(set + 1, true);
    Member m;
    for (SetReader::Step s = r.next(m); s == SetReader::kMember || s == SetReader::kInvalid;
         s = r.next(m))
        if (s == SetReader::kMember && holds<Fold>(m, c))
            return true;
    return false;
}

template <bool Fold> bool sets_overlap(const uint8_t* a, const uint8_t* b) {
    SetReader ra(a + 1, true);
    Member ma;
    for (SetReader::Step s = ra.next(ma); s == SetReader::kMember || s == SetReader::kInvalid;
         s = ra.next(ma)) {
        if (s != SetReader::kMember)
            continue;
        SetReader rb(b + 1, true);
        Member mb;
        for (SetReader::Step t = rb.next(mb); t == SetReader::kMember || t == SetReader::kInvalid;
             t = rb.next(mb))
            if (t == SetReader::kMember && overlap<Fold>(ma, mb))
                return true;
    }
    return false;
}

template <bool Fold> int masks_compatible(const uint8_t* p, const uint8_t* q) {
    for (;;) {
        if (*p == 0)
            return *q == 0 || *q == '*';
        if (*q == 0)
            return *p == '*';
        if (*p == '*' || *q == '*') {
            // Align both tails at their ends.
            size_t np = after_last_star(p), nq = after_last_star(q);
            if (np > nq)
                skip_elements(p, np - nq);
            else
                skip_elements(q, nq - np);
            continue;
        }
        Element a = element(p), b = element(q);
        if (a.kind == Element::kAny || b.kind == Element::kAny) {
            // "?" takes one element of the other mask.
        } else if (a.kind == Element::kSet && b.kind == Element::kSet) {
            if (!sets_overlap<Fold>(p, q))
                return 0;
        } else if (a.kind == Element::kSet) {
            if (!set_holds<Fold>(p, b.code))
                return 0;
        } else if (b.kind == Element::kSet) {
            if (!set_holds<Fold>(q, a.code))
                return 0;
        } else {
            if (!same_char<Fold>(a.code, b.code))
                return 0;
            if (a.code == 0 && b.code == 0) // invalid characters on both sides
                return 1;
        }
        p = a.next;
        q = b.next;
    }
}

} // namespace

int TstMskCase(const char* mask, const char* name) noexcept {
    return match_name<false>(mask, name);
}

int TstMskNoCase(const char* mask, const char* name) noexcept {
    return match_name<true>(mask, name);
}

int TstMskMskCase(const char* mask1, const char* mask2) noexcept {
    return masks_compatible<false>(bytes(mask1), bytes(mask2));
}

int TstMskMskNoCase(const char* mask1, const char* mask2) noexcept {
    return masks_compatible<true>(bytes(mask1), bytes(mask2));
}
