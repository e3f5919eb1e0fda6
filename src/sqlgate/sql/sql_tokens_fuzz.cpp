// The lexer over any bytes: NextToken from the start to the end token, every token inside the
// text and after the one before, and SplitQualifiedName over the bytes as a counted text (no
// terminator behind it) and over every identifier the lexer gives.
#include "sqlgate/diagnostics.h"
#include "sqlgate/sql/sql_tokens.h"
#include "sqlgate/sql/translation.h"

#include "sqlgate/engine/query_stubs_testing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The counted form: exactly the bytes, so a read past them is caught.
    std::unique_ptr<char[]> counted(new char[size > 0 ? size : 1]);
    memcpy(counted.get(), data, size);
    QualifiedName q{};
    if (SplitQualifiedName(counted.get(), static_cast<int32_t>(size), &q) == 0) {
        if (q.name == nullptr || q.name < counted.get() ||
            q.name + q.name_length > counted.get() + size)
            std::abort();
    }

    // The statement text ends at its first NUL.
    std::unique_ptr<char[]> text(new char[size + 1]);
    memcpy(text.get(), data, size);
    text[size] = '\0';
    SqlTranslation* t = SqlTranslationCreate(text.get(), nullptr, DIAG_HANDLE_LOG, nullptr);
    if (t == nullptr)
        return 0;
    TranslatorContext c;
    TranslatorContextInit(&c, t);
    const size_t length = strlen(t->sql);
    const char* previous_end = t->sql;
    for (size_t count = 0;; ++count) {
        NextToken(&c);
        const SqlToken* token = CurrentToken(&c);
        if (token->start < t->sql || token->length < 0 ||
            token->start + token->length > t->sql + length || count > length + 1)
            std::abort();
        if (token->id == TOKEN_END)
            break;
        if (token->length == 0 || token->start + token->length <= previous_end)
            std::abort();
        previous_end = token->start + token->length;
        if (token->id == TOKEN_IDENT || token->id == TOKEN_QUALIFIED_STAR) {
            if (SplitQualifiedName(token->start, token->length, &q) == 0 &&
                q.name + q.name_length > token->start + token->length)
                std::abort();
        }
        char message[32];
        TokenTextForMessage(token, message);
        if (strlen(message) > 31)
            std::abort();
    }
    TranslatorContextDone(&c);
    SqlTranslationFree(t);
    return 0;
}
