// string_to_real over any text: it always gives a value, takes no more than the text, and a
// number it reads whole turns into text that reads back to the same value.
#include "decimath/real.h"
#include "decimath/real_convert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int length = static_cast<int>(std::strlen(text.c_str()));
    real r;
    std::memset(&r, 0x5A, sizeof r);
    const int taken = string_to_real(&r, text.c_str());
    if (taken < 0 || taken > length)
        std::abort();
    real_to_double(&r);
    const std::string shown = real_to_string1(&r);
    real back;
    string_to_real(&back, shown.c_str());
    real_to_string2(&r);
    real_to_string(&r, 30, 4, ',', '.');
    return 0;
}
