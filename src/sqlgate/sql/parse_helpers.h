// Small steps the parser's parts share: reading on, writing the current token or a keyword,
// checking the punctuation a construct needs, and the bound on nesting.
#pragma once

#include "sqlgate/sql/emit.h"
#include "sqlgate/sql/sql_tokens.h"
#include "sqlgate/sql/translation.h"

namespace sqlparse {

// The next token; the end stays the end (after a lexer error the text is not read again, so the
// error is posted once).
inline void Advance(TranslatorContext* c) {
    if (c->token.id != TOKEN_END)
        NextToken(c);
}

inline int32_t EmitCurrent(TranslatorContext* c, int32_t strict) {
    return EmitToken(c, c->token.id, c->token.start, c->token.length, strict);
}

// A keyword in its engine form.
inline int32_t EmitWord(TranslatorContext* c, int32_t id, int32_t strict) {
    return EmitToken(c, id, "", 0, strict);
}

// True when the current end token stands for a lexer or name error that was already posted
// (the end of the text itself lies on its NUL).
inline bool PostedEnd(const TranslatorContext* c) {
    return c->token.id == TOKEN_END && c->token.start != nullptr && *c->token.start != '\0';
}

// Posts a key's text unless the current token is an already posted error; -1.
inline int32_t Fail(TranslatorContext* c, const char* key, const char* a = "", const char* b = "") {
    if (!PostedEnd(c))
        ReportKey(c, key, a, b);
    return -1;
}

// "what - oczekiwany expected" unless the current token has the id; 0 or -1.
inline int32_t Require(TranslatorContext* c, int32_t id, const char* what, const char* expected) {
    if (c->token.id == id)
        return 0;
    return Fail(c, "TA_ERR_IN_P1_EXPECTED_P2", what, expected);
}

// Reads on, then as Require.
inline int32_t RequireNext(TranslatorContext* c, int32_t id, const char* what,
                           const char* expected) {
    Advance(c);
    return Require(c, id, what, expected);
}

// One level of the recursive descent for the lifetime of the value; `entered` is false when the
// bound was reached (index 37 posted).
class NestingLevel {
  public:
    explicit NestingLevel(TranslatorContext* c) : c_(c), entered_(EnterNesting(c) == 0) {}
    ~NestingLevel() {
        if (entered_)
            LeaveNesting(c_);
    }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    bool entered() const { return entered_; }

  private:
    TranslatorContext* c_;
    bool entered_;
};

} // namespace sqlparse
