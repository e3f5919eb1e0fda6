// The field-rights reader over any chunk answers: the input is split at its NUL bytes, each
// piece answering one request (cut to the request's limit); the reported fields must carry the
// indexes 0, 1, 2 ... with one entry count, "REFERENCE" first and then names of at most 8
// characters.
#include "sqlgate/diagnostics.h"
#include "sqlgate/sql/field_rights_internal.h"

#include "sqlgate/engine/query_stubs_testing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Answers {
    std::vector<std::string> pieces;
    size_t next = 0;
};

int32_t answer(void* data, char* dest, int32_t capacity, const char* script) {
    if (script == nullptr || strstr(script, "_a:='") != script)
        std::abort();
    auto* a = static_cast<Answers*>(data);
    if (a->next >= a->pieces.size())
        return 1000; // an engine error once the answers run out
    const std::string& piece = a->pieces[a->next++];
    const size_t n = piece.size() < static_cast<size_t>(capacity - 1) ? piece.size() : capacity - 1;
    memcpy(dest, piece.data(), n);
    dest[n] = '\0';
    return 0;
}

struct Seen {
    int32_t count = -1;
    int32_t next = 0;
};

int32_t check(void* record, int32_t count, int32_t index, const char* name, int32_t access) {
    auto* s = static_cast<Seen*>(record);
    if (s->count == -1)
        s->count = count;
    if (count != s->count || index != s->next++ || index >= count ||
        (index == 0 ? strcmp(name, "REFERENCE") != 0 || access != 1 : strlen(name) > 8) ||
        access < -1 || access > 1)
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Answers a;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p < end && a.pieces.size() < 64) {
        const char* nul = static_cast<const char*>(memchr(p, '\0', end - p));
        const char* stop = nul != nullptr ? nul : end;
        a.pieces.emplace_back(p, stop);
        p = stop + 1;
    }
    Seen seen;
    if (FieldRightsRun(nullptr, DIAG_HANDLE_LOG, "T'\\\"", &seen, check, answer, &a) == 0 &&
        seen.count != -1 && seen.next != seen.count)
        std::abort();
    return 0;
}
