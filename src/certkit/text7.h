// The library's 7-bit text form of binary data, used for session-key texts ("rc4keys") and
// signature texts ("clvs"): a prefix, then per group of up to 7 bytes one header character
// (32 + the group's top bits, bit k for byte k) and one character 32 + (byte & 0x7F) per byte.
// Every character lies between 0x20 and 0x9F.
#pragma once

#include <cstddef>
#include <cstdint>

namespace certkit {

// The text length, NUL excluded, of n bytes after a prefix of `prefix_len` characters.
std::size_t text7_length(std::size_t prefix_len, std::size_t n);
// The text in a new suite-heap block, NUL-terminated; nullptr when the heap is exhausted.
char* text7_encode(const char* prefix, const uint8_t* data, std::size_t n);

// The result of decoding a text.
enum class Text7 { ok, no_prefix, no_memory };
// Decodes a text that starts with `prefix` (compared over the prefix's length, case counts).
// The bytes go to a new suite-heap block of *n bytes with room for `head` bytes before them
// (the block starts at *block, the bytes at *block + head); no block and *n = 0 for a text
// with no bytes when head is 0.
Text7 text7_decode(const char* text, const char* prefix, std::size_t head, uint8_t** block,
                   std::size_t* n);

struct Reporter;
// text7_decode with its failures reported: 1 for another prefix or exhausted memory.
int text7_decode(const Reporter& rep, const char* module, int line, const char* text,
                 const char* prefix, std::size_t head, uint8_t** block, std::size_t* n);

} // namespace certkit
