// The procedure-file reply parser over any reply stream: the input is split at its NUL bytes,
// each piece answering one request (cut to the reply size); every line handed out must be
// terminated within the line buffer, and the read must end.
#include "sqlgate/procs/proc_lines.h"

#include "sqlgate/engine/query_stubs_testing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Replies {
    std::vector<std::string> pieces;
    size_t next = 0;
};

int32_t answer(void* data, char* dest, int32_t capacity, const char* script) {
    if (script == nullptr || capacity <= 0)
        std::abort();
    auto* r = static_cast<Replies*>(data);
    if (r->next >= r->pieces.size())
        return 1000;
    const std::string& piece = r->pieces[r->next++];
    if (piece == "\x01")
        return 1101; // the refusal of an unsigned file's check
    const size_t n =
        piece.size() < static_cast<size_t>(capacity - 1) ? piece.size() : capacity - 1;
    memcpy(dest, piece.data(), n);
    dest[n] = '\0';
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replies replies;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p < end && replies.pieces.size() < 256) {
        const char* nul = static_cast<const char*>(memchr(p, '\0', end - p));
        const char* stop = nul != nullptr ? nul : end;
        replies.pieces.emplace_back(p, stop);
        p = nul != nullptr ? nul + 1 : end;
    }
    auto reader = std::make_unique<ProcLineReader>();
    ProcLineReaderInit(reader.get(), nullptr, 0, "odbc.m.prc");
    reader->eval = answer;
    reader->eval_data = &replies;
    for (int calls = 0;; ++calls) {
        if (calls > 100000)
            std::abort();
        const char* line = ProcLineRead(reader.get());
        if (memchr(reader->line, '\0', sizeof reader->line) == nullptr)
            std::abort();
        if (line == nullptr)
            break;
        if (reader->line_length > static_cast<uint32_t>(kProcLineBuffer) ||
            strlen(line) != reader->line_length)
            std::abort();
        if (line[0] == 0) {
            if (reader->signed_state > 2)
                std::abort();
            break;
        }
    }
    return 0;
}
