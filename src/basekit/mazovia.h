// EX_MAZOVIA, the one text encoding of the system.
//
// A byte below 252 is one character: 0-127 ASCII, 128-251 the Mazovia code page (code page 437
// with the Polish letters).  Any other character of the Unicode basic plane takes three bytes: a
// lead byte 0xFC-0xFF carrying the top 2 bits of (value - 252) and two bytes with bit 7 set
// carrying 7 bits each.  A lead byte not followed by two such bytes is an invalid sequence and
// ends every scan as if it were the end of the text.
//
// Characters are numbered by code values.  A code value is the Unicode code point except for
// 128-255 (the Mazovia page in its order) and for the 90 code points of the Mazovia characters
// above U+00FF, which stand for the 90 Latin-1 characters the Mazovia page lacks.  Unsupported
// characters are written as U+FFFD.
//
// No function here allocates memory.  Lengths and counts are 32-bit; "bytes" and "characters"
// are always told apart.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// One entry of the table of supported-character names.
typedef struct UnicodeCharName {
    uint64_t code;    // Unicode code point
    const char* name; // the Unicode character name; "<control>" for control characters
} UnicodeCharName;

// Writes a code value in 1 or 3 bytes (no terminator) and returns the bytes written.  An
// unsupported value or one above 0xFFFF is written as 0xFFFD.  The destination needs 3 bytes.
ZORVA_API int32_t ExMazEncode(char* dst, uint32_t code) ZORVA_NOEXCEPT;

// Code value of character `index` (0 = first) of a NUL-terminated text; 0 at or beyond the end
// and for an invalid sequence.
ZORVA_API uint32_t ExMazGetChar(const char* text, int32_t index) ZORVA_NOEXCEPT;

// Byte length of a NUL-terminated text up to the NUL or the first invalid sequence (a caller
// finds invalid text by a non-NUL byte at the result); the characters in that span go to
// `chars` when it is not NULL.
ZORVA_API int32_t ExMazStrLen(const char* text, int32_t* chars) ZORVA_NOEXCEPT;
// The character count of ExMazStrLen.
ZORVA_API int32_t ExMazCharLen(const char* text) ZORVA_NOEXCEPT;
// Byte length of the first `n` characters (fewer at a NUL or an invalid sequence); 0 for n <= 0.
ZORVA_API int32_t ExMazStrLenMaxChars(const char* text, int32_t n, int32_t* chars) ZORVA_NOEXCEPT;
// Byte length of the whole characters that fit in `n` bytes; stops at a NUL or an invalid
// sequence.
ZORVA_API int32_t ExMazStrLenMaxBytes(const char* text, int32_t n, int32_t* chars) ZORVA_NOEXCEPT;
// Copies what ExMazStrLenMaxChars measures and zero-fills the destination up to 3 * n bytes
// (the destination must hold them); returns the bytes copied.
ZORVA_API int32_t ExMazStrNCpyMaxChars(char* dst, const char* src, int32_t n,
                                       int32_t* chars) ZORVA_NOEXCEPT;
// Copies what ExMazStrLenMaxBytes measures and zero-fills the rest of the n destination bytes;
// returns the bytes copied.
ZORVA_API int32_t ExMazStrNCpyMaxBytes(char* dst, const char* src, int32_t n,
                                       int32_t* chars) ZORVA_NOEXCEPT;
// Offset of the first byte of the character that holds byte `offset`.  Looks back at most four
// bytes and scans from the start only when they leave the start open; trusts the offset.  A
// negative offset is logged and gives 0.
ZORVA_API int32_t ExMazCharOffset(const char* text, int32_t offset) ZORVA_NOEXCEPT;

// Unicode code point of a code value (values above 0xFFFF map to themselves).
ZORVA_API uint32_t ExMaz2Unicode(uint32_t code) ZORVA_NOEXCEPT;
// Code value of a Unicode code point; 0xFFFD for one that is not supported or above 0xFFFF.
ZORVA_API uint32_t Unicode2ExMaz(uint32_t codePoint) ZORVA_NOEXCEPT;
// True (1) when a code value, or a code point, is supported: at most 0xFFFF and not one of the
// combining marks, right-to-left scripts, format controls, surrogates, private-use and
// unassigned code points the system leaves out.  The set is the same for both.
ZORVA_API int32_t ExMazTestEncode(uint32_t code) ZORVA_NOEXCEPT;
ZORVA_API int32_t UnicodeTestEncode(uint32_t codePoint) ZORVA_NOEXCEPT;

// Re-encodes a counted EX_MAZOVIA span so that each character carries its Unicode code point in
// the same 1-or-3-byte layout; returns the bytes written (with a NULL destination, only
// counts).  An invalid sequence, or a character that would reach past `srcLen`, is logged and
// ends the conversion.
ZORVA_API int32_t ExMaz2UnicodeStr(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;
// The reverse: reads the layout as Unicode code points and writes EX_MAZOVIA.
ZORVA_API int32_t Unicode2ExMazStr(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;

// The read-only table of supported-character names, ascending by code point; stores its entry
// count (13227) when `count` is not NULL.
ZORVA_API const UnicodeCharName* GetSupportedUnicodeCharsNames(int32_t* count) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
