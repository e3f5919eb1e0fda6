#include "phrasebook/text_convert.h"

#include "basekit/heap.h"
#include "basekit/unicode.h"

#include <climits>

namespace phrasebook {

char* utf8_to_exmazovia(const char* text, std::size_t len) {
    // A UTF-8 character of n bytes becomes 1 or 3 EX_MAZOVIA bytes, so twice the length always
    // suffices and one pass converts (and logs an invalid sequence) once.
    if (len > static_cast<std::size_t>(INT_MAX / 2))
        return nullptr;
    int32_t size = static_cast<int32_t>(2 * len + 1);
    char* out = static_cast<char*>(Amalloc(static_cast<uint64_t>(size)));
    if (!out)
        return nullptr;
    int32_t written =
        AD_UTF8_To_EX_MAZOVIA(out, size - 1, text, static_cast<int32_t>(len), nullptr);
    out[written > 0 ? written : 0] = '\0';
    return out;
}

} // namespace phrasebook
