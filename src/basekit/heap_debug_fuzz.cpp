// The "mem.cfg" settings text: any bytes give settings within their ranges.
#include "basekit/heap_debug.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size: the reader must stop at its length, not at a NUL.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(data[i]);
    basekit::HeapDebugState state;
    basekit::heap_debug::apply_settings_text(state, text.get(), size);
    if (state.settings_read || state.pages != nullptr)
        std::abort();
    return 0;
}
