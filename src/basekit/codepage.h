// Conversions between EX_MAZOVIA text and 8-bit code pages: plain Mazovia, code page 852,
// ISO-8859-2, Windows-1250 and any page a caller describes by the 128 Unicode code points of
// its bytes 0x80-0xFF (bytes below 0x80 are ASCII in every page).
//
// Sources are counted spans, never NUL-terminated: a NUL is converted like any character and
// no terminator is written.  Each page has three variants in each direction:
//   plain     X(dst or NULL, src, srcLen): bytes written, or with a NULL destination the bytes
//             that would be written;
//   AD_X      (dst, dstSize, src, srcLen, consumed or NULL): never writes more than dstSize
//             bytes and never a part of a character; stores the source bytes converted;
//   ErCh_X    as AD_X, and stops at the first character without an equivalent; the consumed
//             count is its offset, or srcLen when none stopped it.
// A character without an equivalent becomes "?" in an 8-bit target (plain and AD_) and U+FFFD
// in an EX_MAZOVIA target.  Invalid EX_MAZOVIA input ends the conversion; the plain and AD_
// members log it.  Nothing here allocates except BuildUserCovertTable.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// The description of one 8-bit code page; read-only once built.
typedef struct ConvertTable {
    // Entries of the reverse list: the code values, ascending, of the bytes whose code value
    // is not the byte itself (0xFFFD entries left out), and the byte of each.
    int32_t reverseCount;
    const uint16_t* reverseCodes;
    const uint8_t* reverseBytes;
    // EX_MAZOVIA code value of bytes 0x80-0xFF (0xFFFD for a character not supported).
    uint16_t byteCodes[128];
} ConvertTable;

// Mazovia: a code value up to 255 is its own byte (252-255 become single bytes 0xFC-0xFF).
ZORVA_API int32_t EX_MAZOVIA_To_MAZOVIA(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_EX_MAZOVIA_To_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                           int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                             int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
// Every Mazovia byte converts, so there is no stopping member.
ZORVA_API int32_t MAZOVIA_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_MAZOVIA_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                           int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
// Converts a NUL-terminated text to Mazovia in place; true (1) when at least one character
// was replaced by "?".  An invalid sequence is logged and the text ends there.
ZORVA_API int32_t ExMaz2Maz(char* text) ZORVA_NOEXCEPT;

ZORVA_API int32_t EX_MAZOVIA_To_ISO_8859_2(char* dst, const char* src,
                                           int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_EX_MAZOVIA_To_ISO_8859_2(char* dst, int32_t dstSize, const char* src,
                                              int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_ISO_8859_2(char* dst, int32_t dstSize, const char* src,
                                                int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

ZORVA_API int32_t ISO_8859_2_To_EX_MAZOVIA(char* dst, const char* src,
                                           int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_ISO_8859_2_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                              int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_ISO_8859_2_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                                int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

ZORVA_API int32_t EX_MAZOVIA_To_CP852(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_EX_MAZOVIA_To_CP852(char* dst, int32_t dstSize, const char* src,
                                         int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_CP852(char* dst, int32_t dstSize, const char* src,
                                           int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

ZORVA_API int32_t CP852_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_CP852_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                         int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_CP852_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                           int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

ZORVA_API int32_t EX_MAZOVIA_To_Windows_1250(char* dst, const char* src,
                                             int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_EX_MAZOVIA_To_Windows_1250(char* dst, int32_t dstSize, const char* src,
                                                int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_Windows_1250(char* dst, int32_t dstSize, const char* src,
                                                  int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

ZORVA_API int32_t Windows_1250_To_EX_MAZOVIA(char* dst, const char* src,
                                             int32_t srcLen) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_Windows_1250_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                                int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_Windows_1250_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                                  int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

// A caller's page, described by a ConvertTable.  ErCh_ANY_To_EX_MAZOVIA stops at a byte whose
// character is not supported (code value 0xFFFD).
ZORVA_API int32_t EX_MAZOVIA_To_ANY(char* dst, const char* src, int32_t srcLen,
                                    const ConvertTable* table) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_EX_MAZOVIA_To_ANY(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                       int32_t* consumed, const ConvertTable* table) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_ANY(char* dst, int32_t dstSize, const char* src,
                                         int32_t srcLen, int32_t* consumed,
                                         const ConvertTable* table) ZORVA_NOEXCEPT;
ZORVA_API int32_t ANY_To_EX_MAZOVIA(char* dst, const char* src, int32_t srcLen,
                                    const ConvertTable* table) ZORVA_NOEXCEPT;
ZORVA_API int32_t AD_ANY_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src, int32_t srcLen,
                                       int32_t* consumed, const ConvertTable* table) ZORVA_NOEXCEPT;
ZORVA_API int32_t ErCh_ANY_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                         int32_t srcLen, int32_t* consumed,
                                         const ConvertTable* table) ZORVA_NOEXCEPT;

// Copies EX_MAZOVIA text and stops at the first invalid sequence or unsupported code value: a
// validator whose result (and consumed count) is the length of the valid prefix.
ZORVA_API int32_t ErCh_EX_MAZOVIA_To_EX_MAZOVIA(char* dst, int32_t dstSize, const char* src,
                                                int32_t srcLen, int32_t* consumed) ZORVA_NOEXCEPT;

// Builds a ConvertTable from the Unicode code points of bytes 0x80-0xFF, as one block of the
// suite heap that the caller frees with Afree; with a NULL `table` only checks.  Results:
//   0        built (or acceptable);
//   -i       the character of byte 0x80 + i (1 to 127) is not supported, the largest such i;
//            an unsupported character at byte 0x80 alone also gives 0;
//   i + 1    byte 0x80 + i has the same character as another byte (reported in preference to
//            an unsupported character);
//   -128     no memory; *table is set to NULL.
// The table is built also when the result is not 0.
ZORVA_API int32_t BuildUserCovertTable(ConvertTable** table,
                                       const uint16_t codePoints[128]) ZORVA_NOEXCEPT;

// The built-in tables (static, never freed).
ZORVA_API const ConvertTable* GetConvertTable_ISO_8859_2(void) ZORVA_NOEXCEPT;
ZORVA_API const ConvertTable* GetConvertTable_CP852(void) ZORVA_NOEXCEPT;
ZORVA_API const ConvertTable* GetConvertTable_Windows_1250(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
