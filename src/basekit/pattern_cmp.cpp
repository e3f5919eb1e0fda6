// Pattern string comparison: a parser into a list of nodes, and a backtracking matcher that
// keeps each node's current choice in the node itself.
//
// Only a wildcard run that holds a "*" has choices.  When a literal follows it, its choices
// are the literal's occurrences, found by a search that resumes after a mismatch at the first
// later start of the literal's first character, so a long text is not walked once per length.
#include "basekit/pattern_cmp.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia_internal.h"

#include <cstring>

namespace {

using basekit::exmaz::decode3;
using basekit::exmaz::is_lead;

enum Kind : uint32_t { kLiteral = 1, kSet = 2, kWildcard = 3 };

} // namespace

struct RStringNode {
    RStringNode* next;
    RStringNode* previous;
    uint32_t kind;
    const uint8_t* position; // where the current attempt stands; for a wildcard, its end
    int32_t minimum;         // wildcard: its "?" count
    uint8_t variable;        // wildcard: it holds a "*"
    uint8_t small_map[32];   // set: codes below 256
    uint8_t* large_map;      // set: codes from 256 on (and the ranges reaching them), or NULL
    char* literal;           // literal: the characters, escapes resolved, NUL-terminated
    int32_t literal_bytes;
};

namespace {

constexpr uint32_t kLogFlags = 0;
constexpr uint32_t kLargeCodes = 0x10000;

// Places that log, each with a number of its own.
enum LogSite : int {
    kSiteBadChar = 118,     // a lead byte without two continuation bytes in the pattern
    kSiteStrayClose = 131,  // "]" outside a set
    kSiteMemberStart = 164, // "-" or "[" where a member should start
    kSiteBadBound = 171,    // a range bound that is missing, "-", "[" or "]"
    kSiteDownRange = 177,   // a range that runs downwards
    kSiteEmptySet = 183,    // "[]"
    kSiteUnclosed = 189,    // a set not closed before the end
    kSiteTextChar = 305,    // an invalid character met by the literal search
};

void log_site(LogSite site) { SaveToLog(kLogFlags, "strwrstr(%d)", int(site)); }

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Size of the text character at p: 0 at the NUL and at an invalid sequence.
inline int text_char(const uint8_t* p, uint32_t* code) {
    if (!is_lead(p[0])) {
        *code = p[0];
        return p[0] ? 1 : 0;
    }
    if (p[1] < 0x80 || p[2] < 0x80)
        return 0;
    *code = decode3(p);
    return 3;
}

inline bool bit(const uint8_t* map, uint32_t c) { return (map[c >> 3] >> (c & 7)) & 1; }

void set_bits(uint8_t* map, uint32_t lo, uint32_t hi) {
    for (; lo <= hi && (lo & 7); ++lo)
        map[lo >> 3] |= uint8_t(1u << (lo & 7));
    for (; lo + 7 <= hi; lo += 8)
        map[lo >> 3] = 0xFF;
    for (; lo <= hi; ++lo)
        map[lo >> 3] |= uint8_t(1u << (lo & 7));
}

bool is_member(const RStringNode* n, uint32_t c) {
    if (c < 256 && bit(n->small_map, c))
        return true;
    return c < kLargeCodes && n->large_map != nullptr && bit(n->large_map, c);
}

void free_nodes(RStringNode* n) {
    while (n != nullptr) {
        RStringNode* next = n->next;
        Afree(n->large_map);
        Afree(n->literal);
        Afree(n);
        n = next;
    }
}

// ---- parsing ------------------------------------------------------------------------------

class Parser {
  public:
    explicit Parser(const uint8_t* p) : p_(p) {}

    // The node list, or NULL with *ok false for an invalid pattern or a failed allocation.
    RStringNode* parse(bool* ok) {
        *ok = true;
        while (*p_ != 0) {
            bool done = *p_ == '*' || *p_ == '?' ? wildcard() : *p_ == '[' ? set() : literal();
            if (!done) {
                free_nodes(first_);
                *ok = false;
                return nullptr;
            }
        }
        return first_;
    }

  private:
    RStringNode* add(uint32_t kind) {
        auto* n = static_cast<RStringNode*>(Amalloc(sizeof(RStringNode)));
        if (n == nullptr)
            return nullptr;
        std::memset(n, 0, sizeof *n);
        n->kind = kind;
        n->previous = last_;
        (last_ ? last_->next : first_) = n;
        last_ = n;
        return n;
    }

    bool fail(LogSite site) {
        log_site(site);
        return false;
    }

