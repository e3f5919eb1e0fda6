// The process-wide character tables and the case, comparison and search functions of
// EX_MAZOVIA text, plain Mazovia bytes and ASCII.
//
// The byte tables are indexed by a byte, or by a code value below 256.  The collation order and
// the case pairs of characters beyond the Mazovia page may be replaced by a language file
// (SetCollationTable and SetCaseTables in chartab_install.h); the tables are not locked, so
// they are replaced before other threads use them.
//
// Comparisons read an invalid sequence as code value 0, like the end of the text, and return
// 0 for equal texts, otherwise the difference of the two values each function names.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Class bits: 0x01 white space (0x09-0x0D and the space), 0x02 decimal digit, 0x04 upper-case
// letter, 0x08 lower-case letter (the ASCII letters and the Polish letters of the Mazovia page),
// 0x10 hexadecimal letter, 0x20 control character (0x00-0x1F, 0x7F), 0x40 punctuation (printable
// ASCII other than letters, digits and the space), 0x80 the underscore (which has 0x40 too).
ZORVA_API extern const uint8_t CharTypeTab[256];
// Case of the ASCII letters and of the nine Polish letter pairs; other bytes map to themselves.
ZORVA_API extern const uint8_t ToUpperTab[256];
ZORVA_API extern const uint8_t ToLowerTab[256];
// 1: a Polish letter in the Mazovia page; 2: a Polish letter in Windows-1250; 3: both.
ZORVA_API extern const uint8_t CharOgonekTab[256];

// Collation: the weight of code value v is ExCharCmpTab[v] when v < gExCharCmpTabSize, else v.
// Built in: 256 weights, the byte order with each Polish letter right after its base letter.
ZORVA_API extern const uint16_t* ExCharCmpTab;
ZORVA_API extern int32_t gExCharCmpTabSize;

// ---- Case
// ----------------------------------------------------------------------------------------

// The upper- or lower-case form of a code value: by ToUpperTab/ToLowerTab below 256 (below 128
// once case pairs are installed), else by the installed case pairs; unchanged otherwise.
ZORVA_API int _ExMazToUpper(int code) ZORVA_NOEXCEPT;
ZORVA_API int _ExMazToLower(int code) ZORVA_NOEXCEPT;
// True when no character of the text changes under _ExMazToUpper (resp. _ExMazToLower).
// Scanning stops at the NUL or an invalid sequence.
ZORVA_API int32_t ExMazIsUpperCase(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int32_t ExMazIsLowerCase(const char* text) ZORVA_NOEXCEPT;
// Change the case of bytes below 0x80 in place; return the text.
ZORVA_API char* AsciiStrLwr(char* text) ZORVA_NOEXCEPT;
ZORVA_API char* AsciiStrUpr(char* text) ZORVA_NOEXCEPT;
// Change the case of the one-byte characters in place by the byte tables (three-byte
// characters stay); stop at the NUL or an invalid sequence; return the text.
ZORVA_API char* MazStrLwr(char* text) ZORVA_NOEXCEPT;
ZORVA_API char* MazStrUpr(char* text) ZORVA_NOEXCEPT;
// Write the text with every character lowered, raised, or swapped (raised when raising changes
// it, else lowered).  `len` is the source's byte count, or negative for a NUL-terminated text;
// a NUL or an invalid sequence ends the work, and a character cut by `len` is logged and not
// read.  Returns the bytes written (with a NULL destination, needed); writes no terminator.
// Without case pairs, three-byte characters are copied as they are and the output is as long
// as the input; with pairs, a character may change its length.
ZORVA_API int32_t ExMazLowerCase(char* dst, const char* src, int32_t len) ZORVA_NOEXCEPT;
ZORVA_API int32_t ExMazUpperCase(char* dst, const char* src, int32_t len) ZORVA_NOEXCEPT;
ZORVA_API int32_t ExMazOtherCase(char* dst, const char* src, int32_t len) ZORVA_NOEXCEPT;

// ---- Comparison
// ----------------------------------------------------------------------------------

// Collation weights of the first differing code values.
ZORVA_API int ExMazStrCmp(const char* a, const char* b) ZORVA_NOEXCEPT;
// The same over at most n characters.  A difference or an end that involves an invalid sequence
// is logged.
ZORVA_API int ExMazStrNCmp(const char* a, const char* b, int32_t n) ZORVA_NOEXCEPT;
// The lower-case forms of the first characters that differ after lowering: the difference of
// those code values (not weights).  An invalid sequence where the comparison ends is logged.
ZORVA_API int ExMazStrICmp(const char* a, const char* b) ZORVA_NOEXCEPT;
// The same over at most n characters; where the difference involves an invalid sequence, the
// raw code values are subtracted.
ZORVA_API int ExMazStrNICmp(const char* a, const char* b, int32_t n) ZORVA_NOEXCEPT;
// Collation weights of the lower-case forms; where those are equal over the whole texts, the
// weights of the first characters that differ as they stand.  An invalid sequence on either
// side is logged and gives 0.
ZORVA_API int ExMazStrISCmp(const char* a, const char* b) ZORVA_NOEXCEPT;
// Code values, those up to 255 lowered by ToLowerTab.  An invalid sequence on either side is
// logged and gives -1.
ZORVA_API int MazStrICmp(const char* a, const char* b) ZORVA_NOEXCEPT;
// Bytes lowered by ToLowerTab, at most n of them.
ZORVA_API int MazStrNICmp(const char* a, const char* b, int32_t n) ZORVA_NOEXCEPT;
// Bytes, those below 0x80 lowered.
ZORVA_API int AsciiStrICmp(const char* a, const char* b) ZORVA_NOEXCEPT;
ZORVA_API int AsciiStrNICmp(const char* a, const char* b, int32_t n) ZORVA_NOEXCEPT;
// Compares the character of `s` that holds byte `offset` with the one that would stand there if
// `t` were written into `s` from that byte on: the weight of the first less that of the second.
ZORVA_API int ExMazStrAtOffsetCharCmp(const char* s, int32_t offset, const char* t) ZORVA_NOEXCEPT;

// ---- Search
// --------------------------------------------------------------------------------------

// Byte offset of the first occurrence of `pattern` (bytes compared, at character starts), or
// the offset of the text's NUL when there is none; 0 for an empty pattern.  `chars`, when not
// NULL, receives the characters before the occurrence or, when there is none, before the end or
// the first invalid sequence.  An invalid sequence in the text before an occurrence, or as the
// pattern's first character, is logged and gives the offset of the text's NUL.
ZORVA_API int32_t ExMazStrStrPos(const char* text, const char* pattern,
                                 int32_t* chars) ZORVA_NOEXCEPT;
// Pointer form: the occurrence or NULL; the text itself for an empty pattern.
ZORVA_API char* ExMazStrStr(const char* text, const char* pattern) ZORVA_NOEXCEPT;
// As ExMazStrStrPos without regard to case and without a count.  An invalid sequence in the
// text or the pattern is logged and gives the offset of the text's NUL.
ZORVA_API int32_t ExMazStrStrIPos(const char* text, const char* pattern) ZORVA_NOEXCEPT;
ZORVA_API char* ExMazStrStrI(const char* text, const char* pattern) ZORVA_NOEXCEPT;
// The first character with the code value (0 is never found), or NULL.
ZORVA_API char* ExMazStrChr(const char* text, int code) ZORVA_NOEXCEPT;
// The first character whose code value is in `codes` (ended by 0), or NULL.
ZORVA_API char* ExMazStrPBrk(const char* text, const int* codes) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
