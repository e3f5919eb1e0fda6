// The lexer of the SQL translator.  Texts are EX_MAZOVIA: a byte 252 to 255 starts a 3-byte
// character whose two following bytes have the high bit set; every reader stops at the text's
// NUL, so a broken character at the end is never read past.
#include "sqlgate/sql/sql_tokens.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "sqlgate/sql/translation.h"

#include <string.h>

#include "sqlgate/sql/token_table.inc"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The length of a well-formed 3-byte character at p, else 0.
int wide_char(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] >= 252 && (u[1] & 0x80) != 0 && (u[2] & 0x80) != 0)
        return 3;
    return 0;
}

// The length of the character at p when it continues a word: letters, digits, "_", "@" and
// characters above 127; 0 ends the word (a lead byte with broken trailing bytes too).
int word_char(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    if (is_ascii_letter(c) || is_digit(c) || c == '_' || c == '@')
        return 1;
    if (c >= 252)
        return wide_char(p);
    return c > 127 ? 1 : 0;
}

// The same for a part of a qualified name after its first character ("@" does not continue it).
int part_char(const char* p) { return *p == '@' ? 0 : word_char(p); }

// The length of one whole character at p (1 for a broken lead byte).
int char_length(const char* p) {
    const int n = wide_char(p);
    return n != 0 ? n : 1;
}

const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        ++p;
    return p;
}

void set_token(TranslatorContext* c, const char* start, int32_t id, int32_t length) {
    c->token.start = start;
    c->token.id = id;
    c->token.length = length;
    c->token.soft_id = id;
}

// A lexer error: the message, then the end of the text with the start at the error.
void lex_error(TranslatorContext* c, const char* at) {
    ReportKey(c, "TA_ERR_SQL_TEXT_NOT_END");
    set_token(c, at, TOKEN_END, 0);
}

// The end of a double-quoted text starting at p (doubled quotes continue it), or null.
const char* end_of_quoted(const char* p, char quote) {
    for (++p; *p != '\0'; ++p) {
        if (*p == quote) {
            if (p[1] != quote)
                return p + 1;
            ++p;
        }
    }
    return nullptr;
}

const char* end_of_bracketed(const char* p) {
    const char* close = strchr(p + 1, ']');
    return close != nullptr ? close + 1 : nullptr;
}

// Compares a row's text with a word of the same length, the word's ASCII capitals folded.
int compare_same_length(const char* row, const char* word, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        char w = word[i];
        if (w >= 'A' && w <= 'Z')
            w = static_cast<char>(w - 'A' + 'a');
        const auto a = static_cast<signed char>(row[i]), b = static_cast<signed char>(w);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

const SqlTokenRow* search(const int16_t* index, int count, const char* word, int32_t length) {
    if (word == nullptr || length <= 0)
        return nullptr;
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const SqlTokenRow& row = SqlTokenTable[index[mid]];
        int order = row.length < length ? -1 : row.length > length ? 1 : 0;
        if (order == 0)
            order = compare_same_length(row.text, word, length);
        if (order == 0)
            return &row;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Reads a number: digits, "." and digits, then "e" or "E", "-" and digits.
const char* scan_number(const char* p) {
    while (is_digit(*p))
        ++p;
    if (*p == '.') {
        ++p;
        while (is_digit(*p))
            ++p;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '-')
            ++p;
        while (is_digit(*p))
            ++p;
    }
    return p;
}

// One part of a qualified name at p; its end, or null when it has no valid form.
const char* scan_name_part(const char* p) {
    if (*p == '"')
        return end_of_quoted(p, '"');
    if (*p == '[')
        return end_of_bracketed(p);
    if (*p == '*')
        return p + 1;
    int n = word_char(p);
    if (n == 0)
        return nullptr;
    p += n;
    while ((n = part_char(p)) != 0)
        p += n;
    return p;
}

} // namespace