    // Reads one character of the pattern.
    bool read(uint32_t* code) {
        int n = text_char(p_, code);
        if (n == 0)
            return fail(kSiteBadChar);
        p_ += n;
        return true;
    }

    bool wildcard() {
        RStringNode* n = add(kWildcard);
        if (n == nullptr)
            return false;
        for (; *p_ == '*' || *p_ == '?'; ++p_) {
            if (*p_ == '?')
                ++n->minimum;
            else
                n->variable = 1;
        }
        return true;
    }

    bool add_range(RStringNode* n, uint32_t lo, uint32_t hi) {
        if (lo < 256)
            set_bits(n->small_map, lo, hi < 256 ? hi : 255);
        if (hi >= 256 && lo < kLargeCodes) {
            if (n->large_map == nullptr) {
                n->large_map = static_cast<uint8_t*>(Acalloc(1, kLargeCodes / 8));
                if (n->large_map == nullptr)
                    return false;
            }
            set_bits(n->large_map, lo, hi < kLargeCodes ? hi : kLargeCodes - 1);
        }
        return true;
    }

    // A member or a range bound: a character or "\" and a character.
    bool member_char(uint32_t* code) {
        if (*p_ == '\\') {
            ++p_;
            if (*p_ == 0) // the dropped final "\" leaves the set open
                return fail(kSiteUnclosed);
        }
        return read(code);
    }

    bool set() {
        RStringNode* n = add(kSet);
        if (n == nullptr)
            return false;
        ++p_;
        for (int members = 0;; ++members) {
            if (*p_ == 0)
                return fail(kSiteUnclosed);
            if (*p_ == ']') {
                ++p_;
                return members > 0 || fail(kSiteEmptySet);
            }
            if (*p_ == '-' || *p_ == '[')
                return fail(kSiteMemberStart);
            uint32_t lo, hi;
            if (!member_char(&lo))
                return false;
            hi = lo;
            if (*p_ == '-') {
                ++p_;
                if (*p_ == 0 || *p_ == '-' || *p_ == '[' || *p_ == ']')
                    return fail(kSiteBadBound);
                if (!member_char(&hi))
                    return false;
                if (hi < lo)
                    return fail(kSiteDownRange);
            }
            if (!add_range(n, lo, hi))
                return false;
        }
    }

    bool literal() {
        // First measure, then copy with the escapes resolved.
        const uint8_t* start = p_;
        int32_t size = 0;
        for (const uint8_t* q = p_; *q != 0 && *q != '*' && *q != '?' && *q != '[';) {
            if (*q == ']') {
                p_ = q;
                return fail(kSiteStrayClose);
            }
            if (*q == '\\' && *++q == 0)
                break;
            uint32_t code;
            int k = text_char(q, &code);
            if (k == 0) {
                p_ = q;
                return fail(kSiteBadChar);
            }
            q += k;
            size += k;
        }
        if (size == 0) { // only the dropped final backslash
            p_ += 1;
            return true;
        }
        RStringNode* n = add(kLiteral);
        if (n == nullptr)
            return false;
        n->literal = static_cast<char*>(Amalloc(uint64_t(size) + 1));
        if (n->literal == nullptr)
            return false;
        n->literal_bytes = size;
        auto* out = reinterpret_cast<uint8_t*>(n->literal);
        p_ = start;
        while (*p_ != 0 && *p_ != '*' && *p_ != '?' && *p_ != '[') {
            if (*p_ == '\\' && *++p_ == 0)
                break;
            uint32_t code;
            int k = text_char(p_, &code);
            std::memcpy(out, p_, size_t(k));
            out += k;
            p_ += k;
        }
        *out = 0;
        return true;
    }

