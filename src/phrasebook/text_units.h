// Character steps and placeholder scans shared by the lookups, the packer and the renderer.
//
// EX_MAZOVIA texts are stepped by their first byte: a byte of 0xFC or more starts a character
// of three bytes, any other byte is a character of its own.  Cuts made here always fall on such
// a boundary, so a text cut for a buffer or a packed string never ends in part of a character.
#pragma once

#include <cstddef>

namespace phrasebook {

inline std::size_t char_size(unsigned char lead) { return lead >= 0xFC ? 3 : 1; }

// The byte length of the longest run of whole characters at the start of s[0, len) that holds
// at most `limit` bytes.
std::size_t whole_prefix(const char* s, std::size_t len, std::size_t limit);

// The offset of the first character of s[0, len) that starts at or after len - keep, so that
// s + offset holds the last `keep` bytes or a few less.
std::size_t whole_suffix_start(const char* s, std::size_t len, std::size_t keep);

// The number of characters in s[0, len).
std::size_t char_count(const char* s, std::size_t len);

// The parameters a context text names: %N followed by r, l or d, N a digit; "%%" is a literal
// percent sign and starts no placeholder.
struct ParamSpec {
    int count = 0;         // highest N + 1; 0 for a text without placeholders or NULL
    char letter[10] = {};  // 'r', 'l' or 'd' by N; 0 where no placeholder names N
    bool conflict = false; // some N appears with two different letters
};

ParamSpec scan_params(const char* text);

// Whether a parameter is passed as a text: "r", "l" and positions no placeholder names.
inline bool is_text_param(char letter) { return letter != 'd'; }

} // namespace phrasebook
