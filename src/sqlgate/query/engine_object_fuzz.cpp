// The engine's error report over any answer: one diagnostic per item, never a read past the
// text, whatever lengths the items claim.
#include "sqlgate/query/query_fuzz_testing.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    query_fuzz::ready();
    std::unique_ptr<char[]> text(new char[size + 2]);
    text[0] = 'E';
    memcpy(text.get() + 1, data, size);
    text[size + 1] = '\0';
    const int32_t r = ReadEngineReport(query_fuzz::g_engine, query_fuzz::g_stmt, text.get());
    if (r != -1)
        std::abort(); // a text that begins with "E" is a report
    query_fuzz::tidy();
    return 0;
}
