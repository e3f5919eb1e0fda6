// The character tables as the comparison, search and case code of basekit reads them.
#pragma once

#include "basekit/chartab.h"
#include "basekit/mazovia_internal.h"

#include <stdint.h>

namespace basekit::chartab {

// Installed case pairs: a list sorted by key, its values' bits 0-15 beside the key and bits
// 16-23 in an array of their own.
struct CaseList {
    struct Entry {
        uint16_t key;
        uint16_t low;
    };
    const Entry* entries;
    const uint8_t* high;
};

struct CaseState {
    int32_t count;   // 0: no pairs
    uint32_t direct; // code values below it take their case from the byte tables
    CaseList to_upper;
    CaseList to_lower;
    void* block; // the one heap block behind both lists
};

extern CaseState g_case;

uint32_t lookup_pair(const CaseList& list, uint32_t code);

inline uint32_t to_upper(uint32_t c) {
    if (c < g_case.direct)
        return ToUpperTab[c];
    return g_case.count ? lookup_pair(g_case.to_upper, c) : c;
}

inline uint32_t to_lower(uint32_t c) {
    if (c < g_case.direct)
        return ToLowerTab[c];
    return g_case.count ? lookup_pair(g_case.to_lower, c) : c;
}

inline uint32_t weight(uint32_t v) { return v < uint32_t(gExCharCmpTabSize) ? ExCharCmpTab[v] : v; }

// One character of a NUL-terminated text: its code value and size; size 0 at the NUL and at an
// invalid sequence (code 0 for both).
struct Char {
    uint32_t code;
    int size;
    bool invalid;
};

inline Char read_char(const uint8_t* p) {
    uint8_t b = p[0];
    if (!exmaz::is_lead(b))
        return {b, b ? 1 : 0, false};
    // The second byte is tested first, so a NUL there ends the reading.
    if (p[1] < 0x80 || p[2] < 0x80)
        return {0, 0, true};
    return {exmaz::decode3(p), 3, false};
}

} // namespace basekit::chartab
