// The rich-text reader over any bytes: it ends, its runs hold text, no two neighbours share a
// bold flag, and nesting or escapes that go wrong only end the read.
#include "platform/ui/rich_text.h"
#include "testing/fuzz_env.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const std::string_view doc(reinterpret_cast<const char*>(data), size);
    const auto runs = zui::read_rich_text(doc);
    std::size_t total = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ZF_CHECK(!runs[i].text.empty());
        ZF_CHECK(i == 0 || runs[i].bold != runs[i - 1].bold);
        total += runs[i].text.size();
    }
    // \par gives two characters from four bytes, \uN one: never more than two per byte.
    ZF_CHECK(total <= 2 * size);
    return 0;
}
