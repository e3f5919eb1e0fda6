// Byte-for-byte tables between the Mazovia page and Windows-1250, for text that goes to Windows
// controls, message boxes and the console: the Polish letters move to their Windows-1250
// places and the DOS box-drawing characters become ASCII frame characters or, in the "with
// frames" tables, private frame codes 0xF9-0xFF that a frame-capable font shows.
//
// These work on bytes, not on EX_MAZOVIA characters (the bytes of a three-byte character are
// mapped like any others), except the ZorvaStringNCopy and Clean members, which read EX_MAZOVIA.
// Unless said otherwise a NULL source gives an empty destination, the destination gets a
// terminating NUL, and destination and source may be the same buffer.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// 256-byte tables indexed by the source byte.
ZORVA_API extern const uint8_t FromMazowiaToWindows[256];  // letters; frames to | - = +
ZORVA_API extern const uint8_t _FromMazowiaToWindows[256]; // also CR to space, 0x18 to ^, « »
ZORVA_API extern const uint8_t FromWindowsToMazowia[256];  // letters only
ZORVA_API extern const uint8_t FromMazowiaToWindowsWithFrames[256];
ZORVA_API extern const uint8_t FromWindowsToMazowiaWithFrames[256];

// Through _FromMazowiaToWindows.  The N forms write at most n bytes and then a NUL (the
// destination holds n + 1).  Each returns the destination.
ZORVA_API char* MazowiaToWindowsEx(char* dst, const char* src) ZORVA_NOEXCEPT;
ZORVA_API char* NMazowiaToWindowsEx(char* dst, const char* src, int32_t n) ZORVA_NOEXCEPT;
ZORVA_API char* MazowiaToWindows1Ex(char* text) ZORVA_NOEXCEPT;
// One byte (the low 8 bits of c) through FromMazowiaToWindows.
ZORVA_API uint8_t GetMazowiaToWindowsChar(int32_t c) ZORVA_NOEXCEPT;

// Through FromWindowsToMazowia.
ZORVA_API char* WindowsToMazowiaEx(char* dst, const char* src) ZORVA_NOEXCEPT;
ZORVA_API char* NWindowsToMazowiaEx(char* dst, const char* src, int32_t n) ZORVA_NOEXCEPT;
ZORVA_API char* WindowsToMazowia1Ex(char* text) ZORVA_NOEXCEPT;
// As NWindowsToMazowiaEx, and CR LF becomes one LF; n limits the bytes written.
ZORVA_API char* NWindowsToMazowiaExNl(char* dst, const char* src, int32_t n) ZORVA_NOEXCEPT;

// Through FromMazowiaToWindowsWithFrames.
ZORVA_API char* MazowiaToWindowsWithFramesEx(char* dst, const char* src) ZORVA_NOEXCEPT;
ZORVA_API char* NMazowiaToWindowsWithFramesEx(char* dst, const char* src, int32_t n) ZORVA_NOEXCEPT;
ZORVA_API char* MazowiaToWindowsWithFrames1Ex(char* text) ZORVA_NOEXCEPT;
ZORVA_API uint8_t GetMazowiaToWindowsWithFramesChar(int32_t c) ZORVA_NOEXCEPT;

// Through FromWindowsToMazowiaWithFrames.
ZORVA_API char* WindowsToMazowiaWithFramesEx(char* dst, const char* src) ZORVA_NOEXCEPT;
ZORVA_API char* NWindowsToMazowiaWithFramesEx(char* dst, const char* src, int32_t n) ZORVA_NOEXCEPT;
ZORVA_API char* WindowsToMazowiaWithFrames1Ex(char* text) ZORVA_NOEXCEPT;

// Through FromMazowiaToWindows; an LF that does not follow a CR gets a CR before it.  The
// destination holds up to twice the source plus 1.  Returns the destination.
ZORVA_API char* ConvertMazowiaToWindows(char* dst, const char* src) ZORVA_NOEXCEPT;
// Mazovia text in which a single LF is a soft break, two LFs end a paragraph and a CR is a hard
// break: a single LF becomes a space, two LFs CR LF CR LF, a CR CR LF, every other byte goes
// through FromMazowiaToWindows.  The destination holds up to twice the source plus 1.
ZORVA_API void MazoviaToWindowsMultiLine(const char* src, char* dst) ZORVA_NOEXCEPT;

// New Windows-1250 copies (through _FromMazowiaToWindows) from the suite heap, freed with
// Afree; NULL when the heap has no room; a NULL source gives an empty string.  Both give
// Windows-1250 whatever the system's own code page is.
ZORVA_API char* ZorvaStringToWindows(const char* text) ZORVA_NOEXCEPT;
ZORVA_API char* ZorvaStringToSystem(const char* text) ZORVA_NOEXCEPT;
// A new copy through FromWindowsToMazowia, as ZorvaStringToWindows.
ZORVA_API char* WindowsToZorvaString(const char* text) ZORVA_NOEXCEPT;
// Converts through FromWindowsToMazowia until a NUL, *limit bytes (no limit when limit is
// NULL) or *size - 1 bytes, then writes a NUL; both pointers receive the bytes converted.
// Returns 0.
ZORVA_API int32_t NWindowsToZorvaString(char* dst, const char* src, uint32_t* limit,
                                        uint32_t* size) ZORVA_NOEXCEPT;
// Copies whole EX_MAZOVIA characters of a NUL-terminated text while the bytes stay within
// *size - 1 and the character limit (none when limit is NULL) allows; an invalid sequence ends
// the copy and is logged.  Writes a NUL; *size receives the bytes and *limit the characters
// copied.  Returns 0.
ZORVA_API int32_t ZorvaStringNCopy(char* dst, const char* src, uint32_t* limit,
                                   uint32_t* size) ZORVA_NOEXCEPT;

// Counted EX_MAZOVIA (or, for CleanWindowsToExMazowia and
// CleanWindowsToMazowiaWithSubstituteChar, plain byte) sources; the destination may be NULL to
// measure; each returns the bytes written or needed.  An invalid sequence of an EX_MAZOVIA
// source, or a character reaching past srcLen, is logged and ends the conversion.
//   CleanExMazowiaToWindows: characters below 252 through the letter swap to Windows,
//     three-byte characters written again in three bytes;
//   CleanExWindowsToMazowia: the same with the swap to Mazovia (Windows-1250 bytes in
//     EX_MAZOVIA framing);
//   CleanWindowsToExMazowia: each byte through the swap to Mazovia, written as a code value;
//   CleanExMazowiaToWindowsWithSubstituteChar: plain bytes out; code values 252-255 as their
//     own byte, larger ones as "?";
//   CleanWindowsToMazowiaWithSubstituteChar: plain bytes out; bytes 252-255 as "?".
ZORVA_API int32_t CleanExMazowiaToWindows(char* dst, const char* src,
                                          int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t CleanExWindowsToMazowia(char* dst, const char* src,
                                          int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t CleanWindowsToExMazowia(char* dst, const char* src,
                                          int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t CleanExMazowiaToWindowsWithSubstituteChar(char* dst, const char* src,
                                                            int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t CleanWindowsToMazowiaWithSubstituteChar(char* dst, const char* src,
                                                          int32_t srcLen) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
