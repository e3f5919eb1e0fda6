// SQL LIKE patterns matched against texts that arrive in pieces.
//
// A pattern is compiled once into a compact byte form (StrLikeCompile), a matching context is
// built from that form (StrLikeAllocCntx), and each text is then fed to the context in pieces
// of any size, down to single bytes (StrLikeMatch, then StrLikeMatchEnd with the last piece,
// or StrLikeResult when none is left).  A piece is read once and never kept: the context holds
// only what the pattern needs (the characters taken by "_" within a segment, the last
// characters for the part after the last "%"), in buffers sized once from the pattern, so
// matching allocates nothing.  All texts are EX_MAZOVIA; a three-byte character may be split
// across pieces.
//
// The compiled form is a sequence of items, each led by a number written in little-endian
// groups of 7 bits whose last byte has bit 7 set (at most three bytes, so at most 0x1FFFFF):
//   0          any run of characters ("%")
//   2n + 1     n single characters in a row ("_" n times)
//   2n, n > 0  a literal of the n bytes that follow (whole EX_MAZOVIA characters)
//
// One thread at a time may use a context; different contexts are independent.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// The pattern language: EX_MAZOVIA character codes.  Every other character of a pattern
// stands for itself.
// The default: no escape, "%" and "_".
typedef struct LikeSyntax {
    uint32_t escape; // makes the next wildcard literal; 0: none
    uint32_t anyRun; // any run of characters, none included
    uint32_t anyOne; // exactly one character
} LikeSyntax;

// StrLikeCompile flags.
#define STRLIKE_LEADING_RUN 1  // as if the pattern began with an any-run
#define STRLIKE_TRAILING_RUN 2 // as if the pattern ended with one

typedef struct StrLikeCntx StrLikeCntx;

// Compiles `len` bytes of `pattern` into `out` (NULL: only measures) and returns the bytes of
// the compiled form.  With an escape character, escape + wildcard is that wildcard as a plain
// character, escape + any other character is both characters, and an escape at the end is
// itself.  `syntax` NULL takes the default.  Literals and rows of "_" too long for one number
// are written as several items.
ZORVA_API int StrLikeCompile(uint8_t* out, const char* pattern, int len, int flags,
                             const LikeSyntax* syntax) ZORVA_NOEXCEPT;

// Builds a context from a compiled form; `noCase` nonzero compares without regard to case.
// NULL (with a record in the diagnostic log) for a malformed form or when the heap has no
// block.  Free it with StrLikeFreeCntx.
ZORVA_API StrLikeCntx* StrLikeAllocCntx(const uint8_t* compiled, int len,
                                        int noCase) ZORVA_NOEXCEPT;

// Feeds the next piece of the text: 1 while more text is needed, 0 once the answer is decided
// (later pieces are then ignored until the result is taken).
ZORVA_API uint8_t StrLikeMatch(StrLikeCntx* cntx, const char* piece, int len) ZORVA_NOEXCEPT;

// Feeds the last piece (may be empty) and takes the result: 1 match, 0 no match; the context
// is then ready for the next text.  `chars` is the piece's length in characters: for a
// pattern without "%", text whose total length in characters (pieces fed before included)
// differs from the pattern's is no match at once.
ZORVA_API uint8_t StrLikeMatchEnd(StrLikeCntx* cntx, const char* piece, int len,
                                  int chars) ZORVA_NOEXCEPT;

// The result when no piece is left: 1 match, 0 no match; the context is then ready for the
// next text.
ZORVA_API uint8_t StrLikeResult(StrLikeCntx* cntx) ZORVA_NOEXCEPT;

// Frees the context and sets the pointer to NULL; nothing happens when it is NULL already.
ZORVA_API void StrLikeFreeCntx(StrLikeCntx** cntx) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
