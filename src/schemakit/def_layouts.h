// The piece table of definition files and the file layouts of their elements.
//
// A layout is a list of entries, each taking one file field (offset, width) into the element
// (offset) by a rule; what entries cannot say (defaults, copies of a value at a second place,
// the table mask's type, the table extension) is done by the piece's hooks.
#pragma once

#include <cstdint>

namespace schemakit::def {

using Version = std::uint32_t;

constexpr Version code(const char (&c)[4]) {
    return static_cast<Version>(static_cast<unsigned char>(c[0])) << 16 |
           static_cast<Version>(static_cast<unsigned char>(c[1])) << 8 |
           static_cast<Version>(static_cast<unsigned char>(c[2]));
}

enum class Width : std::uint8_t { b1, u2, s2, w4 };
enum class Rule : std::uint8_t {
    num,         // 32-bit number
    byte,        // one byte
    byte_nobit2, // one byte with bit 2 cleared
    ref,         // DefOP text reference n * 2 + 1
    name,        // 8 characters and a NUL
    lname,       // the same, lower-cased
    text31,      // a NUL-terminated text of at most 31 characters
    short16,     // a 16-bit element field
    extra,       // into the converter's side values, for the hooks
    const_num,   // the entry's value into a 32-bit field, no file field
    const_byte,  // the same into a byte
    const_short, // the same into a 16-bit field
};

struct Entry {
    std::uint16_t file;
    Width width;
    Rule rule;
    std::uint16_t elem; // element offset, or the side value's index for Rule::extra
    std::int32_t value; // the constant of the const_ rules
};

struct Layout;
using Converter = int (*)(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem);
// A layout's entries compiled into straight code (by the generator): the same result as
// apply_entries, with neighbouring plain copies and neighbouring constants merged.
using Apply = void (*)(const std::uint8_t* file, std::uint8_t* elem, std::int32_t* extras);

struct Layout {
    const char* name;
    int file_size;
    Converter convert; // null: the bytes are taken as they are
    const Entry* entries;
    int entry_count;
    bool has_range; // side values hold a range start and count
    Apply apply;    // null when there are neither entries nor a hook
};

enum class PieceKind : std::uint8_t { count_only, records, text_table };

struct Piece {
    int element_size;
    PieceKind kind;
    int (*count_width)(Version v);
    const Layout* (*layout)(Version v);
    bool (*observed)(Version v);
    void (*release)(void* elements, std::int32_t count); // what the elements own
    // Takes over the block read behind an element (piece 42); 0, or non-zero on failure.
    int (*item)(void* element, void* block);
};

const Piece& piece(int index);
// Every layout of the description, for checks over all of them.
struct LayoutList {
    const Layout* const* items;
    int count;
};
LayoutList all_layouts();

// Trailing zero bytes after a text table's data.
constexpr int kTextTableTail = 8;
// Sets the getter of a text table of `piece_index` read in version `v` and replaces the bytes
// that version cannot show; the data and their zero tail are in place.
void prepare_text_table(int piece_index, Version v, void* table);
// The item function of piece 42: the block becomes the element's language-text block.
int take_language_block(void* element, void* block);

// Applies a layout's entries one by one; the side values (19) go to `extras`.  The converters
// run the layout's compiled form; this is the reference it is checked against.
void apply_entries(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem,
                   std::int32_t* extras);

} // namespace schemakit::def
