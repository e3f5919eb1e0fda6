/* Definition records and their text values.
 *
 * DefOP is the 64-bit text value of definition records: 0 no text; odd a reference to text
 * number value >> 1 of a text table; even a text in a suite-heap block that begins 8 bytes
 * before it with the value it replaced when that was a reference (else 0).
 *
 * tDataBase (piece 2, 264 bytes) and the field record (piece 3, 208 bytes) are read as byte
 * layouts at the offsets below; a table's DefTableExtension is owned by its record and freed by
 * DefReadDone_tDataBase. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* The reader's state (def_reader.h); only pointed to here. */
struct DefReadState;

ZORVA_BEGIN_DECLS

typedef int64_t DefOP;

/* A text table: any record whose first member gives text number n. */
typedef struct DefTextSource DefTextSource;
struct DefTextSource {
    const char* (*get)(DefTextSource* self, int32_t n);
};

/* A text table of pieces 15, 16, 19 and 21 as GetDefPiece hands it over: the getter for its
 * version's form, the data's byte length, then the data from byte 16, followed by zero bytes
 * so that every text ends inside the block.  Freed with Afree. */
typedef struct DefTextTable {
    DefTextSource source;
    int32_t length;
    int32_t reserved;
    /* uint8_t data[length] follow */
} DefTextTable;
#define DEFTEXTTABLE_DATA 16

#define TDATABASE_SIZE 264
#define TDATABASE_FLAGS 204     /* 32-bit flags; bit 0: packed without fields */
#define TDATABASE_MASK 208      /* 9 bytes: the lower-case file-name mask */
#define TDATABASE_EXTENSION 248 /* DefTableExtension pointer */
#define DEFFIELD_SIZE 208

typedef struct DefFormulaNode DefFormulaNode;
struct DefFormulaNode {
    DefFormulaNode* next;
    DefOP text;
    void* built; /* freed with the node */
    uint8_t flag;
};

typedef struct DefTableExtension {
    int32_t t[8];
    int32_t u;
    int32_t zero;
    DefFormulaNode* lists[8];
} DefTableExtension;

/* Sets the value to a copy of `text` (the header keeping an earlier reference); 1, or 0 with
 * the value unchanged when no memory can be had.  A text the value held is not released. */
ZORVA_API uint8_t DefOPSetString(DefOP* value, const char* text) ZORVA_NOEXCEPT;
/* The same with the first `n` characters of the EX_MAZOVIA text. */
ZORVA_API uint8_t DefOPSetStringMaxChars(DefOP* value, const char* text, int32_t n) ZORVA_NOEXCEPT;
/* The value's text: through the table for a reference (the empty text without a table), the
 * empty text for 0. */
ZORVA_API const char* DefOPGet(DefOP value, DefTextSource* table) ZORVA_NOEXCEPT;
/* The text of a text value; NULL for 0 and for a reference. */
ZORVA_API const char* DefOPGetDynamic(DefOP value) ZORVA_NOEXCEPT;
/* Frees a text value's block; the value becomes 0. */
ZORVA_API void DefOPFree(DefOP* value) ZORVA_NOEXCEPT;
/* Frees the extensions of `count` tDataBase records (their lists, texts and nodes) and clears
 * their pointers; the array stays the caller's. */
ZORVA_API void DefReadDone_tDataBase(void* records, int32_t count) ZORVA_NOEXCEPT;

/* A language-text block (behind each tDefLang record of piece 42): the lookup as getter, the
 * data's length, then from byte 16 the entry count c (4 bytes), the width byte (low 4 bits k:
 * keys of k + 2 bytes; high 4 bits h: offsets of h + 2 bytes), c ascending keys, c offsets
 * (1-based into the text area, 0 no text) and the text area; zero bytes follow the data. */
typedef DefTextTable DefLangTextBlock;
#define TDEFLANG_SIZE 24
#define TDEFLANG_BLOCK 16 /* DefLangTextBlock pointer */
/* Copies the keys of the record's block from position `index` on, at most `maximum` and only
 * those the block holds; the number copied. */
ZORVA_API int32_t DefLangTextGetOffsets(const void* record, int32_t index, int32_t* keys,
                                        int32_t maximum) ZORVA_NOEXCEPT;
/* Frees and clears each record's language-text block. */
ZORVA_API void DefReadDone_tDefLang(void* records, int32_t count) ZORVA_NOEXCEPT;

/* tFORMName (piece 20, 48 bytes): 0 and 4 text numbers, 8 and 12 the first and last argument
 * position, 24 the form name (DefOP), 32 the built formula text. */
#define TFORMNAME_SIZE 48
/* Sets each record's name value to 0 (freeing its text) and frees its built formula text. */
ZORVA_API void DefReadDone_tFORMName(void* records, int32_t count) ZORVA_NOEXCEPT;

/* When the reader's status is 0, the table in `slot` has length 0 and the file's version is J14
 * or above, frees that table and puts `other` in the slot; otherwise nothing. */
ZORVA_API void DefCheckSwitchToTextTable(DefTextTable** slot, DefTextTable* other,
                                         const struct DefReadState* state) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
