// The character, binary, blob and long-text converters: texts in the driver's encoding
// EX_MAZOVIA delivered as Windows-1250, UTF-8 or UTF-16 (SQL_C_WCHAR) or as their raw bytes,
// blobs as bytes or hexadecimal text, and long texts (SYS_MEMO) piece by piece.  They are the
// converters of continued reads: a destination too small is filled, 01004 is posted, `offset`
// keeps where the value stopped and the result says how much remains (bit 30) or that the
// total cannot be told (-2).  Each takes one ConvRequest (sqlgate/convert/convert.h).
#pragma once

#include "sqlgate/convert/convert.h"

#include <stdint.h>

// A NUL-terminated EX_MAZOVIA text from `offset` (source bytes) on.
int32_t TextToChar(ConvRequest* r) noexcept;     // Windows-1250
int32_t TextToCharUtf8(ConvRequest* r) noexcept; // UTF-8; the rest of a cut buffer is zeroed
int32_t TextToWChar(ConvRequest* r) noexcept;    // UTF-16 in the host's byte order
int32_t TextToBinary(ConvRequest* r) noexcept;   // the bytes unconverted, no terminator

// The source is the column's BlobTransfer, read through QueryReadBlob.
int32_t BlobToBinary(ConvRequest* r) noexcept;
int32_t BlobToHexChar(ConvRequest* r) noexcept;  // two lower-case digits a byte
int32_t BlobToHexWChar(ConvRequest* r) noexcept; // the same in 16-bit units

// The source is the 32-bit memo number, read through QueryReadText; `offset` is the piece
// number times 1024 plus the position inside the piece.
int32_t MemoToChar(ConvRequest* r) noexcept;
int32_t MemoToCharUtf8(ConvRequest* r) noexcept;
int32_t MemoToWChar(ConvRequest* r) noexcept;

// The piece callbacks of the three (their data is the converter's reading state).
int32_t MemoPieceAnsi(void* data, const char* piece, int32_t length) noexcept;
int32_t MemoPieceUtf8(void* data, const char* piece, int32_t length) noexcept;
int32_t MemoPieceWide(void* data, const char* piece, int32_t length) noexcept;
