// For now the conversion takes ASCII only, which is the same in UTF-8 and EX_MAZOVIA, and
// refuses every other byte, so that a translation file with other characters is refused whole
// instead of being stored with wrong characters.
#include "phrasebook/text_convert.h"

#include "basekit/heap.h"

#include <cstring>

namespace phrasebook {

char* utf8_to_exmazovia(const char* text, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80 || text[i] == '\0')
            return nullptr;
    char* out = static_cast<char*>(Amalloc(len + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text, len);
    out[len] = '\0';
    return out;
}

} // namespace phrasebook
