// The output items over any answer, for a statement with three visible output markers and a
// hidden one: every value handed on lies within the answer (or the fetched text), and the
// marker index never passes the marker count.
#include "sqlgate/query/query_fuzz_testing.h"

#include <cstdint>
#include <cstring>

namespace {

uint32_t take(ParamSource*, char* dest, int32_t, uint32_t request, int16_t) {
    if ((request & kParamOutput) == 0)
        std::abort();
    if (dest != nullptr && strnlen(dest, kScriptBufferSize) >= static_cast<size_t>(kScriptBufferSize))
        std::abort();
    return 0;
}
int32_t no_spool(ParamSource*, const char*, int32_t) { return -1; }
uint32_t no_path(ParamSource*, char*) { return kParamFailed; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    query_fuzz::ready();
    QueryObject* q = QueryCreate(query_fuzz::g_engine, query_fuzz::g_stmt);
    if (q == nullptr)
        return 0;
    if (ParamMarkersResize(q, 4) == 0) {
        const uint8_t flags[4] = {MARKER_OUTPUT, MARKER_HIDDEN, MARKER_OUTPUT, MARKER_OUTPUT};
        for (int i = 0; i < 4; ++i)
            q->markers[i].flags = flags[i] | MARKER_DECLARED;
        memcpy(q->name, "o0000001", 9);
        const size_t n = size < kScriptBufferSize - 1 ? size : kScriptBufferSize - 1;
        memcpy(q->script, data, n);
        q->script[n] = '\0';
        ParamSource source{take, no_spool, no_path};
        int32_t marker = 0, visible = 0;
        if (OutputParamsRead(q, &source, 0, &marker, &visible) == 0 && marker > q->marker_count)
            std::abort();
    }
    q->name[0] = '\0';
    QueryDestroy(q);
    query_fuzz::tidy();
    return 0;
}
