/* The definition file reader.
 *
 * A definition file describes an application's database: a 384-byte header, then 45 pieces
 * (table acronyms, tDataBase records, field records, text tables ...) and the 4 bytes "_End".
 * InitReadDef checks the header and classifies its version; the caller then pulls the pieces in
 * order with GetDefPiece, each converted from its version's file layout to one fixed element
 * layout, and may close with GetDefPieceEnd.  The reader never opens a file: the caller's read
 * function delivers the bytes, from a file, memory or a stream.
 *
 * Counts and lengths from the file are checked before use: a damaged file fails the piece and
 * never makes the reader write past what it allocated. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

#define DEF_HEADER_SIZE 384
#define DEF_PIECE_COUNT 45

/* Version kinds handed to the version function. */
#define DEF_KIND_UNKNOWN 0
#define DEF_KIND_ONE 1
#define DEF_KIND_TWO 2
#define DEF_KIND_BAD_CHECKSUM 3

typedef struct DefReadState DefReadState;
/* Called with the state whenever reading fails. */
typedef void (*DefErrorFunc)(DefReadState* state);
/* Delivers at most `count` bytes into `dst` from `position` (0 the start of the file, -1 where
 * the last read ended): the number delivered.  More than asked is a failure. */
typedef int32_t (*DefReadFunc)(DefReadState* state, void* dst, int32_t count, int32_t position);
/* Accepts (non-zero) or refuses (0) the file's version. */
typedef uint8_t (*DefVersionFunc)(DefReadState* state, const uint8_t* version, int32_t kind,
                                  int32_t header_flag);

/* Sees every byte range read in an observed piece (pieces 1 to 5 and 29 above J11). */
typedef struct DefObserver {
    void (*func)(void* user, const void* data, int32_t length);
    void* user;
} DefObserver;

struct DefReadState {
    DefErrorFunc error;
    DefReadFunc read;
    DefObserver* observer;
    int32_t status;          /* 0 while reading may go on, -1 after a failure */
    int32_t piece;           /* the next piece */
    int32_t user_number;     /* the caller's */
    int32_t lookahead_count; /* valid bytes in lookahead */
    void* user_pointer;      /* the caller's */
    uint8_t version[5];      /* header bytes 304 to 308 */
    uint8_t lookahead[4];    /* bytes read beyond the last request */
};

/* The 24-bit code of a version: the characters at 304, 306 and 307 (K11 is 0x4B3131). */
#define DEF_VERSION_CODE(a, b, c) (((uint32_t)(a) << 16) | ((uint32_t)(b) << 8) | (uint32_t)(c))

/* Fills the state, reads and checks the header (its checksum from K11), copies the version
 * bytes into `version_copy` (5 bytes, may be NULL) and returns what `version_func` answers for
 * the version's kind and the header flag; a short header fails before it is asked (0). */
ZORVA_API uint8_t InitReadDef(DefReadState* state, int32_t user_number, void* user_pointer,
                              uint8_t* version_copy, DefErrorFunc error,
                              DefVersionFunc version_func, DefReadFunc read,
                              DefObserver* observer) ZORVA_NOEXCEPT;
/* Reads the next piece: its count into *count and, unless `elements` is NULL, a new zero-filled
 * suite-heap array of its elements (`element_size` bytes each, the piece's own size) into
 * *elements, or nothing for a count-only piece; the caller frees it with Afree after releasing
 * what the elements own.  0, or -1 after a failure (reported once through the error function;
 * every later call does nothing).  After a failure in a record piece the array read so far may
 * still be handed over and must be released the same way. */
ZORVA_API int32_t GetDefPiece(int32_t* count, int32_t element_size, void** elements,
                              DefReadState* state) ZORVA_NOEXCEPT;
/* Reads the end marker "_End": 0, or -1. */
ZORVA_API int32_t GetDefPieceEnd(DefReadState* state) ZORVA_NOEXCEPT;
/* 0 while the status is 0, else -1. */
ZORVA_API int32_t GetStatusReadDef(const DefReadState* state) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
