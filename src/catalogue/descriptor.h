// The descriptions of the catalogue's variants, generated from tools/data/msgcat.txt, that the
// check, translation and builder engines interpret.  Internal to the catalogue and its users
// in the suite; not part of the C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace catalogue {

enum class ItemKind : uint8_t {
    scalar,   // a value in the fixed part
    array,    // a fixed array of scalars: count elements of entry_size bytes
    records,  // a fixed array of count records of entry_size bytes, with columns
    str,      // a text: u16 offset slot
    text,     // a sized text (count in/out): u16 offset slot
    bytes,    // a sized byte array (count in/out): u16 offset slot, u16 length at len_slot
    table,    // a table: u16 offset slot, u16 row count at offset + 2, entries of entry_size
    reserved, // bytes offset..count of the fixed part, always 0
};

enum class ValType : uint8_t { none, i8, u8, i16, u16, i32, u32, i64, f64, boolean, text };

enum class RuleKind : uint8_t { none, ranges, mask, none_of };

enum class Sender : uint8_t { logic, terminal, both };

struct Range {
    int64_t low;
    int64_t high;
};

// The values a field accepts: ranges (kRanges[first .. first + count)), or only the bits of
// mask, or none of them; applied to the field's value read with its own width and signedness.
struct Rule {
    RuleKind kind;
    uint16_t first;
    uint16_t count;
    uint64_t mask;
};

struct Column {
    ValType type;             // kText: a u16 text offset in the entry
    uint8_t offset;           // within the entry
    uint16_t rule;            // index into rules(); 0 is none
    const char* build_name;   // "Tab_Col", or the table's name for an unnamed column
    const char* check_suffix; // ".Col", ".ColNdx" for a text column, "" for an unnamed one
};

struct Item {
    ItemKind kind;
    ValType type;        // scalars and fixed arrays of scalars
    ValType check_type;  // the type the check reads the field as (differs on one field only)
    bool inout;          // the count-in/out item of its variant
    uint16_t offset;     // message offset of the value or of the slot
    uint16_t len_slot;   // kBytes: message offset of the length slot
    uint16_t count;      // fixed arrays: n; kReserved: the last byte of the range
    uint16_t entry_size; // fixed arrays and tables: bytes per element or entry
    uint16_t first_column;
    uint16_t column_count;
    uint16_t rule;
    const char* build_name; // the name builders log
    const char* check_name; // the name checks log
};

struct Variant {
    uint16_t number;
    bool reply;
    uint16_t fixed_size; // N: header and fixed part
    uint16_t first_item;
    uint16_t item_count;
    Sender sender;
    bool has_texts;
    bool strided;     // has a table, a sized byte array or a fixed array
    const char* base; // "MSG_WINDOW"
    const char* name; // "MSG_WINDOW_TYPE"
};

// The bytes of a value of a type in a message (a text offset: 2); of an element of a caller's
// column (a text pointer: 8) see element_width.
inline unsigned value_width(ValType t) noexcept {
    switch (t) {
    case ValType::i8:
    case ValType::u8:
    case ValType::boolean:
        return 1;
    case ValType::i16:
    case ValType::u16:
    case ValType::text:
        return 2;
    case ValType::i32:
    case ValType::u32:
        return 4;
    case ValType::i64:
    case ValType::f64:
        return 8;
    case ValType::none:
        break;
    }
    return 0;
}

inline unsigned element_width(ValType t) noexcept {
    return t == ValType::text ? 8 : value_width(t);
}

// A value read with its type's width and signedness from any address (f64: its bits).
inline int64_t load_value(const unsigned char* p, ValType t) noexcept {
    switch (t) {
    case ValType::i8:
        return static_cast<int8_t>(*p);
    case ValType::u8:
    case ValType::boolean:
        return *p;
    case ValType::i16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case ValType::u16:
    case ValType::text: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case ValType::i32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case ValType::u32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case ValType::i64:
    case ValType::f64: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case ValType::none:
        break;
    }
    return 0;
}

// A u16 slot of a message (an offset or a count), from any address.
inline int u16_at(const unsigned char* p) noexcept {
    return static_cast<int>(load_value(p, ValType::u16));
}

// The generated tables, reached through the accessors below, which are inline because the
// engines call them for every item of every message.
namespace detail {
extern const Variant* const g_variants;
extern const size_t g_variant_count;
extern const Item* const g_items;
extern const Column* const g_columns;
extern const Rule* const g_rules;
extern const Range* const g_ranges;
} // namespace detail

// All variants, sorted by number, the request before the reply.
inline std::span<const Variant> variants() noexcept {
    return {detail::g_variants, detail::g_variant_count};
}
inline std::span<const Item> items(const Variant& v) noexcept {
    return {detail::g_items + v.first_item, v.item_count};
}
inline std::span<const Column> columns(const Item& it) noexcept {
    return {detail::g_columns + it.first_column, it.column_count};
}
inline const Rule& rule(uint16_t index) noexcept { return detail::g_rules[index]; }
inline std::span<const Range> ranges(const Rule& r) noexcept {
    return {detail::g_ranges + r.first, r.count};
}

// The variant of a number and a flags word (FLAG_IS_RET_TYPE selects the reply), or null.
const Variant* find_variant(uint32_t number, uint32_t flags) noexcept;

// Whether a value, read with the field's width in bytes and its signedness, satisfies a rule.
bool rule_accepts(const Rule& r, int64_t value, unsigned width) noexcept;

} // namespace catalogue
