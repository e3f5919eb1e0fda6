/* Server configuration keywords and their compiler.
 *
 * A configuration text is a list of keyword lines ("files = 100", "net_proto = tcp", a flag
 * keyword alone); Cfg2Bin reads one against a keyword table and hands each recognised value,
 * with the file name and line number, to the caller's function.  Besides the table's keywords
 * it knows "define NAME number" and "enum" blocks of named numbers, whose names may stand
 * wherever a number is expected.  Every line starting with "#" is a comment.
 *
 * Numbers are decimal (read without regard to the locale) or "0x" hexadecimal, or defined
 * names (case-sensitive); keywords are matched without regard to ASCII case.  A number outside
 * its row's limits, or one that cannot be read, is handed on as the row's minimum.  Errors are
 * not reported one by one: the call returns 1 when there was any. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* Keyword types. */
#define CFG_INCLUDE 1 /* "#include": every "#" line is a comment, so it never takes effect */
#define CFG_DEFINE 2
#define CFG_ENUM 3
#define CFG_TEXT 4
#define CFG_TEXT2 5
#define CFG_NUMBER 6
#define CFG_WORD 7   /* no word table in a row: reported as 0 with the error flag */
#define CFG_TARGET 8 /* no target in a row: read and checked, nothing stored or reported */
#define CFG_FLAG 9

/* One row of a keyword table.  The limits apply when the minimum, truncated to an integer, is
 * not greater than the maximum truncated likewise (a maximum of -1 means none). */
typedef struct CfgKeyWord {
    const char* name;
    uint32_t type;
    uint32_t id;
    float min;
    float max;
} CfgKeyWord;

/* Receives one value: the row's id, the file and line, the number (0 for texts and flags) and
 * the text (NULL but for text keywords; it is freed when the function returns). */
typedef void (*CfgKeyWordFunc)(uint32_t id, const char* file, int32_t line, float value,
                               const char* text, void* user);

/* The server's 72 keywords, in id order; *out (when not NULL) receives the table. */
ZORVA_API int32_t GetZorvaCfgKeyWordsTab(const CfgKeyWord** out) ZORVA_NOEXCEPT;
/* Parses the text of `file`, or with `fd` not -1 of that descriptor (left open; the name only
 * names it in reports): 0 without errors, 1 with some (every valid line still reported), -5
 * when no memory for the parse can be had.  A name of 388 bytes or more cannot be opened. */
ZORVA_API int32_t Cfg2BinFHndl(const char* file, int fd, const CfgKeyWord* table, int32_t rows,
                               CfgKeyWordFunc func, void* user) ZORVA_NOEXCEPT;
ZORVA_API int32_t Cfg2Bin(const char* file, const CfgKeyWord* table, int32_t rows,
                          CfgKeyWordFunc func, void* user) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
