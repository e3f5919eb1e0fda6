// The description reader on any input: it reads or fails with a line, and what it reads
// writes back to a description that reads back equal and writes the same text again.
#include "reportrt/report_description.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace reportrt;
    Report r;
    ReadError e;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!read_description(text, r, e)) {
        if (e.line == 0 || e.message.empty())
            std::abort();
        return 0;
    }
    std::string again = write_description(r);
    Report r2;
    if (!read_description(again, r2, e) || !(r2 == r) || write_description(r2) != again)
        std::abort();
    return 0;
}
