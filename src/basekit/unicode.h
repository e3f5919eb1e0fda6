// Conversions of EX_MAZOVIA text to and from the Unicode forms: UTF-16 for the Windows-style
// interfaces, UTF-8 for Java and files, UTF-8 restricted to what XML allows, and the Java
// native interface's own UTF-8.  A second group converts directly between Windows-1250, UTF-8
// and UTF-16 without passing through EX_MAZOVIA.
//
// Only the Unicode basic plane is handled.  A UTF-16 unit is an unsigned 16-bit value
// (uint16_t, never wchar_t) and surrogate pairs are never combined: a surrogate is a character
// of its own.
//
// EX_MAZOVIA sources are counted spans (a NUL is converted like any character, no terminator
// is written) and follow the family rules of codepage.h: the plain member (destination or NULL
// to measure), AD_ (bounded destination; the consumed count, when its pointer is not NULL,
// receives the source taken) and ErCh_ (stops silently at the first thing it cannot convert
// exactly; the consumed count is its offset).  Invalid EX_MAZOVIA text, and a character whose
// bytes would reach past the span, ends the conversion and is logged by the plain and AD_
// members (the UTF-16 members differ: see there).  A code value above 0xFFFF (which only an invalid three-byte form can carry) is not
// a character and is written as U+FFFD.
//
// UTF-8 is read by Utf8Decode: sequences of 1 to 6 bytes by their first byte, every further
// byte 0x80-0xBF; overlong forms and surrogates are taken as they are.  A sequence that
// decodes to 0 from a byte other than NUL (C0 80, the Java form of U+0000, among them) is
// invalid.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// ---- EX_MAZOVIA and UTF-16 ---------------------------------------------------------------------

// One unit per character, its Unicode code point.  An invalid sequence gives the unit 0 and
// the walk goes on after its three bytes; a three-byte character cut by the end of the span is
// logged and ends the walk.  With a NULL destination returns the number of characters counted
// by their first bytes: what is written, or one more when the span cuts its last character.
ZORVA_API int32_t EX_MAZOVIA_To_UTF16(uint16_t* dst, const char* src,
                                      int32_t srcLen) ZORVA_NOEXCEPT;
