// The SQL translator's lexer and vocabulary: the token table that gives every operator, keyword
// and function name of the ODBC dialect its id, flags and engine text, and the readers that cut
// a statement text (EX_MAZOVIA) into tokens for the parser.
#pragma once

#include <stdint.h>

struct TranslatorContext;

// The current token of a pass: where it starts, its id (a class 1 to 8 or a table id 9 to 266;
// 0 is the end of the text), its length in bytes and its soft id (the soft keyword's id for a
// word that is no keyword, else the id).
struct SqlToken {
    const char* start;
    int32_t id;
    int32_t length;
    int32_t soft_id;
};

// Token classes.
enum : int32_t {
    TOKEN_END = 0,
    TOKEN_STRING = 1,
    TOKEN_NUMBER = 2,
    TOKEN_COMMENT = 3,
    TOKEN_TABLE_NAME = 4,
    TOKEN_IDENT = 5,
    TOKEN_QUALIFIED_STAR = 6,
    TOKEN_NAMED_MARKER = 7,
    TOKEN_RAW_TEXT = 8,
};

// Row flags.
constexpr int16_t TOKEN_NOT_IMPLEMENTED = 1;
constexpr int16_t TOKEN_NOT_STRICT = 2;
constexpr int16_t TOKEN_SCALAR_ESCAPE = 4;
constexpr int16_t TOKEN_SOFT_KEYWORD = 8;

// One row of the token table.  The engine text is null where the token is written as its own
// text; an empty engine text writes nothing.
struct SqlTokenRow {
    const char* text;
    const char* engine_text;
    int32_t id;
    int16_t flags;
    int16_t length;
    int16_t engine_length;
};

constexpr int kSqlTokenCount = 266;
constexpr int kSqlKeywordCount = 175;
constexpr int kSqlSoftKeywordCount = 19;
constexpr int kSqlScalarFunctionCount = 64;

// The table in id order (row n has id n + 1) and three indexes of row numbers, each sorted by
// text length and then by the text's bytes: the keywords (flags 0, 1, 2), the soft keywords
// (flag 8) and the scalar-function escape's vocabulary (flags 4, 5, 6).
extern const SqlTokenRow SqlTokenTable[kSqlTokenCount];
extern const int16_t SqlKeywordIndex[kSqlKeywordCount];
extern const int16_t SqlSoftKeywordIndex[kSqlSoftKeywordCount];
extern const int16_t SqlScalarFunctionIndex[kSqlScalarFunctionCount];

// Reads the token after the current one and makes it current; comments are tokens too.  A
// lexer error posts its message, makes the current token the end and leaves its start at the
// error.
void ScanRawToken(TranslatorContext* context) noexcept;
// The parser's reader: raw tokens until one is no comment; an identifier is then extended over
// its qualified parts.
void NextToken(TranslatorContext* context) noexcept;
// Extends the current identifier over ". part" (at most three dots; "S" as the schema).
void ScanQualifiedName(TranslatorContext* context) noexcept;
const SqlToken* CurrentToken(const TranslatorContext* context) noexcept;

// The row of a word (ASCII capitals folded), or null.
const SqlTokenRow* FindKeyword(const char* word, int32_t length) noexcept;
const SqlTokenRow* FindSoftKeyword(const char* word, int32_t length) noexcept;
// The row of an id from 1 to 266, else null.
const SqlTokenRow* TokenRow(int32_t id) noexcept;

// The two parts of a name token, without their quotes or brackets.
struct QualifiedName {
    const char* qualifier; // null when the name has none
    int32_t qualifier_length;
    int32_t qualifier_quoted;
    const char* name;
    int32_t name_length;
    int32_t name_quoted;
};
// 0, or -1 (logged) when the text has no valid form.
int32_t SplitQualifiedName(const char* text, int32_t length, QualifiedName* out) noexcept;
// 0 when the name (quotes or brackets stripped) is the schema name "S", else -1.
int32_t IsSchemaQualifier(const char* text, int32_t length) noexcept;
// A token's text for a message, at most 31 bytes: 28 bytes of whole characters and "..." for a
// text of 32 bytes or more.  The buffer holds at least 32 bytes.
void TokenTextForMessage(const SqlToken* token, char* buffer) noexcept;
// The first position that is no blank or tab.
const char* SkipBlanks(const char* text) noexcept;
// Copies at most `limit` bytes of whole characters of a text and a NUL; returns the length.
int32_t SqlCopyWhole(char* dst, const char* src, int32_t length, int32_t limit) noexcept;
