// The dialogs dialogkit holds for the suite's own use, without an export: the selection and
// order of table fields (template 301) and the default font and line feed of a printer
// description (template 101).
#pragma once

#include "platform/ui/window.h"

#include <cstddef>
#include <cstdint>

namespace dk {

// One field of a list.  Entries the dialog makes carry their name inline after the record, in
// one block of the suite heap.
struct FieldEntry {
    FieldEntry* next;
    FieldEntry* prev;
    FieldEntry* subfields; // the fields reached through this field's join
    uint16_t reserved;
    const char* name; // EX_MAZOVIA
    int32_t field;
    int32_t join; // -1 for a field of the table itself, else the joining field's number
    uint8_t ascending;
};

// Called with the new list, the second and first context values, 1, and 1 when some fields are
// fixed; 0 keeps the dialog open.  The list is freed when it returns: copy what is needed.
typedef int (*FieldCheckFunc)(FieldEntry* list, void* second, void* first, int one, int has_fixed);

inline constexpr uint32_t kFieldSelectionTag = 80;

// The tag is the record's size: a 32-bit tag, eight pointer-sized members and the 32-bit fixed
// count, padded.
struct FieldSelectionRequest {
    uint32_t tag;
    FieldCheckFunc check;
    void* unused;
    void* first_context;
    void* second_context;
    FieldEntry* table_fields;
    intptr_t further1;
    FieldEntry* selected;
    intptr_t further2;
    uint32_t fixed_count; // leading selected fields the user can neither move nor remove
};
static_assert(sizeof(void*) != 8 || sizeof(FieldSelectionRequest) == kFieldSelectionTag,
              "the tag is the size of the record");

// Shows the field selection with the main window as parent (not disabled); nothing for a NULL
// request or another tag.  Returns 0.
int field_selection(const FieldSelectionRequest* request);

// A printer description.  Font record at records + font_offsets[i]: bold, italic, underline,
// per-inch (bytes), the value (a double, unaligned), the name (NUL-ended).  Line-feed record:
// per-inch (byte), the value, the name.
struct PrinterDescription {
    uint8_t font_letters[90];    // 0: no font
    uint8_t line_feed_marks[12]; // 255: no line feed
    uint8_t selected_font;       // 255: none
    uint8_t selected_line_feed;
    uint64_t font_offsets[90];
    uint64_t line_feed_offsets[12];
    const uint8_t* records;
};

// Shows the choice of the default font and line feed, disabling the parent; OK stores the two
// indexes.  Returns 1.
int font_and_line_feed(HWND parent, PrinterDescription* description);

} // namespace dk