// As above, stopping when `dstSize` units are written; `consumed` receives the source bytes.
ZORVA_API int32_t AD_EX_MAZOVIA_To_UTF16(uint16_t* dst, int32_t dstSize, const char* src,
                                         int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
// Each unit through Unicode2ExMaz and ExMazEncode (surrogates and unsupported characters
// become U+FFFD); returns the bytes written or, with a NULL destination, needed.
ZORVA_API int32_t UTF16_To_EX_MAZOVIA(char* dst, const uint16_t* src,
                                      int32_t srcUnits) ZORVA_NOEXCEPT;
// As above, stopping before a character that does not fit in `dstSize` bytes; `consumed`
// receives the units converted.
ZORVA_API int32_t AD_UTF16_To_EX_MAZOVIA(char* dst, int32_t dstSize, const uint16_t* src,
                                         int32_t srcUnits, int32_t* consumed) ZORVA_NOEXCEPT;

// ---- EX_MAZOVIA and UTF-8 ----------------------------------------------------------------------

// Each character in 1 to 3 UTF-8 bytes.  Returns the bytes written or needed.
ZORVA_API int32_t EX_MAZOVIA_To_UTF8(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_EX_MAZOVIA_To_UTF8(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                        int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_UTF8(char* dst, int32_t dstSize, const char* src,
                                          int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
// Utf8Decode, Unicode2ExMaz, ExMazEncode: a NUL is converted, an unsupported character becomes
// U+FFFD, an invalid sequence or one cut by the end of the span is logged and ends the text.
// The ErCh_ member also stops at a character that is not supported.
ZORVA_API int32_t UTF8_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_UTF8_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                        int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_UTF8_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                          int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

// ---- UTF-8 readers -----------------------------------------------------------------------------

// The code point of the sequence at *cursor, which moves past it; 0 at a NUL and for an
// invalid sequence, after which the cursor has moved past the first byte only (the byte before
// the cursor tells the two apart).  Never reads past a NUL.
ZORVA_API uint32_t Utf8Decode(const char** cursor) ZORVA_NOEXCEPT;
// Bytes before the NUL or the first invalid sequence; the characters in that span go to
// `chars` when it is not NULL.
ZORVA_API int32_t Utf8StrLen(const char* text, int32_t* chars) ZORVA_NOEXCEPT;
// Bytes of the first `n` characters (fewer at a NUL or an invalid sequence).
ZORVA_API int32_t Utf8StrLenMaxChars(const char* text, int32_t n, int32_t* chars) ZORVA_NOEXCEPT;
// Bytes of the whole sequences that fit in `n` bytes, each as long as its first byte says;
// stops at a NUL or an invalid sequence.
ZORVA_API int32_t Utf8StrLenMaxBytes(const char* text, int32_t n, int32_t* chars) ZORVA_NOEXCEPT;

// ---- XML ---------------------------------------------------------------------------------------
// A code point is allowed in XML when it is 0x09, 0x0A, 0x0D, 0x20-0xD7FF, 0xE000-0xFFFD or
// 0x10000-0x10FFFF.

// As EX_MAZOVIA_To_UTF8, counting in *refused (when not NULL; it starts at 0) the characters
// not allowed in XML, the NUL among them; with mode 1 they are left out, with any other mode
// written.  No markup is escaped.
ZORVA_API int32_t EX_MAZOVIA_To_XMLUTF8(char* dst, const char* src, int32_t srcLen, int32_t mode,
                                        int32_t* refused) ZORVA_NOEXCEPT;
// Checks NUL-terminated UTF-8 for characters not allowed in XML, among the characters that end
// within `limit` bytes; decoding stops at the first NUL or invalid sequence.  *count (when not
// NULL) receives their number.  Mode 0 returns the bytes scanned: up to the end of the last
// character within the limit or, when the text ends first, its length plus the terminator.
// Mode 1 removes them in place, moving the rest forward in the shortest form, and returns the
// new length (no new terminator is written).  Any other mode returns 0.
ZORVA_API int32_t XMLUTF8_Validate(char* text, int32_t mode, int32_t* count,
                                   int32_t limit) ZORVA_NOEXCEPT;

// ---- Java native interface text ----------------------------------------------------------------

// A new NUL-terminated UTF-8 copy of a ZorvaString, from the suite heap (free with Afree);
// NULL when the heap has no room.  An invalid sequence is logged and ends the text.
ZORVA_API char* ZorvaStringToJavaUTF8(const char* text) ZORVA_NOEXCEPT;
// The same into `buffer` when the UTF-8 and its NUL fit in `size` bytes (the result is then
// `buffer`), else a new copy from the suite heap as above; free the result only when it is not
// `buffer`.  For callers that convert many short texts.
ZORVA_API char* ZorvaStringToJavaUTF8Buffer(const char* text, char* buffer,
                                            uint32_t size) ZORVA_NOEXCEPT;
// A new ZorvaString from NUL-terminated Java UTF-8, from the suite heap; NULL when the heap has
// no room.  Decoding stops at the first 0 from Utf8Decode; one that is not the terminator (an
// invalid sequence, or C0 80) is logged and the rest is dropped.  Surrogates and characters
// above the basic plane become U+FFFD.
ZORVA_API char* JavaUTF8ToZorvaString(const char* text) ZORVA_NOEXCEPT;
// Converts Java UTF-8 into `dst` of *size bytes: skips *skip source bytes first (not past a
// NUL; none when skip is NULL), then converts until the source NUL, *limit characters (none
// when limit is NULL) or the room is used up: a character is written only when it and the
// terminator fit.  An invalid sequence is logged and skipped without counting a character.
// The destination is NUL-terminated when *size is at least 1.  On return *size holds the bytes
// written, *limit the characters converted and *skip the source bytes consumed, the skipped
// ones included.  Returns 0, or 2 when an invalid sequence was skipped.
ZORVA_API int32_t NJavaUTF8ToZorvaString(char* dst, const char* src, uint32_t* limit,
                                         uint32_t* skip, uint32_t* size) ZORVA_NOEXCEPT;
// The same conversion (no limit, no skip) read from `units` UTF-16 units, giving what
// NJavaUTF8ToZorvaString gives for the Java UTF-8 of those units, so that a caller holding a
// Java string's characters needs no UTF-8 copy of it: U+0000 (C0 80 there) is logged and
// skipped, every other unit is a character of its own.  Stops before the first character that
// does not fit with the terminator in *size bytes.  On return *size holds the bytes written,
// *taken the units consumed; *place is the Java UTF-8 offset of src[0] within the whole text
// (the place a log line names) and is moved past the units consumed, so a long text can be
// converted in pieces.  Returns 0, or 2 when a U+0000 was skipped.
ZORVA_API int32_t NJavaUTF16ToZorvaString(char* dst, const uint16_t* src, uint32_t units,
                                          uint32_t* size, uint32_t* taken,
                                          uint32_t* place) ZORVA_NOEXCEPT;

// ---- Windows-1250, UTF-8 and UTF-16 without EX_MAZOVIA -----------------------------------------
// Sources are NUL-terminated unless a count is given.  Windows-1250 bytes map by the published
// table, its five undefined bytes to the C1 controls of the same value; a character maps back
// only by the exact inverse.  UTF-8 is read here by the Windows-side reader: two- and
// three-byte sequences give their code point; longer ones, a sequence with a wrong continuation
// byte, a lone 0x80-0xBF, 0xFE, 0xFF and a decoded U+FFFD are unusable.  Where a function has a
// stop pointer and it is not NULL, the first unusable or unconvertible character ends the
// conversion and the pointer receives its place (else the place of the terminator); without
// one, each becomes "?", consuming the length its first byte announces but never passing the
// NUL.  The N forms write at most n units or bytes, fill the rest of the n with zeros (no
// terminator when the text fills them), store where the source stopped, and return true, the
// ones with a stop pointer false when a character was replaced or refused.

ZORVA_API int32_t CP1250_To_UTF16(uint16_t* dst,
                                  const char* src) ZORVA_NOEXCEPT; // units with the terminator
ZORVA_API int32_t CP1250_NTo_UTF16(uint16_t* dst, const char* src, int32_t n,
                                   const char** srcEnd) ZORVA_NOEXCEPT;
// Bytes written with the NUL.  With a NULL destination: the units before the terminator (with
// a stop pointer, before the first unit outside U+0000-U+017F, U+02C0-U+02DF, U+2010-U+203F,
// U+20AC and U+2122), plus 1.
ZORVA_API int32_t UTF16_To_CP1250(char* dst, const uint16_t* src,
                                  const uint16_t** stop) ZORVA_NOEXCEPT;
ZORVA_API int32_t UTF16_NTo_CP1250(char* dst, const uint16_t* src, int32_t n,
                                   const uint16_t** stop) ZORVA_NOEXCEPT;
ZORVA_API int32_t CP1250_To_UTF8(char* dst, const char* src) ZORVA_NOEXCEPT; // bytes with the NUL
// Stops before a character whose bytes do not fit in what is left of n.
ZORVA_API int32_t CP1250_NTo_UTF8(char* dst, const char* src, int32_t n,
                                  const char** srcEnd) ZORVA_NOEXCEPT;
// As UTF16_To_CP1250, characters counted as there.
ZORVA_API int32_t UTF8_To_CP1250(char* dst, const char* src, const char** stop) ZORVA_NOEXCEPT;
ZORVA_API int32_t UTF8_NTo_CP1250(char* dst, const char* src, int32_t n,
                                  const char** stop) ZORVA_NOEXCEPT;
// Units written with the terminator (or needed, with a NULL destination).
ZORVA_API int32_t UTF8_To_UTF16(uint16_t* dst, const char* src, const char** stop) ZORVA_NOEXCEPT;
// Every unusable sequence becomes "?"; *stop (when not NULL) receives where the source stopped.
ZORVA_API int32_t UTF8_NTo_UTF16(uint16_t* dst, const char* src, int32_t n,
                                 const char** stop) ZORVA_NOEXCEPT;
// A counted source, each unit in 1 to 3 bytes (a lone surrogate in 3); no terminator.
ZORVA_API int32_t UTF16_To_UTF8(char* dst, const uint16_t* src, int32_t srcUnits) ZORVA_NOEXCEPT;
// Stops before a unit whose bytes do not fit.
ZORVA_API int32_t UTF16_NTo_UTF8(char* dst, const uint16_t* src, int32_t n,
                                 const uint16_t** srcEnd) ZORVA_NOEXCEPT;
// A counted UTF-16 text into at most `dstSize` bytes of UTF-8 (no terminator): a character goes
// in only when all its bytes fit, a surrogate pair as one 4-byte character (a lone surrogate as
// 3 bytes, as above).  Returns the bytes written (or, with a NULL destination, needed within
// `dstSize`); `consumed` receives the units converted.
ZORVA_API int32_t Utf16ToUtf8Bounded(char* dst, int32_t dstSize, const uint16_t* src,
                                     int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
// Units before the terminating 0.
ZORVA_API int32_t UTF16strlen(const uint16_t* src) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