    const uint8_t* p_;
    RStringNode* first_ = nullptr;
    RStringNode* last_ = nullptr;
};

// ---- matching -----------------------------------------------------------------------------

// The first occurrence of a literal at or after p, or NULL.  An invalid character of the text
// ends the search.
const uint8_t* find(const RStringNode* lit, const uint8_t* p) {
    const uint8_t* l = bytes(lit->literal);
    const int32_t len = lit->literal_bytes;
    uint32_t code;
    const int first = text_char(l, &code);
    for (;;) {
        int n = text_char(p, &code);
        if (n == 0) {
            if (*p != 0)
                log_site(kSiteTextChar);
            return nullptr;
        }
        if (n != first || std::memcmp(p, l, size_t(n)) != 0) {
            p += n;
            continue;
        }
        // A partial match: note where the first character comes again, to resume there.
        const uint8_t* q = p + n;
        const uint8_t* resume = nullptr;
        int32_t done = n;
        while (done < len) {
            int m = text_char(q, &code);
            if (m == 0) {
                if (*q != 0)
                    log_site(kSiteTextChar);
                return nullptr;
            }
            if (resume == nullptr && m == first && std::memcmp(q, l, size_t(m)) == 0)
                resume = q;
            if (done + m > len || std::memcmp(q, l + done, size_t(m)) != 0)
                break;
            q += m;
            done += m;
        }
        if (done == len)
            return p;
        p = resume != nullptr ? resume : q;
    }
}

// Steps over n characters from p; NULL when the text ends or an invalid character comes first.
const uint8_t* skip(const uint8_t* p, int32_t n) {
    for (uint32_t code; n > 0; --n) {
        int k = text_char(p, &code);
        if (k == 0)
            return nullptr;
        p += k;
    }
    return p;
}

// The first attempt of node n at p.
bool first_attempt(RStringNode* n, const uint8_t* p, const uint8_t* end) {
    switch (n->kind) {
    case kLiteral:
        if (std::strncmp(reinterpret_cast<const char*>(p), n->literal, size_t(n->literal_bytes)) !=
            0)
            return false;
        n->position = p + n->literal_bytes;
        return true;
    case kSet: {
        uint32_t code;
        int k = text_char(p, &code);
        if (k == 0 || !is_member(n, code))
            return false;
        n->position = p + k;
        return true;
    }
    default:
        p = skip(p, n->minimum);
        if (p == nullptr)
            return false;
        if (n->variable) {
            if (n->next == nullptr)
                p = end;
            else if (n->next->kind == kLiteral && (p = find(n->next, p)) == nullptr)
                return false;
        } else if (n->next == nullptr && p != end) {
            return false;
        }
        n->position = p;
        return true;
    }
}

// Another attempt of node n: a variable wildcard takes one character more (up to the
// following literal's next occurrence).
bool next_attempt(RStringNode* n, const uint8_t* end) {
    if (n->kind != kWildcard || !n->variable || n->position == end)
        return false;
    const uint8_t* p = skip(n->position, 1);
    if (p != nullptr && n->next != nullptr && n->next->kind == kLiteral)
        p = find(n->next, p);
    if (p == nullptr)
        return false;
    n->position = p;
    return true;
}

inline bool is_variable(const RStringNode* n) { return n->kind == kWildcard && n->variable; }

// Nodes are tried in order, going back to the nearest "*" run when one fails.  Once a "*" run
// has taken every place it can (or finds none at all), the text does not match: an earlier run
// that took more would only start this one later, at places it has tried already, and what
// follows a place does not depend on how the text before it was taken.  Without that cut a
// pattern of many "*" runs tries every way of placing them.
bool match(RStringNode* first, const uint8_t* text) {
    const uint8_t* end = text + std::strlen(reinterpret_cast<const char*>(text));
    if (first == nullptr)
        return text == end;
    RStringNode* n = first;
    bool ok = first_attempt(n, text, end);
    for (;;) {
        if (ok) {
            if (n->next == nullptr) {
                if (n->position == end)
                    return true;
                ok = next_attempt(n, end);
                continue;
            }
            const uint8_t* p = n->position;
            n = n->next;
            ok = first_attempt(n, p, end);
            if (!ok && is_variable(n))
                return false;
            continue;
        }
        if (is_variable(n))
            return false;
        do
            n = n->previous;
        while (n != nullptr && !is_variable(n));
        if (n == nullptr || !next_attempt(n, end))
            return false;
        ok = true;
    }
}

} // namespace

uint8_t CompareRString(const char* text, const char* pattern) noexcept {
    if (*text == 0 && *pattern == 0)
        return 1;
    bool ok;
    RStringNode* nodes = Parser(bytes(pattern)).parse(&ok);
    if (!ok)
        return 0;
    uint8_t r = match(nodes, bytes(text));
    free_nodes(nodes);
    return r;
}

uint8_t CompareRStringEx(const char* text, const char* pattern, RStringNode** cache) noexcept {
    if (*cache == nullptr) {
        if (*text == 0 && *pattern == 0)
            return 1;
        bool ok;
        RStringNode* nodes = Parser(bytes(pattern)).parse(&ok);
        if (!ok)
            return 0;
        *cache = nodes;
    }
    return match(*cache, bytes(text));
}

void CompareRStringExFree(RStringNode** cache) noexcept {
    if (cache == nullptr || *cache == nullptr)
        return;
    free_nodes(*cache);
    *cache = nullptr;
}