int32_t SqlCopyWhole(char* dst, const char* src, int32_t length, int32_t limit) noexcept {
    int32_t n = 0;
    while (n < length) {
        // A counted text need not be terminated: a character is looked at only when it fits.
        int step = length - n >= 3 ? wide_char(src + n) : 0;
        if (step == 0)
            step = 1;
        if (n + step > limit)
            break;
        n += step;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

const char* SkipBlanks(const char* text) noexcept { return skip_blanks(text); }

const SqlToken* CurrentToken(const TranslatorContext* context) noexcept { return &context->token; }

const SqlTokenRow* TokenRow(int32_t id) noexcept {
    return id >= 1 && id <= kSqlTokenCount ? &SqlTokenTable[id - 1] : nullptr;
}

const SqlTokenRow* FindKeyword(const char* word, int32_t length) noexcept {
    return search(SqlKeywordIndex, kSqlKeywordCount, word, length);
}

const SqlTokenRow* FindSoftKeyword(const char* word, int32_t length) noexcept {
    return search(SqlSoftKeywordIndex, kSqlSoftKeywordCount, word, length);
}

void ScanRawToken(TranslatorContext* c) noexcept {
    const char* p = c->token.start + c->token.length;
    while (is_space(*p))
        ++p;
    if (*p == '\0') {
        set_token(c, p, TOKEN_END, 0);
        return;
    }
    const char* end = nullptr;
    switch (*p) {
    case '\'':
        if ((end = end_of_quoted(p, '\'')) == nullptr)
            return lex_error(c, p);
        return set_token(c, p, TOKEN_STRING, static_cast<int32_t>(end - p));
    case '"':
    case '[':
        end = *p == '"' ? end_of_quoted(p, '"') : end_of_bracketed(p);
        if (end == nullptr)
            return lex_error(c, p);
        return set_token(c, p, TOKEN_IDENT, static_cast<int32_t>(end - p));
    case '@':
        if (p[1] == '"' || p[1] == '[') {
            end = p[1] == '"' ? end_of_quoted(p + 1, '"') : end_of_bracketed(p + 1);
            if (end == nullptr)
                return lex_error(c, p);
            return set_token(c, p, TOKEN_IDENT, static_cast<int32_t>(end - p));
        }
        break;
    case '!':
        end = skip_blanks(p + 1);
        if (*end == '=')
            return set_token(c, p, 10, static_cast<int32_t>(end + 1 - p));
        return set_token(c, p, 9, 1);
    case '(':
        return set_token(c, p, 11, 1);
    case ')':
        return set_token(c, p, 12, 1);
    case '*':
        return set_token(c, p, 13, 1);
    case '+':
        return set_token(c, p, 14, 1);
    case ',':
        return set_token(c, p, 15, 1);
    case '-':
        return set_token(c, p, 16, 1);
    case ';':
        return set_token(c, p, 18, 1);
    case '=':
        return set_token(c, p, 22, 1);
    case '?':
        return set_token(c, p, 25, 1);
    case '{':
        return set_token(c, p, 28, 1);
    case '}':
        return set_token(c, p, 30, 1);
    case '$':
        return set_token(c, p, 31, 1);
    case '/':
        if (p[1] == '*') {
            const char* close = strstr(p + 2, "*/");
            if (close == nullptr)
                return lex_error(c, p);
            return set_token(c, p, TOKEN_COMMENT, static_cast<int32_t>(close + 2 - p));
        }
        return set_token(c, p, 17, 1);
    case ':':
        if (p[1] == '_' && p[2] >= 'a' && p[2] <= 'z')
            return set_token(c, p, TOKEN_NAMED_MARKER, 3);
        break;
    case '<':
        end = skip_blanks(p + 1);
        if (*end == '=')
            return set_token(c, p, 20, static_cast<int32_t>(end + 1 - p));
        if (*end == '>')
            return set_token(c, p, 21, static_cast<int32_t>(end + 1 - p));
        return set_token(c, p, 19, 1);
    case '>':
        end = skip_blanks(p + 1);
        if (*end == '=')
            return set_token(c, p, 24, static_cast<int32_t>(end + 1 - p));
        return set_token(c, p, 23, 1);
    case '|':
        if (p[1] == '|')
            return set_token(c, p, 29, 2);
        break;
    default:
        if (is_digit(static_cast<unsigned char>(*p)))
            return set_token(c, p, TOKEN_NUMBER, static_cast<int32_t>(scan_number(p) - p));
        break;
    }
    // A word: its first character whatever it is, then name characters.
    end = p + char_length(p);
    for (int n; (n = word_char(end)) != 0;)
        end += n;
    const auto length = static_cast<int32_t>(end - p);
    if (*skip_blanks(end) == '.')
        return set_token(c, p, TOKEN_IDENT, length);
    if (const SqlTokenRow* row = FindKeyword(p, length))
        return set_token(c, p, row->id, length);
    set_token(c, p, TOKEN_IDENT, length);
    if (const SqlTokenRow* soft = FindSoftKeyword(p, length))
        c->token.soft_id = soft->id;
}

void ScanQualifiedName(TranslatorContext* c) noexcept {
    if (c->token.id != TOKEN_IDENT)
        return;
    const char* start = c->token.start;
    const char* p = start + c->token.length;
    const char* parts[4] = {start, nullptr, nullptr, nullptr};
    int32_t lengths[4] = {c->token.length, 0, 0, 0};
    int dots = 0;
    bool star = false;
    while (!star) {
        const char* q = skip_blanks(p);
        if (*q != '.')
            break;
        if (++dots == 4) {
            ReportKey(c, "TA_ERR_ILEGAL_USAGE_CNTX", ".");
            return set_token(c, q, TOKEN_END, 0);
        }
        q = skip_blanks(q + 1);
        if (*q == '@')
            ++q;
        const char* end = scan_name_part(q);
        if (end == nullptr)
            return lex_error(c, q);
        star = *q == '*';
        parts[dots] = q;
        lengths[dots] = static_cast<int32_t>(end - q);
        p = end;
    }
    if (dots == 0)
        return;
    const auto whole = static_cast<int32_t>(p - start);
    if (dots >= 2) {
        const int schema = dots - 2; // the part that must be "S"
        if (IsSchemaQualifier(parts[schema], lengths[schema]) != 0) {
            ReportNoColumn(c, start, whole);
            return set_token(c, start, TOKEN_END, 0);
        }
        start = parts[dots - 1];
    }
    const int32_t id = star ? TOKEN_QUALIFIED_STAR : TOKEN_IDENT;
    set_token(c, start, id, static_cast<int32_t>(p - start));
}

void NextToken(TranslatorContext* context) noexcept {
    do
        ScanRawToken(context);
    while (context->token.id == TOKEN_COMMENT);
    if (context->token.id == TOKEN_IDENT)
        ScanQualifiedName(context);
}

int32_t IsSchemaQualifier(const char* text, int32_t length) noexcept {
    if (length >= 2 && ((text[0] == '"' && text[length - 1] == '"') ||
                        (text[0] == '[' && text[length - 1] == ']'))) {
        ++text;
        length -= 2;
    }
    if (length != 1)
        return -1;
    return ToUpperTab[static_cast<unsigned char>(text[0])] == 'S' ? 0 : -1;
}

int32_t SplitQualifiedName(const char* text, int32_t length, QualifiedName* out) noexcept {
    *out = QualifiedName{};
    const char* p = text;
    const char* end = text + (length > 0 ? length : 0);
    if (p < end && *p == '@' && end - p > 1)
        ++p;
    // One part from p: its inner text and where it ends; false when it is not closed.
    auto read_part = [end](const char*& at, const char*& inner, int32_t& inner_length,
                           int32_t& quoted, bool to_end) {
        if (at < end && (*at == '"' || *at == '[')) {
            const char close = *at == '"' ? '"' : ']';
            const char* q = at + 1;
            for (; q < end; ++q) {
                if (*q == close) {
                    if (close == '"' && q + 1 < end && q[1] == '"') {
                        ++q;
                        continue;
                    }
                    break;
                }
            }
            if (q >= end)
                return false;
            inner = at + 1;
            inner_length = static_cast<int32_t>(q - inner);
            quoted = 1;
            at = q + 1;
            return true;
        }
        inner = at;
        while (at < end && (to_end || (!is_blank(*at) && *at != '.')))
            ++at;
        inner_length = static_cast<int32_t>(at - inner);
        quoted = 0;
        return true;
    };
    const char* first = nullptr;
    int32_t first_length = 0, first_quoted = 0;
    if (!read_part(p, first, first_length, first_quoted, false)) {
        SaveToLog(0, "SplitQualifiedName: '%.*s' not closed\n", static_cast<int>(length), text);
        return -1;
    }
    while (p < end && is_blank(*p))
        ++p;
    if (p >= end) {
        out->name = first;
        out->name_length = first_length;
        out->name_quoted = first_quoted;
        return 0;
    }
    if (*p != '.') {
        SaveToLog(0, "SplitQualifiedName: '%.*s' has no form\n", static_cast<int>(length), text);
        return -1;
    }
    ++p;
    while (p < end && is_blank(*p))
        ++p;
    if (p < end && *p == '@')
        ++p;
    if (p >= end || !read_part(p, out->name, out->name_length, out->name_quoted, true)) {
        SaveToLog(0, "SplitQualifiedName: '%.*s' has no name\n", static_cast<int>(length), text);
        *out = QualifiedName{};
        return -1;
    }
    out->qualifier = first;
    out->qualifier_length = first_length;
    out->qualifier_quoted = first_quoted;
    return 0;
}

void TokenTextForMessage(const SqlToken* token, char* buffer) noexcept {
    const char* text = token->start;
    int32_t length = token->length;
    if (length <= 0 || text == nullptr) {
        const SqlTokenRow* row = TokenRow(token->id);
        text = row != nullptr ? row->text : "";
        length = row != nullptr ? row->length : 0;
    }
    if (length < 32) {
        memcpy(buffer, text, length);
        buffer[length] = '\0';
        return;
    }
    const int32_t n = SqlCopyWhole(buffer, text, length, 28);
    memcpy(buffer + n, "...", 4);
}
