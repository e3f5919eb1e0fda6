// The description reader over any answer (later pieces come from the engine simulator, which
// knows no such object): the column count never exceeds what the count allows, and the
// columns it keeps have terminated names.
#include "sqlgate/query/query_fuzz_testing.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    query_fuzz::ready();
    QueryObject* q = QueryCreate(query_fuzz::g_engine, query_fuzz::g_stmt);
    if (q == nullptr)
        return 0;
    memcpy(q->name, "o0000001", 9);
    const size_t n = size < kScriptBufferSize - 1 ? size : kScriptBufferSize - 1;
    memcpy(q->script, data, n);
    q->script[n] = '\0';
    // The first byte chooses a first or a later description.
    if (n > 0 && (data[0] & 0x80) != 0) {
        q->flags |= QUERY_DESCRIBED;
    }
    if (QueryReadDescription(q, q->script) == 0) {
        if (q->column_count > kMaxDescribedColumns + 1)
            std::abort();
        for (int32_t i = 0; i < q->column_count; ++i)
            if (memchr(q->columns[i].name, '\0', sizeof q->columns[i].name) == nullptr)
                std::abort();
    }
    q->name[0] = '\0';
    QueryDestroy(q);
    query_fuzz::tidy();
    return 0;
}
