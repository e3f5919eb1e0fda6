// What the map modules share: the arena, the record checks, reference counting and the small
// comparisons of acronyms and masks.
#pragma once

#include "schemakit/def_map.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace schemakit::defmap {

inline constexpr const char* kSource = "a/adefmapnew";

// A register record and an internal-error record naming `line`; the caller goes on.
void internal_error(int line);
// The kind bytes of a table mapping (and its in-use flag when asked); logs a mismatch.
void check_table(const strDefMapTabMap* t, bool in_use, int line);

// `size` bytes from the map's arena (8-aligned), or NULL after the memory failure was logged
// and 0x81 set in the error byte.
void* carve(strDefMap* map, std::size_t size);
// New records: from the free list when it has one, else from the arena.  A table mapping is
// cleared and has its kind bytes; a field mapping has its flags cleared.
strDefMapTabMap* new_table_mapping(strDefMap* map);
strDefMapFldMap* new_field_mapping(strDefMap* map);
strDefMapMskMap* new_mask_mapping(strDefMap* map);

// Drops one reference; the last one frees the map.
void drop_reference(strDefMap* map);

template <class T> bool same8(const T& a, const T& b) { return std::memcmp(&a, &b, 8) == 0; }
template <class T> bool empty8(const T& a) {
    static const char zero[8] = {};
    return std::memcmp(&a, zero, 8) == 0;
}

// The position of the last non-NUL byte plus one.
int mask_length(const ZdbFileNameNoZero& m);
// At every position equal, or one "?" and the other not NUL.
bool masks_match(const ZdbFileNameNoZero& a, const ZdbFileNameNoZero& b);
void set_key(strDefMapMaskKey& key, const ZdbFileNameNoZero& mask, std::uint8_t kind);

// The order of mask keys (def_map_compare.h): negative, 0 or positive.  "?" makes it no strict
// weak order.
int key_order(const char* a, int a_length, const char* b, int b_length);

} // namespace schemakit::defmap
