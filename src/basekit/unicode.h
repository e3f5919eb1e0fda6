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
// members.  A code value above 0xFFFF (which only an invalid three-byte form can carry) is not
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

// One unit per character, its Unicode code point.  An invalid sequence gives the unit 0 (and
// is logged) and the walk goes on after its three bytes; a three-byte character cut by the end
// of the span gives the unit 0, is logged and ends the walk.  With a NULL destination returns
// the number of characters, counted by their first bytes, which is what would be written.
ZORVA_API int32_t EX_MAZOVIA_To_UTF16(uint16_t* dst, const char* src, int32_t srcLen);
// As above, stopping when `dstSize` units are written; `consumed` receives the source bytes.
ZORVA_API int32_t AD_EX_MAZOVIA_To_UTF16(uint16_t* dst, int32_t dstSize, const char* src,
                                         int32_t srcLen, int32_t* consumed);
// Each unit through Unicode2ExMaz and ExMazEncode (surrogates and unsupported characters
// become U+FFFD); returns the bytes written or, with a NULL destination, needed.
ZORVA_API int32_t UTF16_To_EX_MAZOVIA(char* dst, const uint16_t* src, int32_t srcUnits);
// As above, stopping before a character that does not fit in `dstSize` bytes; `consumed`
// receives the units converted.
ZORVA_API int32_t AD_UTF16_To_EX_MAZOVIA(char* dst, int32_t dstSize, const uint16_t* src,
                                         int32_t srcUnits, int32_t* consumed);

// ---- EX_MAZOVIA and UTF-8 ----------------------------------------------------------------------

// Each character in 1 to 3 UTF-8 bytes.  Returns the bytes written or needed.
ZORVA_API int32_t EX_MAZOVIA_To_UTF8(char* dst, const char* src, int32_t srcLen);
ZORVA_API int32_t AD_EX_MAZOVIA_To_UTF8(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                        int32_t* consumed);
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_UTF8(char* dst, int32_t dstSize, const char* src,
                                          int32_t srcLen, int32_t* consumed);
// Utf8Decode, Unicode2ExMaz, ExMazEncode: a NUL is converted, an unsupported character becomes
// U+FFFD, an invalid sequence or one cut by the end of the span is logged and ends the text.
// The ErCh_ member also stops at a character that is not supported.
ZORVA_API int32_t UTF8_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen);
ZORVA_API int32_t AD_UTF8_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                        int32_t* consumed);
ZORVA_API int32_t ErCh_UTF8_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                          int32_t srcLen, int32_t* consumed);

// ---- UTF-8 readers -----------------------------------------------------------------------------

// The code point of the sequence at *cursor, which moves past it; 0 at a NUL and for an
// invalid sequence, after which the cursor has moved past the first byte only (the byte before
// the cursor tells the two apart).  Never reads past a NUL.
ZORVA_API uint32_t Utf8Decode(const char** cursor);
// Bytes before the NUL or the first invalid sequence; the characters in that span go to
// `chars` when it is not NULL.
ZORVA_API int32_t Utf8StrLen(const char* text, int32_t* chars);
// Bytes of the first `n` characters (fewer at a NUL or an invalid sequence).
ZORVA_API int32_t Utf8StrLenMaxChars(const char* text, int32_t n, int32_t* chars);
// Bytes of the whole sequences that fit in `n` bytes, each as long as its first byte says;
// stops at a NUL or an invalid sequence.
ZORVA_API int32_t Utf8StrLenMaxBytes(const char* text, int32_t n, int32_t* chars);

ZORVA_END_DECLS
