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
    kScalar,   // a value in the fixed part
    kArray,    // a fixed array of scalars: count elements of entry_size bytes
    kRecords,  // a fixed array of count records of entry_size bytes, with columns
    kStr,      // a text: u16 offset slot
    kText,     // a sized text (count in/out): u16 offset slot
    kBytes,    // a sized byte array (count in/out): u16 offset slot, u16 length at len_slot
    kTable,    // a table: u16 offset slot, u16 row count at offset + 2, entries of entry_size
    kReserved, // bytes offset..count of the fixed part, always 0
};

enum class ValType : uint8_t { kNone, kI8, kU8, kI16, kU16, kI32, kU32, kI64, kF64, kBool, kText };

enum class RuleKind : uint8_t { kNone, kRanges, kMask, kNoneOf };

enum class Sender : uint8_t { kLogic, kTerminal, kBoth };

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
    case ValType::kI8:
    case ValType::kU8:
    case ValType::kBool:
        return 1;
    case ValType::kI16:
    case ValType::kU16:
    case ValType::kText:
        return 2;
    case ValType::kI32:
    case ValType::kU32:
        return 4;
    case ValType::kI64:
    case ValType::kF64:
        return 8;
    case ValType::kNone:
        break;
    }
    return 0;
}

inline unsigned element_width(ValType t) noexcept {
    return t == ValType::kText ? 8 : value_width(t);
}

// A value read with its type's width and signedness from any address (f64: its bits).
inline int64_t load_value(const unsigned char* p, ValType t) noexcept {
    switch (t) {
    case ValType::kI8:
        return static_cast<int8_t>(*p);
    case ValType::kU8:
    case ValType::kBool:
        return *p;
    case ValType::kI16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case ValType::kU16:
    case ValType::kText: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case ValType::kI32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case ValType::kU32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case ValType::kI64:
    case ValType::kF64: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case ValType::kNone:
        break;
    }
    return 0;
}

// A u16 slot of a message (an offset or a count), from any address.
inline int u16_at(const unsigned char* p) noexcept {
    return static_cast<int>(load_value(p, ValType::kU16));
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
