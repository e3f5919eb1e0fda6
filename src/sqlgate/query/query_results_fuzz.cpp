// Row texts over any answer, for a result with a column of every engine type and filler
// columns (so every row ends with a null bitmap): a fetch never reads past the answer and
// allocates no more than a value's checked length; a continuation read goes to the engine
// simulator, which knows no such object and fails it.
#include "sqlgate/query/query_fuzz_testing.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    query_fuzz::ready();
    QueryObject* q = QueryCreate(query_fuzz::g_engine, query_fuzz::g_stmt);
    if (q == nullptr)
        return 0;
    static const int16_t kTypes[] = {-5, 20, -4, -6, -8, -9, -10, -11, -12, -13, -14, 0, 300};
    constexpr int32_t kColumns = sizeof kTypes / sizeof kTypes[0] + 1;
    q->columns = static_cast<ResultColumn*>(OdbcHeapCalloc(kColumns, sizeof(ResultColumn)));
    if (q->columns != nullptr) {
        q->column_count = kColumns;
        for (int32_t i = 1; i < kColumns; ++i)
            q->columns[i].engine_type = kTypes[i - 1];
        memcpy(q->name, "o0000001", 9);
        q->flags = QUERY_OPEN | QUERY_DESCRIBED | QUERY_ROW_TEXT |
                   (size > 0 && (data[0] & 1) != 0 ? QUERY_FILLERS : 0);
        const size_t n = size < kScriptBufferSize - 1 ? size : kScriptBufferSize - 1;
        memcpy(q->script, data, n);
        q->script[n] = '\0';
        q->row_position = 0;
        for (int i = 0; i < 4; ++i) {
            int32_t end = 0;
            if (QueryFetch(q, &end) != 0 || end == 1)
                break;
            for (int32_t c = 1; c < kColumns; ++c) {
                const ResultColumn& col = q->columns[c];
                if (col.heap_capacity < 0 || col.heap_capacity > 3 * 16383 + 64)
                    std::abort();
            }
        }
    }
    q->name[0] = '\0';
    QueryDestroy(q);
    query_fuzz::tidy();
    return 0;
}
