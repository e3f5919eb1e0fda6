// The texts of message windows and choice boxes, which come from the application server: the
// split into line slots with the arrow marker, and button labels with their hot keys.  Every
// limit here bounds a copy; what does not fit is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dk {

inline constexpr int kMaxLines = 33;
inline constexpr int kLineBytes = 122;
inline constexpr int kMaxButtons = 10;
inline constexpr int kCaptionBytes = 63; // a button's caption with its "&" marks
inline constexpr int kLabelChars = 31;   // and without them
inline constexpr int kTitleBytes = 127;
inline constexpr unsigned char kArrowMarker = 24;

struct TextSlots {
    char line[kMaxLines][kLineBytes];
    int bytes[kMaxLines];
    int count; // 1 + the last slot that is not empty, 0 for none
    int arrow_column;
    int arrow_line; // of the last marker found; both 0 for none
};

// Splits a text into the slots: with `array` the text is `lines`, a list of line pointers
// ending with NULL, else `text` with "\n" between lines.  Markers become spaces; with `convert`
// every byte goes through _FromMazowiaToWindows.
void split_text(const char* text, const char* const* lines, bool array, bool convert,
                TextSlots& out);

struct ButtonLabel {
    char caption[kCaptionBytes + 1]; // as the button shows it, "&" before the hot key
    char plain[kLabelChars + 1];     // without marks, for measuring
    unsigned char hot_key;           // upper-case, 0 for none
};

// The caption, the plain text and the hot key of a label (see the rules in msg_text.cpp).
void make_button_label(const char* label, bool convert, ButtonLabel& out);
// The label without its "&" marks ("&&" stays as one "&"), cut to `size` - 1 bytes.
void strip_marks(const char* label, char* out, std::size_t size);

} // namespace dk
